// Host benchmarks under Xvfb (not a test; figures depend on the machine):
//   - start-up, from exec to the `load` event of index.html, median of several runs;
//   - start-up to the main window on screen;
//   - memory (RSS and PSS) of the host and its web and network processes at idle;
//   - the same start-up figures and idle memory of a bare WebKitGTK window (bench/bare_webview.cpp)
//     on the same start page, served by the page server, as the floor: what any WebKitGTK program
//     pays to show that page. Host and bare window take turns, so a busy moment of the machine
//     falls on both alike.
//
//   node bench/host.bench.js [--runs N]
//
// TARVELO_BIN selects the host, TARVELO_PAGES_BIN the page server and TARVELO_BARE_WEBVIEW_BIN the
// bare window (default build/). Writes bench/results/host.md and bench/results/host.json.
'use strict';

const { execFile, spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const h = require('../tests/host/support/harness');
const { startPageServer, stopAll } = require('../tests/e2e/support/harness');

const runsArg = process.argv.indexOf('--runs');
const RUNS = runsArg > 0 ? Number(process.argv[runsArg + 1]) : 7;
const RESULTS = path.join(__dirname, 'results');
const BARE_BIN = process.env.TARVELO_BARE_WEBVIEW_BIN || path.join(__dirname, '../build/bench/bare-webview');
// The host's start page (its main window's start_page).
const START_PAGE = 'index.html';

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

// What is started: the binary, its arguments, the line it writes once the first page has finished
// loading (after its load event) and the title of its window.
const HOST = {
  binary: h.HOST_BIN,
  args: [],
  env: { TARVELO_REPORT_START: '1' },
  loadedLine: 'tarvelo: start page loaded',
  title: 'Tarvelo School Management',
};
const bareWindow = (pageUrl) => ({
  binary: BARE_BIN,
  args: [pageUrl],
  env: {},
  loadedLine: 'bare-webview: page loaded',
  title: 'Bare web view',
});

// exec -> the main window on screen and -> the start page loaded, as a user starts the program (no
// switch, no driver).
async function startAsUser(program, profile, display) {
  const env = { ...h.profileEnv(profile, display), ...program.env };
  const spawnedAt = Date.now();
  const child = spawn(program.binary, program.args, { env, stdio: ['ignore', 'ignore', 'pipe'] });
  try {
    const loaded = new Promise((resolve, reject) => {
      let text = '';
      child.stderr.on('data', (chunk) => {
        text += chunk;
        if (text.includes(program.loadedLine)) resolve(Date.now() - spawnedAt);
      });
      child.once('exit', (code) => reject(new Error(`host exited with ${code}: ${text}`)));
    });
    // Polled rather than `search --sync`, which gives up when a window vanishes mid-search.
    const shown = (async () => {
      const deadline = Date.now() + 30000;
      while (Date.now() < deadline) {
        const found = await new Promise((resolve) =>
          execFile('xdotool', ['search', '--onlyvisible', '--name', `^${program.title}$`], { env }, (error, stdout) =>
            resolve(!error && stdout.trim() !== ''),
          ),
        );
        if (found) return Date.now() - spawnedAt;
        await h.sleep(10);
      }
      throw new Error(`the window "${program.title}" did not appear in 30 s`);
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

// Median start-up figures of one program's timed starts and its memory at idle after the last.
function summary(run) {
  const idle = run.idle;
  return {
    firstExecToLoadMs: run.first,
    execToLoadMedianMs: median(run.starts.map((r) => r.execToLoad)),
    execToWindowMedianMs: median(run.starts.map((r) => r.execToWindow)),
    idleMemory: idle.map((p) => ({ ...p, rssMiB: +p.rssMiB.toFixed(1), pssMiB: +p.pssMiB.toFixed(1) })),
    idleTotalRssMiB: +idle.reduce((sum, p) => sum + p.rssMiB, 0).toFixed(1),
    idleTotalPssMiB: +idle.reduce((sum, p) => sum + p.pssMiB, 0).toFixed(1),
  };
}

async function main() {
  fs.mkdirSync(RESULTS, { recursive: true });
  const display = await h.startDisplay();
  const server = await startPageServer();
  try {
    const programs = { host: HOST, bare: bareWindow(`${server.url}/${START_PAGE}`) };
    // Each on a profile of its own. The first start on a new profile creates the storage folders;
    // it is reported apart.
    const runs = {};
    for (const [name, program] of Object.entries(programs)) {
      const profile = h.makeProfile();
      const first = await startAsUser(program, profile, display.display);
      await h.stop(first.child);
      runs[name] = { program, profile, first: first.execToLoad, starts: [], idle: null };
    }
    for (let i = 0; i < RUNS; i++) {
      for (const run of Object.values(runs)) {
        const { child, execToWindow, execToLoad } = await startAsUser(run.program, run.profile, display.display);
        run.starts.push({ execToWindow, execToLoad });
        if (i === RUNS - 1) {
          await h.sleep(5000); // settle: page loaded, caches warm, nothing running
          run.idle = processTree(child.pid).map(memoryOf);
        }
        await h.stop(child);
      }
    }

    const host = summary(runs.host);
    const bare = summary(runs.bare);
    const ratio = (key) => +(host[key] / Math.max(bare[key], 0.1)).toFixed(2);
    const figures = {
      runs: RUNS,
      ...host,
      bare: { page: START_PAGE, ...bare },
      ratioToBare: {
        execToLoad: ratio('execToLoadMedianMs'),
        execToWindow: ratio('execToWindowMedianMs'),
        firstExecToLoad: ratio('firstExecToLoadMs'),
        idleTotalRss: ratio('idleTotalRssMiB'),
        idleTotalPss: ratio('idleTotalPssMiB'),
      },
      loadAverage: os.loadavg().map((n) => +n.toFixed(2)),
    };
    const row = (what, key, ratioKey) =>
      `| ${what} | ${host[key]} | ${bare[key]} | ${figures.ratioToBare[ratioKey].toFixed(2)} |`;
    const processes = (label, list) => [
      `| ${label} at idle | RSS (MiB) | PSS (MiB) |`,
      '|---|---|---|',
      ...list.idleMemory.map((p) => `| ${p.name} | ${p.rssMiB} | ${p.pssMiB} |`),
      `| total | ${list.idleTotalRssMiB} | ${list.idleTotalPssMiB} |`,
    ];
    const lines = [
      '# Host start-up and memory (Xvfb)',
      '',
      `Floor: a bare WebKitGTK window (WebKit's defaults, no page store, no bridge) loading the same ${START_PAGE} from the`,
      'page server; host and bare window take turns.',
      '',
      `| Figure | Host | Bare window (floor) | Ratio host/floor |`,
      `|---|---|---|---|`,
      row(
        `exec to ${START_PAGE} loaded (after its load event), median of ${RUNS} (ms)`,
        'execToLoadMedianMs',
        'execToLoad',
      ),
      row(`exec to main window on screen, median of ${RUNS} (ms)`, 'execToWindowMedianMs', 'execToWindow'),
      row(`exec to ${START_PAGE} loaded, first start on a new profile (ms)`, 'firstExecToLoadMs', 'firstExecToLoad'),
      row('total RSS at idle (MiB)', 'idleTotalRssMiB', 'idleTotalRss'),
      row('total PSS at idle (MiB)', 'idleTotalPssMiB', 'idleTotalPss'),
      '',
      ...processes('Host process', host),
      '',
      ...processes('Bare window process', bare),
      '',
      `Machine load average while measuring: ${figures.loadAverage.map((n) => n.toFixed(1)).join(', ')} (2 cores).`,
      '',
    ];
    fs.writeFileSync(path.join(RESULTS, 'host.md'), lines.join('\n'));
    fs.writeFileSync(path.join(RESULTS, 'host.json'), JSON.stringify(figures, null, 2) + '\n');
    process.stdout.write(lines.join('\n'));
  } finally {
    await stopAll();
    await h.cleanup();
    await display.stop();
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
