// The maker's web service for browser tests: the real service, on exactly the address that the
// pages of this build call (their config.js), with a throwaway SQLite file. The page server's
// origin (http://127.0.0.1:<any port>) is allowed by --loopback-origins, so the browser makes its
// real CORS preflight against it.
'use strict';

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { SOURCE_DIR } = require('./harness');

const SERVICE_BIN = process.env.TARVELO_SERVICE_BIN || path.join(SOURCE_DIR, 'build/service/tarvelo-service');
const SERVICE_URL = (process.env.TARVELO_SERVICE_URL || 'http://127.0.0.1:8787').replace(/\/+$/, '');

// Host and port of the build's service address; only a plain loopback address can be served here.
function serviceAddress() {
  const url = new URL(SERVICE_URL);
  if (url.protocol !== 'http:' || !['127.0.0.1', 'localhost', '[::1]'].includes(url.hostname) || url.pathname !== '/') {
    throw new Error(`the pages of this build call ${SERVICE_URL}; browser tests need a plain http loopback address`);
  }
  return { host: url.hostname, port: Number(url.port || 80) };
}

// Resolves true when something already accepts connections on host:port.
function portInUse(host, port) {
  return new Promise((resolve) => {
    const socket = net.connect({ host: host.replace(/^\[|\]$/g, ''), port });
    socket.once('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.once('error', () => resolve(false));
  });
}

// Starts the service; `stop()` ends it and `start()` starts it again on the same database.
async function startService({ extraArgs = [] } = {}) {
  if (!fs.existsSync(SERVICE_BIN))
    throw new Error(`the service executable ${SERVICE_BIN} does not exist: build it first`);
  const { host, port } = serviceAddress();
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tarvelo-service-test-'));
  const database = path.join(folder, 'service.db');
  let child = null;

  const launch = async () => {
    if (await portInUse(host, port)) {
      throw new Error(
        `${host}:${port} is already in use; the pages of this build call ${SERVICE_URL}, so the test ` +
          'service must listen there. Stop whatever listens on that port and run the tests again.',
      );
    }
    child = spawn(
      SERVICE_BIN,
      [
        '--listen',
        `${host}:${port}`,
        '--db',
        `sqlite:${database}`,
        '--attempts-per-minute',
        '1000',
        '--loopback-origins',
        ...extraArgs,
      ],
      { stdio: ['ignore', 'pipe', 'pipe'] },
    );
    const current = child;
    await new Promise((resolve, reject) => {
      let output = '';
      const timer = setTimeout(() => fail('no answer in 10 s'), 10000);
      function fail(why) {
        clearTimeout(timer);
        current.kill('SIGKILL');
        const hint = /cannot listen/.test(output)
          ? `\n${host}:${port} is taken; stop whatever listens there and run the tests again.`
          : '';
        reject(new Error(`the service did not start: ${why}\n${output}${hint}`));
      }
      current.stdout.on('data', (chunk) => {
        output += chunk;
        if (/listening on /.test(output)) {
          clearTimeout(timer);
          resolve();
        }
      });
      current.stderr.on('data', (chunk) => (output += chunk));
      current.on('error', (error) => fail(error.message));
      current.on('exit', (code) => {
        if (!/listening on /.test(output)) fail(`exited with ${code}`);
      });
    });
  };

  // A test file may start many services one after another: each one's exit hook goes with it.
  const killOnExit = () => child && child.kill('SIGKILL');

  const stop = () =>
    new Promise((resolve) => {
      const current = child;
      child = null;
      if (!current || current.exitCode !== null || current.signalCode !== null) return resolve();
      current.once('exit', () => resolve());
      current.kill('SIGTERM');
    });

  const close = async () => {
    process.off('exit', killOnExit);
    await stop();
    fs.rmSync(folder, { recursive: true, force: true });
  };

  process.on('exit', killOnExit);
  await launch();
  return { url: SERVICE_URL, start: launch, stop, close };
}

module.exports = { SERVICE_URL, startService };
