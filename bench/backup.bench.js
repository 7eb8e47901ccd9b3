// How fast a backup is written, read and restored with the generated school, each against the
// floor of doing the same with nothing but IndexedDB and JSON, in Chromium through the page
// server:
//
//   export       every store read in one transaction, the file built as Blob pieces
//                floor: getAll of every store + JSON.stringify(file, null, 2)
//   read         readBackupFile of that file (checked record by record, as a stream)
//                floor: JSON.parse(await file.text())
//   replace all  restoreBackup(REPLACE_ALL) over the loaded school
//                floor: clear every store and put every record, in one transaction
//   merge        restoreBackup(MERGE) into an emptied database
//                floor: add every record without its id, in one transaction
//
// and the round trip: the loaded school exported, restored by Replace All into an emptied
// database and compared record by record with what was loaded (the count of records that differ
// must be 0). While a restore runs, the longest gap between two progress reports is noted.
//
//   node bench/backup.bench.js [--runs N] [--variant large|small]
//
// (with TARVELO_PAGES_BIN pointing at build/src/pageserver/tarvelo-pages, as for the browser tests)
//
// Figures are medians of N runs (default 3). Writes bench/results/backup.md and backup.json.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { startPageServer, launchBrowser, stopAll } = require('../tests/e2e/support/harness');

const arg = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at > 0 ? process.argv[at + 1] : fallback;
};
const RUNS = Number(arg('--runs', '3'));
const VARIANT = arg('--variant', 'large');
const GENERATOR = path.join(__dirname, '../tools/school-data/school-data.js');
const RESULTS = path.join(__dirname, 'results');

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

// --- Run in the page -------------------------------------------------------------------------

/* global schoolDataOptions, loadSchoolDataStep */
async function loadStep(variant, step) {
  const { dbReady } = await import('/lib/db.js');
  const db = await dbReady;
  if (!window.__schoolOptions) window.__schoolOptions = schoolDataOptions(variant);
  return loadSchoolDataStep(db, window.__schoolOptions, step);
}

function generatorInstaller(source) {
  return `() => {
    if (typeof schoolDataSteps !== 'function') {
      ${source}
    }
    return typeof schoolDataSteps === 'function';
  }`;
}

async function setUp() {
  const { adminSession, setSession } = await import('/lib/users.js');
  setSession(adminSession('bench'));
  const { readAllStores } = await import('/lib/restore.js');
  // What was loaded, kept as the JSON text of each record for the round trip's comparison.
  const stores = await readAllStores();
  window.__loaded = stores.map(([name, records]) => [name, records.map((r) => JSON.stringify(r))]);
  return stores.reduce((n, [, r]) => n + r.length, 0);
}

async function timeExport() {
  const { readAllStores } = await import('/lib/restore.js');
  const { backupHeader, backupJsonParts } = await import('/lib/backup-file.js');
  const start = performance.now();
  const stores = await readAllStores();
  const blob = new Blob(backupJsonParts(backupHeader('Bench School'), stores), { type: 'application/json' });
  const ms = performance.now() - start;
  window.__file = new File([blob], 'Tarvelo_Backup_Bench.json', { type: 'application/json' });
  return { ms, bytes: blob.size };
}

async function timeExportFloor() {
  const { ALL_STORES } = await import('/lib/backup-file.js');
  const { dbReady, dbTransaction, promisify } = await import('/lib/db.js');
  await dbReady;
  const start = performance.now();
  const stores = {};
  await dbTransaction(ALL_STORES, 'readonly', async (t) => {
    for (const name of ALL_STORES) stores[name] = await promisify(t.objectStore(name).getAll());
  });
  const text = JSON.stringify({ version: 3, app: 'x', exportedAt: 'x', school: 'x', stores }, null, 2);
  return { ms: performance.now() - start, chars: text.length };
}

async function timeRead() {
  const { readBackupFile } = await import('/lib/backup-file.js');
  const start = performance.now();
  window.__backup = await readBackupFile(window.__file);
  return { ms: performance.now() - start, records: window.__backup.recordCount };
}

async function timeReadFloor() {
  const start = performance.now();
  const parsed = JSON.parse(await window.__file.text());
  return { ms: performance.now() - start, stores: Object.keys(parsed.stores).length };
}

async function clearAll() {
  const { resetAllData } = await import('/lib/restore.js');
  await resetAllData();
}

async function timeRestore(mode) {
  const { restoreBackup } = await import('/lib/restore.js');
  let last = performance.now();
  let longestGap = 0;
  let reports = 0;
  const start = performance.now();
  const result = await restoreBackup(window.__backup, mode, {
    onProgress: () => {
      const now = performance.now();
      longestGap = Math.max(longestGap, now - last);
      last = now;
      reports++;
    },
  });
  const end = performance.now();
  // From the last write to the end: the transaction's commit, which reports nothing.
  const commitMs = end - last;
  return { ms: end - start, total: result.total, errors: result.errors, longestGap, reports, commitMs };
}

// The floor of a restore: one transaction that (for a replace) clears every store and then puts
// every record with its key, or (for a merge) adds every record without its id.
async function timeRestoreFloor(mode) {
  const { ALL_STORES } = await import('/lib/backup-file.js');
  const { dbReady, dbTransaction } = await import('/lib/db.js');
  await dbReady;
  const start = performance.now();
  await dbTransaction(ALL_STORES, 'readwrite', async (t) => {
    if (mode === 'replace') for (const name of ALL_STORES) t.objectStore(name).clear();
    for (const [name, records] of window.__backup.stores) {
      const store = t.objectStore(name);
      if (mode === 'replace' || name === 'appMeta') for (const r of records) store.put(r);
      else
        for (const r of records) {
          const copy = { ...r };
          delete copy.id;
          store.add(copy);
        }
    }
  });
  return { ms: performance.now() - start };
}

// Records that differ between what was loaded and what the database holds now, per store.
async function compareWithLoaded() {
  const { readAllStores } = await import('/lib/restore.js');
  const now = new Map(await readAllStores());
  let differ = 0;
  const perStore = {};
  for (const [name, loaded] of window.__loaded) {
    const records = now.get(name) || [];
    let d = Math.abs(records.length - loaded.length);
    for (let i = 0; i < Math.min(records.length, loaded.length); i++) {
      if (JSON.stringify(records[i]) !== loaded[i]) d++;
    }
    perStore[name] = d;
    differ += d;
  }
  return { differ, stores: window.__loaded.length, perStore };
}

// --- Driver ------------------------------------------------------------------------------------

async function main() {
  const server = await startPageServer();
  const browser = await launchBrowser();
  const page = await browser.newPage();
  const run = (fn, ...args) => page.evaluate(`(${fn.toString()}).apply(null, ${JSON.stringify(args)})`);
  const runSource = (source) => page.evaluate(`(${source})()`);
  try {
    await page.goto(server.url + '/login.html');
    const generator = require(GENERATOR);
    const steps = generator.schoolDataSteps(generator.schoolDataOptions(VARIANT));
    if (!(await runSource(generatorInstaller(fs.readFileSync(GENERATOR, 'utf8'))))) throw new Error('no generator');
    const loadStart = Date.now();
    for (const step of steps) await run(loadStep, VARIANT, step);
    const records = await run(setUp);
    process.stderr.write(`loaded ${records} records in ${Date.now() - loadStart} ms\n`);

    const rows = {};
    const keep = (name, value) => (rows[name] = rows[name] || []).push(value);
    for (let i = 0; i < RUNS; i++) {
      keep('export', await run(timeExport));
      keep('exportFloor', await run(timeExportFloor));
      keep('read', await run(timeRead));
      keep('readFloor', await run(timeReadFloor));
      keep('replace', await run(timeRestore, 'replace'));
      keep('replaceFloor', await run(timeRestoreFloor, 'replace'));
      await run(clearAll);
      keep('merge', await run(timeRestore, 'merge'));
      await run(clearAll);
      keep('mergeFloor', await run(timeRestoreFloor, 'merge'));
      // Back to the loaded school for the next run.
      await run(clearAll);
      await run(timeRestore, 'replace');
      process.stderr.write(`run ${i + 1} of ${RUNS} done\n`);
    }

    // The round trip: export the loaded school, empty the database, Replace All, compare.
    await run(timeExport);
    await run(timeRead);
    await run(clearAll);
    await run(timeRestore, 'replace');
    const roundTrip = await run(compareWithLoaded);

    const ms = (name) => median(rows[name].map((r) => r.ms));
    const gap = (name) => Math.max(...rows[name].map((r) => r.longestGap));
    const commit = (name) => median(rows[name].map((r) => r.commitMs));
    const result = {
      variant: VARIANT,
      runs: RUNS,
      records,
      fileBytes: rows.export[0].bytes,
      exportMs: ms('export'),
      exportFloorMs: ms('exportFloor'),
      readMs: ms('read'),
      readFloorMs: ms('readFloor'),
      replaceMs: ms('replace'),
      replaceFloorMs: ms('replaceFloor'),
      mergeMs: ms('merge'),
      mergeFloorMs: ms('mergeFloor'),
      replaceLongestProgressGapMs: gap('replace'),
      mergeLongestProgressGapMs: gap('merge'),
      replaceCommitMs: commit('replace'),
      mergeCommitMs: commit('merge'),
      roundTrip,
    };
    const ratio = (a, b) => (result[a] / result[b]).toFixed(2);
    const lines = [
      `# Backup and restore (${VARIANT} school, ${records} records, file ${(result.fileBytes / 1048576).toFixed(1)} MB, Chromium, median of ${RUNS})`,
      '',
      '| Operation | ms | Floor | Floor ms | Ratio |',
      '|---|---:|---|---:|---:|',
      `| JSON export | ${result.exportMs.toFixed(0)} | getAll + JSON.stringify | ${result.exportFloorMs.toFixed(0)} | ${ratio('exportMs', 'exportFloorMs')} |`,
      `| Read and check the file | ${result.readMs.toFixed(0)} | JSON.parse(file.text()) | ${result.readFloorMs.toFixed(0)} | ${ratio('readMs', 'readFloorMs')} |`,
      `| Replace All | ${result.replaceMs.toFixed(0)} | clear + put, one transaction | ${result.replaceFloorMs.toFixed(0)} | ${ratio('replaceMs', 'replaceFloorMs')} |`,
      `| Merge (into an empty database) | ${result.mergeMs.toFixed(0)} | add, one transaction | ${result.mergeFloorMs.toFixed(0)} | ${ratio('mergeMs', 'mergeFloorMs')} |`,
      '',
      `Longest gap between progress reports while writing: Replace All ${result.replaceLongestProgressGapMs.toFixed(0)} ms, Merge ${result.mergeLongestProgressGapMs.toFixed(0)} ms; ` +
        `then the commit: Replace All ${result.replaceCommitMs.toFixed(0)} ms, Merge ${result.mergeCommitMs.toFixed(0)} ms.`,
      '',
      `Round trip (export, Replace All into an emptied database, compare): ${roundTrip.differ} records differ in ${roundTrip.stores} stores.`,
      '',
    ];
    fs.mkdirSync(RESULTS, { recursive: true });
    fs.writeFileSync(path.join(RESULTS, 'backup.md'), lines.join('\n'));
    fs.writeFileSync(path.join(RESULTS, 'backup.json'), JSON.stringify(result, null, 2) + '\n');
    process.stdout.write(lines.join('\n'));
    if (roundTrip.differ !== 0) {
      process.stderr.write(`round trip: records differ ${JSON.stringify(roundTrip.perStore)}\n`);
      process.exitCode = 1;
    }
  } finally {
    await browser.close();
    await stopAll();
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
