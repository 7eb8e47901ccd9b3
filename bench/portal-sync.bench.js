// A full parent-portal sync of the large school (3,000 students with their fees, 60 days of
// attendance and the pending notices) from a page of the application to the real local service,
// end to end: the time of each step of syncPortalData, the size of each request and the time to
// its answer, and the longest pause of the page's main thread while the sync runs (how long the
// progress dialog could not draw). In the real host (WebKitGTK under Xvfb) and in Chromium through
// the page server, each with one profile loaded once with the generated school.
//
//   TARVELO_SERVICE_URL=<the build's service address> node bench/portal-sync.bench.js \
//       [--runs N] [--only chromium|host] [--variant large|small]
//
// The service runs on the address the build's pages call (TARVELO_SERVICE_URL, as for the browser
// tests), with a throwaway SQLite database. The first run inserts every student and sends the
// pending notices; the later runs update. The page's clock is the data set's "today"
// (2026-02-27), passed to the sync as `now`, so that its last 60 days are the ones sent.
// Writes bench/results/portal-sync.md and portal-sync.json.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { startPageServer, launchBrowser, stopAll, isUpdateCheckUnanswered } = require('../tests/e2e/support/harness');
const { startService, SERVICE_URL } = require('../tests/e2e/support/service');
const host = require('../tests/host/support/harness');

const arg = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at > 0 ? process.argv[at + 1] : fallback;
};
const RUNS = Number(arg('--runs', '3'));
const ONLY = arg('--only', null);
const VARIANT = arg('--variant', 'large');
const RESULTS = path.join(__dirname, 'results');
const GENERATOR = path.join(__dirname, '../tools/school-data/school-data.js');
// 10:00 in India on the data set's "today".
const SYNC_NOW = '2026-02-27T04:30:00.000Z';

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

// --- In the page ---------------------------------------------------------------------------------

function generatorInstaller(source) {
  return `function () {
    if (typeof schoolDataSteps !== 'function') {
      ${source}
    }
    return typeof schoolDataSteps === 'function';
  }`;
}

/* global schoolDataOptions, loadSchoolDataStep */
async function loadStep(variant, step) {
  const { dbReady } = await import('/lib/db.js');
  const db = await dbReady;
  if (!window.__schoolOptions) window.__schoolOptions = schoolDataOptions(variant);
  return loadSchoolDataStep(db, window.__schoolOptions, step);
}

async function setToken(token) {
  const { setSchoolSyncToken } = await import('/lib/stores.js');
  return setSchoolSyncToken(token);
}

// Runs the whole sync once and gives its figures: when each progress text came (ms from the
// start), each request (action, bytes of its body, ms to its answer, status), the longest gap
// between two ticks of a 10 ms timer while it ran, and the result.
async function timedSync(now) {
  const { syncPortalData } = await import('/lib/portal-sync.js');
  const requests = [];
  const originalFetch = window.fetch;
  window.fetch = async (url, init) => {
    const body = init && init.body instanceof Blob ? init.body : new Blob([(init && init.body) || '']);
    const sentAt = performance.now();
    const entry = {
      action: (/"action":"([a-z_]+)"/.exec(await body.slice(0, 40).text()) || [])[1] || '',
      bytes: body.size,
      sentAt,
    };
    requests.push(entry);
    const response = await originalFetch(url, init);
    entry.answerMs = performance.now() - entry.sentAt;
    entry.status = response.status;
    return response;
  };
  let longestPause = 0;
  let longestPauseStep = '';
  let lastTick = performance.now();
  const steps = [];
  const ticker = setInterval(() => {
    const at = performance.now();
    if (at - lastTick > longestPause) {
      longestPause = at - lastTick;
      longestPauseStep = steps.length ? steps[steps.length - 1].text : '';
    }
    lastTick = at;
  }, 10);
  const start = performance.now();
  let result;
  try {
    result = await syncPortalData((text) => steps.push({ text, at: performance.now() - start }), {
      now: new Date(now),
    });
  } finally {
    clearInterval(ticker);
    window.fetch = originalFetch;
  }
  const totalMs = performance.now() - start;
  for (const r of requests) r.sentAt -= start;
  return { totalMs, steps, requests, longestPauseMs: longestPause, longestPauseStep, result };
}

// --- Driving one engine ----------------------------------------------------------------------------

async function activate(label) {
  const response = await fetch(SERVICE_URL + '/api/portal/auto_register.php', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({
      school_name: 'Bench School',
      portal_prefix: 'SVM',
      device_id: `bench-${label}-${Date.now()}`,
    }),
  });
  const answer = await response.json();
  if (!answer.success) throw new Error(`${label}: activation failed: ${answer.message}`);
  return answer.data.sync_token;
}

async function measureEngine(engine, label) {
  const generator = require(GENERATOR);
  const steps = generator.schoolDataSteps(generator.schoolDataOptions(VARIANT));
  const source = fs.readFileSync(GENERATOR, 'utf8');
  await engine.goto('login.html');
  if (!(await engine.run(generatorInstaller(source)))) throw new Error(`${label}: the generator did not load`);
  const loadStart = Date.now();
  let records = 0;
  for (const step of steps) records += await engine.run(loadStep, VARIANT, step);
  const loadMs = Date.now() - loadStart;
  process.stderr.write(`${label}: loaded ${records} records in ${loadMs} ms\n`);
  if (!(await engine.run(setToken, await activate(label)))) throw new Error(`${label}: no school record`);
  const runs = [];
  for (let run = 0; run < RUNS; run++) {
    const figures = await engine.run(timedSync, SYNC_NOW);
    if (!figures.result.success) throw new Error(`${label}: the sync failed: ${figures.result.message}`);
    runs.push(figures);
    process.stderr.write(
      `${label}: run ${run + 1}: ${figures.totalMs.toFixed(0)} ms, ${figures.result.message}, ` +
        `longest pause ${figures.longestPauseMs.toFixed(0)} ms (${figures.longestPauseStep})\n`,
    );
  }
  return { loadMs, records, runs };
}

async function inChromium() {
  const server = await startPageServer();
  const browser = await launchBrowser();
  const problems = [];
  try {
    const context = await browser.newContext({ timezoneId: 'Asia/Kolkata' });
    const page = await context.newPage();
    page.on('console', (message) => {
      if (message.type() === 'error' && !isUpdateCheckUnanswered(message)) problems.push(message.text());
    });
    page.on('pageerror', (error) => problems.push(error.message));
    const engine = {
      goto: async (file) => {
        await page.goto(`${server.url}/${file}`);
        await page.waitForSelector('body[data-ready="true"]');
      },
      run: (fn, ...args) => page.evaluate(`(${fn.toString()}).apply(null, ${JSON.stringify(args)})`),
    };
    return { ...(await measureEngine(engine, 'chromium')), problems };
  } finally {
    await browser.close();
    await stopAll();
  }
}

async function inHost() {
  const display = await host.startDisplay();
  const profile = host.makeProfile();
  const running = await host.startHost(profile, display.display, {
    binary: host.HOST_BIN,
    env: { TZ: 'Asia/Kolkata' },
  });
  const { session } = running;
  try {
    await session.command('POST', '/timeouts', { script: 600000 });
    await host.waitFor(
      'the start page',
      () =>
        session
          .execute(() => location.pathname === '/login.html' && document.body.dataset.ready === 'true')
          .catch(() => false),
      60000,
    );
    const call = async (fn, ...args) => {
      const answer = await session.executeAsync(fn, ...args);
      if (answer.error) throw new Error(`${answer.error.name}: ${answer.error.message}`);
      return answer.value;
    };
    const engine = { goto: async () => {}, run: call };
    return await measureEngine(engine, 'host');
  } finally {
    await running.kill();
    await host.cleanup();
    await display.stop();
  }
}

// --- Report ------------------------------------------------------------------------------------------

const kb = (bytes) => `${(bytes / 1024).toFixed(0)} KB`;

function table(label, figures) {
  const lines = [
    `## ${label}`,
    '',
    `Loaded ${figures.records} records in ${(figures.loadMs / 1000).toFixed(1)} s.`,
    '',
    '| run | total (ms) | longest pause of the page (ms) | during | result |',
    '|---|---|---|---|---|',
  ];
  figures.runs.forEach((r, i) =>
    lines.push(
      `| ${i + 1} | ${r.totalMs.toFixed(0)} | ${r.longestPauseMs.toFixed(0)} | ${r.longestPauseStep} | ${r.result.message} |`,
    ),
  );
  lines.push('', 'Steps of the last run (ms from the start, and until the next step):', '');
  lines.push('| step | at (ms) | lasted (ms) |', '|---|---|---|');
  const last = figures.runs[figures.runs.length - 1];
  last.steps.forEach((s, i) => {
    const until = i + 1 < last.steps.length ? last.steps[i + 1].at : last.totalMs;
    lines.push(`| ${s.text} | ${s.at.toFixed(0)} | ${(until - s.at).toFixed(0)} |`);
  });
  lines.push(
    '',
    'Requests (each run):',
    '',
    '| run | action | body | answered in (ms) | status |',
    '|---|---|---|---|---|',
  );
  figures.runs.forEach((r, i) => {
    for (const q of r.requests)
      lines.push(`| ${i + 1} | ${q.action} | ${kb(q.bytes)} | ${q.answerMs.toFixed(0)} | ${q.status} |`);
  });
  lines.push('', `Median total: ${median(figures.runs.map((r) => r.totalMs)).toFixed(0)} ms.`);
  if (figures.problems && figures.problems.length) lines.push('', 'Page errors: ' + figures.problems.join('; '));
  return lines;
}

(async () => {
  if (!Number.isInteger(RUNS) || RUNS < 1) throw new Error('--runs takes a whole number above 0');
  const service = await startService();
  const results = { variant: VARIANT, runs: RUNS, service: SERVICE_URL };
  try {
    if (ONLY !== 'chromium') results.host = await inHost();
    if (ONLY !== 'host') results.chromium = await inChromium();
  } finally {
    await service.close();
  }
  const md = [
    `# Full parent-portal sync of the ${VARIANT} school to the local service`,
    '',
    'Total: from the start of syncPortalData to its result (students, attendance and notices sent, each answer',
    'awaited). Longest pause: the longest gap between two ticks of a 10 ms timer in the page during the sync, the',
    'longest time the progress dialog could not be drawn. Body sizes are the JSON bodies as sent (no compression).',
    '',
  ];
  if (results.host) md.push(...table('Real host (WebKitGTK under Xvfb)', results.host), '');
  if (results.chromium) md.push(...table('Chromium (headless, page server)', results.chromium), '');
  const suffix =
    ONLY || VARIANT !== 'large' ? `-${[ONLY, VARIANT !== 'large' ? VARIANT : null].filter(Boolean).join('-')}` : '';
  fs.mkdirSync(RESULTS, { recursive: true });
  fs.writeFileSync(path.join(RESULTS, `portal-sync${suffix}.md`), md.join('\n'));
  fs.writeFileSync(path.join(RESULTS, `portal-sync${suffix}.json`), JSON.stringify(results, null, 2) + '\n');
  process.stdout.write(md.join('\n') + '\n');
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
