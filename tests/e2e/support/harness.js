// Shared harness for the browser tests: the page server, Debian's Chromium through
// playwright-core, and pages that fail their test on any console error or uncaught exception.
'use strict';

const { before, after } = require('node:test');

const { spawn } = require('node:child_process');
const path = require('node:path');
const assert = require('node:assert/strict');
const { chromium } = require('playwright-core');

const SOURCE_DIR = process.env.TARVELO_SOURCE_DIR || path.resolve(__dirname, '../../..');
const PAGES_BIN = process.env.TARVELO_PAGES_BIN || path.join(SOURCE_DIR, 'build/src/pageserver/tarvelo-pages');

const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

const running = new Set();

// Starts a page server on a free loopback port. `binary` lets a test serve a fixture store.
function startPageServer(binary = PAGES_BIN) {
  return new Promise((resolve, reject) => {
    const child = spawn(binary, ['--port', '0'], { stdio: ['ignore', 'pipe', 'pipe'] });
    running.add(child);
    let output = '';
    const fail = (why) => {
      child.kill();
      reject(new Error(`page server did not start: ${why}\n${output}`));
    };
    const timer = setTimeout(() => fail('no answer in 10 s'), 10000);
    child.stdout.on('data', (chunk) => {
      output += chunk;
      const match = /listening on (http:\/\/127\.0\.0\.1:\d+)\//.exec(output);
      if (match) {
        clearTimeout(timer);
        resolve({
          url: match[1],
          stop: () => stopProcess(child),
        });
      }
    });
    child.stderr.on('data', (chunk) => (output += chunk));
    child.on('error', (error) => {
      clearTimeout(timer);
      fail(error.message);
    });
    child.on('exit', (code) => {
      running.delete(child);
      clearTimeout(timer);
      if (!/listening on/.test(output)) fail(`exited with ${code}`);
    });
  });
}

function stopProcess(child) {
  return new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) return resolve();
    child.once('exit', () => resolve());
    child.kill('SIGTERM');
  });
}

function launchBrowser(options = {}) {
  return chromium.launch({
    executablePath: process.env.TARVELO_CHROMIUM || '/usr/bin/chromium',
    args: CHROMIUM_ARGS,
    ...options,
  });
}

// The dashboard asks the maker's service for the current version a little after it opens, and
// most tests run without the service: the browser then notes the refused connection itself. The
// dashboard stays silent about it (its own tests check that), so that one line is no page error.
function isUpdateCheckUnanswered(message) {
  const { url } = message.location();
  return (
    /^Failed to load resource: net::ERR_[A-Z_]+$/.test(message.text()) &&
    typeof url === 'string' &&
    /^https?:\/\/[^/]+\/updates\/version\.php(\?|$)/.test(url)
  );
}

// A page in a fresh context (fresh IndexedDB and storage). Console errors and uncaught
// exceptions are collected, and the test `t` fails after its body if there were any.
// `allowConsole` takes regular expressions for console errors a test provokes on purpose.
// `stopAnimations: false` leaves out the style that stops them, for pages whose security policy
// refuses inline styles (and that have no animations to stop).
async function newPage(browser, t, { allowConsole = [], contextOptions = {}, stopAnimations = true } = {}) {
  const context = await browser.newContext({ reducedMotion: 'reduce', ...contextOptions });
  // Animations and transitions off: a colour read right after a change would otherwise be the
  // colour of a transition that ends only at the next frame.
  if (stopAnimations) {
    await context.addInitScript(() => {
      document.addEventListener('DOMContentLoaded', () => {
        const style = document.createElement('style');
        style.textContent = '*, *::before, *::after { transition: none !important; animation: none !important; }';
        document.head.append(style);
      });
    });
  }
  const page = await context.newPage();
  const problems = [];
  page.on('console', (message) => {
    if (message.type() !== 'error') return;
    const text = message.text();
    if (allowConsole.some((pattern) => pattern.test(text))) return;
    if (isUpdateCheckUnanswered(message)) return;
    problems.push(`console error: ${text}`);
  });
  page.on('pageerror', (error) => problems.push(`uncaught: ${error.stack || error.message}`));
  page.problems = problems;
  if (t && typeof t.after === 'function') {
    t.after(async () => {
      await context.close().catch(() => {});
      assert.deepEqual(problems, [], 'the page reported errors');
    });
  }
  return page;
}

async function stopAll() {
  await Promise.all([...running].map(stopProcess));
}

process.on('exit', () => {
  for (const child of running) child.kill('SIGKILL');
});

// Starts the application's page server and Chromium before a test file's tests and stops both
// after them. The returned object's `server` and `browser` are set once the tests run.
function usePagesAndBrowser() {
  const env = { server: null, browser: null };
  before(async () => {
    env.server = await startPageServer();
    env.browser = await launchBrowser();
  });
  after(async () => {
    await env.browser?.close();
    await stopAll();
  });
  return env;
}

module.exports = {
  SOURCE_DIR,
  CHROMIUM_ARGS,
  startPageServer,
  launchBrowser,
  newPage,
  stopAll,
  usePagesAndBrowser,
  isUpdateCheckUnanswered,
};
