// Runs the real host under Xvfb with a private HOME, driven by WebKitWebDriver.
//
// Every test file gets its own X display (Xvfb picks a free number itself) and every profile is a
// fresh temporary HOME with its own XDG folders, so no test touches a real user's data. URLs the
// host hands to "the system" go to a recording stand-in instead of a real browser or mail program.
// Every process started here is killed at the end, also when a test fails.
'use strict';

const { spawn, execFile, execFileSync } = require('node:child_process');
const { before, after } = require('node:test');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { Session } = require('./webdriver');

const SOURCE_DIR = process.env.TARVELO_SOURCE_DIR || path.resolve(__dirname, '../../..');
const HOST_BIN = process.env.TARVELO_BIN || path.join(SOURCE_DIR, 'build/src/gtk/tarvelo');
// The same host around the small fixture store of tests/fixtures/pages, whose pages stay put.
const FIXTURE_BIN = process.env.TARVELO_FIXTURE_BIN || path.join(SOURCE_DIR, 'build/tests/tarvelo-host-fixture');
// The application's pages in a build that names a support address (support@school-soft.in).
const CONTACT_BIN = process.env.TARVELO_CONTACT_BIN || path.join(SOURCE_DIR, 'build/tests/tarvelo-host-contact');
const DRIVER_BIN = process.env.TARVELO_WEBDRIVER || '/usr/bin/WebKitWebDriver';
const APP_URL = 'tarvelo://app/index.html';

const running = new Set();
const temporary = [];

function track(child) {
  running.add(child);
  child.on('exit', () => running.delete(child));
  return child;
}

function exited(child) {
  return child.exitCode !== null || child.signalCode !== null;
}

// Resolves with {code, signal} once the child has ended, or null after `ms`.
function waitForExit(child, ms) {
  if (exited(child)) return Promise.resolve({ code: child.exitCode, signal: child.signalCode });
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(null), ms);
    child.once('exit', (code, signal) => {
      clearTimeout(timer);
      resolve({ code, signal });
    });
  });
}

async function stop(child, ms = 5000) {
  if (exited(child)) return;
  child.kill('SIGTERM');
  if (!(await waitForExit(child, ms))) {
    child.kill('SIGKILL');
    await waitForExit(child, ms);
  }
}

// The pids of every process below `pid`, read from /proc.
function descendantsOf(pid) {
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch {
      // the process ended while we looked
    }
  }
  const found = [];
  const queue = [pid];
  while (queue.length) {
    for (const child of children.get(queue.shift()) || []) {
      found.push(child);
      queue.push(child);
    }
  }
  return found;
}

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

// Waits for the given processes to end, and kills those still there after `ms`.
async function waitForPids(pids, ms) {
  const end = Date.now() + ms;
  while (pids.some(alive) && Date.now() < end) await sleep(100);
  for (const pid of pids.filter(alive)) process.kill(pid, 'SIGKILL');
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls `probe` until it returns a truthy value; fails with `what` after `ms`.
async function waitFor(what, probe, ms = 15000) {
  const end = Date.now() + ms;
  let last;
  for (;;) {
    try {
      const value = await probe();
      if (value) return value;
    } catch (error) {
      last = error;
    }
    if (Date.now() > end) {
      throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ''}`);
    }
    await sleep(100);
  }
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// An X server on a display number it chooses itself (-displayfd), so parallel runs never clash.
function startDisplay() {
  return new Promise((resolve, reject) => {
    const child = track(
      spawn('Xvfb', ['-displayfd', '1', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp', '-noreset'], {
        stdio: ['ignore', 'pipe', 'pipe'],
      }),
    );
    let output = '';
    let errors = '';
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`Xvfb did not start in 20 s\n${errors}`));
    }, 20000);
    child.stdout.on('data', (chunk) => {
      output += chunk;
      const match = /^(\d+)\n/.exec(output);
      if (match) {
        clearTimeout(timer);
        resolve({ display: `:${match[1]}`, stop: () => stop(child) });
      }
    });
    child.stderr.on('data', (chunk) => (errors += chunk));
    child.on('error', (error) => {
      clearTimeout(timer);
      reject(error);
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`Xvfb exited with ${code}\n${errors}`));
    });
  });
}

// A fresh HOME with XDG folders and a stand-in for the system's URL handler: GIO finds it through
// the private mimeapps.list and it only appends each URL it is given to opened.log. `schemes`
// lists the address kinds it handles; the test machine has no other handler for mail or telephone
// addresses, so leaving one out makes opening it fail as on a computer without a mail program.
function makeProfile({ schemes = ['mailto', 'tel', 'http', 'https'] } = {}) {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvelo-host-'));
  temporary.push(home);
  const dirs = {
    home,
    data: path.join(home, '.local/share'),
    config: path.join(home, '.config'),
    cache: path.join(home, '.cache'),
    runtime: path.join(home, '.runtime'),
    downloads: path.join(home, 'Downloads'),
    openedLog: path.join(home, 'opened.log'),
    pdf: path.join(home, 'pdf'),
  };
  for (const dir of [dirs.data, dirs.config, dirs.cache, dirs.pdf, path.join(dirs.data, 'applications')]) {
    fs.mkdirSync(dir, { recursive: true });
  }
  fs.mkdirSync(dirs.runtime, { mode: 0o700 });
  const opener = path.join(home, 'fake-open');
  fs.writeFileSync(opener, `#!/bin/sh\nprintf '%s\\n' "$@" >> '${dirs.openedLog}'\n`, { mode: 0o755 });
  fs.writeFileSync(
    path.join(dirs.data, 'applications/tarvelo-test-opener.desktop'),
    [
      '[Desktop Entry]',
      'Type=Application',
      'Name=Test opener',
      `Exec=${opener} %u`,
      `MimeType=${schemes.map((s) => `x-scheme-handler/${s}`).join(';')};`,
      'NoDisplay=true',
      '',
    ].join('\n'),
  );
  fs.writeFileSync(
    path.join(dirs.config, 'mimeapps.list'),
    ['[Default Applications]', ...schemes.map((s) => `x-scheme-handler/${s}=tarvelo-test-opener.desktop`), ''].join(
      '\n',
    ),
  );
  dirs.opener = opener;
  return dirs;
}

function profileEnv(profile, display) {
  const env = { ...process.env };
  for (const name of Object.keys(env)) {
    if (name.startsWith('XDG_') || name.startsWith('WAYLAND') || name === 'DBUS_SESSION_BUS_ADDRESS') delete env[name];
  }
  return {
    ...env,
    DISPLAY: display,
    HOME: profile.home,
    XDG_DATA_HOME: profile.data,
    XDG_CONFIG_HOME: profile.config,
    XDG_CACHE_HOME: profile.cache,
    XDG_RUNTIME_DIR: profile.runtime,
    BROWSER: profile.opener,
    GDK_BACKEND: 'x11',
    NO_AT_BRIDGE: '1',
    GIO_USE_VFS: 'local',
    GSETTINGS_BACKEND: 'memory',
    LANG: 'C.UTF-8',
  };
}

// Starts the host with --automation and connects WebKitWebDriver to it. The host is our own
// child, so tests can see its exit code, its memory and its windows. `capabilities` go to the new
// WebDriver session (a benchmark asks for pageLoadStrategy "eager", for example).
async function startHost(profile, display, { env = {}, binary = FIXTURE_BIN, capabilities = {} } = {}) {
  const inspectorPort = await freePort();
  const driverPort = await freePort();
  const baseEnv = profileEnv(profile, display);
  const host = track(
    spawn(binary, ['--automation'], {
      env: { ...baseEnv, ...env, WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspectorPort}` },
      stdio: ['ignore', 'pipe', 'pipe'],
    }),
  );
  let log = '';
  host.stdout.on('data', (chunk) => (log += chunk));
  host.stderr.on('data', (chunk) => (log += chunk));
  const driver = track(
    spawn(DRIVER_BIN, [`--port=${driverPort}`, `--target=127.0.0.1:${inspectorPort}`], {
      env: baseEnv,
      stdio: ['ignore', 'ignore', 'pipe'],
    }),
  );
  let driverLog = '';
  driver.stderr.on('data', (chunk) => (driverLog += chunk));
  const baseUrl = `http://127.0.0.1:${driverPort}`;
  let session;
  try {
    session = await waitFor(
      'a WebDriver session with the host',
      async () => {
        if (exited(host)) throw new Error(`host exited with ${host.exitCode}: ${log}`);
        return Session.create(baseUrl, capabilities);
      },
      30000,
    );
  } catch (error) {
    await Promise.all([stop(host), stop(driver)]);
    throw new Error(`${error.message}\nhost: ${log}\ndriver: ${driverLog}`);
  }
  const running = {
    host,
    driver,
    session,
    pid: host.pid,
    display,
    log: () => log,
    // The way a user ends the application: close its window, then the process ends by itself.
    async closeByUser() {
      await session.closeWindow().catch(() => {});
      const result = await waitForExit(host, 20000);
      await stop(driver);
      return result;
    },
    // Ends the host and waits for its web processes too, which would otherwise go on writing
    // into the profile for a moment after their host is gone.
    async kill() {
      const helpers = descendantsOf(host.pid);
      await stop(host);
      await stop(driver);
      await waitForPids(helpers, 10000);
    },
  };
  return running;
}

// The X windows of a process with their titles and geometry, from xdotool and xwininfo. A search
// fails when some window vanishes while it walks the tree, so a failed look is taken again.
async function windowsOf(display, pid) {
  const env = { ...process.env, DISPLAY: display };
  for (let attempt = 1; ; attempt++) {
    try {
      const ids = await run('xdotool', ['search', '--onlyvisible', '--pid', String(pid), '--name', '.'], env).catch(
        (error) => {
          // xdotool exits 1 with no output when nothing matches.
          if (/BadWindow|X Error/.test(error.message)) throw error;
          return '';
        },
      );
      const windows = [];
      for (const id of ids.split('\n').filter(Boolean)) windows.push(await windowInfo(display, id));
      return windows;
    } catch (error) {
      if (attempt >= 20) throw error;
      await sleep(50);
    }
  }
}

async function windowInfo(display, id) {
  const env = { ...process.env, DISPLAY: display };
  const text = await run('xwininfo', ['-id', id], env);
  const number = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(text)[1]);
  const title = /xwininfo: Window id: \S+ "(.*)"/.exec(text);
  return {
    id,
    title: title ? title[1] : '',
    x: number('Absolute upper-left X'),
    y: number('Absolute upper-left Y'),
    width: number('Width'),
    height: number('Height'),
  };
}

function run(command, args, env) {
  return new Promise((resolve, reject) => {
    execFile(command, args, { env, encoding: 'utf8' }, (error, stdout, stderr) => {
      if (error) reject(new Error(`${command} ${args.join(' ')}: ${stderr || error.message}`));
      else resolve(stdout);
    });
  });
}

// A display and a host whose documents print to PDF files in the profile's pdf folder, started
// before the test file's tests and stopped after them. The returned object's x, profile and app
// are filled in once the host runs.
function usePrintingHost(options = {}) {
  const started = {};
  before(async () => {
    started.x = await startDisplay();
    started.profile = makeProfile();
    started.app = await startHost(started.profile, started.x.display, {
      ...options,
      env: { ...options.env, TARVELO_PRINT_TO_PDF_DIR: started.profile.pdf },
    });
  });
  after(async () => {
    if (started.app) await started.app.kill();
    await cleanup();
    if (started.x) await started.x.stop();
  });
  return started;
}

// The file and text of the first PDF in `dir` whose text contains `marker`, waiting while files
// are still being written; `layout` keeps the page's columns in the text.
function printedPdf(dir, marker, { layout = false } = {}) {
  const args = layout ? ['-layout'] : [];
  return waitFor(
    `the printed PDF with ${marker}`,
    () => {
      for (const name of fs.readdirSync(dir)) {
        const file = path.join(dir, name);
        try {
          const text = execFileSync('pdftotext', [...args, file, '-'], {
            encoding: 'utf8',
            stdio: ['ignore', 'pipe', 'ignore'],
          });
          if (text.includes(marker)) return { file, text };
        } catch {
          // still being written
        }
      }
      return null;
    },
    90000,
  );
}

async function cleanup() {
  await Promise.all([...running].map((child) => stop(child)));
  // The web processes of a killed host may still be writing their caches for a moment.
  for (const dir of temporary.splice(0))
    fs.rmSync(dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
}

process.on('exit', () => {
  for (const child of running) child.kill('SIGKILL');
});

module.exports = {
  SOURCE_DIR,
  HOST_BIN,
  FIXTURE_BIN,
  CONTACT_BIN,
  APP_URL,
  startDisplay,
  makeProfile,
  profileEnv,
  startHost,
  usePrintingHost,
  printedPdf,
  windowsOf,
  windowInfo,
  run,
  waitFor,
  waitForExit,
  sleep,
  stop,
  cleanup,
};
