// Downloads from the pages (backups, CSV, PDF) land in the user's Downloads folder, never over an
// existing file, and a failure shows on the page.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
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

// The pages' way: a blob, a temporary object URL and a link with a download name (or, as some
// libraries do, a data: address).
function download(session, name, text, kind = 'blob') {
  return session.execute(
    (name, text, kind) => {
      const url =
        kind === 'blob'
          ? URL.createObjectURL(new Blob([text], { type: 'text/csv;charset=utf-8' }))
          : 'data:text/plain;charset=utf-8,' + encodeURIComponent(text);
      const link = document.createElement('a');
      link.href = url;
      link.download = name;
      document.body.appendChild(link);
      link.click();
      link.remove();
      if (kind === 'blob') setTimeout(() => URL.revokeObjectURL(url), 5000);
    },
    name,
    text,
    kind,
  );
}

const listing = (dir) => (fs.existsSync(dir) ? fs.readdirSync(dir).sort() : []);

test('a blob download lands in ~/Downloads and one of the same name does not overwrite it', async () => {
  const profile = h.makeProfile();
  const app = await h.startHost(profile, x.display);
  try {
    await app.session.navigate(h.APP_URL);
    const content = (dir, name) => fs.readFileSync(path.join(dir, name), 'utf8');
    const cases = [
      ['fees-2026-27.csv', 'first,₹ 500\n', 'blob', ['fees-2026-27.csv']],
      ['fees-2026-27.csv', 'second,नमस्ते\n', 'blob', ['fees-2026-27 (1).csv', 'fees-2026-27.csv']],
      ['../../escape.csv', 'third\n', 'blob', ['escape.csv', 'fees-2026-27 (1).csv', 'fees-2026-27.csv']],
      [
        'fees-2026-27.csv',
        'fourth\n',
        'data',
        ['escape.csv', 'fees-2026-27 (1).csv', 'fees-2026-27 (2).csv', 'fees-2026-27.csv'],
      ],
    ];
    for (const [name, text, kind, expected] of cases) {
      await download(app.session, name, text, kind);
      await h.waitFor(`${name} in Downloads`, () => listing(profile.downloads).length === expected.length);
      assert.deepEqual(listing(profile.downloads), [...expected].sort());
    }
    assert.equal(content(profile.downloads, 'fees-2026-27.csv'), 'first,₹ 500\n');
    assert.equal(content(profile.downloads, 'fees-2026-27 (1).csv'), 'second,नमस्ते\n');
    assert.equal(content(profile.downloads, 'fees-2026-27 (2).csv'), 'fourth\n');
    assert.deepEqual(
      listing(path.dirname(profile.home)).filter((f) => f === 'escape.csv'),
      [],
    );
  } finally {
    await app.kill();
  }
});

test('a download that cannot be saved is shown on the page', async () => {
  const profile = h.makeProfile();
  // A file where the Downloads folder should be: the folder cannot be created.
  fs.writeFileSync(profile.downloads, 'not a folder');
  const app = await h.startHost(profile, x.display);
  try {
    await app.session.navigate(h.APP_URL);
    await download(app.session, 'backup.json', '{}');
    const notice = await h.waitFor('the failure notice', () =>
      app.session.execute(() => {
        const box = document.querySelector('[role="alert"]');
        return box && box.textContent;
      }),
    );
    assert.match(notice, /^Download failed: backup\.json/);
    assert.equal(fs.readFileSync(profile.downloads, 'utf8'), 'not a folder');
  } finally {
    await app.kill();
  }
});
