// The main window as the user sees it, start-up failure, and the pages' storage across restarts.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./support/harness');

let x;
before(async () => {
  x = await h.startDisplay();
});
after(async () => {
  await h.cleanup();
  if (x) await x.stop();
});

test('one centred 1280 x 800 window titled "Tarvelo School Management" that stays at least 1024 x 650', async () => {
  const profile = h.makeProfile();
  const app = await h.startHost(profile, x.display, { binary: h.HOST_BIN });
  try {
    const windows = await h.waitFor('the main window', async () => {
      const found = await h.windowsOf(x.display, app.pid);
      return found.length ? found : null;
    });
    assert.equal(windows.length, 1, JSON.stringify(windows));
    const [main] = windows;
    assert.equal(main.title, 'Tarvelo School Management');
    assert.deepEqual([main.width, main.height], [1280, 800]);
    // Centred on the 1920 x 1080 screen.
    assert.deepEqual([main.x, main.y], [(1920 - 1280) / 2, (1080 - 800) / 2]);
    // The application's own start page, whichever page it then leads to.
    await h.waitFor('the start page', async () => (await app.session.url()).startsWith('tarvelo://app/'));

    const env = { ...process.env, DISPLAY: x.display };
    await h.run('xdotool', ['windowsize', '--sync', main.id, '500', '400'], env).catch(() => {});
    // Without a window manager the X server applies the smaller size first, and GTK then puts
    // the window back to its minimum; under load that takes a moment.
    let small;
    await h
      .waitFor('the window to hold its minimum size', async () => {
        small = await h.windowInfo(x.display, main.id);
        return small.width === 1024 && small.height === 650;
      })
      .catch(() => {});
    assert.deepEqual([small.width, small.height], [1024, 650]);

    await h.run('xdotool', ['windowsize', '--sync', main.id, '1500', '900'], env).catch(() => {});
    const large = await h.waitFor('the window to grow', async () => {
      const info = await h.windowInfo(x.display, main.id);
      return info.width === 1500 ? info : null;
    });
    assert.deepEqual([large.width, large.height], [1500, 900]);

    const result = await app.closeByUser();
    assert.deepEqual(result, { code: 0, signal: null }, 'closing the last window ends the process');
  } finally {
    await app.kill();
  }
});

test('without a window system the host ends non-zero with the start-up message', async () => {
  const profile = h.makeProfile();
  const env = h.profileEnv(profile, '');
  delete env.DISPLAY;
  const child = spawn(h.HOST_BIN, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => (stderr += chunk));
  const result = await h.waitForExit(child, 20000);
  if (!result) child.kill('SIGKILL');
  assert.ok(result, 'the host ended by itself');
  assert.notEqual(result.code, 0);
  assert.match(stderr, /^error while running Tarvelo Pro application$/m);
});

test('IndexedDB and local storage survive a restart; session storage does not', async () => {
  const profile = h.makeProfile();
  const openDb = () =>
    new Promise((resolve, reject) => {
      const request = indexedDB.open('HostPersistenceTest', 1);
      request.onupgradeneeded = () => request.result.createObjectStore('records', { keyPath: 'id' });
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });

  let app = await h.startHost(profile, x.display);
  try {
    await app.session.navigate(h.APP_URL);
    const written = await app.session.executeAsync(`async () => {
      const db = await (${openDb})();
      await new Promise((resolve, reject) => {
        const tx = db.transaction('records', 'readwrite');
        tx.objectStore('records').put({ id: 1, name: 'सीता वर्मा', fee: '₹ 1,250' });
        tx.oncomplete = resolve;
        tx.onerror = () => reject(tx.error);
      });
      db.close();
      localStorage.setItem('tarvelo-theme', 'नीला');
      sessionStorage.setItem('tarvelo-session', 'admin');
      return location.origin;
    }`);
    assert.deepEqual(written, { value: 'tarvelo://app' });
    assert.deepEqual(await app.closeByUser(), { code: 0, signal: null });
    // Everything the web view keeps lives in the user's data folder for the application.
    assert.ok(fs.readdirSync(path.join(profile.data, 'tarvelo')).length > 0);
    assert.ok(!fs.existsSync(path.join(profile.data, 'webkitgtk')));
  } finally {
    await app.kill();
  }

  app = await h.startHost(profile, x.display);
  try {
    await app.session.navigate(h.APP_URL);
    const read = await app.session.executeAsync(`async () => {
      const db = await (${openDb})();
      const record = await new Promise((resolve, reject) => {
        const request = db.transaction('records').objectStore('records').get(1);
        request.onsuccess = () => resolve(request.result);
        request.onerror = () => reject(request.error);
      });
      db.close();
      return {
        record,
        theme: localStorage.getItem('tarvelo-theme'),
        session: sessionStorage.getItem('tarvelo-session'),
      };
    }`);
    assert.deepEqual(read, {
      value: { record: { id: 1, name: 'सीता वर्मा', fee: '₹ 1,250' }, theme: 'नीला', session: null },
    });
  } finally {
    await app.kill();
  }
});
