// The result computation over small class data sets: percentages and their rounding, absences,
// grade subjects, pass and division, the whole-year term beside an exam keyed "annual", and the
// figures the sheets print. Loading a class from the store runs against fake-indexeddb.
import { describe, test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { freshDatabase, dropDatabase } from './support/load.js';
import {
  ANNUAL_TERM,
  GRADE_ORDER,
  GRADE_TABLE,
  bulkLine,
  classDataSet,
  computeResult,
  examCell,
  activityValue,
  getDivision,
  getGrade,
  gradeSubjectGrade,
  overallRemark,
  sheetFigures,
  singleExamFigures,
  studentRank,
  termExamKeys,
  termOptions,
} from '../../web/result-core.js';
import { loadClassRecords } from '../../web/lib/class-data.js';
import {
  saveClass,
  saveExamPattern,
  saveMark,
  saveOASubject,
  saveOtherActivity,
  saveStudent,
  saveSubject,
  saveWorkingDay,
} from '../../web/lib/stores.js';

const TWO_EXAMS = [
  { key: 't1', label: 'Term 1', maxMarks: 50, order: 1 },
  { key: 't2', label: 'Term 2', maxMarks: 50, order: 2 },
];
const STUDENT = { id: 1, name: 'Asha', rollNo: '1' };

const main = (id, extra = {}) => ({
  id,
  classId: 1,
  name: 'Subject ' + id,
  type: 'Main',
  entryType: 'marks',
  ...extra,
});
const gradeSubject = (id) => ({ id, classId: 1, name: 'Art', type: 'Optional', entryType: 'grade' });
const mark = (subjectId, fields) => ({ studentId: STUDENT.id, subjectId, classId: 1, ...fields });

// One student's annual result over a class with the given exams, subjects and marks.
function annual({ exams = TWO_EXAMS, subjects, marks }) {
  return computeResult(classDataSet({ exams, subjects, marks, students: [STUDENT] }), STUDENT, ANNUAL_TERM);
}

describe('grades and divisions', () => {
  test('getGrade compares the full value with each minimum', () => {
    const cases = [
      [100, 'A1', 10],
      [91, 'A1', 10],
      [90.99, 'A2', 9],
      ['90.99', 'A2', 9],
      [81, 'A2', 9],
      [71, 'B1', 8],
      [61, 'B2', 7],
      [55, 'C1', 6],
      [41, 'C2', 5],
      ['33.00', 'D', 4],
      [32.99, 'F', 0],
      [0, 'F', 0],
      [-5, 'F', 0],
      ['', 'F', 0],
      ['abc', 'F', 0],
    ];
    for (const [pct, grade, gp] of cases) assert.deepEqual(getGrade(pct), { grade, gp }, `getGrade(${pct})`);
    assert.deepEqual(
      GRADE_TABLE.map((row) => row.grade),
      ['A1', 'A2', 'B1', 'B2', 'C1', 'C2', 'D', 'F'],
    );
  });

  test('getDivision over the boundaries', () => {
    const cases = [
      ['60.00', 'FIRST'],
      ['59.99', 'SECOND'],
      ['45.00', 'SECOND'],
      ['44.99', 'THIRD'],
      ['33.00', 'THIRD'],
      ['32.99', 'FAIL'],
      ['0.00', 'FAIL'],
    ];
    for (const [pct, division] of cases) assert.equal(getDivision(pct), division, pct);
  });

  test('grade subjects take the most frequent grade, the best one among ties', () => {
    const cases = [
      [['A', 'B', 'B'], 'B'],
      [['A', 'B'], 'A'],
      [['B', 'A'], 'A'],
      [['C', null, '', undefined], 'C'],
      [[null, ''], '—'],
      [[], '—'],
      [['E', 'A+', 'E', 'A+'], 'A+'],
      // A grade the scale does not know ranks after every known one.
      [['Z', 'D'], 'D'],
    ];
    for (const [values, grade] of cases) assert.equal(gradeSubjectGrade(values), grade, JSON.stringify(values));
    assert.deepEqual(GRADE_ORDER, ['A+', 'A', 'B+', 'B', 'C', 'D', 'E']);
  });

  test('the overall remark by grade, EXCELLENT for anything else', () => {
    assert.deepEqual(overallRemark('A1'), { remark: 'OUTSTANDING', color: '#1a7d36' });
    assert.deepEqual(overallRemark('D'), { remark: 'NEEDS IMPROVEMENT', color: '#c0392b' });
    assert.deepEqual(overallRemark('F'), { remark: 'FAIL', color: '#c0392b' });
    for (const other of ['A+', '', undefined, 'toString', '__proto__'])
      assert.deepEqual(overallRemark(other), { remark: 'EXCELLENT', color: '#1a3c6e' }, String(other));
  });
});

describe('computeResult', () => {
  // Each case: one student's marks in a class of Term 1 and Term 2 (50 each unless the subjects
  // say otherwise), and the figures expected for the whole year.
  const cases = [
    {
      name: 'a Main subject whose maxima are all 0 has 0 %, grade F, and fails the student',
      subjects: [main(1, { mm_t1: 0, mm_t2: 0 }), main(2)],
      marks: [mark(2, { t1: 50, t2: 50 })],
      rows: [
        { obtained: 0, maxMarks: 0, pct: 0, grade: 'F' },
        { obtained: 100, maxMarks: 100, pct: 100, grade: 'A1' },
      ],
      mainPct: '100.00',
      pass: false,
    },
    {
      name: 'no marks at all: 0 obtained, F, FAIL',
      subjects: [main(1), main(2)],
      marks: [],
      rows: [
        { obtained: 0, maxMarks: 100, pct: 0, grade: 'F' },
        { obtained: 0, maxMarks: 100, pct: 0, grade: 'F' },
      ],
      mainPct: '0.00',
      grade: 'F',
      division: 'FAIL',
      pass: false,
    },
    {
      name: 'an absence counts the maximum and adds nothing, even with a value stored beside it',
      subjects: [main(1)],
      marks: [mark(1, { t1: 40, t1_ab: false, t2: 45, t2_ab: true })],
      rows: [{ obtained: 40, maxMarks: 100, pct: 40, grade: 'D', absent: true }],
      mainPct: '40.00',
      pass: true,
    },
    {
      name: '32.5 % counts as 33 and passes the subject test',
      subjects: [main(1, { mm_t1: 200, mm_t2: 0 }), main(2)],
      marks: [mark(1, { t1: 65 }), mark(2, { t1: 50, t2: 50 })],
      rows: [
        { obtained: 65, maxMarks: 200, pct: 33, grade: 'D' },
        { obtained: 100, maxMarks: 100, pct: 100, grade: 'A1' },
      ],
      mainPct: '55.00',
      pass: true,
    },
    {
      name: '32.4 % counts as 32 and fails the subject test',
      subjects: [main(1, { mm_t1: 500, mm_t2: 0 }), main(2)],
      marks: [mark(1, { t1: 162 }), mark(2, { t1: 50, t2: 50 })],
      rows: [
        { obtained: 162, maxMarks: 500, pct: 32, grade: 'F' },
        { obtained: 100, maxMarks: 100, pct: 100, grade: 'A1' },
      ],
      mainPct: '43.67',
      pass: false,
    },
    {
      name: 'overall 32.996 % is written 33.00 and passes',
      subjects: [main(1, { mm_t1: 500, mm_t2: 500 })],
      marks: [mark(1, { t1: 329.96, t2: 0 })],
      rows: [{ obtained: 329.96, maxMarks: 1000, pct: 33, grade: 'D' }],
      mainPct: '33.00',
      grade: 'D',
      division: 'THIRD',
      pass: true,
    },
    {
      name: '55 % overall with one Main subject at 30 % fails, grade C1, division SECOND',
      subjects: [main(1), main(2)],
      marks: [mark(1, { t1: 15, t2: 15 }), mark(2, { t1: 40, t2: 40 })],
      rows: [
        { obtained: 30, maxMarks: 100, pct: 30, grade: 'F' },
        { obtained: 80, maxMarks: 100, pct: 80, grade: 'B1' },
      ],
      mainPct: '55.00',
      grade: 'C1',
      division: 'SECOND',
      pass: false,
    },
    {
      name: 'Optional marks count in the totals, not in the Main figures or pass',
      subjects: [main(1), main(2, { type: 'Optional' })],
      marks: [mark(1, { t1: 30, t2: 30 }), mark(2, { t1: 0, t2: 5 })],
      rows: [
        { obtained: 60, maxMarks: 100, pct: 60, grade: 'C1' },
        { obtained: 5, maxMarks: 100, pct: 5, grade: 'F' },
      ],
      mainPct: '60.00',
      division: 'FIRST',
      totals: [65, 200],
      pass: true,
    },
    {
      name: 'stored text that is no number adds 0; fractions add without binary noise',
      subjects: [main(1)],
      marks: [mark(1, { t1: 'abc', t2: '0.1' }), mark(1, { t1: 0.2, t2: '0.1' })],
      rows: [{ obtained: 0.3, maxMarks: 100, pct: 0, grade: 'F' }],
      mainPct: '0.30',
      pass: false,
    },
  ];
  for (const c of cases) {
    test(c.name, () => {
      const result = annual(c);
      const rows = result.rows.map((row) => {
        const got = { obtained: row.obtained, maxMarks: row.maxMarks, pct: row.pct, grade: row.grade.grade };
        if ('absent' in (c.rows[result.rows.indexOf(row)] || {})) got.absent = row.absent;
        return got;
      });
      assert.deepEqual(rows, c.rows);
      assert.equal(result.mainPct, c.mainPct);
      assert.equal(result.pass, c.pass);
      if (c.grade) assert.equal(result.mainGrade.grade, c.grade);
      if (c.division) assert.equal(getDivision(result.mainPct), c.division);
      if (c.totals) assert.deepEqual([result.totalObtained, result.totalMax], c.totals);
    });
  }

  test('a grade subject shows its grade and enters no total', () => {
    const exams = [...TWO_EXAMS, { key: 't3', label: 'Term 3', maxMarks: 50, order: 3 }];
    const result = annual({
      exams,
      subjects: [main(1), gradeSubject(2)],
      marks: [mark(1, { t1: 50, t2: 50, t3: 50 }), mark(2, { t1: 'A', t2: 'B', t3: 'B', t1_ab: true })],
    });
    const row = result.rows[1];
    assert.equal(row.isGradeSubj, true);
    assert.deepEqual(
      [row.obtained, row.maxMarks, row.pct, row.grade, row.absent],
      [null, 0, null, { grade: 'B', gp: 0 }, false],
    );
    assert.deepEqual(
      row.termMarks.map((m) => [m.key, m.val, m.ab, m.mm]),
      [
        ['t1', 'A', false, 0],
        ['t2', 'B', false, 0],
        ['t3', 'B', false, 0],
      ],
    );
    assert.deepEqual([result.totalObtained, result.totalMax, result.mainPct], [150, 150, '100.00']);
  });

  test('a Main subject set to grade entry by an older record is still counted in marks', () => {
    const result = annual({ subjects: [main(1, { entryType: 'grade' })], marks: [mark(1, { t1: 25, t2: 25 })] });
    assert.equal(result.rows[0].isGradeSubj, false);
    assert.equal(result.mainPct, '50.00');
  });

  test('the later of two marks records for one student and subject wins', () => {
    const result = annual({
      subjects: [main(1)],
      marks: [mark(1, { id: 1, t1: 10, t2: 10 }), mark(1, { id: 2, t1: 20, t2: 20 })],
    });
    assert.equal(result.rows[0].obtained, 40);
  });
});

describe('terms', () => {
  // The pattern of the "3 Exams" preset as older versions saved it: the exam Annual keyed annual.
  const exams = [
    { key: 'term_1', label: 'Term 1', maxMarks: 50, order: 1 },
    { key: 'term_2', label: 'Term 2', maxMarks: 50, order: 2 },
    { key: 'annual', label: 'Annual', maxMarks: 100, order: 3 },
  ];
  const data = classDataSet({
    exams,
    subjects: [main(1)],
    students: [STUDENT],
    marks: [mark(1, { term_1: 40, term_2: 30, annual: 90 })],
  });

  test('an exam keyed annual is that exam; the whole-year term is every exam', () => {
    const cases = [
      ['annual', ['annual'], 90, 100],
      ['term_1', ['term_1'], 40, 50],
      [ANNUAL_TERM, ['term_1', 'term_2', 'annual'], 160, 200],
    ];
    for (const [term, keys, obtained, max] of cases) {
      assert.deepEqual(termExamKeys(data, term), keys, term);
      const row = computeResult(data, STUDENT, term).rows[0];
      assert.deepEqual([row.obtained, row.maxMarks], [obtained, max], term);
      assert.deepEqual(
        row.termMarks.map((m) => m.key),
        keys,
      );
    }
  });

  test('a term the class does not have is refused', () => {
    for (const term of ['sa2', '', undefined, 'annual:all '])
      assert.throws(() => computeResult(data, STUDENT, term), RangeError, String(term));
    const defaults = classDataSet({ exams: TWO_EXAMS, subjects: [main(1)] });
    assert.throws(() => termExamKeys(defaults, 'annual'), /no exam "annual"/);
  });

  test('the term list: each exam once, then the whole year', () => {
    const twice = classDataSet({ exams: [...exams, { key: 'annual', label: 'ANNUAL', maxMarks: 100, order: 4 }] });
    assert.deepEqual(termOptions(twice), [
      ['term_1', 'Term 1'],
      ['term_2', 'Term 2'],
      ['annual', 'Annual'],
      [ANNUAL_TERM, 'Annual (All Exams)'],
    ]);
  });
});

describe('figures printed on the sheets', () => {
  const now = new Date(2027, 2, 5, 10, 0);
  const base = {
    cls: { id: 1, name: 'Class 5' },
    exams: TWO_EXAMS,
    subjects: [main(1), gradeSubject(2), main(3, { type: 'Optional' })],
    students: [
      { id: 1, name: 'Asha', rollNo: '10' },
      { id: 2, name: 'Bina', rollNo: '2', rank: 1 },
      { id: 3, name: 'Chetan', rollNo: '' },
    ],
    marks: [mark(1, { t1: 40, t2: null, t2_ab: true }), mark(2, { t1: 'A' }), mark(3, { t1: 10, t2: 12.5 })],
    activities: [
      { id: 7, name: 'Music', type: 'grade', order: 2 },
      { id: 8, name: 'Sport', type: 'marks', maxMarks: 20 },
      { id: 9, name: 'Art', type: 'grade', order: 2 },
    ],
    activityMarks: [{ studentId: 1, classId: 1, act_7: 'A+', act_8: 0, act_9: '' }],
  };

  test('students by roll number, activities by order then store order', () => {
    const data = classDataSet(base);
    assert.deepEqual(
      data.students.map((s) => s.name),
      ['Chetan', 'Bina', 'Asha'],
    );
    assert.deepEqual(
      data.activities.map((a) => a.id),
      [7, 9, 8],
    );
    assert.deepEqual(
      data.activities.map((a) => activityValue(data, data.students[2], a)),
      ['A+', '—', '0'],
    );
    assert.equal(activityValue(data, data.students[0], data.activities[0]), '—');
  });

  test('attendance, promoted to, result date and rank', () => {
    const cases = [
      {
        name: 'every record present',
        workingDays: [
          { classId: 1, studentId: null, totalWorkingDays: 220, promotedTo: 'Class 6', resultDate: '2027-03-31' },
          { classId: 1, studentId: 1, totalPresent: 200, rank: 3 },
        ],
        want: {
          workingDays: '220',
          daysPresent: '200',
          daysAbsent: '20',
          attendancePct: '90.9%',
          promotedTo: 'Class 6',
          resultDate: '31 Mar 2027',
          rank: '3',
        },
      },
      {
        name: 'no working-days records: dashes and today as day/month/year',
        workingDays: [],
        want: {
          workingDays: '—',
          daysPresent: '—',
          daysAbsent: '—',
          attendancePct: '—',
          promotedTo: '—',
          resultDate: '05/03/2027',
          rank: null,
        },
      },
      {
        name: 'zero working days: no percentage; empty fields count as absent',
        workingDays: [
          { classId: 1, studentId: null, totalWorkingDays: 0, promotedTo: '', resultDate: '' },
          { classId: 1, studentId: 1, totalPresent: 0, rank: '' },
        ],
        want: {
          workingDays: '0',
          daysPresent: '0',
          daysAbsent: '0',
          attendancePct: '—',
          promotedTo: '—',
          resultDate: '05/03/2027',
          rank: null,
        },
      },
      {
        name: 'present without working days',
        workingDays: [{ classId: 1, studentId: 1, totalPresent: 150 }],
        want: {
          workingDays: '—',
          daysPresent: '150',
          daysAbsent: '—',
          attendancePct: '—',
          promotedTo: '—',
          resultDate: '05/03/2027',
          rank: null,
        },
      },
    ];
    for (const c of cases) {
      const data = classDataSet({ ...base, workingDays: c.workingDays });
      const asha = data.students.find((s) => s.id === 1);
      const figures = sheetFigures(data, asha, computeResult(data, asha, ANNUAL_TERM), now);
      const got = {};
      for (const key of Object.keys(c.want)) got[key] = figures[key];
      assert.deepEqual(got, c.want, c.name);
    }
    const data = classDataSet(base);
    assert.equal(
      studentRank(
        data,
        data.students.find((s) => s.id === 2),
      ),
      '1',
    );
  });

  test('marks figures of the whole year and of one exam, and the bulk line', () => {
    const data = classDataSet(base);
    const asha = data.students.find((s) => s.id === 1);
    const year = computeResult(data, asha, ANNUAL_TERM);
    const figures = sheetFigures(data, asha, year, now);
    assert.deepEqual(
      [figures.maxMarks, figures.obtained, figures.percentage, figures.grade, figures.division, figures.remark.remark],
      ['100', '40', '40.00%', 'D', 'THIRD', 'NEEDS IMPROVEMENT'],
    );
    assert.equal(bulkLine(year), '40.00% · D · PASS');
    assert.deepEqual(year.rows[0].termMarks.map(examCell), ['40', 'A']);
    assert.deepEqual(year.rows[1].termMarks.map(examCell), ['A', '—']);

    const second = computeResult(data, asha, 't2');
    assert.deepEqual(singleExamFigures(second), {
      subjects: [
        { name: 'Subject 1', text: 'Ab' },
        { name: 'Art', text: '— / —' },
        { name: 'Subject 3', text: '12.5 / 50' },
      ],
      total: '12.5 / 100',
      percentage: '12.50%',
      grade: 'F',
    });
    const none = computeResult(classDataSet({ exams: TWO_EXAMS, subjects: [gradeSubject(2)] }), asha, 't1');
    assert.deepEqual([singleExamFigures(none).percentage, bulkLine(none)], ['0.00%', '0.00% · F · FAIL']);
  });
});

describe('loading a class', () => {
  beforeEach(freshDatabase);
  afterEach(dropDatabase);

  test('reads only the class, with its pattern or the default exams', async () => {
    const c1 = await saveClass({ name: 'Class 1', sections: '' });
    const c2 = await saveClass({ name: 'Class 2', sections: '' });
    await saveExamPattern({ classId: c1, exams: TWO_EXAMS.slice().reverse() });
    const s1 = await saveStudent({ name: 'Asha', classId: c1, rollNo: '1' });
    await saveStudent({ name: 'Other', classId: c2, rollNo: '1' });
    const sub = await saveSubject({ classId: c1, name: 'Hindi', type: 'Main', entryType: 'marks' });
    await saveSubject({ classId: c2, name: 'English', type: 'Main', entryType: 'marks' });
    await saveMark({ studentId: s1, subjectId: sub, classId: c1, t1: 30, t1_ab: false, t2: 45, t2_ab: false });
    const art = await saveOASubject({ classId: c1, name: 'Art', type: 'grade', maxMarks: null, order: 1 });
    await saveOtherActivity({ studentId: s1, classId: c1, ['act_' + art]: 'A' });
    await saveWorkingDay({ classId: c1, studentId: null, totalWorkingDays: 200, promotedTo: 'Class 2' });
    await saveWorkingDay({ classId: c1, studentId: s1, totalPresent: 180 });

    const records = await loadClassRecords(String(c1));
    assert.equal(records.cls.name, 'Class 1');
    assert.deepEqual(
      records.exams.map((e) => e.key),
      ['t1', 't2'],
    );
    assert.deepEqual(
      [records.students, records.subjects, records.marks, records.activities, records.activityMarks].map(
        (list) => list.length,
      ),
      [1, 1, 1, 1, 1],
    );
    const data = classDataSet(records);
    const result = computeResult(data, data.students[0], ANNUAL_TERM);
    assert.equal(result.mainPct, '75.00');
    const figures = sheetFigures(data, data.students[0], result);
    assert.deepEqual([figures.workingDays, figures.daysPresent, figures.promotedTo], ['200', '180', 'Class 2']);

    const other = await loadClassRecords(c2);
    assert.deepEqual(
      other.exams.map((e) => e.key),
      ['fa1', 'fa2', 'sa1', 'fa3', 'sa2'],
    );
    await assert.rejects(loadClassRecords(''), /Cannot load the class/);
  });
});
