// How long one password hash takes (PBKDF2-SHA-256 at the stored iteration count), in Chromium
// through the page server and in the real host under Xvfb. A login verifies one hash, so this is
// the wait a user feels on pressing "Login".
//
//   node bench/login-hash.bench.js [--runs N]
//
// Writes bench/results/login-hash.md and bench/results/login-hash.json.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { startPageServer, launchBrowser, stopAll } = require('../tests/e2e/support/harness');
const host = require('../tests/host/support/harness');

const runsArg = process.argv.indexOf('--runs');
const RUNS = runsArg > 0 ? Number(process.argv[runsArg + 1]) : 7;
const RESULTS = path.join(__dirname, 'results');

// Runs in the page: the median time of RUNS hashes, after one warm-up.
async function timeHashes(runs) {
  const { PASSWORD_HASH_ITERATIONS, makeSecretHash } = await import('/lib/users.js');
  await makeSecretHash('warm-up', 'password');
  const times = [];
  for (let i = 0; i < runs; i++) {
    const start = performance.now();
    await makeSecretHash('pass-' + i, 'password');
    times.push(performance.now() - start);
  }
  times.sort((a, b) => a - b);
  return {
    median: times[Math.floor(runs / 2)],
    min: times[0],
    max: times[runs - 1],
    iterations: PASSWORD_HASH_ITERATIONS,
  };
}

async function inChromium() {
  const server = await startPageServer();
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage();
    await page.goto(server.url + '/login.html');
    return await page.evaluate(timeHashes, RUNS);
  } finally {
    await browser.close();
    await stopAll();
  }
}

async function inHost() {
  const display = await host.startDisplay();
  const profile = host.makeProfile();
  const running = await host.startHost(profile, display.display, { binary: host.HOST_BIN });
  try {
    await running.session.navigate('tarvelo://app/login.html');
    const answer = await running.session.executeAsync(timeHashes, RUNS);
    if (answer.error) throw new Error(answer.error.message);
    return answer.value;
  } finally {
    await running.kill();
    await display.stop();
  }
}

(async () => {
  const results = { runs: RUNS, chromium: await inChromium(), host: await inHost() };
  const rows = Object.entries({
    'Chromium (page server)': results.chromium,
    'real host (WebKitGTK)': results.host,
  }).map(
    ([engine, r]) =>
      `| ${engine} | ${r.iterations} | ${r.median.toFixed(0)} | ${r.min.toFixed(0)} | ${r.max.toFixed(0)} |`,
  );
  const md = ['| engine | iterations | median ms | min ms | max ms |', '|---|---|---|---|---|', ...rows, ''].join('\n');
  fs.mkdirSync(RESULTS, { recursive: true });
  fs.writeFileSync(path.join(RESULTS, 'login-hash.md'), md);
  fs.writeFileSync(path.join(RESULTS, 'login-hash.json'), JSON.stringify(results, null, 2) + '\n');
  process.stdout.write(md);
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
