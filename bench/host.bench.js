// Host benchmarks under Xvfb (not a test; figures depend on the machine):
//   - start-up, from exec to the `load` event of index.html, median of several runs;
//   - start-up to the main window on screen;
//   - memory (RSS and PSS) of the host and its web and network processes at idle.
//
//   node bench/host.bench.js [--runs N]      (TARVELO_BIN selects the host, default build/)
//
// Writes bench/results/host.md and bench/results/host.json.
'use strict';

const { execFile, spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const h = require('../tests/host/support/harness');

const runsArg = process.argv.indexOf('--runs');
const RUNS = runsArg > 0 ? Number(process.argv[runsArg + 1]) : 7;
const RESULTS = path.join(__dirname, 'results');

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

// exec -> the main window on screen and -> the start page loaded, as a user starts the host (no
// switch, no driver). TARVELO_REPORT_START makes the host write one line once WebKit reports the
// first page finished, which is after its load event has run.
async function startAsUser(profile, display) {
  const env = { ...h.profileEnv(profile, display), TARVELO_REPORT_START: '1' };
  const spawnedAt = Date.now();
  const child = spawn(h.HOST_BIN, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  try {
    const loaded = new Promise((resolve, reject) => {
      let text = '';
      child.stderr.on('data', (chunk) => {
        text += chunk;
        if (text.includes('tarvelo: start page loaded')) resolve(Date.now() - spawnedAt);
      });
      child.once('exit', (code) => reject(new Error(`host exited with ${code}: ${text}`)));
    });
    // Polled rather than `search --sync`, which gives up when a window vanishes mid-search.
    const shown = (async () => {
      const deadline = Date.now() + 30000;
      while (Date.now() < deadline) {
        const found = await new Promise((resolve) =>
          execFile(
            'xdotool',
            ['search', '--onlyvisible', '--name', '^Tarvelo School Management$'],
            { env },
            (error, stdout) => resolve(!error && stdout.trim() !== ''),
          ),
        );
        if (found) return Date.now() - spawnedAt;
        await h.sleep(10);
      }
      throw new Error('the main window did not appear in 30 s');
    })();
    const [execToWindow, execToLoad] = await Promise.all([shown, loaded]);
    return { child, execToWindow, execToLoad };
  } catch (error) {
    await h.stop(child);
    throw error;
  }
}

function processTree(pid) {
  const result = [pid];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === pid) result.push(...processTree(Number(entry)));
    } catch {
      // The process ended while we looked.
    }
  }
  return result;
}

function memoryOf(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  const rollup = fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
  const kb = (text, key) => Number(new RegExp(`^${key}:\\s+(\\d+) kB`, 'm').exec(text)[1]);
  const name = path.basename(fs.readlinkSync(`/proc/${pid}/exe`));
  return { pid, name, rssMiB: kb(status, 'VmRSS') / 1024, pssMiB: kb(rollup, 'Pss') / 1024 };
}

async function main() {
  fs.mkdirSync(RESULTS, { recursive: true });
  const display = await h.startDisplay();
  try {
    const profile = h.makeProfile();
    // The first start on a new profile creates the storage folders; it is reported apart.
    const first = await startAsUser(profile, display.display);
    await h.stop(first.child);
    const userStarts = [];
    let idle = null;
    for (let i = 0; i < RUNS; i++) {
      const { child, execToWindow, execToLoad } = await startAsUser(profile, display.display);
      userStarts.push({ execToWindow, execToLoad });
      if (i === RUNS - 1) {
        await h.sleep(5000); // settle: page loaded, caches warm, nothing running
        idle = processTree(child.pid).map(memoryOf);
      }
      await h.stop(child);
    }

    const figures = {
      runs: RUNS,
      firstExecToLoadMs: first.execToLoad,
      execToLoadMedianMs: median(userStarts.map((r) => r.execToLoad)),
      execToWindowMedianMs: median(userStarts.map((r) => r.execToWindow)),
      idleMemory: idle.map((p) => ({ ...p, rssMiB: +p.rssMiB.toFixed(1), pssMiB: +p.pssMiB.toFixed(1) })),
      idleTotalRssMiB: +idle.reduce((sum, p) => sum + p.rssMiB, 0).toFixed(1),
      idleTotalPssMiB: +idle.reduce((sum, p) => sum + p.pssMiB, 0).toFixed(1),
    };
    const lines = [
      '# Host start-up and memory (Xvfb)',
      '',
      `| Figure | Value |`,
      `|---|---|`,
      `| exec to index.html loaded (after its load event), median of ${RUNS} (ms) | ${figures.execToLoadMedianMs} |`,
      `| exec to main window on screen, median of ${RUNS} (ms) | ${figures.execToWindowMedianMs} |`,
      `| exec to index.html loaded, first start on a new profile (ms) | ${figures.firstExecToLoadMs} |`,
      '',
      '| Process at idle | RSS (MiB) | PSS (MiB) |',
      '|---|---|---|',
      ...figures.idleMemory.map((p) => `| ${p.name} | ${p.rssMiB} | ${p.pssMiB} |`),
      `| total | ${figures.idleTotalRssMiB} | ${figures.idleTotalPssMiB} |`,
      '',
    ];
    fs.writeFileSync(path.join(RESULTS, 'host.md'), lines.join('\n'));
    fs.writeFileSync(path.join(RESULTS, 'host.json'), JSON.stringify(figures, null, 2) + '\n');
    process.stdout.write(lines.join('\n'));
  } finally {
    await h.cleanup();
    await display.stop();
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
