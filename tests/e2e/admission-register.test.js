// The school register in Chromium: both registers with their filters and empty states, marking a
// student as left with remarks and restoring one (saved on the whole record), the print-out of
// both registers whatever tab is open, and the CSV files; names shown and printed as text.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { usePagesAndBrowser } = require('./support/harness');
const { AdmissionRegisterPage } = require('./support/pages/admission-register');

const env = usePagesAndBrowser();

const HOSTILE = `<img src=x onerror="document.body.dataset.owned=1">O'Brien`;

async function seedSchool(hostile) {
  const { saveClass, saveStudent } = await import('/lib/stores.js');
  const c10 = await saveClass({ name: 'Class 10' });
  const c2 = await saveClass({ name: 'Class 2' });
  const ids = {};
  const rows = [
    {
      name: 'Asha',
      fatherName: 'Ramesh',
      motherName: 'Gita',
      classId: c2,
      gender: 'Female',
      admissionDate: '2025-06-10',
      dob: '2018-01-05',
      phone: '9876500001',
    },
    {
      name: 'Bina',
      fatherName: 'Suresh',
      classId: c10,
      gender: 'Female',
      admissionDate: '2026-04-01',
      contact: '7000000002',
    },
    { name: hostile, fatherName: 'Mohan', classId: c2, gender: 'Male', srNo: 'SR/7' },
    {
      name: 'Dev',
      fatherName: 'Hari',
      classId: c10,
      gender: 'Male',
      admissionDate: '2024-07-01',
      leftDate: '2026-05-02',
      leftReason: 'Other',
    },
  ];
  for (const row of rows) ids[row.name] = await saveStudent(row);
  return { ids, c2, c10 };
}

const open = (t) => AdmissionRegisterPage.open(env, t, { seed: seedSchool, seedArg: HOSTILE });

test('both registers with filters, orders and empty states', async (t) => {
  const reg = await open(t);
  const { admission, left } = reg;
  assert.equal(await reg.title.textContent(), '📒 School Register');
  assert.deepEqual(await admission.session.locator('option').allTextContents(), [
    'All Sessions',
    '2026-27',
    '2025-26',
    '2024-25',
  ]);
  assert.deepEqual(await admission.className.locator('option').allTextContents(), [
    'All Classes',
    'Class 2',
    'Class 10',
  ]);
  assert.equal(await admission.count.textContent(), '3 students');
  assert.deepEqual(await reg.rowTexts('ar-body'), [
    ['1', HOSTILE, 'Mohan', 'Class 2', 'Male', '—', '—', '—', '—'],
    ['2', 'Asha | M: Gita', 'Ramesh', 'Class 2', 'Female', '10-06-2025', '05-01-2018', '9876500001', '2025-26'],
    ['3', 'Bina', 'Suresh', 'Class 10', 'Female', '01-04-2026', '—', '7000000002', '2026-27'],
  ]);
  await admission.session.selectOption('2025-26');
  assert.equal(await admission.count.textContent(), '1 student');
  await admission.session.selectOption('');
  await admission.search.fill('98765');
  assert.equal(await admission.rows.count(), 1);
  await admission.search.fill('nobody');
  assert.equal(await admission.empty.innerText(), 'No students found\nTry changing the filters');
  await admission.search.fill('');
  await admission.gender.selectOption('Male');
  assert.equal(await admission.rows.count(), 1);

  await reg.tab('🚪 Students Who Left').click();
  assert.deepEqual(await reg.rowTexts('left-body'), [
    ['1', 'Dev', 'Hari', 'Class 10', '01-07-2024', '02-05-2026', 'Other'],
  ]);
  await left.className.selectOption({ label: 'Class 2' });
  assert.equal(await left.count.textContent(), '0 students');
  assert.equal(
    await left.empty.innerText(),
    'No students have left yet\nWhen you mark a student as left, they appear here',
  );
  assert.equal(await reg.page.evaluate(() => document.body.dataset.owned), undefined);
});

test('marking left with remarks and restoring change the whole record and both registers', async (t) => {
  const reg = await open(t);
  const { ids } = reg.seeded;
  await reg.admission.markLeft('Asha').click();
  assert.equal(await reg.dialog.who.textContent(), 'Asha');
  assert.equal(await reg.dialog.reason.inputValue(), 'For studies elsewhere');
  assert.equal(await reg.dialog.remarks.getAttribute('placeholder'), 'Any additional remarks...');
  // Without a date: the system's message and nothing else.
  await reg.dialog.date.fill('');
  await reg.dialog.save.click();
  assert.deepEqual(reg.dialogs.at(-1), { type: 'alert', message: 'Please select the date of leaving.' });
  assert.equal(await reg.dialog.box.isVisible(), true);

  await reg.dialog.date.fill('2026-11-20');
  await reg.dialog.reason.selectOption('Shifted to another city');
  await reg.dialog.remarks.fill('  moved to Pune ');
  await reg.dialog.save.click();
  await reg.dialog.box.waitFor({ state: 'hidden' });
  assert.equal(await reg.admission.count.textContent(), '2 students');
  await reg.tab('🚪 Students Who Left').click();
  assert.deepEqual((await reg.rowTexts('left-body'))[0], [
    '1',
    'Asha | M: Gita',
    'Ramesh',
    'Class 2',
    '10-06-2025',
    '20-11-2026',
    'Shifted to another city (moved to Pune)',
  ]);
  let asha = (await reg.stored('students')).find((s) => s.id === ids.Asha);
  assert.deepEqual(
    [asha.leftDate, asha.leftReason, asha.leftRemarks, asha.dob, asha.phone],
    ['2026-11-20', 'Shifted to another city', 'moved to Pune', '2018-01-05', '9876500001'],
  );

  // A "no" keeps the student left; a "yes" restores it with the three fields removed.
  reg.answer = false;
  await reg.left.restore('Asha').click();
  assert.deepEqual(reg.dialogs.at(-1), {
    type: 'confirm',
    message: 'Restore "Asha" as active student?\n\nThis will remove the left record.',
  });
  assert.equal(await reg.left.rows.count(), 2);
  reg.answer = true;
  await reg.left.restore('Asha').click();
  await reg.page.waitForFunction(() => document.querySelectorAll('#left-body tr').length === 1);
  asha = (await reg.stored('students')).find((s) => s.id === ids.Asha);
  assert.deepEqual(
    [asha.leftDate, asha.leftReason, asha.leftRemarks, asha.motherName],
    [undefined, undefined, undefined, 'Gita'],
  );
  assert.equal(await reg.admission.rows.count(), 3);
});

test('the print-out carries both registers with their filters, whatever tab is open', async (t) => {
  const reg = await open(t);
  await reg.admission.className.selectOption({ label: 'Class 2' });
  await reg.tab('🚪 Students Who Left').click();
  const popup = await reg.printed();
  assert.deepEqual(await popup.$$eval('h2', (nodes) => nodes.map((n) => n.textContent)), [
    'Admission Register — All Sessions',
    'Students Who Left — All',
  ]);
  const tables = await popup.$$eval('table', (nodes) => nodes.map((n) => n.tBodies[0].rows.length));
  assert.deepEqual(tables, [2, 1]);
  const text = await popup.textContent('body');
  assert.ok(text.includes(HOSTILE), 'the hostile name is printed as text');
  assert.ok(!text.includes('Bina'), 'the class filter applies to the printed register');
  assert.equal(await popup.$$eval('img', (n) => n.length), 0);
  assert.match(await popup.content(), /size: A4 landscape; margin: 10mm/);
});

test('CSV of the open tab: BOM, DD-MM-YYYY dates, left students whatever the filters', async (t) => {
  const reg = await open(t);
  await reg.admission.className.selectOption({ label: 'Class 2' });
  await reg.admission.search.fill('Asha');
  const admission = await reg.download();
  assert.equal(admission.name, 'Admission_Register.csv');
  assert.equal(
    admission.text,
    '\uFEFF' +
      '"S.No","Name","Father Name","Mother Name","Class","Gender","Admission Date","DOB","Phone","Session"\n' +
      `"1","${HOSTILE.replace(/"/g, '""')}","Mohan","","Class 2","Male","—","—","","—"\n` +
      '"2","Asha","Ramesh","Gita","Class 2","Female","10-06-2025","05-01-2018","9876500001","2025-26"',
  );

  await reg.tab('🚪 Students Who Left').click();
  await reg.left.className.selectOption({ label: 'Class 2' });
  await reg.left.search.fill('zzz');
  const left = await reg.download();
  assert.equal(left.name, 'Left_Students.csv');
  assert.equal(
    left.text,
    '\uFEFF"S.No","Name","Father Name","Class","Admission Date","Left Date","Reason","Remarks"\n' +
      '"1","Dev","Hari","Class 10","01-07-2024","02-05-2026","Other",""',
  );
});

// A large school's register is drawn a batch at a time, numbered in order, with the count and the
// print-out of every student; the next batch comes as the user scrolls to the end.
test('a long register draws in batches and numbers every row in order', async (t) => {
  const seedMany = async () => {
    const { dbTransaction } = await import('/lib/db.js');
    const { saveClass } = await import('/lib/stores.js');
    const classId = await saveClass({ name: 'Class 3' });
    await dbTransaction(['students'], 'readwrite', (tx) => {
      for (let i = 1; i <= 120; i++) {
        const day = String((i % 28) + 1).padStart(2, '0');
        tx.objectStore('students').add({ name: `Student ${i}`, classId, admissionDate: `2025-04-${day}` });
      }
    });
  };
  const reg = await AdmissionRegisterPage.open(env, t, { seed: seedMany });
  assert.equal(await reg.admission.count.textContent(), '120 students');
  const drawnNumbers = () =>
    reg.page.$$eval('#ar-body tr[data-id] td:first-child', (cells) => cells.map((c) => c.textContent));
  const first = await drawnNumbers();
  assert.ok(first.length < 120, `a first batch, not every row (${first.length})`);
  for (let drawn = first.length; drawn < 120; drawn = (await drawnNumbers()).length) {
    // Counted before the scroll: the next batch may be drawn before a count taken after it.
    await reg.page.locator('#ar-body tr').last().scrollIntoViewIfNeeded();
    await reg.page.waitForFunction((n) => document.querySelectorAll('#ar-body tr[data-id]').length > n, drawn);
  }
  assert.deepEqual(
    await drawnNumbers(),
    Array.from({ length: 120 }, (_, i) => String(i + 1)),
  );
  const popup = await reg.printed();
  assert.equal(await popup.locator('text=Student 120').count(), 1, 'the print-out lists every student');
});
