// The academic master page in Chromium: classes with sections, exam patterns with presets,
// subjects with bulk add, activities, hostile names shown as typed, and deleting a class.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const fs = require('node:fs');
const { usePagesAndBrowser } = require('./support/harness');
const { missingGlyphs } = require('./support/glyphs');
const { AcademicPage, texts, marked } = require('./support/pages/academic');

const env = usePagesAndBrowser();

const open = (t, options) => AcademicPage.open(env, t, options);

// ---- Tests ----

test('classes: add with code and sections, sort by name, edit and cancel', async (t) => {
  const academic = await open(t);
  const { classes } = academic;
  assert.equal(await academic.title.textContent(), '📚 Academic Master');
  assert.equal(await academic.subtitle.textContent(), 'Manage classes and subjects');
  assert.deepEqual(await academic.tabs.allInnerTexts(), [
    'Class Master',
    'Exam Master',
    'Subject Master',
    'Other Activities',
  ]);
  assert.equal(await classes.count.textContent(), '0 classes');
  assert.equal(
    await classes.list.locator('.acad-empty').textContent(),
    'No classes added yetAdd your first class from the left panel',
  );
  assert.equal(await academic.exams.classBoxes.textContent(), 'Please add a class first');

  await classes.save.click();
  await academic.toastSays('Class name required');
  assert.equal((await academic.stored('classes')).length, 0);

  await academic.addClass('  Class 2 ', 'c2', 'A, B,  C');
  assert.equal(await classes.count.textContent(), '1 class');
  await academic.addClass('Class 10', 'abcdefghij');
  assert.equal(await classes.count.textContent(), '2 classes');
  assert.deepEqual(await texts(classes.rows.locator('.acad-row-name')), ['Class 10', 'Class 2']);
  assert.deepEqual(await texts(classes.rows.locator('.acad-row-sub')), [
    'Code: ABCDEFGH · 0 subjects',
    'Code: C2 · 0 subjects · Sections: A, B,  C',
  ]);
  assert.deepEqual(
    (await academic.stored('classes')).map(({ id, ...c }) => c),
    [
      { name: 'Class 2', code: 'C2', sections: 'A, B,  C' },
      { name: 'Class 10', code: 'ABCDEFGH', sections: '' },
    ],
  );
  // Check-box lists follow the order of creation, drop-downs the name.
  assert.deepEqual(await texts(academic.subjects.classBoxes.locator('label')), ['Class 2', 'Class 10']);
  assert.deepEqual(await texts(academic.subjects.classSelect.locator('option')), [
    '— Select Class —',
    'Class 10',
    'Class 2',
  ]);

  await academic.editButton(classes.rows.nth(1)).click();
  assert.equal(await classes.title.textContent(), 'Edit Class');
  assert.equal(await classes.save.textContent(), 'Update Class');
  assert.equal(await classes.name.inputValue(), 'Class 2');
  await classes.cancel.click();
  assert.equal(await classes.title.textContent(), 'Add New Class');
  assert.equal(await classes.save.textContent(), 'Save Class');
  assert.equal(await classes.name.inputValue(), '');
  assert.equal(await classes.cancel.isVisible(), false);

  await academic.editButton(classes.rows.nth(1)).click();
  await classes.sections.fill('');
  await classes.name.fill('Class 2 (Hindi)');
  await classes.save.click();
  await academic.toastSays('Class updated!');
  assert.deepEqual(await texts(classes.rows.locator('.acad-row-name')), ['Class 10', 'Class 2 (Hindi)']);
  assert.equal((await academic.stored('classes')).length, 2);
});

test('exam patterns: presets, rows, refused labels, saving to two classes and the saved list', async (t) => {
  const academic = await open(t, {
    seed: async () => {
      const { saveClass, saveSubject } = await import('/lib/stores.js');
      const a = await saveClass({ name: 'Class 3', code: '', sections: '' });
      await saveClass({ name: 'Class 1', code: '', sections: '' });
      await saveSubject({ classId: a, name: 'Maths', code: '', type: 'Main', entryType: 'marks', mm_fa1: 15 });
    },
  });
  const { exams } = academic;
  await academic.openTab('Exam Master');
  assert.equal(await exams.rows.count(), 0);
  assert.equal(await exams.list.locator('.acad-empty').textContent(), 'No patternAdd the exam pattern for classes');
  assert.deepEqual(await texts(exams.presets), ['RBSE (FA1–SA2)', 'CBSE ≤Cl2', 'CBSE Cl3+', '3 Exams']);

  await exams.preset('CBSE Cl3+').click();
  const rows = () =>
    exams.rows.evaluateAll((trs) =>
      trs.map((tr) => [
        tr.cells[0].textContent,
        tr.querySelector('.exam-name').value,
        tr.querySelector('.exam-max').value,
      ]),
    );
  assert.deepEqual(await rows(), [
    ['1', 'PT1', '10'],
    ['2', 'PT2', '10'],
    ['3', 'Half Yearly', '80'],
    ['4', 'PT3', '10'],
    ['5', 'Annual', '90'],
  ]);
  await exams.deleteRow(2).click();
  assert.deepEqual(
    (await rows()).map((r) => r[0] + r[1]),
    ['1PT1', '2Half Yearly', '3PT3', '4Annual'],
  );

  await exams.save.click();
  await academic.toastSays('Select at least one class');
  await exams.selectAll.click();
  await exams.addRow.click();
  await exams.examName(5).fill('अर्धवार्षिक');
  await exams.save.click();
  await academic.toastSays(
    'Row 5: exam name "अर्धवार्षिक" needs at least one English letter or digit (a–z, 0–9); its marks are stored under a name made of them',
  );
  assert.equal(await exams.examName(5).getAttribute('class'), 'exam-name invalid');
  assert.equal((await academic.stored('examPatterns')).length, 0);

  await exams.examName(5).fill('Term Test');
  await exams.examMax(5).fill('');
  await exams.save.click();
  await academic.toastSays('2 classin of exam pattern saved!');
  // The form is back to the RBSE rows with no class ticked.
  assert.deepEqual(
    (await rows()).map((r) => r[1]),
    ['FA1', 'FA2', 'SA1', 'FA3', 'SA2'],
  );
  assert.equal(await exams.checkedBoxes.count(), 0);

  const patterns = await academic.stored('examPatterns');
  assert.deepEqual(
    patterns.map((p) => p.className),
    ['Class 3', 'Class 1'],
  );
  assert.deepEqual(
    patterns[0].exams.map((e) => [e.key, e.maxMarks, e.order]),
    [
      ['pt1', 10, 1],
      ['half_yearly', 80, 2],
      ['pt3', 10, 3],
      ['annual_exam', 90, 4],
      ['term_test', 0, 5],
    ],
  );
  const [maths] = await academic.stored('subjects');
  assert.equal(maths.mm_fa1, 15);
  assert.equal(maths.mm_annual_exam, 90);

  assert.deepEqual(await texts(exams.patterns.locator('.pattern-name')), ['🏫 Class 1', '🏫 Class 3']);
  assert.deepEqual(await texts(exams.patterns.first().locator('.chip')), [
    'PT1 / 10',
    'Half Yearly / 80',
    'PT3 / 10',
    'Annual / 90',
    'Term Test / 0',
  ]);

  // Edit ticks only that class and loads its exams; saving one class says so.
  await academic.editButton(exams.patterns.nth(1)).click();
  assert.deepEqual(await exams.checkedBoxes.evaluateAll((b) => b.map((x) => x.parentElement.textContent)), ['Class 3']);
  assert.equal((await rows()).length, 5);
  await exams.examMax(1).fill('20');
  await exams.save.click();
  await academic.toastSays('1 class of exam pattern saved!');
  assert.equal((await academic.stored('examPatterns'))[0].exams[0].maxMarks, 20);
  assert.equal((await academic.stored('examPatterns')).length, 2);

  // Delete asks, then the class falls back to the default exams.
  await academic.deleteButton(exams.patterns.first()).click();
  assert.equal(
    await academic.confirm.message.textContent(),
    'Do you want to delete this Class 1 exam pattern ?Marks entry and Result will affect.',
  );
  await academic.confirm.accept();
  await academic.toastSays('Pattern deleted');
  assert.deepEqual(await texts(exams.patterns.locator('.pattern-name')), ['🏫 Class 3']);
});

test('a pattern of an older version keeps its keys when it is edited and saved', async (t) => {
  const academic = await open(t, {
    seed: async () => {
      const { saveClass, saveExamPattern, saveSubject } = await import('/lib/stores.js');
      const classId = await saveClass({ name: 'Class 8', code: '', sections: '' });
      await saveExamPattern({
        classId,
        className: 'Class 8',
        updatedAt: '2024-03-01T00:00:00.000Z',
        exams: [
          { key: 'half_yearly', label: 'Half Yearly', maxMarks: 80, order: 1 },
          { key: 'annual', label: 'Annual', maxMarks: 100, order: 2 },
        ],
      });
      await saveSubject({
        classId,
        name: 'Maths',
        code: '',
        type: 'Main',
        entryType: 'marks',
        mm_half_yearly: 80,
        mm_annual: 90,
      });
    },
  });
  const { exams, subjects } = academic;
  const [subjectBefore] = await academic.stored('subjects');
  await academic.openTab('Exam Master');
  await academic.editButton(exams.patterns.first()).click();
  await exams.save.click();
  await academic.toastSays('1 class of exam pattern saved!');
  const keys = async () =>
    (await academic.stored('examPatterns'))[0].exams.map((e) => [e.key, e.label, e.maxMarks, e.order]);
  assert.deepEqual(await keys(), [
    ['half_yearly', 'Half Yearly', 80, 1],
    ['annual', 'Annual', 100, 2],
  ]);
  assert.deepEqual(await academic.stored('subjects'), [subjectBefore], 'no mm_annual_exam beside mm_annual');

  // Renamed, and with a new row: the stored exam keeps its key, the new row derives one.
  await academic.editButton(exams.patterns.first()).click();
  await exams.examName(2).fill('Annual Exam 2026');
  await exams.addRow.click();
  await exams.examName(3).fill('Term Test');
  await exams.examMax(3).fill('20');
  await exams.save.click();
  await academic.toastSays('1 class of exam pattern saved!');
  assert.deepEqual(await keys(), [
    ['half_yearly', 'Half Yearly', 80, 1],
    ['annual', 'Annual Exam 2026', 100, 2],
    ['term_test', 'Term Test', 20, 3],
  ]);
  await academic.openTab('Subject Master');
  assert.deepEqual(await texts(subjects.rows.locator('.chip')), [
    'Half Yearly:80',
    'Annual Exam 2026:90',
    'Term Test:20',
  ]);
});

test('maxima out of range are refused by name in the exam, subject and activity forms', async (t) => {
  const academic = await open(t, {
    seed: async () => {
      const { saveClass, saveExamPattern, saveSubject } = await import('/lib/stores.js');
      const classId = await saveClass({ name: 'Class 6', code: '', sections: '' });
      await saveExamPattern({
        classId,
        className: 'Class 6',
        exams: [
          { key: 'half_yearly', label: 'Half Yearly', maxMarks: 80, order: 1 },
          { key: 'board', label: 'Board', maxMarks: 600, order: 2 },
        ],
      });
      await saveSubject({
        classId,
        name: 'Science',
        code: '',
        type: 'Main',
        entryType: 'marks',
        mm_half_yearly: 80,
        mm_board: 700,
      });
    },
  });
  const { exams, subjects, activities } = academic;
  const before = { examPatterns: await academic.stored('examPatterns'), subjects: await academic.stored('subjects') };

  // form, the input, what is typed, the refusal
  await academic.openTab('Exam Master');
  await academic.editButton(exams.patterns.first()).click();
  for (const typed of ['-5', '12.5', '1001', '99999999999']) {
    await exams.examMax(2).fill(typed);
    await exams.save.click();
    await academic.toastSays('Row 2 (Board): Max Marks must be a whole number from 0 to 1000');
    assert.equal(await marked(exams.examMax(2)), true, typed);
  }

  await academic.openTab('Subject Master');
  await academic.choose(subjects.classSelect, 'Class 6');
  await subjects.maxCell('Board').waitFor();
  assert.equal(await subjects.maxCell('Board').getAttribute('max'), '600', "the exam's default fits");
  await subjects.name.fill('Hindi');
  for (const [cell, typed, refusal] of [
    ['Half Yearly', '-1', 'Max marks of Half Yearly must be a whole number from 0 to 500'],
    ['Half Yearly', '75.5', 'Max marks of Half Yearly must be a whole number from 0 to 500'],
    ['Board', '601', 'Max marks of Board must be a whole number from 0 to 600'],
  ]) {
    await subjects.maxCell('Half Yearly').fill('80');
    await subjects.maxCell(cell).fill(typed);
    await subjects.save.click();
    await academic.toastSays(refusal);
    assert.equal(await marked(subjects.maxCell(cell)), true, typed);
  }
  // Editing a subject whose stored maximum is above the table's limit saves it unchanged.
  await academic.editButton(subjects.row('Science')).click();
  await academic.waitForValue(subjects.maxCell('Board'), '700');
  await subjects.save.click();
  await academic.toastSays('Subject updated!');
  assert.deepEqual(await academic.stored('subjects'), before.subjects);

  await academic.openTab('Other Activities');
  await academic.choose(activities.classSelect, 'Class 6');
  await activities.name.fill('Games');
  await activities.marks.check();
  for (const typed of ['-10', '2.5', '1e9']) {
    await activities.max.fill(typed);
    await activities.save.click();
    await academic.toastSays('Maximum Marks must be a whole number from 0 to 1000');
    assert.equal(await marked(activities.max), true, typed);
  }
  assert.deepEqual(await academic.stored('oaSubjects'), []);
  assert.deepEqual(await academic.stored('examPatterns'), before.examPatterns);
  await activities.max.fill('50');
  await activities.save.click();
  await academic.toastSays('"Games" — 1 class in saved!');
  assert.equal((await academic.stored('oaSubjects'))[0].maxMarks, 50);
});

test('subjects: default and pattern maxima, bulk add, optional grade entry, edit and delete', async (t) => {
  const academic = await open(t, {
    seed: async () => {
      const { saveClass, saveExamPattern } = await import('/lib/stores.js');
      const lower = await saveClass({ name: 'Class 1', code: '', sections: '' });
      await saveClass({ name: 'Class 2', code: '', sections: '' });
      await saveExamPattern({
        classId: lower,
        className: 'Class 1',
        exams: [
          { key: 'quarterly', label: 'Quarterly', maxMarks: 50, order: 1 },
          { key: 'half_yearly', label: 'Half Yearly', maxMarks: 50, order: 2 },
          { key: 'annual_exam', label: 'Annual', maxMarks: 100, order: 3 },
        ],
      });
    },
  });
  const { subjects } = academic;
  await academic.openTab('Subject Master');
  assert.equal(await subjects.maxArea.textContent(), '⬆ First Select class');
  assert.equal(
    await subjects.list.locator('.acad-empty').textContent(),
    'No subjects foundAdd subjects from the left panel.',
  );

  const table = () =>
    subjects.maxCells.evaluateAll((inputs) => inputs.map((i) => [i.name, i.getAttribute('aria-label'), i.value]));
  await academic.choose(subjects.classSelect, 'Class 2');
  await subjects.maxCells.first().waitFor();
  assert.deepEqual(await table(), [
    ['mm_fa1', 'FA1', '10'],
    ['mm_fa2', 'FA2', '10'],
    ['mm_sa1', 'SA1', '70'],
    ['mm_fa3', 'FA3', '10'],
    ['mm_sa2', 'SA2', '100'],
  ]);
  await academic.choose(subjects.classSelect, 'Class 1');
  await subjects.maxCell('Quarterly').waitFor();
  assert.deepEqual(await table(), [
    ['mm_quarterly', 'Quarterly', '50'],
    ['mm_half_yearly', 'Half Yearly', '50'],
    ['mm_annual_exam', 'Annual', '100'],
  ]);
  assert.match(
    await subjects.maxArea.textContent(),
    /ℹ️ Loaded from Exam Master\. If you want to change do it here\.$/,
  );
  assert.deepEqual(
    await missingGlyphs(academic.page, '#subj-mm-area .acad-hint'),
    [],
    'every sign of the hint has a font',
  );

  await subjects.save.click();
  await academic.toastSays('Subject name required');

  // Bulk: both classes, with one maximum changed in the table of Class 1.
  await subjects.name.fill('Maths');
  await subjects.code.fill('mth');
  await subjects.maxCell('Annual').fill('80');
  await academic.tick(subjects, ['Class 1', 'Class 2']);
  await subjects.save.click();
  await academic.toastSays('Subject "Maths" — 2 classes saved successfully!');
  assert.equal(await subjects.name.inputValue(), '');
  assert.equal(await academic.page.evaluate(() => document.activeElement.id), 'subj-name');
  assert.equal(await subjects.checkedBoxes.count(), 0);
  assert.equal(await subjects.maxCell('Annual').inputValue(), '100');

  // Optional with grade entry, to the single class.
  await subjects.name.fill('Drawing');
  assert.equal(await subjects.entry.isVisible(), false);
  await subjects.type('Optional').check();
  assert.equal(await subjects.entry.isVisible(), true);
  await subjects.entry.selectOption('grade');
  await subjects.save.click();
  await academic.toastSays('Subject "Drawing" — 1 class saved successfully!');
  assert.equal(await subjects.entry.isVisible(), false);

  const stored = await academic.stored('subjects');
  assert.deepEqual(
    stored.map(({ id, classId, ...s }) => s),
    [
      {
        name: 'Maths',
        code: 'MTH',
        type: 'Main',
        entryType: 'marks',
        mm_quarterly: 50,
        mm_half_yearly: 50,
        mm_annual_exam: 80,
      },
      {
        name: 'Maths',
        code: 'MTH',
        type: 'Main',
        entryType: 'marks',
        mm_fa1: 10,
        mm_fa2: 10,
        mm_sa1: 70,
        mm_fa3: 10,
        mm_sa2: 100,
      },
      {
        name: 'Drawing',
        code: '',
        type: 'Optional',
        entryType: 'grade',
        mm_quarterly: 50,
        mm_half_yearly: 50,
        mm_annual_exam: 100,
      },
    ],
  );

  assert.equal(await subjects.count.textContent(), '3');
  assert.deepEqual(await texts(subjects.list.locator('.acad-group')), ['Class 1', 'Class 2']);
  assert.deepEqual(await texts(subjects.rows.locator('.badge')), ['Main', 'Optional · Grade', 'Main']);
  assert.deepEqual(await texts(subjects.rows.first().locator('.chip')), [
    'Quarterly:50',
    'Half Yearly:50',
    'Annual:80',
  ]);
  assert.deepEqual(await texts(subjects.rows.last().locator('.chip')), [
    'FA1:10',
    'FA2:10',
    'SA1:70',
    'FA3:10',
    'SA2:100',
  ]);
  await academic.choose(subjects.filter, 'Class 2');
  assert.equal(await subjects.count.textContent(), '1');

  // Edit: a cleared cell stores 0, the form goes back to adding.
  await academic.editButton(subjects.row('Maths')).click();
  assert.equal(await subjects.title.textContent(), 'Edit Subject');
  assert.equal(await subjects.save.textContent(), 'Update Subject');
  await subjects.maxCell('FA1').waitFor();
  await subjects.maxCell('FA3').fill('');
  await subjects.maxCell('SA2').fill('90');
  await subjects.save.click();
  await academic.toastSays('Subject updated!');
  assert.equal(await subjects.title.textContent(), 'Add New Subject');
  const edited = (await academic.stored('subjects'))[1];
  assert.equal(edited.mm_fa3, 0);
  assert.equal(edited.mm_sa2, 90);

  // Delete asks and takes the subject's marks with it.
  await academic.page.evaluate(async (subjectId) => {
    const { saveMark } = await import('/lib/stores.js');
    await saveMark({ studentId: 1, classId: 2, subjectId, fa1: 9 });
    await saveMark({ studentId: 1, classId: 2, subjectId: subjectId + 1, fa1: 9 });
  }, edited.id);
  await academic.deleteButton(subjects.row('Maths')).click();
  assert.equal(
    await academic.confirm.message.textContent(),
    'Delete subject Maths?⚠️ All the stored marks of this subject will also be deleted.',
  );
  await academic.confirm.accept();
  await academic.toastSays('Subject "Maths" and its marks have been deleted');
  assert.equal(
    await subjects.list.locator('.acad-empty').textContent(),
    'No subjects foundThis class has no subjects yet.',
  );
  assert.deepEqual(
    (await academic.stored('marks')).map((m) => m.subjectId),
    [edited.id + 1],
  );
});

test('activities: suggested order, grade and marks types, bulk add, edit and delete', async (t) => {
  const academic = await open(t, {
    seed: async () => {
      const { saveClass, saveOASubject } = await import('/lib/stores.js');
      const a = await saveClass({ name: 'Class 4', code: '', sections: '' });
      await saveClass({ name: 'Class 5', code: '', sections: '' });
      await saveOASubject({ classId: a, name: 'Yoga', type: 'marks', max: 30, order: 1 });
    },
  });
  const { activities } = academic;
  await academic.openTab('Other Activities');
  assert.equal(await activities.count.textContent(), '1 activities');
  assert.deepEqual(await texts(activities.rows.locator('.badge')), ['Marks / 30']);

  await academic.choose(activities.classSelect, 'Class 4');
  assert.equal(await activities.order.inputValue(), '2');
  await activities.save.click();
  await academic.toastSays('Activity name required');

  await activities.name.fill('Art');
  await activities.save.click();
  await academic.toastSays('"Art" — 1 class in saved!');
  assert.equal(await activities.name.inputValue(), '');

  await activities.name.fill('Games');
  assert.equal(await activities.max.isVisible(), false);
  await activities.marks.check();
  await activities.max.fill('25');
  await activities.order.fill('');
  await academic.tick(activities, ['Class 4', 'Class 5']);
  await activities.save.click();
  await academic.toastSays('"Games" — 2 classin in saved!');
  assert.equal(await activities.grade.isChecked(), true);
  assert.equal(await activities.checkedBoxes.count(), 0);

  assert.equal(await activities.count.textContent(), '4 activities');
  assert.deepEqual(await texts(activities.list.locator('.acad-group')), ['Class 4', 'Class 5']);
  assert.deepEqual(await texts(activities.rows.locator('.oa-name')), ['Yoga', 'Art', 'Games', 'Games']);
  assert.deepEqual(await texts(activities.rows.locator('.oa-order')), ['1', '2', '99', '99']);
  assert.deepEqual(await texts(activities.rows.locator('.badge')), ['Marks / 30', 'Grade', 'Marks / 25', 'Marks / 25']);

  // Edit the older record that keeps its maximum under `max`.
  await academic.editButton(activities.row('Yoga')).click();
  assert.equal(await activities.title.textContent(), 'Edit Activity');
  assert.equal(await activities.save.textContent(), 'Update Activity');
  assert.equal(await activities.max.inputValue(), '30');
  await activities.max.fill('40');
  await activities.save.click();
  await academic.toastSays('Activity updated!');
  const [yoga] = await academic.stored('oaSubjects');
  assert.deepEqual(
    { ...yoga, id: 0 },
    { id: 0, classId: yoga.classId, name: 'Yoga', type: 'marks', maxMarks: 40, order: 1 },
  );

  await academic.deleteButton(activities.row('Yoga')).click();
  assert.equal(
    await academic.confirm.message.textContent(),
    'Delete activity Yoga?⚠️ Stored marks of this activity can also be affected.',
  );
  await academic.confirm.accept();
  await academic.toastSays('"Yoga" deleted');
  assert.equal(await activities.count.textContent(), '3 activities');
});

test('editing a class, a subject and an activity of an older backup keeps the fields the forms do not own', async (t) => {
  // Fields that older versions and other pages wrote, which none of the three forms shows.
  const foreign = { teacher: 'श्रीमती वर्मा', academicYear: '2024-25', legacy: { ref: '<b>7</b>' }, medium: 'Hindi' };
  const academic = await open(t);
  const { classes, subjects, activities } = academic;
  await academic.page.evaluate(async (extra) => {
    const { saveClass, saveOASubject, saveSubject } = await import('/lib/stores.js');
    const classId = await saveClass({ name: 'Class 6', code: 'C6', sections: 'A', ...extra });
    await saveSubject({
      classId,
      name: 'Sanskrit',
      code: 'SKT',
      type: 'Main',
      entryType: 'marks',
      mm_fa1: 10,
      mm_fa2: 10,
      mm_sa1: 70,
      mm_fa3: 10,
      mm_sa2: 100,
      mm_quarterly: 40,
      ...extra,
    });
    await saveOASubject({ classId, name: 'Yoga', type: 'marks', max: 30, order: 1, ...extra });
  }, foreign);
  await academic.reload();

  await academic.editButton(classes.row('Class 6')).click();
  await classes.sections.fill('A, B');
  await classes.save.click();
  await academic.toastSays('Class updated!');
  const [cls] = await academic.stored('classes');
  assert.deepEqual(cls, { id: cls.id, name: 'Class 6', code: 'C6', sections: 'A, B', ...foreign });

  await academic.openTab('Subject Master');
  await academic.editButton(subjects.row('Sanskrit')).click();
  await subjects.maxCell('SA2').fill('80');
  await subjects.save.click();
  await academic.toastSays('Subject updated!');
  const [subject] = await academic.stored('subjects');
  // The maximum of an exam the class no longer has is the form's own, and goes with the edit.
  assert.deepEqual(subject, {
    id: subject.id,
    classId: cls.id,
    name: 'Sanskrit',
    code: 'SKT',
    type: 'Main',
    entryType: 'marks',
    mm_fa1: 10,
    mm_fa2: 10,
    mm_sa1: 70,
    mm_fa3: 10,
    mm_sa2: 80,
    ...foreign,
  });

  await academic.openTab('Other Activities');
  await academic.editButton(activities.row('Yoga')).click();
  assert.equal(await activities.max.inputValue(), '30');
  await activities.order.fill('3');
  await activities.save.click();
  await academic.toastSays('Activity updated!');
  const [activity] = await academic.stored('oaSubjects');
  assert.deepEqual(activity, {
    id: activity.id,
    classId: cls.id,
    name: 'Yoga',
    type: 'marks',
    maxMarks: 30,
    order: 3,
    ...foreign,
  });
  assert.deepEqual(await texts(activities.rows.locator('.badge')), ['Marks / 30']);
});

test('hostile and Hindi names show as typed everywhere and run nothing', async (t) => {
  const academic = await open(t);
  const { page, classes, exams, subjects, activities } = academic;
  const hostileClass = '<img src=x onerror="window.__pwned=1"> Class & "A" \'B\'';
  const hostileSubject = '<b>हिन्दी</b> & <script>window.__pwned=2</script>';
  const hostileActivity = 'Work & Experience <i>';
  await academic.addClass(hostileClass, '<b>', 'A, <B>');
  await academic.addClass('कक्षा 5');

  await academic.openTab('Subject Master');
  await academic.choose(subjects.classSelect, hostileClass);
  await subjects.maxCells.first().waitFor();
  await subjects.name.fill(hostileSubject);
  await subjects.save.click();
  await academic.toastSays(`Subject "${hostileSubject}" — 1 class saved successfully!`);
  await academic.choose(subjects.classSelect, 'कक्षा 5');
  await subjects.maxCells.first().waitFor();
  await subjects.name.fill('हिन्दी');
  await subjects.code.fill('hin');
  await subjects.save.click();
  await academic.toastSays('Subject "हिन्दी" — 1 class saved successfully!');
  assert.deepEqual(await texts(subjects.list.locator('.acad-group')), [hostileClass, 'कक्षा 5']);
  assert.deepEqual(await texts(subjects.rows.locator('.subj-name')), [hostileSubject, 'हिन्दी']);

  await academic.openTab('Other Activities');
  await academic.choose(activities.classSelect, hostileClass);
  await activities.name.fill(hostileActivity);
  await activities.save.click();
  await academic.toastSays(`"${hostileActivity}" — 1 class in saved!`);
  assert.deepEqual(await texts(activities.rows.locator('.oa-name')), [hostileActivity]);

  await academic.openTab('Exam Master');
  await academic.tick(exams, [hostileClass]);
  await exams.preset('3 Exams').click();
  await exams.save.click();
  await academic.toastSays('1 class of exam pattern saved!');
  assert.deepEqual(await texts(exams.patterns.locator('.pattern-name')), ['🏫 ' + hostileClass]);

  await academic.openTab('Class Master');
  assert.deepEqual(await texts(classes.rows.locator('.acad-row-name')), [hostileClass, 'कक्षा 5']);
  assert.equal(
    await classes.rows.first().locator('.acad-row-sub').textContent(),
    'Code: <B> · 1 subject · Sections: A, <B>',
  );
  assert.equal(
    await page
      .locator('#tab-classes img, #tab-subjects b, #tab-subjects script, #tab-activities i, #pattern-list img')
      .count(),
    0,
  );
  await academic.deleteButton(classes.row(hostileClass)).click();
  assert.match(
    await academic.confirm.message.textContent(),
    /^Delete class <img src=x onerror="window.__pwned=1"> Class & "A" 'B'\?⚠️/,
  );
  assert.equal(await academic.confirm.images.count(), 0);
  await academic.confirm.dismiss();
  assert.equal(await page.evaluate(() => window.__pwned), undefined);

  // With TARVELO_SCREENSHOTS set, a picture of the subject list with its Hindi names to look at.
  if (process.env.TARVELO_SCREENSHOTS) {
    fs.mkdirSync(process.env.TARVELO_SCREENSHOTS, { recursive: true });
    await page.evaluate(() => document.getElementById('toast-stack')?.remove());
    for (const [tab, file] of [
      ['Class Master', 'academic-classes.png'],
      ['Exam Master', 'academic-exams.png'],
      ['Subject Master', 'academic-subjects.png'],
      ['Other Activities', 'academic-activities.png'],
    ]) {
      await academic.openTab(tab);
      await page.evaluate(() => document.fonts.ready);
      await page.screenshot({ path: path.join(process.env.TARVELO_SCREENSHOTS, file), fullPage: true });
    }
  }
});

test('deleting a class through the confirm dialog removes it with everything linked, and only that', async (t) => {
  const academic = await open(t, {
    seed: async () => {
      const {
        saveAttendanceRecord,
        saveClass,
        saveExamPattern,
        saveFee,
        saveMark,
        saveOASubject,
        saveOtherActivity,
        savePayment,
        saveSimpleFee,
        saveStudent,
        saveSubject,
      } = await import('/lib/stores.js');
      for (const name of ['Class 6', 'Class 7']) {
        const classId = await saveClass({ name, code: '', sections: 'A' });
        await saveExamPattern({
          classId,
          className: name,
          exams: [{ key: 'pt1', label: 'PT1', maxMarks: 10, order: 1 }],
        });
        const subjectId = await saveSubject({
          classId,
          name: 'Maths',
          code: '',
          type: 'Main',
          entryType: 'marks',
          mm_pt1: 10,
        });
        const activityId = await saveOASubject({ classId, name: 'Art', type: 'grade', maxMarks: null, order: 1 });
        for (const student of ['Asha', 'Ravi']) {
          const studentId = await saveStudent({ name: student, classId, section: 'A' });
          await saveMark({ studentId, classId, subjectId, pt1: 8, pt1_ab: false });
          await saveOtherActivity({ studentId, classId, ['act_' + activityId]: 'A' });
          await savePayment({ studentId, academicYear: '2026-27', amount: 500 });
          await saveAttendanceRecord({ studentId, classId, date: '2026-07-01', status: 'P' });
        }
        await saveFee({ classId, academicYear: '2026-27' });
        await saveSimpleFee({ classId, academicYear: '2026-27' });
      }
    },
  });
  const { classes } = academic;
  const [gone, kept] = (await academic.stored('classes')).map((c) => c.id);
  const row = classes.rows.first();
  assert.equal(await row.locator('.acad-row-name').textContent(), 'Class 6');
  assert.equal(await row.locator('.acad-row-sub').textContent(), '1 subject · Sections: A');

  // Cancel keeps everything.
  await academic.deleteButton(row).click();
  assert.equal(
    await academic.confirm.message.textContent(),
    'Delete class Class 6?⚠️ All students, subjects, marks, fees, and transport records of this class will also be deleted. This action cannot be undone!',
  );
  await academic.confirm.dismiss();
  assert.equal((await academic.stored('classes')).length, 2);

  await academic.deleteButton(row).click();
  await academic.confirm.accept();
  await academic.toastSays('Class "Class 6" and all linked data have been deleted');
  assert.deepEqual(await texts(classes.rows.locator('.acad-row-name')), ['Class 7']);
  assert.equal(await classes.count.textContent(), '1 class');
  assert.deepEqual(await texts(academic.subjects.list.locator('.acad-group')), ['Class 7']);
  assert.deepEqual(await texts(academic.activities.list.locator('.acad-group')), ['Class 7']);

  const after = await academic.page.evaluate(async () => {
    const { dbGetAll } = await import('/lib/db.js');
    const all = {};
    for (const name of [
      'classes',
      'students',
      'subjects',
      'examPatterns',
      'oaSubjects',
      'marks',
      'otherActivities',
      'attendance',
      'fees',
      'simpleFees',
    ]) {
      all[name] = (await dbGetAll(name)).map((r) => (name === 'classes' ? r.id : r.classId));
    }
    all.feePayments = (await dbGetAll('feePayments')).length;
    return all;
  });
  assert.deepEqual(after, {
    classes: [kept],
    students: [kept, kept],
    subjects: [kept],
    examPatterns: [kept],
    oaSubjects: [kept],
    marks: [kept, kept],
    otherActivities: [kept, kept],
    attendance: [kept, kept],
    fees: [kept],
    simpleFees: [gone, kept], // simple-mode structures stay
    feePayments: 2,
  });
});
