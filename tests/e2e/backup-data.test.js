// The backup page in Chromium: the summary; the JSON backup downloaded and restored again by
// Replace All and Merge; broken and hostile files; an export or restore that fails part-way; a
// sub-user's rights; the CSV backup without secrets; the student import with its template; and
// the full reset that ends at the administrator setup.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { newPage, usePagesAndBrowser } = require('./support/harness');
const { openAsAdmin, seedUsers } = require('./support/session');
const { BackupPage, readStores, putStores } = require('./support/pages/backup-data');

const env = usePagesAndBrowser();

const HOSTILE = '<img src=x onerror="window.__pwned=1">';

// A small school: a hostile and a Hindi name, a photo, references between stores.
const SCHOOL = [
  ['school', [{ id: 1, name: 'सरस्वती Vidya Mandir', portalPrefix: 'svm', syncToken: 'token-secret' }]],
  [
    'classes',
    [
      { id: 1, name: 'Class 1', sections: 'A' },
      { id: 2, name: 'Class 2', sections: 'A' },
    ],
  ],
  [
    'students',
    [
      { id: 1, name: HOSTILE, classId: 2, portalId: 'SVM-2026-0001', rollNo: 1 },
      {
        id: 2,
        name: 'राम कुमार',
        classId: 1,
        portalId: 'SVM-2026-0002',
        rollNo: 2,
        photo: 'data:image/jpeg;base64,/9j/AA==',
      },
    ],
  ],
  ['marks', [{ id: 1, studentId: 2, subjectId: 1, classId: 1, marks: { T1: 40 } }]],
  ['attendance', [{ id: 1, studentId: 1, classId: 2, date: '2026-04-02', status: 'P' }]],
];

async function openBackup(t, { allowConsole = [] } = {}) {
  const page = await newPage(env.browser, t, { allowConsole });
  await openAsAdmin(page, env.server.url, '/backup-data.html');
  await page.waitForSelector('body[data-ready="true"]');
  return { page, backup: new BackupPage(page) };
}

const jsonFile = (name, text) => ({ name, mimeType: 'application/json', buffer: Buffer.from(text) });

test('the summary counts every store; a JSON backup restores by Replace All as it was', async (t) => {
  const { page, backup } = await openBackup(t);
  await putStores(page, SCHOOL);
  await backup.refreshButton().click();
  await page.waitForFunction(
    () => document.querySelector('[data-store="students"] .summary-count').textContent === '2',
  );
  const summary = await backup.summary();
  assert.equal(Object.keys(summary).length, 27);
  assert.equal(summary.Students, '2');
  assert.equal(summary.Attendance, '0');
  assert.equal(summary.attendance, '1');
  assert.equal(summary.appMeta, '1');

  const file = await backup.download(backup.exportButton('json'));
  assert.match(file.name, /^Tarvelo_Backup_सरस्वती_Vidya_Mandir_\d{4}-\d{2}-\d{2}\.json$/);
  const written = JSON.parse(file.bytes.toString('utf8'));
  assert.equal(written.version, 3);
  assert.equal(written.app, 'Tarvelo School Management');
  assert.equal(Object.keys(written.stores).length, 27);
  assert.deepEqual(written.stores.students, SCHOOL[2][1]);
  await backup.toast('✅ JSON backup downloaded!').waitFor();
  const before = await readStores(page);

  // Change the data, then bring the file back.
  await putStores(page, [['students', [{ id: 3, name: 'New', classId: 1 }]]]);
  await backup.chooseBackup(jsonFile(file.name, file.bytes));
  const info = await backup.fileInfo();
  assert.equal(info.File, file.name);
  assert.equal(info.School, 'सरस्वती Vidya Mandir');
  assert.match(info.Records, /^\d+ records \(27 stores\)$/);
  const log = await backup.restore('Replace All');
  assert.match(log, /^▶ Restore Start\.\.\.\n▶ Mode: Replace All\n/);
  assert.match(log, /✅ students: 2 records restored/);
  assert.match(log, /✅ Restore complete! Total: \d+ records/);
  assert.deepEqual(await readStores(page), before);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.equal((await backup.summary()).Students, '2');
});

test('Merge adds the file under new ids; broken and hostile files are refused or shown as text', async (t) => {
  const { page, backup } = await openBackup(t);
  await putStores(page, SCHOOL);
  const text = JSON.stringify({
    version: 3,
    school: HOSTILE,
    exportedAt: '2026-04-05T05:00:00Z',
    stores: Object.fromEntries(SCHOOL),
  });

  const broken = [
    ['notes.txt', text, 'Select only the .json file'],
    [
      'cut.json',
      text.slice(0, text.indexOf('राम')),
      /^The file could not be parsed: the file ends in the middle of record 2 of the store "students"/,
    ],
    ['list.json', '[]', 'This is not a valid Tarvelo backup file'],
    ['proto.json', '{"version":3,"stores":{"students":[{"id":1,"__proto__":{"x":1}}]}}', /has a field named __proto__/],
  ];
  for (const [name, content, message] of broken) {
    await backup.chooseBackup(jsonFile(name, content));
    await backup.restoreMessage().waitFor();
    const shown = await backup.restoreMessage().innerText();
    if (typeof message === 'string') assert.equal(shown, message);
    else assert.match(shown, message);
    assert.equal(await backup.restoreButton().isDisabled(), true, name);
  }

  await backup.chooseBackup(jsonFile('merge.json', text));
  assert.equal((await backup.fileInfo()).School, HOSTILE);
  assert.equal(await backup.restoreMessage().isHidden(), true);
  await backup.mode('Merge').check();
  await backup.restoreButton().click();
  // The question says what will change, with the hostile name only as text.
  const question = await backup.confirmDialog().innerText();
  assert.match(question, /Backup data will get merged into the existing data\. Continue\?/);
  assert.match(question, /students\s+2\s+\+2/);
  await backup.confirm();
  await page.waitForFunction(() => /Restore complete!/.test(document.getElementById('restore-log').textContent));
  const log = await backup.log().innerText();
  assert.match(log, /⏭ school: skip \(existing school info kept\)/);
  const stores = Object.fromEntries(await readStores(page, ['classes', 'students', 'marks']));
  assert.deepEqual(
    stores.students.map((s) => [s.id, s.classId]),
    [
      [1, 2],
      [2, 1],
      [3, 4],
      [4, 3],
    ],
  );
  assert.deepEqual([stores.marks[1].studentId, stores.marks[1].classId], [4, 3]);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
});

test('an export that cannot read a store saves no file; a restore that fails changes nothing', async (t) => {
  const { page, backup } = await openBackup(t, { allowConsole: [/Backup failed/, /Restore failed/] });
  await putStores(page, SCHOOL);
  const text = JSON.stringify({ version: 3, stores: Object.fromEntries(SCHOOL) });
  const before = await readStores(page);
  await page.evaluate(() => {
    const getAll = IDBObjectStore.prototype.getAll;
    IDBObjectStore.prototype.getAll = function (...args) {
      if (this.name === 'marks') throw new DOMException('disk read error', 'UnknownError');
      return getAll.apply(this, args);
    };
  });
  let downloads = 0;
  page.on('download', () => downloads++);
  await backup.exportButton('json').click();
  await backup.toast(/Backup failed, no file was saved\. Error: The store marks could not be read/).waitFor();
  assert.equal(await backup.exportButton('json').innerText(), '📥 Download JSON Backup');
  assert.equal(downloads, 0);

  await page.reload();
  await page.waitForSelector('body[data-ready="true"]');
  // The fifth write of the restore fails, after the stores have been cleared.
  await page.evaluate(() => {
    const put = IDBObjectStore.prototype.put;
    let count = 0;
    IDBObjectStore.prototype.put = function (...args) {
      if (++count === 5) throw new DOMException('disk full', 'QuotaExceededError');
      return put.apply(this, args);
    };
  });
  await backup.chooseBackup(jsonFile('backup.json', text));
  const log = await backup.restore('Replace All');
  assert.match(log, /❌ Restore failed, nothing was changed: disk full/);
  await page.evaluate(() => location.reload());
  await page.waitForSelector('body[data-ready="true"]');
  assert.deepEqual(await readStores(page), before);
});

test('a sub-user may merge, but not replace all or reset', async (t) => {
  const page = await newPage(env.browser, t);
  await seedUsers(page, env.server.url, {
    subUsers: [{ username: 'clerk', role: 'admin', password: 'clerk123', labels: ['Backup'] }],
  });
  await page.evaluate(async () => {
    const { loginUser } = await import('/lib/users.js');
    await loginUser('clerk', 'clerk123');
  });
  await page.goto(env.server.url + '/backup-data.html');
  await page.waitForSelector('body[data-ready="true"]');
  const backup = new BackupPage(page);
  assert.equal(await backup.resetButton().isDisabled(), true);
  await page.getByText('Replace All and the full reset need the administrator.').waitFor();
  const credentials = Object.fromEntries((await readStores(page, ['appMeta']))[0][1].map((r) => [r.key, r.value]));
  const file = {
    version: 3,
    stores: {
      students: [{ id: 1, name: 'Merged', classId: '' }],
      appMeta: [{ key: 'admin_credentials', value: { username: 'clerk', passwordHash: 'x' } }],
    },
  };
  await backup.chooseBackup(jsonFile('b.json', JSON.stringify(file)));
  assert.equal(await backup.mode('Replace All').isDisabled(), true);
  const log = await backup.restore('Merge');
  assert.match(log, /⏭ appMeta: admin_credentials not restored \(only the administrator may restore users\)/);
  const meta = Object.fromEntries((await readStores(page, ['appMeta']))[0][1].map((r) => [r.key, r.value]));
  assert.deepEqual(meta.admin_credentials, credentials.admin_credentials);
  assert.equal((await readStores(page, ['students']))[0][1][0].name, 'Merged');
});

test('the CSV backup leaves out hashes, the token and photos; students come in from a CSV file', async (t) => {
  const { page, backup } = await openBackup(t);
  await putStores(page, SCHOOL);
  const csv = await backup.download(backup.exportButton('csv'));
  assert.match(csv.name, /^Tarvelo_Backup_सरस्वती_Vidya_Mandir_\d{4}-\d{2}-\d{2}\.csv$/);
  const text = csv.bytes.toString('utf8');
  assert.ok(text.startsWith('\uFEFF"=== Tarvelo School Backup — सरस्वती Vidya Mandir — '));
  assert.match(text, /"=== STUDENTS \(2 records\) ==="\n"id","name","portalId","rollNo","className"\n/);
  for (const secret of ['passwordHash', 'recoveryKeyHash', 'token-secret', 'syncToken', '/9j/AA==']) {
    assert.ok(!text.includes(secret), secret);
  }

  const template = await backup.download(backup.templateButton());
  assert.equal(template.name, 'student_data_template.csv');
  const header = template.bytes.toString('utf8').split('\n')[0];
  assert.ok(header.startsWith('\uFEFF"nicId","name","fatherName"'));

  await backup.importFile().setInputFiles({
    name: 'students.csv',
    mimeType: 'text/csv',
    buffer: Buffer.from(
      'name,className,dob,aadhar\nSita,class 2,13/05/2012,1234 5678 9012\nGita,Class 9,31/02/2012,\n',
    ),
  });
  await backup.importButton().click();
  await backup.importReport().waitFor();
  const report = await backup.importReport().innerText();
  assert.match(report, /Ye classes database mein nahi mili, unke students skip kiye:\n• Class 9/);
  assert.match(report, /✅ 1 Students data import successfully!/);
  const students = (await readStores(page, ['students']))[0][1];
  assert.deepEqual(
    { ...students[2], portalId: undefined },
    { id: 3, name: 'Sita', classId: 2, dob: '2012-05-13', aadhar: '123456789012', portalId: undefined },
  );
  assert.match(students[2].portalId, /^SVM-\d{4}-\d{4}$/);
  // The summary is counted again after the report is shown.
  await backup.summaryCount('Students').filter({ hasText: /^3$/ }).waitFor();
});

test('the full reset asks twice, empties every store and leads to the administrator setup', async (t) => {
  const { page, backup } = await openBackup(t);
  await putStores(page, [...SCHOOL, ['portalNotices', [{ id: 1, title: 'Kept' }]]]);
  await backup.resetButton().click();
  assert.match(await backup.confirmDialog().innerText(), /⚠️ ALL DATA WILL BE DELETED/);
  await backup.confirm();
  assert.match(
    await backup.confirmDialog().innerText(),
    /🚨 Last chance!\s+This action cannot be undone\. Are you sure\?/,
  );
  await backup.confirm();
  await backup.toast('All the data has been deleted. The app will start fresh.').waitFor();
  await page.waitForURL('**/login.html');
  await page.waitForSelector('#panel-setup:not([hidden])');
  const stores = await readStores(page, ['students', 'appMeta', 'portalNotices']);
  assert.deepEqual(
    stores.map(([name, records]) => [name, records.length]),
    [
      ['students', 0],
      ['appMeta', 0],
      ['portalNotices', 1],
    ],
  );
});
