// The Students page in Chromium: the three tabs with their filters, orders, counts and empty
// states; every row action on hostile, apostrophe and Hindi names; marking as left, restoring and
// deleting with their texts; the three CSV files byte for byte; and photos by path through the
// host bridge.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { newPage, usePagesAndBrowser } = require('./support/harness');
const { openAsAdmin } = require('./support/session');
const { StudentsPage } = require('./support/pages/students');

const env = usePagesAndBrowser();

const HOSTILE = '<img src=x onerror=alert(1)>';
const APOSTROPHE = "D'Souza Neil";
const TINY_PNG =
  'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';

// Three classes and five students: a roll number stored as a number, an apostrophe, markup in
// names, Hindi, a left student, and one photo.
async function seedSchool() {
  const { saveClass, saveStudent } = await import('/lib/stores.js');
  const c2 = await saveClass({ name: 'Class 2', code: '', sections: 'A' });
  const c10 = await saveClass({ name: 'Class 10', code: '', sections: '' });
  const c5 = await saveClass({ name: 'कक्षा 5', code: '', sections: '' });
  const ids = {};
  ids.apostrophe = await saveStudent({
    name: "D'Souza Neil",
    classId: c2,
    section: 'A',
    rollNo: 2,
    gender: 'Male',
    fatherName: "Peter D'Souza",
    motherName: "Mary D'Souza",
    fatherPhone: '9000000001',
    phone: '9000000009',
    dob: '2015-06-01',
    admissionDate: '2026-04-01',
    portalId: 'SCH-2026-0001',
    srNo: 'SR/1',
    address: 'Lane 1, Jaipur',
    email: 'neil@example.in',
    medium: 'English',
    religion: 'Christian',
  });
  ids.hostile = await saveStudent({
    name: '<img src=x onerror=alert(1)>',
    classId: c10,
    rollNo: '10',
    gender: 'Female',
    fatherName: '<b>F</b>',
    address: '<script>window.__pwned=1</script>',
    dob: '2012-01-15',
    admissionDate: '2026-03-31',
    portalId: '<i>P</i>',
  });
  ids.hindi = await saveStudent({
    name: 'राहुल शर्मा',
    classId: c5,
    rollNo: '1',
    gender: 'Male',
    fatherName: 'सुरेश शर्मा',
    motherName: 'सीता देवी',
    fatherPhone: '9111111111',
    dob: '2016-02-29',
    admissionDate: '2025-07-01',
    photo:
      'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==',
  });
  ids.anita = await saveStudent({
    name: 'अनीता',
    classId: c2,
    rollNo: '10',
    gender: 'Female',
    fatherName: 'मोहन',
    admissionDate: '2026-04-02',
  });
  ids.left = await saveStudent({
    name: 'Gone Away',
    classId: c10,
    rollNo: '3',
    gender: 'Male',
    fatherName: 'G',
    admissionDate: '2024-04-02',
    leftDate: '2026-05-02',
    leftReason: 'Financial reasons',
    leftRemarks: 'kept',
  });
  return ids;
}

async function openStudents(t, { seed, init, allowConsole } = {}) {
  const page = await newPage(env.browser, t, { allowConsole });
  const dialogs = [];
  page.dialogs = dialogs;
  page.on('dialog', async (dialog) => {
    dialogs.push({ type: dialog.type(), message: dialog.message() });
    if (dialog.type() === 'confirm') await (page.answerConfirm === false ? dialog.dismiss() : dialog.accept());
    else await dialog.dismiss();
  });
  if (init) await page.addInitScript(init);
  await openAsAdmin(page, env.server.url, '/students.html');
  await page.waitForSelector('body[data-ready="true"]');
  let ids;
  if (seed) {
    ids = await page.evaluate(seed);
    await page.reload();
    await page.waitForSelector('body[data-ready="true"]');
  }
  return { page, ids, students: new StudentsPage(page) };
}

async function toastSays(page, text) {
  await page
    .waitForFunction(
      (expected) => [...document.querySelectorAll('.toast-text')].some((n) => n.textContent === expected),
      text,
      { timeout: 5000 },
    )
    .catch(async () => {
      const seen = await page.$$eval('.toast-text', (nodes) => nodes.map((n) => n.textContent));
      assert.fail(`no toast ${JSON.stringify(text)}; toasts: ${JSON.stringify(seen)}`);
    });
}

const texts = (page, selector) => page.$$eval(selector, (nodes) => nodes.map((n) => n.textContent));
const rowNames = (page, body) => texts(page, `#${body} tr[data-id] .stu-name`);
const row = (page, body, id) => `#${body} tr[data-id="${id}"]`;

// Clicks `button` and gives the downloaded file's name and bytes.
async function download(page, button) {
  const [file] = await Promise.all([page.waitForEvent('download'), button.click()]);
  return { name: file.suggestedFilename(), bytes: fs.readFileSync(await file.path()) };
}

test('the three tabs: orders, filters, search, counts, badges and empty states', async (t) => {
  const { page, students } = await openStudents(t);
  assert.equal(await page.textContent('#student-count'), '0');
  assert.equal(await page.textContent('#all-body'), 'No students foundTry changing filters or register a new student');
  assert.equal(await page.getAttribute('#all-body a', 'href'), 'registration.html');
  assert.equal(await page.isVisible('#left-badge'), false);
  assert.equal(await page.isVisible('#sync-open'), true, 'the portal sync opens from the list');

  await page.evaluate(seedSchool);
  await page.reload();
  await page.waitForSelector('body[data-ready="true"]');
  assert.deepEqual(await students.tabNames(), ['All Students', 'Admission Register', 'Left Students1']);
  assert.equal(await page.isVisible('#left-badge'), true);
  assert.deepEqual(await texts(page, '#all-class option'), ['All Classes', 'Class 2', 'Class 10', 'कक्षा 5']);
  assert.deepEqual(await texts(page, '#all-gender option'), ['All Gender', 'Male', 'Female']);

  // Class names in plain text order ("Class 10" before "Class 2"), then roll numbers by value.
  assert.deepEqual(await rowNames(page, 'all-body'), [HOSTILE, APOSTROPHE, 'अनीता', 'राहुल शर्मा']);
  assert.equal(await page.textContent('#student-count'), '4');
  const first = await page.$$eval('#all-body tr[data-id]:nth-child(2) td', (cells) => cells.map((c) => c.textContent));
  assert.deepEqual(first, [
    '👤',
    `${APOSTROPHE}Roll: 2 · SR: SR/1 · SCH-2026-0001`,
    "Peter D'Souza",
    'Class 2 - A',
    'Male',
    '01 Jun 2015',
    '9000000001',
    '👁 View✏️🖨️🚪🗑',
  ]);
  assert.equal(
    await page.getAttribute('#all-body tr[data-id]:nth-child(2) button[data-action="print"]', 'title'),
    'Print Form',
  );
  assert.equal(await page.isVisible('#all-body tr[data-id]:nth-child(4) img.stu-photo'), true);

  await students.search('all').fill('2');
  assert.deepEqual(await rowNames(page, 'all-body'), [APOSTROPHE]); // the roll number stored as a number
  await students.search('all').fill('9111');
  assert.deepEqual(await rowNames(page, 'all-body'), ['राहुल शर्मा']);
  await students.search('all').fill('<I>p');
  assert.deepEqual(await rowNames(page, 'all-body'), [HOSTILE]);
  await students.search('all').fill('');
  await students.chooseFilter('all', 'Class', 'Class 2');
  assert.deepEqual(await rowNames(page, 'all-body'), [APOSTROPHE, 'अनीता']);
  await students.filter('all', 'Gender').selectOption('Female');
  assert.deepEqual(await rowNames(page, 'all-body'), ['अनीता']);
  assert.equal(await page.textContent('#student-count'), '1');
  await students.search('all').fill('nobody');
  assert.equal(await page.textContent('#all-body'), 'No students foundTry changing filters or register a new student');
  assert.equal(await page.textContent('#student-count'), '0');

  await students.openTab('register');
  assert.equal(await page.isVisible('#export-all'), false);
  assert.deepEqual(await texts(page, '#reg-session option'), ['All Sessions', '2026-27', '2025-26', '2024-25']);
  assert.deepEqual(await rowNames(page, 'reg-body'), ['राहुल शर्मा', HOSTILE, APOSTROPHE, 'अनीता']);
  assert.equal(await page.textContent('#reg-count'), '4 students');
  const regRow = await page.$$eval('#reg-body tr[data-id]:nth-child(1) td', (cells) => cells.map((c) => c.textContent));
  assert.deepEqual(regRow, [
    '1',
    'राहुल शर्मासीता देवी',
    'सुरेश शर्मा',
    'कक्षा 5',
    'Male',
    '01 Jul 2025',
    '29 Feb 2016',
    '9111111111',
    '2025-26',
    '🚪 Mark Left',
  ]);
  await students.filter('register', 'Session').selectOption('2025-26');
  assert.deepEqual(await rowNames(page, 'reg-body'), ['राहुल शर्मा', HOSTILE]); // 31 March 2026 is still 2025-26
  await students.search('register').fill('सुरेश');
  assert.equal(await page.textContent('#reg-count'), '1 student');
  await students.search('register').fill('zzz');
  assert.equal(await page.textContent('#reg-body'), 'No students foundTry changing the filters');

  await students.openTab('left');
  assert.deepEqual(await rowNames(page, 'left-body'), ['Gone Away']);
  assert.equal(await page.textContent('#left-count'), '1 student');
  await students.search('left').fill('nobody');
  assert.equal(
    await page.textContent('#left-body'),
    'No students have left yetWhen you mark a student as left, they appear here',
  );
  assert.equal(await page.textContent('#left-count'), '0 students');
});

test('hostile and apostrophe names work in every row action, show as typed and run nothing', async (t) => {
  const { page, ids, students } = await openStudents(t, { seed: seedSchool });

  // Detail dialog of the hostile student.
  await students.rowAction('all', ids.hostile, 'view');
  assert.equal(await page.textContent('.detail-name'), HOSTILE);
  assert.equal(await page.textContent('.detail-head-sub'), 'Roll: 10 · Class 10 · Female');
  assert.deepEqual(await texts(page, '.detail-title'), [
    '📋 Basic Information',
    '🏫 Previous School',
    '📞 Contact',
    "👨 Father's Details",
    "👩 Mother's Details",
    '🏥 Health',
  ]);
  assert.equal(await page.textContent('.detail-portal'), '🪪 Portal ID (Parent App Login)<i>P</i>');
  const cells = await page.$$eval('.detail-cell', (nodes) =>
    nodes.map((n) => [n.firstChild.textContent, n.lastChild.textContent]),
  );
  assert.deepEqual(
    cells.slice(0, 11).map(([label]) => label),
    [
      'SR No.',
      'APAAR ID',
      'NIC ID',
      'Date of Birth',
      'Nationality',
      'Mother Tongue',
      'Caste Category',
      'Blood Group',
      'Aadhar No.',
      'Admission Date',
      'Medium',
    ],
  );
  assert.deepEqual(
    cells.find(([label]) => label === 'Address'),
    ['Address', '<script>window.__pwned=1</script>'],
  );
  assert.deepEqual(
    cells.find(([label]) => label === 'Date of Birth'),
    ['Date of Birth', '15 Jan 2012'],
  );
  assert.deepEqual(
    cells.filter(([label]) => label === 'Name').map(([, v]) => v),
    ['<b>F</b>', '—'],
  );
  assert.equal(
    await page
      .locator('#detail-modal img:not(.detail-photo), #detail-modal b, #detail-modal script, #detail-modal i')
      .count(),
    0,
  );
  await students.closeDetail();
  assert.equal(await page.isVisible('#detail-modal'), false);

  // A student without a portal identifier, and a left student's section.
  await students.rowAction('all', ids.anita, 'view');
  assert.match(
    await page.textContent('.detail-portal'),
    /^⚠️ Portal ID not assigned — this student was registered before the portal system\./,
  );
  await students.closeDetail({ corner: true });

  // Mark as left from the All Students tab, then restore.
  await students.rowAction('all', ids.apostrophe, 'left');
  assert.equal(await page.textContent('#left-title'), '🚪 Mark Student as Left');
  assert.equal(await page.textContent('.left-who'), `Student: ${APOSTROPHE}`);
  assert.deepEqual(await texts(page, '#left-reason option'), [
    'For studies elsewhere',
    'Shifted to another city',
    'Financial reasons',
    'Completed schooling',
    'Transfer of parents',
    'Other',
  ]);
  assert.equal(
    await students.leftDate().inputValue(),
    await page.evaluate(async () => {
      const { todayISO } = await import('/lib/dates.js');
      return todayISO();
    }),
  );
  await students.leftDate().fill('');
  await students.confirmLeft();
  await toastSays(page, 'Please select the date of leaving.');
  assert.equal(
    (
      await page.evaluate(async (id) => {
        const { getStudent } = await import('/lib/stores.js');
        return getStudent(id);
      }, ids.apostrophe)
    ).leftDate,
    undefined,
  );
  await students.leftDate().fill('2026-06-30');
  await students.leftReason().selectOption('Transfer of parents');
  await students.confirmLeft();
  await toastSays(page, `${APOSTROPHE} marked as left.`);
  assert.equal(await page.isVisible('#left-modal'), false);
  assert.equal(await page.textContent('#left-badge'), '2');
  assert.deepEqual(await rowNames(page, 'all-body'), [HOSTILE, 'अनीता', 'राहुल शर्मा']);
  const stored = await page.evaluate(async (id) => {
    const { getStudent } = await import('/lib/stores.js');
    return getStudent(id);
  }, ids.apostrophe);
  assert.equal(stored.leftDate, '2026-06-30');
  assert.equal(stored.leftReason, 'Transfer of parents');
  assert.equal(stored.portalId, 'SCH-2026-0001');

  await students.openTab('left');
  assert.deepEqual(await rowNames(page, 'left-body'), [APOSTROPHE, 'Gone Away']);
  assert.equal(
    await page.textContent(`${row(page, 'left-body', ids.apostrophe)} td:nth-child(7)`),
    'Transfer of parents',
  );
  page.answerConfirm = false;
  await students.rowAction('left', ids.apostrophe, 'restore');
  assert.deepEqual(page.dialogs.at(-1), {
    type: 'confirm',
    message: `Restore "${APOSTROPHE}" as active student?\nThis will remove the left record.`,
  });
  assert.deepEqual(await rowNames(page, 'left-body'), [APOSTROPHE, 'Gone Away']);
  page.answerConfirm = true;
  await students.rowAction('left', ids.left, 'restore');
  await toastSays(page, 'Gone Away restored as active student.');
  const restored = await page.evaluate(async (id) => {
    const { getStudent } = await import('/lib/stores.js');
    return getStudent(id);
  }, ids.left);
  assert.equal('leftDate' in restored || 'leftReason' in restored, false);
  assert.equal(restored.leftRemarks, 'kept');
  await students.rowAction('left', ids.apostrophe, 'restore');
  await toastSays(page, `${APOSTROPHE} restored as active student.`);
  assert.equal(await page.isVisible('#left-badge'), false);
  assert.equal(
    await page.textContent('#left-body'),
    'No students have left yetWhen you mark a student as left, they appear here',
  );

  // Mark left from the register tab, with the hostile name.
  await students.openTab('register');
  await students.rowAction('register', ids.hostile, 'left');
  assert.equal(await page.textContent('.left-who'), `Student: ${HOSTILE}`);
  await students.confirmLeft();
  await toastSays(page, `${HOSTILE} marked as left.`);
  assert.equal(await page.textContent('#left-badge'), '1');
  assert.equal(await page.textContent('#reg-count'), '4 students');

  // Delete asks with the name as text; cancelling keeps everything.
  await students.openTab('all');
  await page.evaluate(async (id) => {
    const { saveMark, savePayment, saveStudentTransportRecord } = await import('/lib/stores.js');
    await saveMark({ studentId: id, classId: 1, subjectId: 1, fa1: 5 });
    await savePayment({ studentId: id, academicYear: '2026-27', amount: 100 });
    await saveStudentTransportRecord({ studentId: id, routeId: 1 });
  }, ids.apostrophe);
  await students.rowAction('all', ids.apostrophe, 'delete');
  assert.equal(
    await page.textContent('.confirm-message'),
    `Delete student ${APOSTROPHE}?⚠️ All marks, fee payments, and transport records will also be deleted. Cannot be undone!`,
  );
  await students.answerDelete(false);
  assert.equal(
    (
      await page.evaluate(async () => {
        const { getAllStudents } = await import('/lib/stores.js');
        return getAllStudents();
      })
    ).length,
    5,
  );

  // A failing delete leaves the list as it was: the disk refuses the student's removal, so the
  // whole transaction is undone.
  await page.evaluate(() => {
    const realDelete = IDBObjectStore.prototype.delete;
    window.restoreDelete = () => (IDBObjectStore.prototype.delete = realDelete);
    IDBObjectStore.prototype.delete = function (key) {
      if (this.name === 'students') throw new Error('disk full');
      return realDelete.call(this, key);
    };
  });
  await students.rowAction('all', ids.apostrophe, 'delete');
  await students.answerDelete(true);
  await toastSays(page, 'Delete error: disk full');
  assert.equal(await page.locator(row(page, 'all-body', ids.apostrophe)).count(), 1);
  await page.evaluate(() => window.restoreDelete());
  const kept = await page.evaluate(async (id) => {
    const { getMarksByStudent, getPaymentsByStudent, getStudentTransportByStudent } = await import('/lib/stores.js');
    return [
      (await getMarksByStudent(id)).length,
      (await getPaymentsByStudent(id)).length,
      (await getStudentTransportByStudent(id)).length,
    ];
  }, ids.apostrophe);
  assert.deepEqual(kept, [1, 1, 1], 'the linked records deleted before the failure are back');

  await students.rowAction('all', ids.apostrophe, 'delete');
  await students.answerDelete(true);
  await toastSays(page, `${APOSTROPHE} and all linked data deleted`);
  assert.equal(await page.locator(row(page, 'all-body', ids.apostrophe)).count(), 0);
  const left = await page.evaluate(async (id) => {
    const { getAllStudents, getMarksByStudent, getPaymentsByStudent, getStudent, getStudentTransportByStudent } =
      await import('/lib/stores.js');
    return {
      student: await getStudent(id),
      marks: await getMarksByStudent(id),
      payments: await getPaymentsByStudent(id),
      transport: await getStudentTransportByStudent(id),
      others: (await getAllStudents()).length,
    };
  }, ids.apostrophe);
  assert.deepEqual(left, { student: undefined, marks: [], payments: [], transport: [], others: 4 });

  // The hostile student's confirmation, edit and print links.
  await students.openTab('left');
  await students.rowAction('left', ids.hostile, 'restore');
  assert.equal(
    page.dialogs.at(-1).message,
    `Restore "${HOSTILE}" as active student?\nThis will remove the left record.`,
  );
  await toastSays(page, `${HOSTILE} restored as active student.`);
  await students.openTab('all');
  await students.rowAction('all', ids.hostile, 'delete');
  assert.equal(await page.locator('.confirm-message img').count(), 0);
  assert.match(await page.textContent('.confirm-message strong'), /^Delete student <img src=x onerror=alert\(1\)>\?$/);
  await students.answerDelete(false);

  assert.equal(
    await page.locator('#all-body img:not(.stu-photo), #all-body b, #all-body i, #all-body script').count(),
    0,
  );
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(
    page.dialogs.filter((d) => d.type !== 'confirm'),
    [],
  );

  await students.rowAction('all', ids.hostile, 'print');
  await page.waitForURL(/forms\.html\?student=\d+$/);
  assert.equal(new URL(page.url()).searchParams.get('student'), String(ids.hostile));
  await page.goBack();
  await page.waitForSelector('body[data-ready="true"]');
  await students.rowAction('all', ids.hostile, 'view');
  await students.editFromDetail();
  await page.waitForURL(/registration\.html\?edit=\d+$/);
  assert.equal(new URL(page.url()).searchParams.get('edit'), String(ids.hostile));
});

test('the three CSV files, byte for byte, and which filters each follows', async (t) => {
  const { page, students } = await openStudents(t, { seed: seedSchool });
  // Filters and search set on every tab: the All Students file ignores them.
  await students.chooseFilter('all', 'Class', 'Class 10');
  await students.search('all').fill('nobody');
  let file = await download(page, students.exportButton('all'));
  await toastSays(page, 'CSV exported!');
  assert.equal(
    file.name,
    `students_${await page.evaluate(async () => {
      const { todayISO } = await import('/lib/dates.js');
      return todayISO();
    })}.csv`,
  );
  assert.equal(
    file.bytes.toString('utf8'),
    '\uFEFF' +
      [
        '"Roll No","Name","Class","Section","Gender","DOB","Phone","Email","Father","Mother","Address","Admission Date","Medium","Religion"',
        '"2","D\'Souza Neil","Class 2","A","Male","01 Jun 2015","9000000009","neil@example.in","Peter D\'Souza","Mary D\'Souza","Lane 1  Jaipur","01 Apr 2026","English","Christian"',
        `"10","${HOSTILE}","Class 10","","Female","15 Jan 2012","","","<b>F</b>","","<script>window.__pwned=1</script>","31 Mar 2026","",""`,
        '"1","राहुल शर्मा","कक्षा 5","","Male","29 Feb 2016","","","सुरेश शर्मा","सीता देवी","","01 Jul 2025","",""',
        '"10","अनीता","Class 2","","Female","—","","","मोहन","","","02 Apr 2026","",""',
      ].join('\n'),
  );
  assert.deepEqual([...file.bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]); // a UTF-8 byte-order mark first

  await students.openTab('register');
  await students.filter('register', 'Session').selectOption('2026-27');
  await students.filter('register', 'Gender').selectOption('Female');
  await students.search('register').fill('zzz'); // the search does not reach the file
  file = await download(page, students.exportButton('register'));
  await toastSays(page, 'Admission Register exported!');
  assert.equal(file.name, 'Admission_Register.csv');
  assert.equal(
    file.bytes.toString('utf8'),
    '\uFEFF' +
      [
        '"#","Name","Father","Class","Gender","Admission Date","DOB","Phone","Session"',
        '"1","अनीता","मोहन","Class 2","Female","02 Apr 2026","—","","2026-27"',
      ].join('\n'),
  );
  await students.filter('register', 'Gender').selectOption('');
  await students.chooseFilter('register', 'Class', 'Class 2');
  file = await download(page, students.exportButton('register'));
  assert.equal(
    file.bytes.toString('utf8'),
    '\uFEFF' +
      [
        '"#","Name","Father","Class","Gender","Admission Date","DOB","Phone","Session"',
        '"1","D\'Souza Neil","Peter D\'Souza","Class 2","Male","01 Apr 2026","01 Jun 2015","9000000001","2026-27"',
        '"2","अनीता","मोहन","Class 2","Female","02 Apr 2026","—","","2026-27"',
      ].join('\n'),
  );

  await students.openTab('left');
  await students.search('left').fill('nobody');
  file = await download(page, students.exportButton('left'));
  await toastSays(page, 'Left students exported!');
  assert.equal(file.name, 'Left_Students.csv');
  assert.equal(
    file.bytes.toString('utf8'),
    '\uFEFF' +
      [
        '"#","Name","Father","Class","Admission Date","Left Date","Reason"',
        '"1","Gone Away","G","Class 10","02 Apr 2024","02 May 2026","Financial reasons"',
      ].join('\n'),
  );
});

// What a table shows, row by row: the id, every cell's text, and whether the photo or the
// person symbol is visible (with the photo's address).
function drawnRows(page, tab) {
  return page.$$eval(`#${tab} tbody tr`, (rows) =>
    rows.map((row) => {
      const img = row.querySelector('img');
      const symbol = row.querySelector('.stu-photo-none');
      return {
        id: row.dataset.id,
        cells: [...row.cells].map((cell) => cell.textContent),
        photo: img ? [img.hidden ? null : img.getAttribute('src'), symbol.hidden] : null,
      };
    }),
  );
}

test('rows reused for other students show exactly what a freshly drawn table shows', async (t) => {
  const { page, students } = await openStudents(t, { seed: seedSchool });
  // [tab, searches typed one after another; the last one is also typed on a fresh page]
  const cases = [
    ['all', ['<I>p', '9111']], // the hostile student's row, then the one with a photo
    ['all', ['9111', '<I>p']], // and back: the photo goes
    ['all', ["d'souza", 'अनीता', '']],
    ['all', ['', 'SR/1', '10']],
    ['register', ['सुरेश', 'peter']], // a mother's name under the first, none under the second
    ['register', ['peter', 'सुरेश', '']],
    ['register', ['zzz', 'मोहन']],
  ];
  for (const [tab, searches] of cases) {
    await page.reload();
    await page.waitForSelector('body[data-ready="true"]');
    await students.openTab(tab);
    for (const text of searches) await students.search(tab).fill(text);
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(resolve)));
    const reused = await drawnRows(page, 'tab-' + tab);

    await page.reload();
    await page.waitForSelector('body[data-ready="true"]');
    await students.openTab(tab);
    await students.search(tab).fill(searches.at(-1));
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(resolve)));
    assert.deepEqual(reused, await drawnRows(page, 'tab-' + tab), `${tab}: ${searches.join(' → ')}`);
  }
});

test('a long list draws in batches: the rest follows on scrolling or "Show more", and search and numbers cover everyone', async (t) => {
  const { page, students } = await openStudents(t, {
    seed: async () => {
      const { saveClass, saveStudent } = await import('/lib/stores.js');
      const c = await saveClass({ name: 'Class 1', code: '', sections: '' });
      for (let i = 1; i <= 120; i++)
        await saveStudent({
          name: `Student ${i}`,
          classId: c,
          rollNo: String(i),
          gender: 'Male',
          admissionDate: '2026-04-01',
        });
    },
  });
  const drawn = (body) => page.locator(`#${body} tr[data-id]`).count();
  assert.equal(await page.textContent('#student-count'), '120');
  assert.equal(await drawn('all-body'), 50);
  assert.equal(await page.textContent('#all-body .stu-more'), 'Showing 50 of 120 Show more');
  await page.locator('#all-body .stu-more').scrollIntoViewIfNeeded();
  await page.waitForFunction(() => document.querySelectorAll('#all-body tr[data-id]').length === 100);
  // Clicked where it is: scrolling to it would show the rest by itself.
  await page.$eval('#all-body .stu-more button', (button) => button.click());
  await page.waitForFunction(() => document.querySelectorAll('#all-body tr[data-id]').length === 120);
  assert.equal(await page.locator('#all-body .stu-more').count(), 0);

  await students.search('all').fill('student 119');
  assert.deepEqual(await rowNames(page, 'all-body'), ['Student 119']);
  await students.search('all').fill('');
  assert.equal(await drawn('all-body'), 50);

  await students.openTab('register');
  assert.equal(await page.textContent('#reg-count'), '120 students');
  await page.$eval('#reg-body .stu-more button', (button) => button.click());
  assert.deepEqual(await texts(page, '#reg-body tr[data-id]:nth-child(51) td:first-child'), ['51']);
});

test('a photo stored as a file path is shown through the host bridge', async (t) => {
  const { page } = await openStudents(t, {
    init: `window.tarveloHost = { convertFilePath: async (path) => path === 'C:\\\\Photos\\\\asha.jpg' ? ${JSON.stringify(TINY_PNG)} : Promise.reject(new Error('no file')) };`,
    seed: async () => {
      const { saveClass, saveStudent } = await import('/lib/stores.js');
      const c = await saveClass({ name: 'Class 1', code: '', sections: '' });
      await saveStudent({ name: 'Asha', classId: c, rollNo: '1', photo: 'C:\\Photos\\asha.jpg' });
      await saveStudent({ name: 'Bina', classId: c, rollNo: '2', photo: 'C:\\Photos\\missing.jpg' });
    },
  });
  await page.waitForSelector('#all-body tr:nth-child(1) img.stu-photo:not([hidden])');
  assert.equal(await page.getAttribute('#all-body tr:nth-child(1) img.stu-photo', 'src'), TINY_PNG);
  assert.equal(await page.isVisible('#all-body tr:nth-child(2) img.stu-photo'), false);
  assert.equal(await page.isVisible('#all-body tr:nth-child(2) .stu-photo-none'), true);
});

test('a photo path whose picture does not load shows the person symbol, in the list and the detail dialog', async (t) => {
  // The host's address for a file the web view may not read, as an older record's path gives it.
  const { page, ids, students } = await openStudents(t, {
    allowConsole: [/Failed to load resource/, /Loading the image 'tarvelo-file:.*Content Security Policy/],
    init: `window.tarveloHost = { convertFilePath: async (path) => 'tarvelo-file://localhost/' + encodeURIComponent(path) };`,
    seed: async () => {
      const { saveClass, saveStudent } = await import('/lib/stores.js');
      const c = await saveClass({ name: 'Class 1', code: '', sections: '' });
      return { asha: await saveStudent({ name: 'Asha', classId: c, rollNo: '1', photo: 'C:\\Photos\\asha.jpg' }) };
    },
  });
  // Tried, failed, and the symbol in its place.
  const fellBack = (within) =>
    page.waitForFunction(
      (selector) => {
        const img = document.querySelector(selector + ' img');
        return img.getAttribute('src') !== null && img.hidden && !document.querySelector(selector + ' span').hidden;
      },
      within,
      { timeout: 5000 },
    );
  const cell = `${row(page, 'all-body', ids.asha)} .stu-photo-cell`;
  await fellBack(cell);
  assert.equal(await page.getAttribute(`${cell} img`, 'src'), 'tarvelo-file://localhost/C%3A%5CPhotos%5Casha.jpg');
  assert.equal(await page.textContent(cell), '👤');

  await students.rowAction('all', ids.asha, 'view');
  await fellBack('#detail-modal .detail-head');
  assert.equal(await page.isVisible('#detail-modal .detail-photo-none'), true);
});

// Defines window.textLineCount(cell, text): the lines the first occurrence of a text takes inside a
// cell, one rectangle per line box (0 when the text is not there).
function installLineCounter(page) {
  return page.evaluate(() => {
    window.textLineCount = (cell, text) => {
      const walker = document.createTreeWalker(cell, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const at = node.data.indexOf(text);
        if (at < 0) continue;
        const range = document.createRange();
        range.setStart(node, at);
        range.setEnd(node, at + text.length);
        return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
      }
      return 0;
    };
  });
}

const NARROW_SCHOOL = async () => {
  const { saveClass, saveStudent } = await import('/lib/stores.js');
  const c = await saveClass({ name: 'Class 10', code: '', sections: 'A' });
  const k = await saveClass({ name: 'कक्षा 5', code: '', sections: '' });
  await saveStudent({
    name: 'Chandrashekhar Venkataraman Subramaniam',
    classId: c,
    section: 'A',
    rollNo: '12',
    srNo: 'SR/2024/0012',
    portalId: 'TPS-2026-0012',
    gender: 'Male',
    dob: '2012-03-05',
    fatherName: 'Venkataraman Subramaniam Iyer',
    fatherPhone: '9876543210',
    admissionDate: '2024-04-02',
  });
  await saveStudent({
    name: 'राहुल कुमार शर्मा',
    classId: k,
    rollNo: '1',
    srNo: 'SR/1',
    portalId: 'TPS-2026-0001',
    gender: 'Male',
    dob: '2016-02-29',
    fatherName: 'सुरेश कुमार शर्मा',
    fatherPhone: '9111111111',
    admissionDate: '2026-04-10',
  });
  await saveStudent({
    name: "D'Souza Neil Anthony",
    classId: c,
    section: 'A',
    rollNo: '3',
    portalId: 'TPS-2026-0003',
    gender: 'Male',
    dob: '2012-01-15',
    fatherName: 'Ramesh Verma',
    fatherPhone: '9000000001',
    admissionDate: '2025-06-30',
    leftDate: '2026-05-01',
    leftReason: 'Transfer',
  });
};

test('at the smallest window the register and left tables keep classes, dates, phones and sessions on one line', async (t) => {
  const { page, students } = await openStudents(t, { seed: NARROW_SCHOOL });
  await page.setViewportSize({ width: 1024, height: 650 });
  await page.evaluate(() => document.fonts.ready);
  await installLineCounter(page);
  // Columns (by position) whose text must never wrap, per table.
  const tables = [
    ['register', 'reg-body', [3, 5, 6, 7, 8]],
    ['left', 'left-body', [3, 4, 5]],
  ];
  for (const [tab, body, columns] of tables) {
    await students.openTab(tab);
    const split = await page.evaluate(
      ([bodyId, keep]) => {
        const found = [];
        for (const row of document.querySelectorAll(`#${bodyId} tr[data-id]`)) {
          const cells = row.querySelectorAll('td');
          const name = cells[1].querySelector('.stu-name')?.textContent ?? cells[1].textContent;
          for (const word of name.split(' '))
            if (window.textLineCount(cells[1], word) !== 1) found.push(`${name}: ${word}`);
          for (const i of keep)
            if (window.textLineCount(cells[i], cells[i].textContent) !== 1)
              found.push(`${name}: ${cells[i].textContent}`);
        }
        return found;
      },
      [body, columns],
    );
    assert.deepEqual(split, [], tab);
  }
});

test('at the smallest window the student table keeps words and numbers whole, rows low and every button in view', async (t) => {
  const { page } = await openStudents(t, {
    seed: async () => {
      const { saveClass, saveStudent } = await import('/lib/stores.js');
      const c = await saveClass({ name: 'Class 10', code: '', sections: 'A' });
      const k = await saveClass({ name: 'कक्षा 5', code: '', sections: '' });
      await saveStudent({
        name: 'Chandrashekhar Venkataraman Subramaniam',
        classId: c,
        section: 'A',
        rollNo: '12',
        srNo: 'SR/2024/0012',
        portalId: 'TPS-2026-0012',
        gender: 'Male',
        dob: '2012-03-05',
        fatherName: 'Venkataraman Subramaniam Iyer',
        fatherPhone: '9876543210',
      });
      await saveStudent({
        name: 'राहुल कुमार शर्मा',
        classId: k,
        rollNo: '1',
        srNo: 'SR/1',
        portalId: 'TPS-2026-0001',
        gender: 'Male',
        dob: '2016-02-29',
        fatherName: 'सुरेश कुमार शर्मा',
        fatherPhone: '9111111111',
      });
      await saveStudent({
        name: 'Asha Verma',
        classId: c,
        section: 'A',
        rollNo: '3',
        portalId: 'TPS-2026-0003',
        gender: 'Female',
        dob: '2012-01-15',
        fatherName: 'Ramesh Verma',
        fatherPhone: '9000000001',
      });
    },
  });
  await page.setViewportSize({ width: 1024, height: 650 });
  await page.evaluate(() => document.fonts.ready);
  await installLineCounter(page);
  const layout = await page.evaluate(() => {
    const lines = window.textLineCount;
    const split = [];
    for (const row of document.querySelectorAll('#all-body tr[data-id]')) {
      const cells = row.querySelectorAll('td');
      const name = row.querySelector('.stu-name').textContent;
      const whole = [
        ...name.split(' ').map((word) => [cells[1], word]),
        ...[/TPS-\d{4}-\d{4}/, /SR: \S+/, /Roll: \S+/]
          .map((pattern) => [cells[1], pattern.exec(cells[1].textContent)?.[0]])
          .filter(([, text]) => text),
        [cells[5], cells[5].textContent],
        [cells[6], cells[6].textContent],
      ];
      for (const [cell, text] of whole) if (lines(cell, text) !== 1) split.push(`${name}: ${text}`);
    }
    const wrap = document.querySelector('#tab-all .table-wrap');
    const buttons = [...document.querySelectorAll('#all-body button[data-action]')];
    return {
      split,
      heights: Object.fromEntries(
        [...document.querySelectorAll('#all-body tr[data-id]')].map((row) => [
          row.querySelector('.stu-name').textContent,
          Math.round(row.getBoundingClientRect().height),
        ]),
      ),
      sideways: wrap.scrollWidth - wrap.clientWidth,
      hiddenButtons: buttons.filter((b) => b.getBoundingClientRect().right > wrap.getBoundingClientRect().right).length,
    };
  });
  assert.deepEqual(layout.split, []);
  assert.equal(layout.sideways, 0);
  assert.equal(layout.hiddenButtons, 0);
  for (const [name, height] of Object.entries(layout.heights))
    assert.ok(height <= (name.length > 20 ? 140 : 100), `${name}: ${height} px`);
});

test('a picture of the tabs with Hindi names (when screenshots are asked for)', async (t) => {
  if (!process.env.TARVELO_SCREENSHOTS) return t.skip('TARVELO_SCREENSHOTS not set');
  const { page, ids, students } = await openStudents(t, { seed: seedSchool });
  fs.mkdirSync(process.env.TARVELO_SCREENSHOTS, { recursive: true });
  await page.evaluate(() => document.fonts.ready);
  const shot = (file) => page.screenshot({ path: path.join(process.env.TARVELO_SCREENSHOTS, file), fullPage: true });
  await shot('students-all.png');
  await students.openTab('register');
  await shot('students-register.png');
  await students.openTab('left');
  await shot('students-left.png');
  await students.openTab('all');
  await students.rowAction('all', ids.hindi, 'view');
  await shot('students-detail.png');
});
