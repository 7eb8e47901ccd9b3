// Addresses that leave the application, on a computer that cannot open some of them: the user is
// told on the page, never only on the host's standard error.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const h = require('./support/harness');

let x, profile, app;

before(async () => {
  x = await h.startDisplay();
  // No mail program and no dialler: only web addresses have a handler.
  profile = h.makeProfile({ schemes: ['http', 'https'] });
  app = await h.startHost(profile, x.display, { binary: h.HOST_BIN });
  // The start page sends a first run to the login page; let that happen before going elsewhere.
  await h.waitFor('the login page', async () => /\/login\.html$/.test(await app.session.url()));
});

after(async () => {
  if (app) await app.kill();
  await h.cleanup();
  if (x) await x.stop();
});

const opened = () => (fs.existsSync(profile.openedLog) ? fs.readFileSync(profile.openedLog, 'utf8') : '');

// The help page needs no login and carries the frame, so its toasts are the application's own.
async function openHelp() {
  await app.session.navigate('tarvelo://app/help.html');
  await h.waitFor('the help page', () =>
    app.session.execute(() => location.pathname === '/help.html' && document.body.dataset.ready === 'true'),
  );
}

const errorToasts = () =>
  app.session.execute(() => [...document.querySelectorAll('.toast-error .toast-text')].map((t) => t.textContent));

test('a link the system cannot open, or may not open, is explained in a toast', async () => {
  await openHelp();
  const links = [
    ['tel:9876543210', /^Could not open tel:9876543210: ./],
    ['mailto:office@example.in?subject=Fees', /^Could not open mailto:office@example\.in\?subject=Fees: ./],
    ['ftp://example.com/report.csv', /^URL not allowed to open outside: ftp:\/\/example\.com\/report\.csv$/],
    ['tarvelo://other/index.html', /^URL not allowed to open outside: tarvelo:\/\/other\/index\.html$/],
  ];
  await app.session.execute(
    (hrefs) => {
      for (const href of hrefs) {
        const link = document.createElement('a');
        link.href = href;
        link.textContent = href;
        link.style.cssText = 'display:block;position:relative;z-index:9999;background:#fff';
        document.querySelector('.content').prepend(link);
      }
    },
    links.map(([href]) => href),
  );
  for (const [href, message] of links) {
    const before = (await errorToasts()).length;
    await app.session.click(await app.session.findElement(`a[href="${href}"]`));
    const toasts = await h.waitFor(`a toast for ${href}`, async () => {
      const now = await errorToasts();
      return now.length > before ? now : null;
    });
    assert.match(toasts[toasts.length - 1], message);
    assert.equal(await app.session.url(), 'tarvelo://app/help.html', `the window stays on the page after ${href}`);
  }
  assert.equal(opened(), '', 'nothing reached a handler');
});

test('the help form shows no success when the mail program cannot be opened', async () => {
  // A build that names a support address, as a release does, on the same computer without a mail
  // program.
  const release = await h.startHost(h.makeProfile({ schemes: ['http', 'https'] }), x.display, {
    binary: h.CONTACT_BIN,
  });
  try {
    await h.waitFor('the login page', async () => /\/login\.html$/.test(await release.session.url()));
    await release.session.navigate('tarvelo://app/help.html');
    await h.waitFor('the help page', () =>
      release.session.execute(() => location.pathname === '/help.html' && document.body.dataset.ready === 'true'),
    );
    await release.session.execute(() => {
      const set = (id, value) => {
        document.getElementById(id).value = value;
      };
      set('help-name', 'Asha');
      set('help-school', 'राम विद्यालय');
      set('help-subject', '💬 General Query');
      set('help-message', 'Fees page question');
    });
    await release.session.click(await release.session.findElement('#help-send'));
    const errors = () =>
      release.session.execute(() =>
        [...document.querySelectorAll('.toast-error .toast-text')].map((t) => t.textContent),
      );
    const toasts = await h.waitFor('the error toast', async () => {
      const now = await errors();
      return now.length ? now : null;
    });
    assert.match(toasts[0], /^Could not open the mail program: ./);
    // Past the moment the success panel would have appeared.
    await h.sleep(1200);
    const state = await release.session.execute(() => ({
      success: !document.getElementById('help-success').hidden,
      message: document.getElementById('help-message').value,
    }));
    assert.deepEqual(state, { success: false, message: 'Fees page question' });
  } finally {
    await release.kill();
  }
});
