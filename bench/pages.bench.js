// How fast each page is ready with the large school's data, against two floors of that page: the
// time to read (getAll) just the stores it reads, and the time to navigate to an empty page of the
// same origin and read those stores there. In Chromium through the page server and in the real
// host (WebKitGTK under Xvfb), each with one profile loaded once with the generated school.
//
//   node bench/pages.bench.js [--runs N] [--only chromium|host] [--variant large|small] [--pages TEXT]
//
// --pages keeps only the pages whose address contains TEXT (a quick look at one page's rows).
//
// A page is ready when its script sets body[data-ready="true"] after loading and rendering its
// data; the time counts from the start of the navigation (the document's time origin). Figures are
// medians of N runs after one warm-up run. Writes bench/results/pages.md and pages.json.
//
// The empty page (bench/pages/blank.html) is not part of the application, so this runs the
// benchmark's copies of the page server and the host, which carry the application's pages plus that
// one: TARVELO_BENCH_PAGES_BIN and TARVELO_BENCH_HOST_BIN select them (default build/bench/).
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { startPageServer, launchBrowser, stopAll, isUpdateCheckUnanswered } = require('../tests/e2e/support/harness');
const { ADMIN, RECOVERY_KEY } = require('../tests/e2e/support/session');
const host = require('../tests/host/support/harness');

// A read of a floor: a whole store by name, or {store, index, key}, the records of one key of an index.
const BENCH_CLASS = 8;
const CLASS_ATTENDANCE_READS = [
  'appMeta',
  'school',
  'classes',
  { store: 'students', index: 'by_class', key: BENCH_CLASS },
  { store: 'attendance', index: 'by_class', key: BENCH_CLASS },
];
// The data set's classes in order: Nursery, LKG, UKG, Class 1 ... so "Class 1" has key 4.
const BUILDER_PREVIEW_CLASS = 4;
const readLabel = (read) => (typeof read === 'string' ? read : `${read.store} ${read.index} ${read.key}`);

// The pages measured, with the stores each reads on its way to ready. Add a row as a page lands.
// `session: false` opens the page without a login session (the login page shows its form then).
const PAGES = [
  { page: 'login.html', reads: ['appMeta'], session: false },
  // The figures: every student, class and fee record of both fee modes; subjects only counted.
  {
    page: 'index.html',
    reads: [
      'appMeta',
      'school',
      'students',
      'classes',
      'subjects',
      'feePayments',
      'fees',
      'feeDiscounts',
      'simpleFees',
      'simplePayments',
      'simpleDiscounts',
    ],
  },
  { page: 'help.html', reads: ['school'] },
  { page: 'admin-users.html', reads: ['appMeta', 'school'] },
  { page: 'school-setup.html', reads: ['appMeta', 'school'] },
  { page: 'academic.html', reads: ['appMeta', 'school', 'classes', 'examPatterns', 'subjects', 'oaSubjects'] },
  { page: 'students.html', reads: ['appMeta', 'school', 'classes', 'students'] },
  { page: 'registration.html', reads: ['appMeta', 'school', 'classes'] },
  { page: 'marks-entry.html', reads: ['appMeta', 'school', 'classes'] },
  // The summary counts every store without reading its records.
  { page: 'backup-data.html', reads: ['appMeta', 'school'] },
  {
    page: 'finance.html?tab=collection',
    reads: ['appMeta', 'school', 'classes', 'feePayments', 'fees', 'students', 'feeDiscounts'],
  },
  {
    page: 'finance.html?tab=defaulters',
    reads: ['appMeta', 'school', 'classes', 'feePayments', 'fees', 'students', 'feeDiscounts'],
  },
  {
    page: 'simple-finance.html?tab=collection',
    reads: ['appMeta', 'school', 'classes', 'simplePayments', 'simpleFees', 'students', 'simpleDiscounts'],
  },
  {
    page: 'simple-finance.html?tab=defaulters',
    reads: ['appMeta', 'school', 'classes', 'simplePayments', 'simpleFees', 'students', 'simpleDiscounts'],
  },
  { page: 'promoted-to.html', reads: ['appMeta', 'school', 'classes', 'promotionHistory'] },
  { page: 'admission-register.html', reads: ['appMeta', 'school', 'classes', 'students'] },
  // A class-day and a class's month of the large school: the floor reads that class's students and
  // attendance records through the class index (a read of the whole attendance store would be no
  // floor for a page that never makes it). The date and month lie in the data's school days.
  { page: `attendance.html?class=${BENCH_CLASS}&date=2026-01-20`, reads: CLASS_ATTENDANCE_READS },
  { page: `attendance.html?tab=monthly&class=${BENCH_CLASS}&month=2026-01`, reads: CLASS_ATTENDANCE_READS },
  // Seeding reads every layout; the class list is read for the class choice.
  { page: 'result.html', reads: ['appMeta', 'school', 'classes', 'marksheetLayouts'] },
  // The targetable students and the classes are read once; the leave requests come from the
  // network after the page is ready (the large school has no token, so none are asked for).
  { page: 'notices.html', reads: ['appMeta', 'school', 'students', 'classes', 'portalNotices'] },
  // Every layout, and the class data of the preview's class ("Class 1", the first by name).
  {
    page: 'result/builder.html',
    reads: [
      'appMeta',
      'school',
      'classes',
      'marksheetLayouts',
      ...['students', 'subjects', 'examPatterns', 'marks', 'oaSubjects', 'otherActivities', 'workingDays'].map(
        (store) => ({ store, index: 'by_class', key: BUILDER_PREVIEW_CLASS }),
      ),
    ],
  },
];
// The floor is read on a fresh copy of this light page, so the stores are not already in its
// memory from its own load.
const FLOOR_PAGE = 'help.html';
// The second floor: an empty page of the same origin that loads no file and runs no script.
const EMPTY_PAGE = 'blank.html';
const BENCH_PAGES_BIN =
  process.env.TARVELO_BENCH_PAGES_BIN || path.join(__dirname, '../build/bench/tarvelo-pages-bench');
const BENCH_HOST_BIN = process.env.TARVELO_BENCH_HOST_BIN || path.join(__dirname, '../build/bench/tarvelo-host-bench');
const RATIO_LIMIT = 3;

const arg = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at > 0 ? process.argv[at + 1] : fallback;
};
const RUNS = Number(arg('--runs', '5'));
const ONLY = arg('--only', null);
const VARIANT = arg('--variant', 'large');
const PAGES_FILTER = arg('--pages', null);
const RESULTS = path.join(__dirname, 'results');
const GENERATOR = path.join(__dirname, '../tools/school-data/school-data.js');

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

// --- In the page ---------------------------------------------------------------------------------

// Notes the moment body[data-ready] turns "true", from the document's start (Chromium runs it
// before any page script; the host's driver runs it as soon as the document has been parsed).
function installReadyProbe() {
  if (window.__benchReady) return;
  window.__benchReady = new Promise((resolve) => {
    const look = () => {
      if (document.body && document.body.dataset.ready === 'true') {
        resolve(performance.now());
        return true;
      }
      return false;
    };
    if (!look())
      new MutationObserver(look).observe(document, {
        attributes: true,
        subtree: true,
        attributeFilter: ['data-ready'],
      });
  });
}

// Resolves with {readyMs, loadMs, late}: loadMs is the start of the load event, and late is true
// when the page was already ready when the probe came, so that readyMs is an upper bound.
async function readyTime() {
  const late = !window.__benchReady && !!document.body && document.body.dataset.ready === 'true';
  installReadyProbe();
  const readyMs = await window.__benchReady;
  const navigation = performance.getEntriesByType('navigation')[0];
  return { readyMs, loadMs: navigation ? navigation.loadEventStart : null, late };
}

// Both in one function, for the page.
const READY_SOURCE = `async function () {
  ${installReadyProbe.toString()}
  ${readyTime.toString()}
  return readyTime();
}`;

// The time to read the given stores one after the other with the data layer's getAll.
async function floorTime(stores) {
  const { dbGetAll, dbGetByIndex, dbReady } = await import('/lib/db.js');
  await dbReady;
  const start = performance.now();
  for (const read of stores) {
    if (typeof read === 'string') await dbGetAll(read);
    else await dbGetByIndex(read.store, read.index, read.key);
  }
  return performance.now() - start;
}

// The names of the origin's databases; the empty page has no data layer to ask.
async function databaseNames() {
  return (await indexedDB.databases()).map((database) => database.name);
}

// The start of the load event, from the start of the navigation, once it has come.
async function loadEventTime() {
  for (;;) {
    const navigation = performance.getEntriesByType('navigation')[0];
    if (navigation && navigation.loadEventEnd > 0) return navigation.loadEventStart;
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
}

// The time to open the database and read the given stores one after the other, each getAll in a
// transaction of its own as the data layer does, with nothing but IndexedDB itself: this runs in
// the empty page, which has not opened the database yet.
async function emptyPageReadTime(name, stores) {
  const done = (request) =>
    new Promise((resolve, reject) => {
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
  const start = performance.now();
  const open = indexedDB.open(name);
  open.onupgradeneeded = () => open.transaction.abort();
  const db = await done(open);
  try {
    for (const read of stores) {
      const name = typeof read === 'string' ? read : read.store;
      const store = db.transaction(name, 'readonly').objectStore(name);
      await done(typeof read === 'string' ? store.getAll() : store.index(read.index).getAll(read.key));
    }
    return performance.now() - start;
  } finally {
    db.close();
  }
}

async function setBenchSession(withSession, username) {
  const { adminSession, setSession } = await import('/lib/users.js');
  if (withSession) setSession(adminSession(username));
  else sessionStorage.clear();
}

// Runs in the page after generatorInstaller's function, whose globals it uses.
/* global schoolDataOptions, loadSchoolDataStep */
async function loadStep(variant, step) {
  const { dbReady } = await import('/lib/db.js');
  const db = await dbReady;
  if (!window.__schoolOptions) window.__schoolOptions = schoolDataOptions(variant);
  return loadSchoolDataStep(db, window.__schoolOptions, step);
}

// A function for the engine to run that evaluates the generator's source, which adds its names to
// the window. The driver's scripts are not the page's, so the page's security policy lets them
// run; a script element with the source would be inline code, which the policy refuses.
function generatorInstaller(source) {
  return `function () {
    if (typeof schoolDataSteps !== 'function') {
      ${source}
    }
    return typeof schoolDataSteps === 'function';
  }`;
}

// --- Driving one engine ----------------------------------------------------------------------------

// `engine` offers goto(page), run(fn, ...args) and ready(); the rest is the same for both.
async function measureEngine(engine, label) {
  const generator = require(GENERATOR);
  const steps = generator.schoolDataSteps(generator.schoolDataOptions(VARIANT));
  const source = fs.readFileSync(GENERATOR, 'utf8');

  // Load the school into a database that has no administrator yet, then set the administrator up
  // as the login page does.
  await engine.goto('login.html');
  await engine.ready();
  if (!(await engine.run(generatorInstaller(source)))) throw new Error(`${label}: the generator did not load`);
  const loadStart = Date.now();
  let records = 0;
  for (const step of steps) records += await engine.run(loadStep, VARIANT, step);
  const loadMs = Date.now() - loadStart;
  await engine.run(
    async (admin, key) => {
      const { setupAdmin } = await import('/lib/users.js');
      return setupAdmin(admin.username, admin.password, key);
    },
    ADMIN,
    RECOVERY_KEY,
  );
  process.stderr.write(`${label}: loaded ${records} records in ${loadMs} ms\n`);
  const databases = await engine.run(databaseNames);
  if (databases.length !== 1)
    throw new Error(`${label}: expected the school's one database, found ${JSON.stringify(databases)}`);
  const [database] = databases;
  const emptyLoads = [];

  const rows = [];
  for (const { page, reads, session = true } of PAGES.filter((p) => !PAGES_FILTER || p.page.includes(PAGES_FILTER))) {
    const times = [];
    const loads = [];
    let late = 0;
    for (let run = 0; run <= RUNS; run++) {
      await engine.run(setBenchSession, session, ADMIN.username);
      await engine.goto(page);
      const result = await engine.ready();
      if (run === 0) continue; // warm-up
      times.push(result.readyMs);
      loads.push(result.loadMs);
      if (result.late) late++;
    }
    const floors = [];
    for (let run = 0; run <= RUNS; run++) {
      await engine.run(setBenchSession, true, ADMIN.username);
      await engine.goto(FLOOR_PAGE);
      await engine.ready();
      const ms = await engine.run(floorTime, reads);
      if (run > 0) floors.push(ms);
    }
    // Last, since the empty page has no data layer to set a session with: the floor's page is
    // opened again after it, with the session it left in the tab's session storage.
    const empties = [];
    for (let run = 0; run <= RUNS; run++) {
      await engine.goto(EMPTY_PAGE);
      const loadMs = await engine.run(loadEventTime);
      const readMs = await engine.run(emptyPageReadTime, database, reads);
      if (run === 0) continue; // warm-up
      empties.push(loadMs + readMs);
      emptyLoads.push(loadMs);
    }
    await engine.goto(FLOOR_PAGE);
    await engine.ready();
    const afterLoad = times.map((t, i) => t - loads[i]);
    const row = {
      page,
      reads,
      readyMs: median(times),
      loadEventMs: median(loads),
      afterLoadMs: median(afterLoad),
      floorMs: median(floors),
      emptyPageMs: median(empties),
      runs: RUNS,
      late,
    };
    row.ratio = row.readyMs / Math.max(row.floorMs, 0.1);
    row.emptyPageRatio = row.readyMs / Math.max(row.emptyPageMs, 0.1);
    rows.push(row);
    process.stderr.write(
      `${label}: ${page} ready ${row.readyMs.toFixed(1)} ms, floor ${row.floorMs.toFixed(1)} ms, ` +
        `empty page + reads ${row.emptyPageMs.toFixed(1)} ms\n`,
    );
  }
  return { loadMs, records, emptyPageLoadEventMs: median(emptyLoads), rows };
}

async function inChromium() {
  const server = await startPageServer(BENCH_PAGES_BIN);
  const browser = await launchBrowser();
  const problems = [];
  try {
    const context = await browser.newContext({ reducedMotion: 'reduce' });
    await context.addInitScript(installReadyProbe);
    const page = await context.newPage();
    page.on('console', (message) => {
      if (message.type() === 'error' && !isUpdateCheckUnanswered(message)) problems.push(message.text());
    });
    page.on('pageerror', (error) => problems.push(error.message));
    const engine = {
      goto: (file) => page.goto(`${server.url}/${file}`, { waitUntil: 'commit' }),
      run: (fn, ...args) => page.evaluate(`(${fn.toString()}).apply(null, ${JSON.stringify(args)})`),
      ready: () => page.evaluate(`(${READY_SOURCE})()`),
    };
    const figures = await measureEngine(engine, 'chromium');
    return { ...figures, problems };
  } finally {
    await browser.close();
    await stopAll();
  }
}

async function inHost() {
  const display = await host.startDisplay();
  const profile = host.makeProfile();
  // "none": navigation returns at once, and the driver then looks for the new document itself, so
  // that the probe is in place before the page reaches ready. (With "eager" the host's driver does
  // not answer the next script.)
  const running = await host.startHost(profile, display.display, {
    binary: BENCH_HOST_BIN,
    capabilities: { pageLoadStrategy: 'none' },
  });
  const { session } = running;
  try {
    await session.command('POST', '/timeouts', { script: 300000 });
    // Let the start page settle first (index.html sends a profile without users to login.html).
    await host.waitFor('the start page', () =>
      session
        .execute(() => location.pathname === '/login.html' && document.body.dataset.ready === 'true')
        .catch(() => false),
    );
    const call = async (fn, ...args) => {
      const answer = await session.executeAsync(fn, ...args);
      if (answer.error) throw new Error(`${answer.error.name}: ${answer.error.message}`);
      return answer.value;
    };
    const engine = {
      async goto(file) {
        await session.execute(() => (window.__benchOld = true));
        await session.navigate(`tarvelo://app/${file}`);
        // Scripts sent while the old document unloads fail; the new one has no __benchOld. The
        // first page at start-up passes through index.html on its way to the login page.
        for (let tries = 0; ; tries++) {
          const fresh = await session
            .execute((path) => !window.__benchOld && location.pathname === path, '/' + file.replace(/[?#].*$/, ''))
            .catch(() => false);
          if (fresh) return;
          if (tries > 2000) throw new Error(`host: ${file} did not open`);
        }
      },
      run: call,
      ready: () => call(READY_SOURCE),
    };
    return await measureEngine(engine, 'host');
  } finally {
    await running.kill();
    await host.cleanup();
    await display.stop();
  }
}

function table(label, figures) {
  const lines = [
    `## ${label}`,
    '',
    `Loaded ${figures.records} records in ${(figures.loadMs / 1000).toFixed(1)} s. ` +
      `The empty page alone reaches its load event in ${figures.emptyPageLoadEventMs.toFixed(1)} ms (median of all its runs).`,
    '',
    '| page | stores read | load event (ms) | ready (ms) | ready after load (ms) | floor (ms) | ratio ready/floor | empty page + reads (ms) | ratio ready/empty |',
    '|---|---|---|---|---|---|---|---|---|',
  ];
  for (const r of figures.rows) {
    const flag = r.ratio > RATIO_LIMIT ? ' ⚠' : '';
    const late = r.late ? ` (${r.late} late)` : '';
    lines.push(
      `| ${r.page} | ${r.reads.map(readLabel).join(', ')} | ${r.loadEventMs.toFixed(1)} | ${r.readyMs.toFixed(1)}${late} | ${r.afterLoadMs.toFixed(1)} | ${r.floorMs.toFixed(1)} | ${r.ratio.toFixed(1)}${flag} | ${r.emptyPageMs.toFixed(1)} | ${r.emptyPageRatio.toFixed(1)} |`,
    );
  }
  if (figures.problems && figures.problems.length) lines.push('', 'Page errors: ' + figures.problems.join('; '));
  return lines;
}

(async () => {
  if (!Number.isInteger(RUNS) || RUNS < 1) throw new Error('--runs takes a whole number above 0');
  const results = { variant: VARIANT, runs: RUNS, ratioLimit: RATIO_LIMIT };
  if (ONLY !== 'host') results.chromium = await inChromium();
  if (ONLY !== 'chromium') results.host = await inHost();
  const md = [
    `# Pages with the ${VARIANT} school: time to ready against the floor`,
    '',
    `Median of ${RUNS} runs after one warm-up. Ready: from the start of the navigation to body[data-ready="true"].`,
    'Load event: from the start of the navigation to the load event, which every page awaits before its own work.',
    'Floor: reading the stores the page reads, one getAll after the other, on a freshly opened page.',
    'Empty page + reads: from the start of a navigation to the load event of an empty page of the same origin that loads',
    'nothing, plus opening the database and reading the same stores in that page: navigation and reads alone, without the',
    "page's own files and work.",
    `Ratios above ${RATIO_LIMIT} are marked ⚠.`,
    '',
  ];
  if (results.chromium) md.push(...table('Chromium (headless, page server)', results.chromium), '');
  if (results.host) md.push(...table('Real host (WebKitGTK under Xvfb)', results.host), '');
  const suffix =
    ONLY || VARIANT !== 'large' || PAGES_FILTER
      ? `-${[ONLY, VARIANT !== 'large' ? VARIANT : null, PAGES_FILTER ? 'some' : null].filter(Boolean).join('-')}`
      : '';
  fs.mkdirSync(RESULTS, { recursive: true });
  fs.writeFileSync(path.join(RESULTS, `pages${suffix}.md`), md.join('\n'));
  fs.writeFileSync(path.join(RESULTS, `pages${suffix}.json`), JSON.stringify(results, null, 2) + '\n');
  process.stdout.write(md.join('\n'));
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
