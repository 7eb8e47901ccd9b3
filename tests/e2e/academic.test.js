// The academic master page in Chromium: classes with sections, exam patterns with presets,
// subjects with bulk add, activities, hostile names shown as typed, and deleting a class.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const fs = require('node:fs');
const { newPage, usePagesAndBrowser } = require('./support/harness');
const { openAsAdmin } = require('./support/session');
const { missingGlyphs } = require('./support/glyphs');

const env = usePagesAndBrowser();

// ---- A small model of the page ----

async function openAcademic(t, { seed } = {}) {
  const page = await newPage(env.browser, t);
  await openAsAdmin(page, env.server.url, '/academic.html');
  await page.waitForSelector('body[data-ready="true"]');
  if (seed) {
    await page.evaluate(seed);
    await page.reload();
    await page.waitForSelector('body[data-ready="true"]');
  }
  return page;
}

// Waits for a toast with exactly this text.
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

async function openTab(page, text) {
  await page.click(`.acad-tab:text-is("${text}")`);
}

async function addClass(page, name, code = '', sections = '') {
  await page.fill('#class-name', name);
  await page.fill('#class-code', code);
  await page.fill('#class-sections', sections);
  // The toast of the class before may still show: mark it, and wait for this save's own toast.
  await page.$$eval('.toast', (nodes) => nodes.forEach((n) => n.setAttribute('data-seen', '')));
  await page.click('#class-save');
  await page.waitForSelector('.toast:not([data-seen]) .toast-text:text-is("Class added!")');
}

const texts = (page, selector) => page.$$eval(selector, (nodes) => nodes.map((n) => n.textContent));

// Ticks the class boxes of one list by class name (exactly as typed).
async function tick(page, listId, names) {
  await page.$$eval(
    `#${listId} label`,
    (labels, wanted) => {
      for (const label of labels) {
        if (wanted.includes(label.querySelector('span').textContent)) label.querySelector('input').checked = true;
      }
    },
    names,
  );
}

async function chooseClass(page, selectId, name) {
  const value = await page.$eval(
    `#${selectId}`,
    (select, wanted) => [...select.options].find((o) => o.textContent === wanted).value,
    name,
  );
  await page.selectOption(`#${selectId}`, value);
}

const stored = (page, store) =>
  page.evaluate(async (name) => {
    const { dbGetAll } = await import('/lib/db.js');
    return dbGetAll(name);
  }, store);

// ---- Tests ----

test('classes: add with code and sections, sort by name, edit and cancel', async (t) => {
  const page = await openAcademic(t);
  assert.equal(await page.textContent('.page-title'), '📚 Academic Master');
  assert.equal(await page.textContent('.page-sub'), 'Manage classes and subjects');
  assert.deepEqual(await texts(page, '.acad-tab'), [
    'Class Master',
    'Exam Master',
    'Subject Master',
    'Other Activities',
  ]);
  assert.equal(await page.textContent('#class-count'), '0 classes');
  assert.equal(
    await page.textContent('#class-list .acad-empty'),
    'No classes added yetAdd your first class from the left panel',
  );
  assert.equal(await page.textContent('#exam-class-boxes'), 'Please add a class first');

  await page.click('#class-save');
  await toastSays(page, 'Class name required');
  assert.equal((await stored(page, 'classes')).length, 0);

  await addClass(page, '  Class 2 ', 'c2', 'A, B,  C');
  assert.equal(await page.textContent('#class-count'), '1 class');
  await addClass(page, 'Class 10', 'abcdefghij');
  assert.equal(await page.textContent('#class-count'), '2 classes');
  assert.deepEqual(await texts(page, '#class-list .acad-row-name'), ['Class 10', 'Class 2']);
  assert.deepEqual(await texts(page, '#class-list .acad-row-sub'), [
    'Code: ABCDEFGH · 0 subjects',
    'Code: C2 · 0 subjects · Sections: A, B,  C',
  ]);
  assert.deepEqual(
    (await stored(page, 'classes')).map(({ id, ...c }) => c),
    [
      { name: 'Class 2', code: 'C2', sections: 'A, B,  C' },
      { name: 'Class 10', code: 'ABCDEFGH', sections: '' },
    ],
  );
  // Check-box lists follow the order of creation, drop-downs the name.
  assert.deepEqual(await texts(page, '#subj-bulk-boxes label'), ['Class 2', 'Class 10']);
  assert.deepEqual(await texts(page, '#subj-class option'), ['— Select Class —', 'Class 10', 'Class 2']);

  await page.click('#class-list .acad-row:nth-child(2) button[data-action="edit"]');
  assert.equal(await page.textContent('#class-form-title'), 'Edit Class');
  assert.equal(await page.textContent('#class-save'), 'Update Class');
  assert.equal(await page.inputValue('#class-name'), 'Class 2');
  await page.click('#class-cancel');
  assert.equal(await page.textContent('#class-form-title'), 'Add New Class');
  assert.equal(await page.textContent('#class-save'), 'Save Class');
  assert.equal(await page.inputValue('#class-name'), '');
  assert.equal(await page.isVisible('#class-cancel'), false);

  await page.click('#class-list .acad-row:nth-child(2) button[data-action="edit"]');
  await page.fill('#class-sections', '');
  await page.fill('#class-name', 'Class 2 (Hindi)');
  await page.click('#class-save');
  await toastSays(page, 'Class updated!');
  assert.deepEqual(await texts(page, '#class-list .acad-row-name'), ['Class 10', 'Class 2 (Hindi)']);
  assert.equal((await stored(page, 'classes')).length, 2);
});

test('exam patterns: presets, rows, refused labels, saving to two classes and the saved list', async (t) => {
  const page = await openAcademic(t, {
    seed: async () => {
      const { saveClass, saveSubject } = await import('/lib/stores.js');
      const a = await saveClass({ name: 'Class 3', code: '', sections: '' });
      await saveClass({ name: 'Class 1', code: '', sections: '' });
      await saveSubject({ classId: a, name: 'Maths', code: '', type: 'Main', entryType: 'marks', mm_fa1: 15 });
    },
  });
  await openTab(page, 'Exam Master');
  assert.equal(await page.locator('#exam-rows tr').count(), 0);
  assert.equal(await page.textContent('#pattern-list .acad-empty'), 'No patternAdd the exam pattern for classes');
  assert.deepEqual(await texts(page, '#exam-presets button'), ['RBSE (FA1–SA2)', 'CBSE ≤Cl2', 'CBSE Cl3+', '3 Exams']);

  await page.click('#exam-presets button:text-is("CBSE Cl3+")');
  const rows = () =>
    page.$$eval('#exam-rows tr', (trs) =>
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
  await page.click('#exam-rows tr:nth-child(2) button[data-action="delete-row"]');
  assert.deepEqual(
    (await rows()).map((r) => r[0] + r[1]),
    ['1PT1', '2Half Yearly', '3PT3', '4Annual'],
  );

  await page.click('#exam-save');
  await toastSays(page, 'Select at least one class');
  await page.click('#exam-select-all');
  await page.click('#exam-add-row');
  await page.fill('#exam-rows tr:nth-child(5) .exam-name', 'अर्धवार्षिक');
  await page.click('#exam-save');
  await toastSays(
    page,
    'Row 5: exam name "अर्धवार्षिक" needs at least one English letter or digit (a–z, 0–9); its marks are stored under a name made of them',
  );
  assert.equal(await page.getAttribute('#exam-rows tr:nth-child(5) .exam-name', 'class'), 'exam-name invalid');
  assert.equal((await stored(page, 'examPatterns')).length, 0);

  await page.fill('#exam-rows tr:nth-child(5) .exam-name', 'Term Test');
  await page.fill('#exam-rows tr:nth-child(5) .exam-max', '');
  await page.click('#exam-save');
  await toastSays(page, '2 classin of exam pattern saved!');
  // The form is back to the RBSE rows with no class ticked.
  assert.deepEqual(
    (await rows()).map((r) => r[1]),
    ['FA1', 'FA2', 'SA1', 'FA3', 'SA2'],
  );
  assert.equal(await page.locator('#exam-class-boxes input:checked').count(), 0);

  const patterns = await stored(page, 'examPatterns');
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
  const [maths] = await stored(page, 'subjects');
  assert.equal(maths.mm_fa1, 15);
  assert.equal(maths.mm_annual_exam, 90);

  assert.deepEqual(await texts(page, '#pattern-list .pattern-name'), ['🏫 Class 1', '🏫 Class 3']);
  assert.deepEqual(await texts(page, '#pattern-list .pattern-card:first-child .chip'), [
    'PT1 / 10',
    'Half Yearly / 80',
    'PT3 / 10',
    'Annual / 90',
    'Term Test / 0',
  ]);

  // Edit ticks only that class and loads its exams; saving one class says so.
  await page.click('#pattern-list .pattern-card:nth-child(2) button[data-action="edit"]');
  assert.deepEqual(
    await page.$$eval('#exam-class-boxes input:checked', (b) => b.map((x) => x.parentElement.textContent)),
    ['Class 3'],
  );
  assert.equal((await rows()).length, 5);
  await page.fill('#exam-rows tr:nth-child(1) .exam-max', '20');
  await page.click('#exam-save');
  await toastSays(page, '1 class of exam pattern saved!');
  assert.equal((await stored(page, 'examPatterns'))[0].exams[0].maxMarks, 20);
  assert.equal((await stored(page, 'examPatterns')).length, 2);

  // Delete asks, then the class falls back to the default exams.
  await page.click('#pattern-list .pattern-card:nth-child(1) button[data-action="delete"]');
  assert.equal(
    await page.textContent('.confirm-message'),
    'Do you want to delete this Class 1 exam pattern ?Marks entry and Result will affect.',
  );
  await page.click('.confirm-delete');
  await toastSays(page, 'Pattern deleted');
  assert.deepEqual(await texts(page, '#pattern-list .pattern-name'), ['🏫 Class 3']);
});

test('a pattern of an older version keeps its keys when it is edited and saved', async (t) => {
  const page = await openAcademic(t, {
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
  const [subjectBefore] = await stored(page, 'subjects');
  await openTab(page, 'Exam Master');
  await page.click('#pattern-list .pattern-card button[data-action="edit"]');
  await page.click('#exam-save');
  await toastSays(page, '1 class of exam pattern saved!');
  const keys = async () =>
    (await stored(page, 'examPatterns'))[0].exams.map((e) => [e.key, e.label, e.maxMarks, e.order]);
  assert.deepEqual(await keys(), [
    ['half_yearly', 'Half Yearly', 80, 1],
    ['annual', 'Annual', 100, 2],
  ]);
  assert.deepEqual(await stored(page, 'subjects'), [subjectBefore], 'no mm_annual_exam beside mm_annual');

  // Renamed, and with a new row: the stored exam keeps its key, the new row derives one.
  await page.click('#pattern-list .pattern-card button[data-action="edit"]');
  await page.fill('#exam-rows tr:nth-child(2) .exam-name', 'Annual Exam 2026');
  await page.click('#exam-add-row');
  await page.fill('#exam-rows tr:nth-child(3) .exam-name', 'Term Test');
  await page.fill('#exam-rows tr:nth-child(3) .exam-max', '20');
  await page.click('#exam-save');
  await toastSays(page, '1 class of exam pattern saved!');
  assert.deepEqual(await keys(), [
    ['half_yearly', 'Half Yearly', 80, 1],
    ['annual', 'Annual Exam 2026', 100, 2],
    ['term_test', 'Term Test', 20, 3],
  ]);
  await openTab(page, 'Subject Master');
  assert.deepEqual(await texts(page, '#subj-list .chip'), ['Half Yearly:80', 'Annual Exam 2026:90', 'Term Test:20']);
});

test('maxima out of range are refused by name in the exam, subject and activity forms', async (t) => {
  const page = await openAcademic(t, {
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
  const before = { examPatterns: await stored(page, 'examPatterns'), subjects: await stored(page, 'subjects') };
  const marked = (selector) =>
    page.$eval(selector, (input) => input.classList.contains('invalid') && document.activeElement === input);

  // form, the input, what is typed, the refusal
  await openTab(page, 'Exam Master');
  await page.click('#pattern-list .pattern-card button[data-action="edit"]');
  for (const typed of ['-5', '12.5', '1001', '99999999999']) {
    await page.fill('#exam-rows tr:nth-child(2) .exam-max', typed);
    await page.click('#exam-save');
    await toastSays(page, 'Row 2 (Board): Max Marks must be a whole number from 0 to 1000');
    assert.equal(await marked('#exam-rows tr:nth-child(2) .exam-max'), true, typed);
  }

  await openTab(page, 'Subject Master');
  await chooseClass(page, 'subj-class', 'Class 6');
  await page.waitForSelector('#subj-mm-area input[name="mm_board"]');
  assert.equal(
    await page.getAttribute('#subj-mm-area input[name="mm_board"]', 'max'),
    '600',
    "the exam's default fits",
  );
  await page.fill('#subj-name', 'Hindi');
  for (const [cell, typed, refusal] of [
    ['mm_half_yearly', '-1', 'Max marks of Half Yearly must be a whole number from 0 to 500'],
    ['mm_half_yearly', '75.5', 'Max marks of Half Yearly must be a whole number from 0 to 500'],
    ['mm_board', '601', 'Max marks of Board must be a whole number from 0 to 600'],
  ]) {
    await page.fill('#subj-mm-area input[name="mm_half_yearly"]', '80');
    await page.fill(`#subj-mm-area input[name="${cell}"]`, typed);
    await page.click('#subj-save');
    await toastSays(page, refusal);
    assert.equal(await marked(`#subj-mm-area input[name="${cell}"]`), true, typed);
  }
  // Editing a subject whose stored maximum is above the table's limit saves it unchanged.
  await page.click('#subj-list .acad-row button[data-action="edit"]');
  await page.waitForFunction(() => document.querySelector('#subj-mm-area input[name="mm_board"]')?.value === '700');
  await page.click('#subj-save');
  await toastSays(page, 'Subject updated!');
  assert.deepEqual(await stored(page, 'subjects'), before.subjects);

  await openTab(page, 'Other Activities');
  await chooseClass(page, 'oa-class', 'Class 6');
  await page.fill('#oa-name', 'Games');
  await page.check('input[name="oa-type"][value="marks"]');
  for (const typed of ['-10', '2.5', '1e9']) {
    await page.fill('#oa-max', typed);
    await page.click('#oa-save');
    await toastSays(page, 'Maximum Marks must be a whole number from 0 to 1000');
    assert.equal(await marked('#oa-max'), true, typed);
  }
  assert.deepEqual(await stored(page, 'oaSubjects'), []);
  assert.deepEqual(await stored(page, 'examPatterns'), before.examPatterns);
  await page.fill('#oa-max', '50');
  await page.click('#oa-save');
  await toastSays(page, '"Games" — 1 class in saved!');
  assert.equal((await stored(page, 'oaSubjects'))[0].maxMarks, 50);
});

test('subjects: default and pattern maxima, bulk add, optional grade entry, edit and delete', async (t) => {
  const page = await openAcademic(t, {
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
  await openTab(page, 'Subject Master');
  assert.equal(await page.textContent('#subj-mm-area'), '⬆ First Select class');
  assert.equal(await page.textContent('#subj-list .acad-empty'), 'No subjects foundAdd subjects from the left panel.');

  const table = () =>
    page.$$eval('#subj-mm-area input', (inputs) => inputs.map((i) => [i.name, i.getAttribute('aria-label'), i.value]));
  await chooseClass(page, 'subj-class', 'Class 2');
  await page.waitForSelector('#subj-mm-area input');
  assert.deepEqual(await table(), [
    ['mm_fa1', 'FA1', '10'],
    ['mm_fa2', 'FA2', '10'],
    ['mm_sa1', 'SA1', '70'],
    ['mm_fa3', 'FA3', '10'],
    ['mm_sa2', 'SA2', '100'],
  ]);
  await chooseClass(page, 'subj-class', 'Class 1');
  await page.waitForSelector('#subj-mm-area input[name="mm_quarterly"]');
  assert.deepEqual(await table(), [
    ['mm_quarterly', 'Quarterly', '50'],
    ['mm_half_yearly', 'Half Yearly', '50'],
    ['mm_annual_exam', 'Annual', '100'],
  ]);
  assert.match(
    await page.textContent('#subj-mm-area'),
    /ℹ️ Loaded from Exam Master\. If you want to change do it here\.$/,
  );
  assert.deepEqual(await missingGlyphs(page, '#subj-mm-area .acad-hint'), [], 'every sign of the hint has a font');

  await page.click('#subj-save');
  await toastSays(page, 'Subject name required');

  // Bulk: both classes, with one maximum changed in the table of Class 1.
  await page.fill('#subj-name', 'Maths');
  await page.fill('#subj-code', 'mth');
  await page.fill('#subj-mm-area input[name="mm_annual_exam"]', '80');
  await tick(page, 'subj-bulk-boxes', ['Class 1', 'Class 2']);
  await page.click('#subj-save');
  await toastSays(page, 'Subject "Maths" — 2 classes saved successfully!');
  assert.equal(await page.inputValue('#subj-name'), '');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'subj-name');
  assert.equal(await page.locator('#subj-bulk-boxes input:checked').count(), 0);
  assert.equal(await page.inputValue('#subj-mm-area input[name="mm_annual_exam"]'), '100');

  // Optional with grade entry, to the single class.
  await page.fill('#subj-name', 'Drawing');
  assert.equal(await page.isVisible('#subj-entry'), false);
  await page.check('input[name="subj-type"][value="Optional"]');
  assert.equal(await page.isVisible('#subj-entry'), true);
  await page.selectOption('#subj-entry', 'grade');
  await page.click('#subj-save');
  await toastSays(page, 'Subject "Drawing" — 1 class saved successfully!');
  assert.equal(await page.isVisible('#subj-entry'), false);

  const subjects = await stored(page, 'subjects');
  assert.deepEqual(
    subjects.map(({ id, classId, ...s }) => s),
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

  assert.equal(await page.textContent('#subj-count'), '3');
  assert.deepEqual(await texts(page, '#subj-list .acad-group'), ['Class 1', 'Class 2']);
  assert.deepEqual(await texts(page, '#subj-list .badge'), ['Main', 'Optional · Grade', 'Main']);
  assert.deepEqual(await texts(page, '#subj-list .acad-row:nth-of-type(2) .chip'), [
    'Quarterly:50',
    'Half Yearly:50',
    'Annual:80',
  ]);
  assert.deepEqual(await texts(page, '#subj-list .acad-row:last-child .chip'), [
    'FA1:10',
    'FA2:10',
    'SA1:70',
    'FA3:10',
    'SA2:100',
  ]);
  await chooseClass(page, 'subj-filter', 'Class 2');
  assert.equal(await page.textContent('#subj-count'), '1');

  // Edit: a cleared cell stores 0, the form goes back to adding.
  await page.click('#subj-list .acad-row button[data-action="edit"]');
  assert.equal(await page.textContent('#subj-form-title'), 'Edit Subject');
  assert.equal(await page.textContent('#subj-save'), 'Update Subject');
  await page.waitForSelector('#subj-mm-area input[name="mm_fa1"]');
  await page.fill('#subj-mm-area input[name="mm_fa3"]', '');
  await page.fill('#subj-mm-area input[name="mm_sa2"]', '90');
  await page.click('#subj-save');
  await toastSays(page, 'Subject updated!');
  assert.equal(await page.textContent('#subj-form-title'), 'Add New Subject');
  const edited = (await stored(page, 'subjects'))[1];
  assert.equal(edited.mm_fa3, 0);
  assert.equal(edited.mm_sa2, 90);

  // Delete asks and takes the subject's marks with it.
  await page.evaluate(async (subjectId) => {
    const { saveMark } = await import('/lib/stores.js');
    await saveMark({ studentId: 1, classId: 2, subjectId, fa1: 9 });
    await saveMark({ studentId: 1, classId: 2, subjectId: subjectId + 1, fa1: 9 });
  }, edited.id);
  await page.click('#subj-list .acad-row button[data-action="delete"]');
  assert.equal(
    await page.textContent('.confirm-message'),
    'Delete subject Maths?⚠️ All the stored marks of this subject will also be deleted.',
  );
  await page.click('.confirm-delete');
  await toastSays(page, 'Subject "Maths" and its marks have been deleted');
  assert.equal(await page.textContent('#subj-list .acad-empty'), 'No subjects foundThis class has no subjects yet.');
  assert.deepEqual(
    (await stored(page, 'marks')).map((m) => m.subjectId),
    [edited.id + 1],
  );
});

test('activities: suggested order, grade and marks types, bulk add, edit and delete', async (t) => {
  const page = await openAcademic(t, {
    seed: async () => {
      const { saveClass, saveOASubject } = await import('/lib/stores.js');
      const a = await saveClass({ name: 'Class 4', code: '', sections: '' });
      await saveClass({ name: 'Class 5', code: '', sections: '' });
      await saveOASubject({ classId: a, name: 'Yoga', type: 'marks', max: 30, order: 1 });
    },
  });
  await openTab(page, 'Other Activities');
  assert.equal(await page.textContent('#oa-count'), '1 activities');
  assert.deepEqual(await texts(page, '#oa-list .badge'), ['Marks / 30']);

  await chooseClass(page, 'oa-class', 'Class 4');
  assert.equal(await page.inputValue('#oa-order'), '2');
  await page.click('#oa-save');
  await toastSays(page, 'Activity name required');

  await page.fill('#oa-name', 'Art');
  await page.click('#oa-save');
  await toastSays(page, '"Art" — 1 class in saved!');
  assert.equal(await page.inputValue('#oa-name'), '');

  await page.fill('#oa-name', 'Games');
  assert.equal(await page.isVisible('#oa-max'), false);
  await page.check('input[name="oa-type"][value="marks"]');
  await page.fill('#oa-max', '25');
  await page.fill('#oa-order', '');
  await tick(page, 'oa-bulk-boxes', ['Class 4', 'Class 5']);
  await page.click('#oa-save');
  await toastSays(page, '"Games" — 2 classin in saved!');
  assert.equal(await page.isChecked('input[name="oa-type"][value="grade"]'), true);
  assert.equal(await page.locator('#oa-bulk-boxes input:checked').count(), 0);

  assert.equal(await page.textContent('#oa-count'), '4 activities');
  assert.deepEqual(await texts(page, '#oa-list .acad-group'), ['Class 4', 'Class 5']);
  assert.deepEqual(await texts(page, '#oa-list .oa-name'), ['Yoga', 'Art', 'Games', 'Games']);
  assert.deepEqual(await texts(page, '#oa-list .oa-order'), ['1', '2', '99', '99']);
  assert.deepEqual(await texts(page, '#oa-list .badge'), ['Marks / 30', 'Grade', 'Marks / 25', 'Marks / 25']);

  // Edit the older record that keeps its maximum under `max`.
  await page.click('#oa-list .acad-row:nth-of-type(2) button[data-action="edit"]');
  assert.equal(await page.textContent('#oa-form-title'), 'Edit Activity');
  assert.equal(await page.textContent('#oa-save'), 'Update Activity');
  assert.equal(await page.inputValue('#oa-max'), '30');
  await page.fill('#oa-max', '40');
  await page.click('#oa-save');
  await toastSays(page, 'Activity updated!');
  const [yoga] = await stored(page, 'oaSubjects');
  assert.deepEqual(
    { ...yoga, id: 0 },
    { id: 0, classId: yoga.classId, name: 'Yoga', type: 'marks', maxMarks: 40, order: 1 },
  );

  await page.click('#oa-list .acad-row:nth-of-type(2) button[data-action="delete"]');
  assert.equal(
    await page.textContent('.confirm-message'),
    'Delete activity Yoga?⚠️ Stored marks of this activity can also be affected.',
  );
  await page.click('.confirm-delete');
  await toastSays(page, '"Yoga" deleted');
  assert.equal(await page.textContent('#oa-count'), '3 activities');
});

test('editing a class, a subject and an activity of an older backup keeps the fields the forms do not own', async (t) => {
  // Fields that older versions and other pages wrote, which none of the three forms shows.
  const foreign = { teacher: 'श्रीमती वर्मा', academicYear: '2024-25', legacy: { ref: '<b>7</b>' }, medium: 'Hindi' };
  const page = await openAcademic(t);
  await page.evaluate(async (extra) => {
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
  await page.reload();
  await page.waitForSelector('body[data-ready="true"]');

  await page.click('#class-list .acad-row button[data-action="edit"]');
  await page.fill('#class-sections', 'A, B');
  await page.click('#class-save');
  await toastSays(page, 'Class updated!');
  const [cls] = await stored(page, 'classes');
  assert.deepEqual(cls, { id: cls.id, name: 'Class 6', code: 'C6', sections: 'A, B', ...foreign });

  await openTab(page, 'Subject Master');
  await page.click('#subj-list .acad-row button[data-action="edit"]');
  await page.waitForSelector('#subj-mm-area input[name="mm_sa2"]');
  await page.fill('#subj-mm-area input[name="mm_sa2"]', '80');
  await page.click('#subj-save');
  await toastSays(page, 'Subject updated!');
  const [subject] = await stored(page, 'subjects');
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

  await openTab(page, 'Other Activities');
  await page.click('#oa-list .acad-row button[data-action="edit"]');
  assert.equal(await page.inputValue('#oa-max'), '30');
  await page.fill('#oa-order', '3');
  await page.click('#oa-save');
  await toastSays(page, 'Activity updated!');
  const [activity] = await stored(page, 'oaSubjects');
  assert.deepEqual(activity, {
    id: activity.id,
    classId: cls.id,
    name: 'Yoga',
    type: 'marks',
    maxMarks: 30,
    order: 3,
    ...foreign,
  });
  assert.deepEqual(await texts(page, '#oa-list .badge'), ['Marks / 30']);
});

test('hostile and Hindi names show as typed everywhere and run nothing', async (t) => {
  const page = await openAcademic(t);
  const hostileClass = '<img src=x onerror="window.__pwned=1"> Class & "A" \'B\'';
  const hostileSubject = '<b>हिन्दी</b> & <script>window.__pwned=2</script>';
  const hostileActivity = 'Work & Experience <i>';
  await addClass(page, hostileClass, '<b>', 'A, <B>');
  await addClass(page, 'कक्षा 5');

  await openTab(page, 'Subject Master');
  await chooseClass(page, 'subj-class', hostileClass);
  await page.waitForSelector('#subj-mm-area input');
  await page.fill('#subj-name', hostileSubject);
  await page.click('#subj-save');
  await toastSays(page, `Subject "${hostileSubject}" — 1 class saved successfully!`);
  await chooseClass(page, 'subj-class', 'कक्षा 5');
  await page.waitForSelector('#subj-mm-area input');
  await page.fill('#subj-name', 'हिन्दी');
  await page.fill('#subj-code', 'hin');
  await page.click('#subj-save');
  await toastSays(page, 'Subject "हिन्दी" — 1 class saved successfully!');
  assert.deepEqual(await texts(page, '#subj-list .acad-group'), [hostileClass, 'कक्षा 5']);
  assert.deepEqual(await texts(page, '#subj-list .subj-name'), [hostileSubject, 'हिन्दी']);

  await openTab(page, 'Other Activities');
  await chooseClass(page, 'oa-class', hostileClass);
  await page.fill('#oa-name', hostileActivity);
  await page.click('#oa-save');
  await toastSays(page, `"${hostileActivity}" — 1 class in saved!`);
  assert.deepEqual(await texts(page, '#oa-list .oa-name'), [hostileActivity]);

  await openTab(page, 'Exam Master');
  await tick(page, 'exam-class-boxes', [hostileClass]);
  await page.click('#exam-presets button:text-is("3 Exams")');
  await page.click('#exam-save');
  await toastSays(page, '1 class of exam pattern saved!');
  assert.deepEqual(await texts(page, '#pattern-list .pattern-name'), ['🏫 ' + hostileClass]);

  await openTab(page, 'Class Master');
  assert.deepEqual(await texts(page, '#class-list .acad-row-name'), [hostileClass, 'कक्षा 5']);
  assert.equal(await page.textContent('#class-list .acad-row-sub'), 'Code: <B> · 1 subject · Sections: A, <B>');
  assert.equal(
    await page
      .locator('#tab-classes img, #tab-subjects b, #tab-subjects script, #tab-activities i, #pattern-list img')
      .count(),
    0,
  );
  await page.click('#class-list .acad-row:first-child button[data-action="delete"]');
  assert.match(
    await page.textContent('.confirm-message'),
    /^Delete class <img src=x onerror="window.__pwned=1"> Class & "A" 'B'\?⚠️/,
  );
  assert.equal(await page.locator('.confirm-message img').count(), 0);
  await page.click('.confirm-cancel');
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
      await openTab(page, tab);
      await page.evaluate(() => document.fonts.ready);
      await page.screenshot({ path: path.join(process.env.TARVELO_SCREENSHOTS, file), fullPage: true });
    }
  }
});

test('deleting a class through the confirm dialog removes it with everything linked, and only that', async (t) => {
  const page = await openAcademic(t, {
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
  const classes = await stored(page, 'classes');
  const [gone, kept] = classes.map((c) => c.id);
  const row = '#class-list .acad-row:first-child';
  assert.equal(await page.textContent(`${row} .acad-row-name`), 'Class 6');
  assert.equal(await page.textContent(`${row} .acad-row-sub`), '1 subject · Sections: A');

  // Cancel keeps everything.
  await page.click(`${row} button[data-action="delete"]`);
  assert.equal(
    await page.textContent('.confirm-message'),
    'Delete class Class 6?⚠️ All students, subjects, marks, fees, and transport records of this class will also be deleted. This action cannot be undone!',
  );
  await page.click('.confirm-cancel');
  assert.equal((await stored(page, 'classes')).length, 2);

  await page.click(`${row} button[data-action="delete"]`);
  await page.click('.confirm-delete');
  await toastSays(page, 'Class "Class 6" and all linked data have been deleted');
  assert.deepEqual(await texts(page, '#class-list .acad-row-name'), ['Class 7']);
  assert.equal(await page.textContent('#class-count'), '1 class');
  assert.deepEqual(await texts(page, '#subj-list .acad-group'), ['Class 7']);
  assert.deepEqual(await texts(page, '#oa-list .acad-group'), ['Class 7']);

  const after = await page.evaluate(async () => {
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
