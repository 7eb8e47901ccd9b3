// The attendance page in Chromium, with the clock fixed in Indian time just after midnight (the
// date in UTC is still the day before): marking a day, saving, reopening and changing it without a
// second record per student, sections, holidays; the month's grid against a hand-made month and
// its print-out; the day sent to the real local service (no mocks), and a failed send shown while
// the saved day stays. Names are shown and printed as text.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { usePagesAndBrowser } = require('./support/harness');
const { startService, SERVICE_URL } = require('./support/service');
const { AttendancePage } = require('./support/pages/attendance');

const env = usePagesAndBrowser();
let service;

before(async () => {
  service = await startService();
});

after(async () => {
  await service?.close();
});

const HOSTILE = `<img src=x onerror="document.body.dataset.owned=1">O'Brien`;
const HINDI = 'आरव शर्मा';
// Saturday 21 February 2026, 01:30 in India; still the 20th in UTC.
const NOW = new Date('2026-02-20T20:00:00Z');
const TODAY = '2026-02-21';

// One class of three listed students (two sections), a student who left, and another class.
async function seedClass({ hostile, hindi, records = [] }) {
  const { saveClass, saveStudent, saveAttendanceBatch } = await import('/lib/stores.js');
  const c5 = await saveClass({ name: 'Class 5', sections: 'A,B' });
  const c6 = await saveClass({ name: 'Class 6' });
  const ids = {};
  for (const s of [
    { name: 'Asha', fatherName: 'Ramesh', rollNo: '2', section: 'A', classId: c5, portalId: 'SCH-2026-0001' },
    { name: hostile, fatherName: 'Mohan', rollNo: '10', section: 'B', classId: c5 },
    { name: hindi, fatherName: 'सुरेश', rollNo: 1, section: 'A', classId: c5, portalId: 'SCH-2026-0003' },
    { name: 'Gone', rollNo: '3', section: 'A', classId: c5, leftDate: '2026-01-31', portalId: 'SCH-2026-0004' },
    { name: 'Other', rollNo: '1', section: 'A', classId: c6 },
  ])
    ids[s.name] = await saveStudent(s);
  const byName = (name) => ids[name];
  if (records.length)
    await saveAttendanceBatch(
      records.map(([name, date, status]) => ({ studentId: byName(name), classId: c5, date, status })),
    );
  return { ids, c5, c6 };
}

const open = (t, options = {}) =>
  AttendancePage.open(env, t, {
    now: NOW,
    seed: seedClass,
    seedArg: { hostile: HOSTILE, hindi: HINDI, records: options.records || [] },
    ...options,
  });

test('a day is marked, saved, reopened and changed with one record per student and date', async (t) => {
  const at = await open(t);
  const { daily } = at;
  const { ids, c5 } = at.seeded;
  assert.equal(await at.title.textContent(), '📅 Attendance');
  assert.equal(await at.tab('✅ Mark Attendance').getAttribute('aria-selected'), 'true');
  assert.equal(
    await daily.empty.innerText(),
    'Select a class and date\nChoose a class above to start marking attendance',
  );
  assert.equal(await daily.saveBar.isHidden(), true);
  assert.deepEqual(await at.chips(), ['Total:0', 'Present:0', 'Absent:0', 'Late:0', 'Leave:0', 'Holiday:0']);
  assert.equal(await daily.date.inputValue(), TODAY, "today's date in India, not in UTC");
  assert.equal(await daily.date.getAttribute('max'), TODAY);

  await at.openDay('Class 5');
  assert.deepEqual(await daily.section.locator('option').allTextContents(), ['All Sections', 'Section A', 'Section B']);
  assert.deepEqual(await at.dayRows(), [
    ['1', `${HINDI}SCH-2026-0003 | सुरेश`, '1'],
    ['2', 'AshaSCH-2026-0001 | Ramesh', '2'],
    ['3', `${HOSTILE} | Mohan`, '10'],
  ]);
  assert.equal(await daily.weekday.textContent(), 'Saturday, 21 February 2026 (Saturday)');
  assert.equal(await at.page.$eval('#at-weekday .at-saturday', (e) => getComputedStyle(e).color), 'rgb(180, 83, 9)');
  // No record yet: everyone shows present.
  assert.deepEqual(await at.dayStatuses(), [
    [HINDI, 'Present'],
    ['Asha', 'Present'],
    [HOSTILE, 'Present'],
  ]);
  assert.deepEqual(await at.chips(), ['Total:3', 'Present:3', 'Absent:0', 'Late:0', 'Leave:0', 'Holiday:0']);
  assert.equal(await daily.saveStatus.textContent(), '✅ All changes saved');

  // A change, a reset, then the day as saved.
  await daily.status('Asha', 'Absent').click();
  assert.equal(await daily.saveStatus.textContent(), '⚠️ Unsaved changes');
  assert.deepEqual(await at.chips(), ['Total:3', 'Present:2', 'Absent:1', 'Late:0', 'Leave:0', 'Holiday:0']);
  await daily.reset.click();
  assert.equal(await daily.saveStatus.textContent(), '✅ All changes saved');
  assert.equal(await daily.status('Asha', 'Present').getAttribute('aria-pressed'), 'true');
  await daily.status('Asha', 'Absent').click();
  await daily.status(HOSTILE, 'Late').click();
  await at.saveDay();
  assert.equal(await at.toastSays('Saved locally. Portal not activated — go to School Setup.'), 'warning');
  assert.equal(await daily.saveStatus.textContent(), '✅ All changes saved');
  const first = await at.stored();
  assert.deepEqual(first, [
    [1, ids[HINDI], c5, TODAY, 'present'],
    [2, ids.Asha, c5, TODAY, 'absent'],
    [3, ids[HOSTILE], c5, TODAY, 'late'],
  ]);

  // Reopened after a reload: the stored statuses; changed: the same records.
  await at.reload();
  await at.openDay('Class 5');
  assert.deepEqual(await at.dayStatuses(), [
    [HINDI, 'Present'],
    ['Asha', 'Absent'],
    [HOSTILE, 'Late'],
  ]);
  await daily.status('Asha', 'Leave').click();
  await at.saveDay();
  assert.deepEqual(await at.stored(), [first[0], [2, ids.Asha, c5, TODAY, 'leave'], first[2]]);

  // A holiday for the whole list: no button highlighted, every record a holiday.
  await daily.markAll('All Holiday').click();
  assert.deepEqual(
    (await at.dayStatuses()).map(([, s]) => s),
    ['', '', ''],
  );
  assert.deepEqual(await at.chips(), ['Total:3', 'Present:0', 'Absent:0', 'Late:0', 'Leave:0', 'Holiday:3']);
  await at.saveDay();
  assert.deepEqual(
    (await at.stored()).map((r) => r[4]),
    ['holiday', 'holiday', 'holiday'],
  );

  // Only the listed section is saved.
  await daily.section.selectOption({ label: 'Section A' });
  await at.page.waitForFunction(() => document.querySelectorAll('#at-body tr').length === 2);
  await daily.markAll('All Absent').click();
  await at.saveDay();
  assert.deepEqual(
    (await at.stored()).map((r) => [r[0], r[4]]),
    [
      [1, 'absent'],
      [2, 'absent'],
      [3, 'holiday'],
    ],
  );

  // Another day starts from present and leaves today's records alone.
  await daily.section.selectOption('');
  await daily.date.fill('2026-02-20');
  await at.page.waitForFunction(() => document.getElementById('at-weekday').textContent.startsWith('Friday'));
  assert.deepEqual(
    (await at.dayStatuses()).map(([, s]) => s),
    ['Present', 'Present', 'Present'],
  );
  assert.equal((await at.stored()).length, 3);
  assert.equal(await at.page.evaluate(() => document.body.dataset.owned), undefined);
});

test('a class without students, and a date after today, show their notes', async (t) => {
  const at = await open(t);
  const { daily } = at;
  await at.openDay('Class 6');
  assert.equal(await daily.rows.count(), 1);
  await at.page.evaluate(async () => {
    const { saveClass } = await import('/lib/stores.js');
    await saveClass({ name: 'Class 7' });
  });
  await at.reload();
  await at.openDay('Class 7');
  assert.equal(
    await daily.empty.innerText(),
    'No students found in this class\nChoose class and date from the controls above',
  );
  assert.equal(await daily.saveBar.isHidden(), true);
  await daily.date.fill('2026-02-22');
  await at.page.waitForFunction(() => document.getElementById('at-empty-title').textContent.includes('future'));
  await daily.className.selectOption('');
  await at.page.waitForFunction(() => document.getElementById('at-empty-title').textContent.startsWith('Select'));
  assert.equal(
    await daily.empty.innerText(),
    'Select a class and date to start marking attendance\nChoose class and date from the controls above',
  );
});

// A hand-made February: one code per day from the 1st ('-' for no record).
const FEB_CODES = {
  Asha: '- P P L A LV - - P P P P P',
  [HOSTILE]: '- A A P - - H',
};
const STATUS = { P: 'present', A: 'absent', L: 'late', LV: 'leave', H: 'holiday' };
function februaryRecords() {
  const records = [];
  for (const [name, codes] of Object.entries(FEB_CODES)) {
    codes.split(' ').forEach((code, i) => {
      if (code !== '-') records.push([name, `2026-02-${String(i + 1).padStart(2, '0')}`, STATUS[code]]);
    });
  }
  // After today (not shown, not counted), another month, and a student who has left.
  records.push(['Asha', '2026-02-25', 'absent'], ['Asha', '2026-01-30', 'absent'], ['Gone', '2026-02-02', 'absent']);
  return records;
}

test('the month summary against a hand-made month, and its print-out', async (t) => {
  const at = await open(t, { records: februaryRecords() });
  const { monthly } = at;
  await at.tab('📊 Monthly Summary').click();
  assert.equal(await monthly.month.inputValue(), '2026-02');
  assert.equal(
    await monthly.empty.innerText(),
    'Select a class and month\nMonthly attendance summary will appear here',
  );
  await monthly.className.selectOption({ label: 'Class 5' });
  await at.page.waitForSelector('#mo-sheet:not([hidden])');

  const days = Array.from({ length: 28 }, (_, i) => String(i + 1));
  const cells = (text) => text.split(' ');
  const rest = (n, mark) => Array(n).fill(mark).join(' ');
  assert.deepEqual(await at.monthTable(), [
    ['Student', ...days, 'P', 'A', 'L', 'LV', 'H', '%'],
    [`1. ${HINDI}`, ...cells(rest(21, '—') + ' ' + rest(7, '·')), ...['0', '0', '0', '0', '0', '—']],
    [
      '2. Asha',
      ...cells('— P P L A LV — — P P P P P ' + rest(8, '—') + ' ' + rest(7, '·')),
      ...['7', '1', '1', '1', '0', '80%'],
    ],
    [
      `3. ${HOSTILE}`,
      ...cells('— A A P — — H ' + rest(14, '—') + ' ' + rest(7, '·')),
      ...['1', '2', '0', '0', '1', '33%'],
    ],
  ]);
  const colour = (row) =>
    at.page.$eval(`#mo-body tr:nth-child(${row}) td:last-child`, (e) => getComputedStyle(e).color);
  assert.equal(await colour(2), 'rgb(22, 101, 52)');
  assert.equal(await colour(3), 'rgb(153, 27, 27)');
  // Saturdays and Sundays are marked: 1, 7, 8, 14, 15, 21, 22, 28.
  assert.deepEqual(await at.page.$$eval('#mo-head th.mo-weekend', (cells) => cells.map((c) => c.textContent)), [
    '1',
    '7',
    '8',
    '14',
    '15',
    '21',
    '22',
    '28',
  ]);

  await monthly.section.selectOption({ label: 'Section B' });
  await at.page.waitForFunction(() => document.querySelectorAll('#mo-body tr').length === 1);
  await monthly.section.selectOption('');
  await at.page.waitForFunction(() => document.querySelectorAll('#mo-body tr').length === 3);

  const popup = await at.printed();
  const printed = await popup.$$eval('tbody tr', (rows) => rows.map((row) => row.cells[0].textContent));
  assert.deepEqual(printed, [`1. ${HINDI}`, '2. Asha', `3. ${HOSTILE}`]);
  assert.match(await popup.textContent('h2'), /^Monthly Attendance — Class 5 — February 2026$/);
  assert.equal(await popup.$$eval('img', (nodes) => nodes.length), 0);
  assert.equal(await popup.evaluate(() => document.body.dataset.owned), undefined);
  assert.equal(await at.page.evaluate(() => document.body.dataset.owned), undefined);

  // Another month: the January record only.
  await monthly.month.fill('2026-01');
  await at.page.waitForFunction(() => document.querySelectorAll('#mo-head th').length === 38);
  const january = await at.monthTable();
  assert.deepEqual(january[2].slice(32), ['0', '1', '0', '0', '0', '0%']);
});

async function activatePortal() {
  const response = await fetch(SERVICE_URL + '/api/portal/auto_register.php', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ school_name: 'Attendance School', portal_prefix: 'SCH', device_id: `att-${Date.now()}` }),
  });
  const answer = await response.json();
  assert.equal(response.status, 200, JSON.stringify(answer));
  return answer.data.sync_token;
}

test('a saved day reaches the real service; a failed send is shown and the day stays saved', async (t) => {
  const token = await activatePortal();
  const at = await open(t, {
    allowConsole: [/ERR_CONNECTION_REFUSED|ERR_INTERNET_DISCONNECTED|status of 401/],
  });
  const { daily } = at;
  const setToken = (value) =>
    at.page.evaluate(async (syncToken) => {
      const { saveSchoolProfile, setSchoolSyncToken } = await import('/lib/stores.js');
      await saveSchoolProfile({ name: 'Attendance School' });
      await setSchoolSyncToken(syncToken);
    }, value);
  await setToken(token);
  const sent = [];
  at.page.on('request', (request) => {
    if (request.url() === SERVICE_URL + '/api/portal/sync.php' && request.method() === 'POST')
      sent.push({ body: request.postDataJSON(), token: request.headers()['x-sync-token'] });
  });

  await at.openDay('Class 5');
  await daily.status('Asha', 'Late').click();
  await at.saveDay();
  assert.equal(await at.toastSays('Saved & Sent! 2 new, 0 updated.'), 'success');
  assert.deepEqual(sent, [
    {
      token,
      body: {
        action: 'sync_attendance',
        records: [
          { portal_id: 'SCH-2026-0003', date: TODAY, status: 'present' },
          { portal_id: 'SCH-2026-0001', date: TODAY, status: 'late' },
        ],
      },
    },
  ]);
  await at.clearToasts();
  await daily.status('Asha', 'Absent').click();
  await at.saveDay();
  assert.equal(await at.toastSays('Saved & Sent! 0 new, 2 updated.'), 'success', 'the service holds the day');

  // Section B has nobody with a portal identifier.
  await at.clearToasts();
  await daily.section.selectOption({ label: 'Section B' });
  await at.page.waitForFunction(() => document.querySelectorAll('#at-body tr').length === 1);
  await at.saveDay();
  assert.equal(await at.toastSays('Saved locally. No students have Portal IDs yet.'), 'success');
  await daily.section.selectOption('');
  await at.page.waitForFunction(() => document.querySelectorAll('#at-body tr').length === 3);

  await service.stop();
  try {
    await at.clearToasts();
    await daily.status('Asha', 'Leave').click();
    await at.saveDay();
    assert.equal(await at.toastSays('Saved locally. Server send failed: Failed to fetch'), 'warning');
    assert.equal(await daily.saveStatus.textContent(), '✅ All changes saved');
    assert.equal(await daily.save.textContent(), '💾 Save & Send to Server');
    assert.deepEqual(
      (await at.stored()).map((r) => r[4]),
      ['present', 'leave', 'present'],
    );

    await at.clearToasts();
    await at.page.context().setOffline(true);
    await daily.status(HINDI, 'Absent').click();
    await at.saveDay();
    assert.equal(await at.toastSays('Saved locally. No internet.'), 'warning');
    await at.page.context().setOffline(false);
    assert.deepEqual(
      (await at.stored()).map((r) => r[4]),
      ['absent', 'leave', 'present'],
    );
  } finally {
    await service.start();
  }

  // A token the service does not know: its answer is shown.
  await setToken('f'.repeat(64));
  await at.clearToasts();
  await daily.status(HINDI, 'Present').click();
  await at.saveDay();
  assert.equal(
    await at.toastSays('Saved locally. Server error: Invalid sync token. Please re-activate the parent portal.'),
    'error',
  );
  assert.equal((await at.stored()).length, 3);
  assert.equal((await at.stored())[0][4], 'present');
});
