// Marks entry's logic: reading typed marks, the checks that stop a batch, the counts, and the
// batch saves against fake-indexeddb (one transaction each: all of a batch or none of it).
import { describe, test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { freshDatabase, dropDatabase } from './support/load.js';
import {
  activityRecordSaved,
  classSections,
  clearExamEntries,
  examComplete,
  examStats,
  readActivityEntries,
  readExamEntries,
  readWorkingDays,
  saveActivityEntries,
  saveExamEntries,
  saveWorkingDays,
  statusText,
  studentsShown,
  subjectChoices,
} from '../../web/marks-entry-logic.js';
import { dbGetAll } from '../../web/lib/db.js';
import { saveMark, saveWorkingDay } from '../../web/lib/stores.js';

const students = [
  { id: 1, name: 'Asha', section: 'A' },
  { id: 2, name: `<b>O'Brien</b>`, section: 'B' },
  { id: 3, name: 'Bina', section: 'A' },
];
const MAIN = { id: 9, type: 'Main', entryType: 'marks' };
const GRADED = { id: 8, type: 'Optional', entryType: 'grade' };
// An older record may call a Main subject graded: a Main subject always takes marks.
const MAIN_GRADED = { id: 7, type: 'Main', entryType: 'grade' };

const cellsOf = (list) => new Map(list.map(([id, text, absent = false]) => [id, { text, absent }]));

describe('reading an exam', () => {
  const cases = [
    {
      name: 'numbers, fractions, empty cells and absences',
      subject: MAIN,
      cells: [
        [1, '20'],
        [2, ' 12.5 '],
        [3, '', false],
      ],
      entries: [
        [1, 20, false],
        [2, 12.5, false],
        [3, null, false],
      ],
    },
    {
      name: 'a mark equal to the maximum is accepted; an absent row drops what was typed',
      subject: MAIN,
      cells: [
        [1, '20'],
        [2, '99', true],
        [3, '0'],
      ],
      entries: [
        [1, 20, false],
        [2, null, true],
        [3, 0, false],
      ],
    },
    {
      name: 'one mark above the maximum refuses the whole batch',
      subject: MAIN,
      cells: [
        [1, '20'],
        [2, '20.01'],
        [3, '5'],
      ],
      problem: { studentId: 2, message: `<b>O'Brien</b>'s marks exceeds maximum marks (20)!` },
    },
    {
      name: 'text that is no number is refused, not stored as 0',
      subject: MAIN,
      cells: [[1, 'abc']],
      problem: { studentId: 1, message: 'Asha: "abc" is not a number' },
    },
    {
      name: 'grade subjects store the grade text and never an absence',
      subject: GRADED,
      cells: [
        [1, 'B+', true],
        [2, ''],
        [3, 'A'],
      ],
      entries: [
        [1, 'B+', false],
        [2, null, false],
        [3, 'A', false],
      ],
    },
    {
      name: 'a Main subject marked as graded still takes marks',
      subject: MAIN_GRADED,
      cells: [[1, '21']],
      problem: { studentId: 1, message: `Asha's marks exceeds maximum marks (20)!` },
    },
  ];
  for (const c of cases) {
    test(c.name, () => {
      const { entries, problem } = readExamEntries({ students, cells: cellsOf(c.cells), subject: c.subject, max: 20 });
      if (c.problem) {
        assert.deepEqual(problem, c.problem);
        assert.deepEqual(entries, []);
      } else {
        assert.equal(problem, null);
        assert.deepEqual(
          entries.map((e) => [e.studentId, e.value, e.absent]),
          c.entries,
        );
      }
    });
  }

  test('counts, the average and a complete exam', () => {
    const cells = cellsOf([
      [1, '20'],
      [2, '', true],
      [3, '12.55'],
    ]);
    assert.deepEqual(examStats(cells, [1, 2, 3]), { students: 3, filled: 3, absent: 1, average: '16.3' });
    assert.deepEqual(examStats(cellsOf([[1, '']]), [1]), { students: 1, filled: 0, absent: 0, average: '—' });
    const records = new Map([
      [1, { fa1: 0 }],
      [2, { fa1: null, fa1_ab: true }],
    ]);
    assert.equal(examComplete(records, 'fa1', [1]), true);
    assert.equal(examComplete(records, 'fa1', [1, 2]), false);
    assert.equal(examComplete(records, 'fa1', []), false);
    assert.deepEqual(
      [statusText(true, false), statusText(false, false), statusText(true, true)],
      ['✓ Saved', 'Not saved', '● Unsaved'],
    );
  });

  test('subjects, sections and the students of a section', () => {
    assert.deepEqual(
      subjectChoices([
        { id: 1, name: 'Science', type: 'Optional' },
        { id: 2, name: 'maths', type: 'Main' },
        { id: 3, name: 'Hindi', type: 'Main' },
      ]),
      [
        [3, 'Hindi (Main)'],
        [2, 'maths (Main)'],
        [1, 'Science (Optional)'],
      ],
    );
    assert.deepEqual(classSections({ sections: ' A, ,B ,, C' }), ['A', 'B', 'C']);
    assert.deepEqual(classSections({}), []);
    assert.deepEqual(
      studentsShown(students, 'A').map((s) => s.id),
      [1, 3],
    );
    assert.equal(studentsShown(students, '').length, 3);
  });
});

describe('reading activities and working days', () => {
  const activities = [
    { id: 4, name: 'Music', type: 'grade' },
    { id: 5, name: 'Sport', type: 'marks', maxMarks: 20 },
    { id: 6, name: 'Yoga', type: 'marks', maxMarks: null, max: null },
  ];
  const cells = (rows) =>
    new Map(rows.map(([id, values]) => [id, new Map(Object.entries(values).map(([k, v]) => [Number(k), v]))]));

  test('values, empty rows and the maximum of each activity', () => {
    const read = readActivityEntries({
      students: students.slice(0, 2),
      activities,
      cells: cells([
        [1, { 4: 'A', 5: '20', 6: '9999' }],
        [2, { 4: '', 5: ' ', 6: '' }],
      ]),
    });
    assert.equal(read.problem, null);
    assert.deepEqual(read.entries, [
      { studentId: 1, values: { act_4: 'A', act_5: 20, act_6: 9999 }, hasData: true },
      { studentId: 2, values: { act_4: null, act_5: null, act_6: null }, hasData: false },
    ]);
    const over = readActivityEntries({ students, activities, cells: cells([[2, { 5: '21' }]]) });
    assert.deepEqual(over, {
      entries: [],
      problem: { studentId: 2, activityId: 5, message: `<b>O'Brien</b>'s marks in Sport exceeds maximum (20)!` },
    });
    assert.equal(activityRecordSaved({ act_4: 0, act_5: '' }, activities), false);
    assert.equal(activityRecordSaved({ act_4: 'B' }, activities), true);
  });

  test('working days: numbers or null, text that is no number refused', () => {
    const read = readWorkingDays({
      totalWorkingDays: '220',
      promotedTo: ' Class 6 ',
      resultDate: '',
      students: students.slice(0, 2),
      present: new Map([[1, '200']]),
    });
    assert.deepEqual(read, {
      classFields: { totalWorkingDays: 220, promotedTo: 'Class 6', resultDate: null },
      entries: [
        { studentId: 1, totalPresent: 200 },
        { studentId: 2, totalPresent: null },
      ],
      problem: null,
    });
    assert.match(
      readWorkingDays({ totalWorkingDays: 'x', students: [], present: new Map() }).problem.message,
      /not a number/,
    );
  });
});

describe('saving a batch', () => {
  beforeEach(freshDatabase);
  afterEach(dropDatabase);

  test('one record per student: new ones created, stored ones updated with their other fields kept', async () => {
    const existing = await saveMark({ studentId: 1, subjectId: 9, classId: 2, sa1: 60, sa1_ab: false, note: 'kept' });
    const saved = await saveExamEntries({
      classId: 2,
      subjectId: '9',
      examKey: 'fa1',
      entries: [
        { studentId: 1, value: 8, absent: false },
        { studentId: 2, value: null, absent: true },
        { studentId: 3, value: null, absent: false },
      ],
    });
    assert.equal(saved.length, 3);
    const all = await dbGetAll('marks');
    assert.deepEqual(
      all.map(({ id, ...r }) => r),
      [
        { studentId: 1, subjectId: 9, classId: 2, sa1: 60, sa1_ab: false, note: 'kept', fa1: 8, fa1_ab: false },
        { studentId: 2, subjectId: 9, classId: 2, fa1: null, fa1_ab: true },
        { studentId: 3, subjectId: 9, classId: 2, fa1: null, fa1_ab: false },
      ],
    );
    assert.equal(all[0].id, existing);
    // Saving again replaces rather than inserts.
    await saveExamEntries({
      classId: 2,
      subjectId: 9,
      examKey: 'fa1',
      entries: [{ studentId: 2, value: 4, absent: false }],
    });
    assert.equal((await dbGetAll('marks')).length, 3);

    await clearExamEntries({ subjectId: 9, examKey: 'fa1', studentIds: [1, 4] });
    const cleared = await dbGetAll('marks');
    assert.deepEqual([cleared[0].fa1, cleared[0].fa1_ab, cleared[0].sa1], [null, false, 60]);
    assert.equal(cleared[1].fa1, 4);
  });

  test('a failure on any record stores none of the batch', async () => {
    await saveMark({ studentId: 1, subjectId: 9, classId: 2, fa1: 5, fa1_ab: false });
    const entries = [
      { studentId: 1, value: 9, absent: false },
      { studentId: 2, value: 9, absent: false },
      // A value IndexedDB cannot store makes the third write fail inside the transaction.
      { studentId: 3, value: () => 9, absent: false },
    ];
    await assert.rejects(
      saveExamEntries({ classId: 2, subjectId: 9, examKey: 'fa1', entries }),
      /DataCloneError|could not be cloned/,
    );
    assert.deepEqual(
      (await dbGetAll('marks')).map((r) => [r.studentId, r.fa1]),
      [[1, 5]],
    );
    await assert.rejects(
      saveExamEntries({ classId: 2, subjectId: undefined, examKey: 'fa1', entries }),
      /Cannot save marks/,
    );
  });

  test('activities: a student without a record gets one only with data', async () => {
    await saveActivityEntries({
      classId: 2,
      entries: [
        { studentId: 1, values: { act_4: 'A' }, hasData: true },
        { studentId: 2, values: { act_4: null }, hasData: false },
      ],
    });
    await saveActivityEntries({
      classId: 2,
      entries: [{ studentId: 1, values: { act_4: null, act_5: 3 }, hasData: true }],
    });
    assert.deepEqual(
      (await dbGetAll('otherActivities')).map(({ id, ...r }) => r),
      [{ studentId: 1, classId: 2, act_4: null, act_5: 3 }],
    );
  });

  test('working days: the class record and every student, other fields kept', async () => {
    await saveWorkingDay({ classId: 2, studentId: null, totalWorkingDays: 100, extra: 'kept' });
    await saveWorkingDay({ classId: 2, studentId: 1, totalPresent: 50, rank: 2 });
    await saveWorkingDays({
      classId: 2,
      classFields: { totalWorkingDays: 220, promotedTo: null, resultDate: '2027-03-31' },
      entries: [
        { studentId: 1, totalPresent: 200 },
        { studentId: 2, totalPresent: null },
      ],
    });
    assert.deepEqual(
      (await dbGetAll('workingDays')).map(({ id, ...r }) => r),
      [
        {
          classId: 2,
          studentId: null,
          totalWorkingDays: 220,
          extra: 'kept',
          promotedTo: null,
          resultDate: '2027-03-31',
        },
        { classId: 2, studentId: 1, totalPresent: 200, rank: 2 },
        { studentId: 2, classId: 2, totalPresent: null },
      ],
    );
  });
});
