// The marks entry page in Chromium: marks typed, saved and shown again after a reload; a value
// above the maximum refused before anything is stored; a failure inside the save's transaction
// storing none of the batch; names shown as text; grade subjects, sections, activities and
// working days.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { usePagesAndBrowser } = require('./support/harness');
const { MarksEntryPage, overMax } = require('./support/pages/marks-entry');

const env = usePagesAndBrowser();

const HOSTILE = `<img src=x onerror="document.body.dataset.owned=1">O'Brien & "Sons"`;

// Runs in the page: a class with two sections, an older pattern whose exam Annual is keyed
// annual, a marks subject and a grade subject, two activities and three students (roll numbers
// 10, 2, 1; one with a hostile name).
async function seedClass(hostile) {
  const { saveClass, saveExamPattern, saveOASubject, saveStudent, saveSubject } = await import('/lib/stores.js');
  const classId = await saveClass({ name: 'Class 5', code: '', sections: 'A, B' });
  await saveExamPattern({
    classId,
    className: 'Class 5',
    exams: [
      { key: 'fa1', label: 'FA1', maxMarks: 10, order: 1 },
      { key: 'annual', label: 'Annual', maxMarks: 100, order: 2 },
    ],
  });
  const hindi = await saveSubject({ classId, name: 'Hindi', type: 'Main', entryType: 'marks', mm_fa1: 20 });
  const art = await saveSubject({ classId, name: 'Art', type: 'Optional', entryType: 'grade' });
  const music = await saveOASubject({ classId, name: 'Music', type: 'grade', maxMarks: null, order: 1 });
  const sport = await saveOASubject({ classId, name: 'Sport', type: 'marks', maxMarks: 20, order: 2 });
  const ids = {};
  for (const [name, rollNo, section] of [
    ['Asha', '10', 'A'],
    [hostile, '2', 'B'],
    ['Bina', '1', 'A'],
  ])
    ids[name] = await saveStudent({ name, rollNo, section, classId, gender: 'Female' });
  return { classId, hindi, art, music, sport, ids };
}

const open = (t, options = {}) => MarksEntryPage.open(env, t, { seed: seedClass, seedArg: HOSTILE, ...options });

// The stored marks of one subject as {studentId: [value, absent]} for one exam.
async function storedExam(marks, subjectId, key) {
  const out = {};
  for (const r of await marks.stored('marks'))
    if (r.subjectId === subjectId) out[r.studentId] = [r[key], r[key + '_ab']];
  return out;
}

test('marks typed, saved and shown again after a reload', async (t) => {
  const marks = await open(t);
  const { exam } = marks;
  const { hindi, classId, ids } = marks.seeded;
  assert.equal(await marks.title.textContent(), '✏️ Marks Entry');
  assert.equal(await marks.subtitle.textContent(), 'Select class and subject, then fill in the marks');
  assert.equal(
    await exam.empty.textContent(),
    'Select class and subjectAfter selecting the class and subject, the marks entry form will be displayed',
  );
  await marks.choose('Class 5');
  assert.equal(await exam.empty.textContent(), 'Now select the subject');
  assert.deepEqual(await marks.subject.locator('option').allTextContents(), [
    '— Select Subject —',
    'Hindi (Main)',
    'Art (Optional)',
  ]);
  await marks.choose('Class 5', 'Hindi (Main)');
  // Roll numbers compared by value; the hostile name is text, its markup never runs.
  assert.deepEqual(await exam.names.allTextContents(), ['Bina', HOSTILE, 'Asha']);
  assert.equal(await marks.page.locator('#tab-exam tbody img:not(.me-photo)').count(), 0);
  assert.equal(await marks.page.evaluate(() => document.body.dataset.owned), undefined);
  assert.deepEqual(await exam.pills.allTextContents(), ['FA1MM: 20', 'AnnualMM: 100']);

  // Typing touches its own row only: every row element stays the one drawn with the grid.
  await exam.rows.evaluateAll((rows) => rows.forEach((row) => (row.drawnWithGrid = true)));
  await exam.marks('Bina').fill('20');
  await exam.marks(HOSTILE).fill('12.5');
  await exam.marks('Asha').fill('7');
  await exam.absent('Asha').click();
  assert.equal(await exam.marks('Asha').isDisabled(), true);
  assert.equal(await exam.marks('Asha').inputValue(), '');
  assert.equal(await exam.bar.textContent(), '3 marks entered · 1 absent · Ctrl+S to save');
  assert.equal(await exam.average.textContent(), '16.3');
  assert.equal(await exam.status('Bina').textContent(), '● Unsaved');
  assert.deepEqual(await exam.rows.evaluateAll((rows) => rows.map((row) => row.drawnWithGrid)), [true, true, true]);
  await exam.save.click();
  await marks.toastSays('3 The students marks have been saved!');
  assert.deepEqual(await storedExam(marks, hindi, 'fa1'), {
    [ids.Bina]: [20, false],
    [ids[HOSTILE]]: [12.5, false],
    [ids.Asha]: [null, true],
  });
  assert.ok((await marks.stored('marks')).every((r) => r.classId === classId));

  // The exam keyed annual is an exam of its own; saving it keeps the FA1 fields.
  await exam.pill('Annual').click();
  await exam.marks('Bina').fill('88');
  await exam.marks('Bina').press('Control+s');
  await marks.toastSays('3 The students marks have been saved!');
  assert.deepEqual((await storedExam(marks, hindi, 'annual'))[ids.Bina], [88, false]);
  assert.deepEqual((await storedExam(marks, hindi, 'fa1'))[ids.Bina], [20, false]);
  assert.equal((await marks.stored('marks')).length, 3);

  await marks.reload();
  await marks.choose('Class 5', 'Hindi (Main)');
  assert.equal(await exam.marks('Bina').inputValue(), '20');
  assert.equal(await exam.marks(HOSTILE).inputValue(), '12.5');
  assert.equal(await exam.absent('Asha').textContent(), 'AB');
  assert.deepEqual(await exam.names.locator('xpath=..').locator('.me-status').allTextContents(), [
    '✓ Saved',
    '✓ Saved',
    '✓ Saved',
  ]);
  // FA1 has an absent student and Annual two students without marks: neither pill is ticked.
  assert.deepEqual(await exam.pills.allTextContents(), ['FA1MM: 20', 'AnnualMM: 100']);

  // Enter moves down, Up moves up; an absent row is not skipped over.
  await exam.marks('Bina').focus();
  await exam.marks('Bina').press('Enter');
  assert.equal(await exam.marks(HOSTILE).evaluate((n) => n === document.activeElement), true);
  await exam.marks(HOSTILE).press('ArrowDown');
  assert.equal(await exam.marks(HOSTILE).evaluate((n) => n === document.activeElement), true);
  await exam.marks(HOSTILE).press('ArrowUp');
  assert.equal(await exam.marks('Bina').evaluate((n) => n === document.activeElement), true);
});

test('a value above the maximum is refused and nothing of the batch is stored', async (t) => {
  const marks = await open(t);
  const { exam } = marks;
  await marks.choose('Class 5', 'Hindi (Main)');
  await exam.marks('Bina').fill('20');
  assert.equal(await overMax(exam.marks('Bina')), false);
  await exam.marks(HOSTILE).fill('20.5');
  assert.equal(await overMax(exam.marks(HOSTILE)), true);
  await exam.marks('Asha').fill('3');
  await exam.save.click();
  await marks.toastSays(`${HOSTILE}'s marks exceeds maximum marks (20)!`);
  assert.equal(await exam.marks(HOSTILE).evaluate((n) => n === document.activeElement), true);
  assert.deepEqual(await marks.stored('marks'), []);
  assert.equal(await exam.status('Bina').textContent(), '● Unsaved');

  await exam.marks(HOSTILE).fill('');
  assert.equal(await overMax(exam.marks(HOSTILE)), false);
  await exam.save.click();
  await marks.toastSays('3 The students marks have been saved!');
  assert.equal((await marks.stored('marks')).length, 3);
});

test('a failure inside the save transaction stores none of the batch and says so', async (t) => {
  const marks = await open(t, { allowConsole: [/Marks entry error/] });
  const { exam } = marks;
  const { hindi, ids } = marks.seeded;
  await marks.choose('Class 5', 'Hindi (Main)');
  for (const name of ['Bina', HOSTILE, 'Asha']) await exam.marks(name).fill('5');
  await exam.save.click();
  await marks.toastSays('3 The students marks have been saved!');

  // The third write of the next save fails inside the engine.
  await marks.page.evaluate(() => {
    const put = IDBObjectStore.prototype.put;
    let calls = 0;
    IDBObjectStore.prototype.put = function (...args) {
      calls++;
      if (this.name === 'marks' && calls === 3) throw new DOMException('The disk is full', 'QuotaExceededError');
      return put.apply(this, args);
    };
  });
  for (const name of ['Bina', HOSTILE, 'Asha']) await exam.marks(name).fill('9');
  await exam.save.click();
  await marks.toastSays('Nothing was saved: The disk is full');
  assert.deepEqual(await storedExam(marks, hindi, 'fa1'), {
    [ids.Bina]: [5, false],
    [ids[HOSTILE]]: [5, false],
    [ids.Asha]: [5, false],
  });
  assert.equal(await exam.save.isEnabled(), true);
  assert.equal(await exam.status('Bina').textContent(), '● Unsaved');
});

test('grade subjects, sections, clearing an exam and switching with unsaved marks', async (t) => {
  const marks = await open(t);
  const { exam } = marks;
  const { art, hindi, ids } = marks.seeded;
  await marks.choose('Class 5', 'Art (Optional)');
  assert.deepEqual(await exam.pills.allTextContents(), ['FA1Grade', 'AnnualGrade']);
  assert.equal(await exam.absent('Bina').count(), 0);
  assert.deepEqual(await exam.marks('Bina').locator('option').allTextContents(), [
    '—',
    'A+',
    'A',
    'B+',
    'B',
    'C',
    'D',
    'E',
  ]);
  await exam.marks('Bina').selectOption('B+');
  await exam.save.click();
  await marks.toastSays('3 The students marks have been saved!');
  assert.deepEqual(await storedExam(marks, art, 'fa1'), {
    [ids.Bina]: ['B+', false],
    [ids[HOSTILE]]: [null, false],
    [ids.Asha]: [null, false],
  });

  // Section A lists Bina and Asha only, and a save touches only them.
  await marks.choose('Class 5', 'Hindi (Main)');
  await marks.section.selectOption({ label: 'Section A' });
  assert.deepEqual(await exam.names.allTextContents(), ['Bina', 'Asha']);
  await exam.marks('Bina').fill('10');
  await exam.marks('Asha').fill('11');
  await exam.save.click();
  await marks.toastSays('2 The students marks have been saved!');
  assert.deepEqual(Object.keys(await storedExam(marks, hindi, 'fa1')).sort(), [ids.Bina, ids.Asha].map(String).sort());
  assert.deepEqual(await exam.pills.allTextContents(), ['✓ FA1MM: 20', 'AnnualMM: 100']);

  // Switching with unsaved marks asks; Cancel stays, OK switches and drops them.
  await exam.marks('Bina').fill('1');
  const answers = [false, true];
  const questions = [];
  marks.page.on('dialog', (dialog) => {
    questions.push(dialog.message());
    return answers.shift() ? dialog.accept() : dialog.dismiss();
  });
  await exam.pill('Annual').click();
  assert.equal(await exam.marks('Bina').inputValue(), '1');
  await exam.pill('Annual').click();
  assert.equal(await exam.marks('Bina').inputValue(), '');
  assert.deepEqual(questions, [
    'You have filled in marks that have not been saved. Do you want to switch the exam?',
    'You have filled in marks that have not been saved. Do you want to switch the exam?',
  ]);

  await exam.pill('FA1').click();
  await exam.clear.click();
  await marks.page.locator('.confirm-message').getByText('FA1 Do you want to clear all the marks?').waitFor();
  await marks.page.getByRole('button', { name: 'Delete' }).click();
  await marks.toastSays('Marks cleared!');
  assert.deepEqual(await storedExam(marks, hindi, 'fa1'), { [ids.Bina]: [null, false], [ids.Asha]: [null, false] });
  assert.equal((await marks.stored('marks')).length, 5);
});

test('activities and working days: typed, checked, saved and shown again', async (t) => {
  const marks = await open(t);
  const { oa, wd } = marks;
  const { classId, music, sport, ids } = marks.seeded;
  await marks.choose('Class 5');
  await marks.tab('Other Activities').click();
  await oa.cell('Music', 'Bina').selectOption('A');
  await oa.cell('Sport', 'Bina').fill('21');
  assert.equal(await overMax(oa.cell('Sport', 'Bina')), true);
  await oa.cell('Sport', HOSTILE).fill('15');
  assert.equal(await oa.bar.textContent(), '3 entries filled · Ctrl+S to save');
  await oa.save.click();
  await marks.toastSays("Bina's marks in Sport exceeds maximum (20)!");
  assert.deepEqual(await marks.stored('otherActivities'), []);
  await oa.cell('Sport', 'Bina').fill('20');
  // Right moves along the row and wraps to its first activity.
  await oa.cell('Sport', 'Bina').press('ArrowRight');
  assert.equal(await oa.cell('Music', 'Bina').evaluate((n) => n === document.activeElement), true);
  await oa.save.click();
  await marks.toastSays('2 Students marks for other activities have been saved!');
  const records = await marks.stored('otherActivities');
  assert.deepEqual(
    records.map(({ id, ...r }) => r),
    [
      { studentId: ids.Bina, classId, ['act_' + music]: 'A', ['act_' + sport]: 20 },
      { studentId: ids[HOSTILE], classId, ['act_' + music]: null, ['act_' + sport]: 15 },
    ],
  );

  await marks.tab('Working Days').click();
  await wd.total.fill('220');
  await wd.promoted.fill('Class 6');
  await wd.date.fill('2027-03-31');
  await wd.present('Bina').fill('200');
  await wd.present('Bina').press('Enter');
  assert.equal(await wd.present(HOSTILE).evaluate((n) => n === document.activeElement), true);
  await wd.save.click();
  await marks.toastSays('Working days data has been saved!');
  const days = await marks.stored('workingDays');
  assert.deepEqual(
    days.map(({ id, ...r }) => r),
    [
      { classId, studentId: null, totalWorkingDays: 220, promotedTo: 'Class 6', resultDate: '2027-03-31' },
      { studentId: ids.Bina, classId, totalPresent: 200 },
      { studentId: ids[HOSTILE], classId, totalPresent: null },
      { studentId: ids.Asha, classId, totalPresent: null },
    ],
  );

  await marks.reload();
  await marks.choose('Class 5');
  await marks.tab('Working Days').click();
  assert.equal(await wd.total.inputValue(), '220');
  assert.equal(await wd.present('Bina').inputValue(), '200');
  await marks.tab('Other Activities').click();
  assert.equal(await oa.cell('Sport', HOSTILE).inputValue(), '15');
  assert.equal(await oa.cell('Music', 'Bina').inputValue(), 'A');
});

test('empty states: a class without subjects, activities or students, and Clear', async (t) => {
  const marks = await open(t, {
    seed: async () => {
      const { saveClass } = await import('/lib/stores.js');
      await saveClass({ name: 'Class 1', code: '', sections: '' });
    },
  });
  const { exam } = marks;
  await marks.choose('Class 1');
  assert.equal(
    await exam.empty.textContent(),
    'There is no subject in this classGo to "Academic Master" and add subjects',
  );
  assert.equal(await exam.empty.getByRole('link', { name: 'Academic Master' }).getAttribute('href'), 'academic.html');
  assert.equal(await marks.section.isDisabled(), true);
  assert.equal(await marks.oa.empty.textContent(), 'No students foundThere is no student in this class');
  assert.equal(await marks.wd.empty.textContent(), 'Class selectedWorking days data entry is ready');
  await marks.clear.click();
  assert.equal(await marks.classSelect.inputValue(), '');
  assert.equal(await marks.subject.isDisabled(), true);
  assert.equal(
    await exam.empty.textContent(),
    'Select class and subjectAfter selecting the class and subject, the marks entry form will be displayed',
  );
  assert.equal(await marks.oa.empty.textContent(), 'Select class');
});
