// Automatic backups in the real host: the dashboard's first start of the day writes the school's
// backup file into Documents/TarveloPro/Backups under the host's own name, keeps the newest 14 of
// its own files and no other file is touched; a second start that day writes none; the backup
// page lists the files and loads one through the same checks as a chosen file; a folder that
// cannot be made shows a warning and the dashboard stays in use.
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

const OWN_NAME = /^Tarvelo_AutoBackup_\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}\.json$/;
const backupsDir = (profile) => path.join(profile.home, 'Documents', 'TarveloPro', 'Backups');
const listing = (dir) => (fs.existsSync(dir) ? fs.readdirSync(dir).sort() : []);

// The administrator, a school with a Hindi name and two students, and the session.
async function seedSchool(session) {
  await session.navigate('tarvelo://app/login.html');
  await h.waitFor('the login page', () => session.execute(() => document.body.dataset.ready === 'true'));
  const result = await session.executeAsync(async () => {
    const { dbReady } = await import('/lib/db.js');
    const { saveClass, saveSchoolProfile, saveStudent } = await import('/lib/stores.js');
    const { adminSession, setSession, setupAdmin } = await import('/lib/users.js');
    await dbReady;
    await setupAdmin('principal', 'admin123', 'ABCDEF-GHJKLM-NPQRST-UVWXYZ');
    setSession(adminSession('principal'));
    await saveSchoolProfile({ name: 'सरस्वती विद्या मंदिर', address: 'Jaipur', contact1: '9876543210' });
    const classId = await saveClass({ name: 'Class 5', sections: 'A' });
    await saveStudent({ name: 'राम कुमार', classId, rollNo: '1', portalId: 'SCH-2026-0001' });
    await saveStudent({ name: '<b>Sita</b>', classId, rollNo: '2', portalId: 'SCH-2026-0002' });
    return 'ok';
  });
  assert.deepEqual(result, { value: 'ok' });
}

async function openDashboard(session) {
  await session.navigate(h.APP_URL);
  await h.waitFor('the dashboard', () => session.execute(() => document.body.dataset.ready === 'true'));
}

test('the first start of the day writes a backup, keeps the newest 14 of its own and nothing else is touched', async () => {
  const profile = h.makeProfile();
  const dir = backupsDir(profile);
  fs.mkdirSync(dir, { recursive: true });
  // Fifteen older files of the host, and files that are not its own.
  const older = Array.from(
    { length: 15 },
    (_, i) => `Tarvelo_AutoBackup_2025-01-${String(i + 1).padStart(2, '0')}_10-00-00.json`,
  );
  const foreign = ['notes.json', 'Tarvelo_Backup_School_2025-01-01.json', 'Tarvelo_AutoBackup_2025-01-01.json.bak'];
  for (const name of [...older, ...foreign]) fs.writeFileSync(path.join(dir, name), '{}');
  const app = await h.startHost(profile, x.display, { binary: h.HOST_BIN });
  let written;
  try {
    await seedSchool(app.session);
    await openDashboard(app.session);
    written = await h.waitFor("the day's backup", () => {
      const files = listing(dir).filter((f) => OWN_NAME.test(f) && !f.startsWith('Tarvelo_AutoBackup_2025-'));
      return files.length === 1 && files[0];
    });
    const backup = JSON.parse(fs.readFileSync(path.join(dir, written), 'utf8'));
    assert.equal(backup.version, 3);
    assert.equal(backup.school, 'सरस्वती विद्या मंदिर');
    assert.equal(Object.keys(backup.stores).length, 27);
    assert.deepEqual(
      backup.stores.students.map((s) => s.name),
      ['राम कुमार', '<b>Sita</b>'],
    );
    // The newest 14 of its own: today's and the 13 newest older ones; other files stay.
    await h.waitFor('the oldest files deleted', () => listing(dir).length === 14 + foreign.length);
    assert.deepEqual(listing(dir), [...foreign, ...older.slice(2), written].sort());
    assert.ok(!listing(dir).some((f) => f.endsWith('.partial')));

    // Another dashboard visit of the same start writes nothing (a new file would push the oldest
    // out, so the names are compared, not only counted).
    const afterFirst = listing(dir);
    await openDashboard(app.session);
    await h.sleep(1500);
    assert.deepEqual(listing(dir), afterFirst);

    // The backup page lists the files and loads one through the checks of a chosen file.
    await app.session.navigate('tarvelo://app/backup-data.html');
    await h.waitFor('the backup page', () => app.session.execute(() => document.body.dataset.ready === 'true'));
    const shown = await h.waitFor('the list of automatic backups', () =>
      app.session.execute(() => {
        const items = document.querySelectorAll('#auto-list li');
        return items.length ? Array.from(items, (li) => li.querySelector('.auto-name').textContent) : null;
      }),
    );
    assert.equal(shown.length, 14);
    assert.match(shown[0], /^\d{2} [A-Z][a-z]{2} \d{4}, \d{2}:\d{2}:\d{2} — \d+\.\d KB$/);
    await app.session.execute(() => document.querySelector('#auto-list li[data-id="0"] button').click());
    const info = await h.waitFor('the loaded file', () =>
      app.session.execute(() => {
        const block = document.getElementById('file-info');
        return block.hidden ? null : block.textContent;
      }),
    );
    assert.ok(info.includes(written), info);
    assert.ok(info.includes('सरस्वती विद्या मंदिर'), info);
    // An older file of the list is one the test wrote: "{}" is refused with its message.
    await app.session.execute(() => document.querySelector('#auto-list li[data-id="1"] button').click());
    const refused = await h.waitFor('the refusal', () =>
      app.session.execute(() => {
        const box = document.getElementById('restore-message');
        return box.hidden ? null : box.textContent;
      }),
    );
    assert.equal(refused, 'This is not a valid Tarvelo backup file');
  } finally {
    await app.kill();
  }

  // The next start the same day finds today's file and writes none.
  const again = await h.startHost(profile, x.display, { binary: h.HOST_BIN });
  try {
    await again.session.navigate('tarvelo://app/login.html');
    await h.waitFor('the login page', () => again.session.execute(() => document.body.dataset.ready === 'true'));
    await again.session.executeAsync(async () => {
      const { adminSession, setSession } = await import('/lib/users.js');
      setSession(adminSession('principal'));
      return 'ok';
    });
    await openDashboard(again.session);
    await h.sleep(2000);
    assert.deepEqual(listing(dir), [...foreign, ...older.slice(2), written].sort());
  } finally {
    await again.kill();
  }
});

test('a backups folder that cannot be made shows a warning and the dashboard stays in use', async () => {
  const profile = h.makeProfile();
  fs.mkdirSync(path.join(profile.home, 'Documents'), { recursive: true });
  // A file where the application's folder should be.
  fs.writeFileSync(path.join(profile.home, 'Documents', 'TarveloPro'), 'not a folder');
  const app = await h.startHost(profile, x.display, { binary: h.HOST_BIN });
  try {
    await seedSchool(app.session);
    await openDashboard(app.session);
    const toast = await h.waitFor('the warning', () =>
      app.session.execute(() => {
        const node = document.querySelector('.toast');
        return node && node.textContent;
      }),
    );
    assert.match(toast, /Automatic backup failed: the folder .*TarveloPro\/Backups cannot be created/);
    assert.equal(fs.readFileSync(path.join(profile.home, 'Documents', 'TarveloPro'), 'utf8'), 'not a folder');
    assert.equal(await app.session.execute(() => document.body.dataset.ready), 'true');
  } finally {
    await app.kill();
  }
});
