// The academic master's logic against fake-indexeddb: exam keys and the exam rows, the shared exam
// look-ups, bringing subjects up to a new pattern, bulk adds, deletes, and the list orders.
import { describe, test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { freshDatabase, dropDatabase } from './support/load.js';
import {
  ACTIVITY_MAX_LIMIT,
  EXAM_KEYS_RESERVED,
  EXAM_MAX_LIMIT,
  EXAM_PRESETS,
  SUBJECT_MAX_LIMIT,
  activityFields,
  activityFormOwns,
  activityListGroups,
  activityMax,
  activitySavedText,
  addActivityToClasses,
  addSubjectToClasses,
  bringSubjectUpToExams,
  classCountText,
  classSummaryText,
  deleteSubjectAndMarks,
  deriveExamKey,
  editedRecord,
  editedSubjectMaxFields,
  examColumnsFor,
  examKeyForLabel,
  examRowMaxCells,
  examsByClass,
  firstMaxMarksProblem,
  maxMarksProblem,
  newSubjectMaxFields,
  patternSavedText,
  readExamRows,
  saveEditedRecord,
  saveExamPatternToClasses,
  sortClassesByName,
  subjectFormOwns,
  subjectListGroups,
  subjectMaxLimit,
  subjectSavedText,
} from '../../web/academic-logic.js';
import { deleteClassCascade } from '../../web/lib/cascades.js';
import { STORES, dbGet, dbGetAll } from '../../web/lib/db.js';
import { DEFAULT_RBSE_EXAMS, getEffectiveMM, getExamsForClass } from '../../web/lib/exams.js';
import {
  getAllClasses,
  getAllExamPatterns,
  getAllOASubjects,
  getAllSubjects,
  getExamPatternByClass,
  getMarksByStudent,
  getSubjectsByClass,
  saveClass,
  saveExamPattern,
  saveMark,
  saveOtherActivity,
  saveStudent,
  saveSubject,
  saveWorkingDay,
} from '../../web/lib/stores.js';

beforeEach(freshDatabase);
afterEach(dropDatabase);

const RBSE_KEYS = ['fa1', 'fa2', 'sa1', 'fa3', 'sa2'];
const rowsOf = (preset) => EXAM_PRESETS[preset].map(([name, maxMarks]) => ({ name, maxMarks: String(maxMarks) }));
const examsOf = (preset) => readExamRows(rowsOf(preset)).exams;

// Makes one store's writes fail, for the duration of `run`.
async function withFailingWrites(storeName, run) {
  const originals = { put: IDBObjectStore.prototype.put, add: IDBObjectStore.prototype.add };
  for (const method of ['put', 'add']) {
    IDBObjectStore.prototype[method] = function (...args) {
      if (this.name === storeName) throw new DOMException('disk full', 'QuotaExceededError');
      return originals[method].apply(this, args);
    };
  }
  try {
    return await run();
  } finally {
    Object.assign(IDBObjectStore.prototype, originals);
  }
}

describe('exam keys', () => {
  test('labels give their keys; reserved ones get a suffix, letterless ones none', () => {
    // label, key by the plain rule, key the exam is saved under
    const cases = [
      ['Half Yearly', 'half_yearly', 'half_yearly'],
      ['HALF YEARLY', 'half_yearly', 'half_yearly'],
      ['  Half \t  Yearly ', 'half_yearly', 'half_yearly'],
      ['half-yearly', 'halfyearly', 'halfyearly'],
      ['Term 1', 'term_1', 'term_1'],
      ['FA1', 'fa1', 'fa1'],
      ['अर्धवार्षिक', '', ''],
      ['अर्धवार्षिक (Half Yearly)', '_half_yearly', '_half_yearly'],
      ['ID', 'id', 'id_exam'],
      ['Maths AB', 'maths_ab', 'maths_ab_exam'],
      ['sa1_ab', 'sa1_ab', 'sa1_ab_exam'],
      ['Annual', 'annual', 'annual_exam'],
      ['ANNUAL ', 'annual', 'annual_exam'],
      ['Annual Exam', 'annual_exam', 'annual_exam'],
      ['__proto__', '__proto__', '__proto___exam'],
      ['Student Id', 'student_id', 'student_id'],
      ['AB', 'ab', 'ab'],
      ['<script>alert(1)</script>', 'scriptalert1script', 'scriptalert1script'],
      ['../etc', 'etc', 'etc'],
      ['', '', ''],
    ];
    for (const [label, plain, saved] of cases) {
      assert.equal(deriveExamKey(label), plain, JSON.stringify(label));
      assert.equal(examKeyForLabel(label), saved, JSON.stringify(label));
    }
  });

  test('no key the form saves is empty, a marks-record field, an absence flag or "annual"', () => {
    const hostile = [
      'ID',
      'id',
      'Class Id',
      'studentId',
      'Annual',
      'annual',
      'x_ab',
      'Maths AB',
      '__proto__',
      'constructor',
      'Half-Yearly',
      'A'.repeat(5000),
      '१२३ Test',
    ];
    const { exams, problem } = readExamRows(hostile.map((name) => ({ name, maxMarks: '10' })));
    assert.equal(problem, null);
    assert.equal(exams.length, hostile.length);
    for (const { key } of exams) {
      assert.ok(key !== '', key);
      assert.ok(!EXAM_KEYS_RESERVED.includes(key), key);
      assert.ok(!key.endsWith('_ab'), key);
      assert.notEqual(key, 'annual');
    }
    for (const preset of Object.keys(EXAM_PRESETS)) assert.equal(readExamRows(rowsOf(preset)).problem, null, preset);
    assert.deepEqual(
      examsOf('cbse_high').map((e) => e.key),
      ['pt1', 'pt2', 'half_yearly', 'pt3', 'annual_exam'],
    );
  });

  test('reading the rows: skipped blanks, maxima, order, shared keys and the refused rows', () => {
    const read = (rows) => readExamRows(rows.map(([name, maxMarks]) => ({ name, maxMarks })));
    assert.deepEqual(
      read([
        ['  FA1 ', '10'],
        ['', '50'],
        ['   ', ''],
        ['Half Yearly', ''],
        ['HALF  YEARLY', 'abc'],
        ['SA2', '80.9'],
      ]),
      {
        exams: [
          { key: 'fa1', label: 'FA1', maxMarks: 10, order: 1 },
          { key: 'half_yearly', label: 'Half Yearly', maxMarks: 0, order: 2 },
          { key: 'half_yearly', label: 'HALF  YEARLY', maxMarks: 0, order: 3 },
          { key: 'sa2', label: 'SA2', maxMarks: 80, order: 4 },
        ],
        problem: null,
      },
    );
    assert.deepEqual(read([['', '']]), { exams: [], problem: null });

    const refused = read([
      ['FA1', '10'],
      ['', ''],
      ['अर्धवार्षिक', '50'],
    ]);
    assert.deepEqual(refused.exams, []);
    assert.equal(refused.problem.row, 3);
    assert.match(refused.problem.message, /^Row 3: exam name "अर्धवार्षिक" needs at least one English letter or digit/);

    const shared = read([
      ['Annual', '100'],
      ['PT1', '10'],
      ['Annual Exam', '90'],
    ]);
    assert.equal(shared.problem.row, 3);
    assert.equal(
      shared.problem.message,
      'Rows 1 and 3: "Annual" and "Annual Exam" would share one set of marks; rename one of them',
    );
  });
});

describe('editing a stored pattern', () => {
  // The rows the exam form shows for a stored pattern: label, maximum and the stored key.
  const rowsOfStored = (exams) => exams.map((e) => ({ name: e.label, maxMarks: String(e.maxMarks), key: e.key }));

  test('a pattern of an older version saved unchanged keeps its keys, and maxima and marks read the same', async () => {
    const classId = await saveClass({ name: 'Class 8' });
    await saveExamPattern({
      classId,
      className: 'Class 8',
      updatedAt: '2024-03-01T00:00:00.000Z',
      exams: [
        { key: 'half_yearly', label: 'Half Yearly', maxMarks: 80, order: 1 },
        { key: 'annual', label: 'Annual', maxMarks: 100, order: 2 },
      ],
    });
    const maths = await saveSubject({ classId, name: 'Maths', type: 'Main', mm_half_yearly: 80, mm_annual: 90 });
    await saveSubject({ classId, name: 'Hindi', type: 'Main', mm_half_yearly: 50, mm_annual: null });
    await saveMark({ studentId: 1, classId, subjectId: maths, half_yearly: 61, annual: 72 });
    const subjectsBefore = await getSubjectsByClass(classId);

    // What marks entry and the results read: the exams, each subject's maxima, the marks shown.
    async function readBack() {
      const exams = await getExamsForClass(classId);
      const subjects = await getSubjectsByClass(classId);
      const [mark] = await getMarksByStudent(1);
      return {
        keys: exams.map((e) => e.key),
        maxima: subjects.map((s) => exams.map((e) => getEffectiveMM(s, e.key, e))),
        marks: exams.map((e) => mark[e.key]),
      };
    }
    const before = await readBack();
    assert.deepEqual(before, {
      keys: ['half_yearly', 'annual'],
      maxima: [
        [80, 90],
        [50, 100],
      ],
      marks: [61, 72],
    });

    const { exams, problem } = readExamRows(rowsOfStored(await getExamsForClass(classId)));
    assert.equal(problem, null);
    await saveExamPatternToClasses([classId], exams);
    assert.deepEqual(await readBack(), before);
    // Maths is as it was; Hindi gains the exam's maximum it read before, under the same key.
    assert.deepEqual(await getSubjectsByClass(classId), [subjectsBefore[0], { ...subjectsBefore[1], mm_annual: 100 }]);
  });

  test("stored rows keep their keys; new rows derive theirs or share a stored exam's label", () => {
    // rows [label, stored key or undefined], the keys read, or the refused row
    const cases = [
      [
        'unchanged older keys',
        [
          ['Half Yearly', 'half_yearly'],
          ['Annual', 'annual'],
        ],
        ['half_yearly', 'annual'],
      ],
      ['a renamed exam keeps its marks', [['Final Exam', 'annual']], ['annual']],
      ['a Hindi label with a stored key', [['अर्धवार्षिक', 'half']], ['half']],
      ['a key made by another rule', [['Unit Test 1', 'UT-1']], ['UT-1']],
      ['a new row labelled like a stored exam', [['Annual', 'annual'], ['ANNUAL ']], ['annual', 'annual']],
      [
        'a new Annual row without a stored one',
        [['Half Yearly', 'half_yearly'], ['Annual']],
        ['half_yearly', 'annual_exam'],
      ],
      [
        'a stored key that is a field of the marks record',
        [
          ['ID', 'id'],
          ['Student Id', 'studentId'],
        ],
        ['id_exam', 'student_id'],
      ],
      [
        'an empty or odd stored key',
        [
          ['FA1', ''],
          ['FA2', null],
          ['FA3', 7],
        ],
        ['fa1', 'fa2', 'fa3'],
      ],
      [
        'two stored exams sharing a key',
        [
          ['Term', 'term'],
          ['Term (old)', 'term'],
        ],
        ['term', 'term'],
      ],
      ["a new label taking a stored exam's key", [['HT', 'half_term'], ['Half Term']], 2],
    ];
    for (const [what, rows, expected] of cases) {
      const read = readExamRows(rows.map(([name, key]) => ({ name, maxMarks: '10', key })));
      if (typeof expected === 'number') {
        assert.equal(read.problem && read.problem.row, expected, what);
        assert.match(read.problem.message, /would share one set of marks; rename one of them$/, what);
      } else {
        assert.equal(read.problem, null, what);
        assert.deepEqual(
          read.exams.map((e) => e.key),
          expected,
          what,
        );
      }
    }
  });
});

describe('shared exam look-ups', () => {
  test("getEffectiveMM: the subject's own maximum when it holds one, else the exam's", () => {
    const exam = { key: 'sa1', label: 'SA1', maxMarks: 70, order: 3 };
    const cases = [
      ['no subject', null, exam, 70],
      ['no subject, no exam', undefined, undefined, 0],
      ['mm_ field of 0', { mm_sa1: 0 }, exam, 0],
      ['mm_ field null', { mm_sa1: null }, exam, 70],
      ['mm_ field absent', { mm_fa1: 5 }, exam, 70],
      ['mm_ field as text', { mm_sa1: '45' }, exam, 45],
      ['missing exam entry, own maximum', { mm_sa1: 50 }, undefined, 50],
      ['missing exam entry, no own maximum', {}, undefined, 0],
      ['exam entry without maximum', {}, { key: 'sa1', label: 'SA1' }, 0],
    ];
    for (const [label, subject, entry, expected] of cases)
      assert.equal(getEffectiveMM(subject, 'sa1', entry), expected, label);
  });

  test('a class without a pattern has the default exams, as copies that cannot change the list', async () => {
    const classId = await saveClass({ name: 'Class 1' });
    const exams = await getExamsForClass(classId);
    assert.deepEqual(
      exams.map((e) => [e.key, e.label, e.maxMarks, e.order]),
      [
        ['fa1', 'FA1', 10, 1],
        ['fa2', 'FA2', 10, 2],
        ['sa1', 'SA1', 70, 3],
        ['fa3', 'FA3', 10, 4],
        ['sa2', 'SA2', 100, 5],
      ],
    );
    exams[0].maxMarks = 99;
    exams.reverse();
    assert.equal(DEFAULT_RBSE_EXAMS[0].maxMarks, 10);
    assert.ok(Object.isFrozen(DEFAULT_RBSE_EXAMS) && Object.isFrozen(DEFAULT_RBSE_EXAMS[0]));
    assert.deepEqual(examsByClass([]).get(classId), undefined); // the lists then fall back to the defaults
  });

  test("a class with patterns has the first pattern's exams by order, also for an id given as text", async () => {
    const classId = await saveClass({ name: 'Class 2' });
    await saveExamPattern({
      classId,
      exams: [
        { key: 'b', label: 'B', maxMarks: 20, order: 2 },
        { key: 'a', label: 'A', maxMarks: 10, order: 1 },
      ],
    });
    await saveExamPattern({ classId, exams: [{ key: 'z', label: 'Z', maxMarks: 5, order: 1 }] });
    assert.deepEqual(
      (await getExamsForClass(String(classId))).map((e) => e.key),
      ['a', 'b'],
    );
    assert.deepEqual(
      examsByClass(await getAllExamPatterns())
        .get(classId)
        .map((e) => e.key),
      ['a', 'b'],
    );
  });
});

describe('saving a pattern', () => {
  test("adds the missing mm_ fields to the class's subjects and keeps every existing one", async () => {
    const classId = await saveClass({ name: 'Class 5' });
    const other = await saveClass({ name: 'Class 6' });
    const subjectId = await saveSubject({
      classId,
      name: 'Maths',
      type: 'Main',
      mm_fa1: 15,
      mm_sa2: 0,
      mm_pt1: null,
      mm_old: 33,
    });
    const untouched = await saveSubject({ classId: other, name: 'Hindi', type: 'Main', mm_fa1: 10 });
    const exams = readExamRows([
      { name: 'PT1', maxMarks: '10' },
      { name: 'FA1', maxMarks: '20' },
      { name: 'Annual', maxMarks: '' },
    ]).exams;

    const now = new Date('2026-07-01T10:00:00Z');
    assert.equal(await saveExamPatternToClasses([classId], exams, now), 1);
    assert.deepEqual(await dbGet('subjects', subjectId), {
      id: subjectId,
      classId,
      name: 'Maths',
      type: 'Main',
      mm_fa1: 15,
      mm_sa2: 0,
      mm_pt1: 10,
      mm_old: 33,
      mm_annual_exam: 0,
    });
    assert.deepEqual(await dbGet('subjects', untouched), {
      id: untouched,
      classId: other,
      name: 'Hindi',
      type: 'Main',
      mm_fa1: 10,
    });
    const [pattern] = await getExamPatternByClass(classId);
    assert.deepEqual(pattern, {
      id: pattern.id,
      classId,
      className: 'Class 5',
      exams,
      updatedAt: '2026-07-01T10:00:00.000Z',
    });

    // Saving again, to both classes, replaces the first class's pattern and adds one for the other.
    await saveExamPatternToClasses([classId, other], examsOf('tri'));
    const patterns = await getAllExamPatterns();
    assert.deepEqual(
      patterns.map((p) => [p.id, p.classId]),
      [
        [pattern.id, classId],
        [pattern.id + 1, other],
      ],
    );
    const maths = await dbGet('subjects', subjectId);
    assert.equal(maths.mm_term_1, 50);
    assert.equal(maths.mm_annual_exam, 0); // kept from the first pattern
    assert.equal((await dbGet('subjects', untouched)).mm_term_2, 50);
  });

  test('a failure while bringing the subjects up stores neither the pattern nor any subject', async () => {
    const classId = await saveClass({ name: 'Class 5' });
    await saveSubject({ classId, name: 'Maths', mm_fa1: 15 });
    await withFailingWrites('subjects', () =>
      assert.rejects(saveExamPatternToClasses([classId], examsOf('cbse_low')), { message: 'disk full' }),
    );
    assert.deepEqual(await getAllExamPatterns(), []);
    assert.deepEqual(Object.keys((await getSubjectsByClass(classId))[0]).sort(), ['classId', 'id', 'mm_fa1', 'name']);
  });

  test('bringing a subject up reports whether anything was missing', () => {
    const exams = examsOf('rbse');
    assert.equal(bringSubjectUpToExams({ mm_fa1: 0, mm_fa2: 1, mm_sa1: 2, mm_fa3: 3, mm_sa2: 4 }, exams), null);
    assert.deepEqual(bringSubjectUpToExams({ name: 'X' }, [{ key: 'k', label: 'K' }]), { name: 'X', mm_k: 0 });
  });
});

describe('subjects', () => {
  test("a bulk add stores each class's own exam keys, the typed maxima where a class has that exam", async () => {
    const lower = await saveClass({ name: 'Class 1' });
    const plain = await saveClass({ name: 'Class 2' });
    const terms = await saveClass({ name: 'Class 3' });
    await saveExamPatternToClasses([lower], examsOf('cbse_low'));
    await saveExamPatternToClasses([terms], examsOf('tri'));
    // The table shown is that of Class 1.
    const typed = new Map([
      ['quarterly', '40'],
      ['half_yearly', '0'],
      ['annual_exam', '90'],
    ]);
    const fields = { name: 'EVS <b>&', code: 'EVS', type: 'Optional', entryType: 'grade' };
    const ids = await addSubjectToClasses([lower, plain, terms], fields, typed);

    const stored = await Promise.all(ids.map((id) => dbGet('subjects', id)));
    assert.deepEqual(
      stored.map(({ id, ...rest }) => rest),
      [
        { classId: lower, ...fields, mm_quarterly: 40, mm_half_yearly: 50, mm_annual_exam: 90 },
        { classId: plain, ...fields, mm_fa1: 10, mm_fa2: 10, mm_sa1: 70, mm_fa3: 10, mm_sa2: 100 },
        { classId: terms, ...fields, mm_term_1: 50, mm_term_2: 50, mm_annual_exam: 90 },
      ],
    );
  });

  test('a bulk add that fails part-way adds the subject to no class', async () => {
    const a = await saveClass({ name: 'A' });
    const b = await saveClass({ name: 'B' });
    const original = IDBObjectStore.prototype.add;
    let adds = 0;
    IDBObjectStore.prototype.add = function (...args) {
      if (this.name === 'subjects' && ++adds === 2) throw new DOMException('disk full', 'QuotaExceededError');
      return original.apply(this, args);
    };
    try {
      await assert.rejects(addSubjectToClasses([a, b], { name: 'Maths', type: 'Main', entryType: 'marks' }, new Map()));
    } finally {
      IDBObjectStore.prototype.add = original;
    }
    assert.deepEqual(await getAllSubjects(), []);
  });

  test('a cleared or zero cell takes the default for a new subject and stores 0 for an edited one', () => {
    const exams = [
      { key: 'fa1', maxMarks: 10 },
      { key: 'sa1', maxMarks: 70 },
      { key: 'sa2', maxMarks: 100 },
      { key: 'fa2' },
    ];
    const typed = new Map([
      ['fa1', ''],
      ['sa1', '0'],
      ['sa2', '  '],
      ['fa2', 'x'],
    ]);
    assert.deepEqual(newSubjectMaxFields(exams, typed), { mm_fa1: 10, mm_sa1: 70, mm_sa2: 100, mm_fa2: 0 });
    assert.deepEqual(newSubjectMaxFields(exams, new Map([['sa1', '65.5']])), {
      mm_fa1: 10,
      mm_sa1: 65.5,
      mm_sa2: 100,
      mm_fa2: 0,
    });
    assert.deepEqual(editedSubjectMaxFields(typed), { mm_fa1: 0, mm_sa1: 0, mm_sa2: 0, mm_fa2: 0 });
    assert.deepEqual(editedSubjectMaxFields(new Map([['fa1', '25']])), { mm_fa1: 25 });
    // Labels that share a key share one cell.
    const shared = readExamRows([
      { name: 'Half Yearly', maxMarks: '40' },
      { name: 'HALF YEARLY', maxMarks: '50' },
    ]).exams;
    assert.deepEqual(
      examColumnsFor(shared).map((e) => e.label),
      ['Half Yearly'],
    );
  });

  test('deleting a subject deletes its marks and nothing else', async () => {
    const classId = await saveClass({ name: 'Class 1' });
    const maths = await saveSubject({ classId, name: 'Maths' });
    const hindi = await saveSubject({ classId, name: 'Hindi' });
    await saveMark({ studentId: 1, classId, subjectId: maths, fa1: 8 });
    await saveMark({ studentId: 2, classId: 99, subjectId: maths, fa1: 9 }); // kept its old class
    const kept = await saveMark({ studentId: 1, classId, subjectId: hindi, fa1: 7 });
    // Without a subject id the marks index would name every subject's marks.
    for (const id of [undefined, null, '', 'Maths']) {
      await assert.rejects(deleteSubjectAndMarks(id), { name: 'TypeError', message: /^Cannot delete the subject: / });
    }
    assert.equal((await dbGetAll('marks')).length, 3);
    await deleteSubjectAndMarks(String(maths));
    assert.deepEqual(
      (await getAllSubjects()).map((s) => s.id),
      [hindi],
    );
    assert.deepEqual(
      (await dbGetAll('marks')).map((m) => m.id),
      [kept],
    );
  });
});

describe('maxima typed into the forms', () => {
  test("a maximum is empty or a whole number from 0 to the form's limit, else refused by name", () => {
    const forms = [
      ['Row 1 (Annual): Max Marks', EXAM_MAX_LIMIT, 1000],
      ['Max marks of Half Yearly', SUBJECT_MAX_LIMIT, 500],
      ['Maximum Marks', ACTIVITY_MAX_LIMIT, 1000],
    ];
    // typed, whether it may be stored under the limit
    const cases = [
      ['', true],
      ['   ', true],
      [undefined, true],
      [null, true],
      ['0', true],
      ['1', true],
      ['80', true],
      [' 90 ', true],
      ['LIMIT', true],
      ['-5', false],
      ['-0.5', false],
      ['12.5', false],
      ['80.9', false],
      ['1e9', false],
      ['LIMIT+1', false],
      ['99999999999999999999', false],
      ['Infinity', false],
      ['NaN', false],
      ['abc', false],
      ['5 0', false],
      ['<script>', false],
      ['५०', false],
      ['0x10', false],
      ['1e2', false],
      ['+5', false],
    ];
    for (const [field, limit, shown] of forms) {
      assert.equal(limit, shown);
      for (const [typed, accepted] of cases) {
        const raw = typed === 'LIMIT' ? String(limit) : typed === 'LIMIT+1' ? String(limit + 1) : typed;
        const problem = maxMarksProblem(raw, field, limit);
        assert.equal(
          problem,
          accepted ? '' : `${field} must be a whole number from 0 to ${limit}`,
          `${field}: ${JSON.stringify(raw)}`,
        );
      }
    }
  });

  test('the exam rows name the first refused maximum by its row and label; unnamed rows are skipped', () => {
    const rows = [
      { name: 'FA1', maxMarks: '10' },
      { name: '', maxMarks: '-1' },
      { name: ' Half Yearly ', maxMarks: '80.5' },
      { name: 'Annual', maxMarks: '5000' },
    ];
    const refused = firstMaxMarksProblem(examRowMaxCells(rows));
    assert.equal(refused.cell.row, 3);
    assert.equal(refused.message, 'Row 3 (Half Yearly): Max Marks must be a whole number from 0 to 1000');
    assert.equal(firstMaxMarksProblem(examRowMaxCells(rows.slice(0, 2))), null);
    assert.equal(firstMaxMarksProblem(examRowMaxCells(rowsOf('cbse_high'))), null);
  });

  test("the subject table takes the exam's default and a stored maximum above its own limit", () => {
    const cases = [
      [{ maxMarks: 100 }, undefined, 500],
      [{ maxMarks: 800 }, undefined, 800],
      [{ maxMarks: 100 }, 650, 650],
      [{ maxMarks: '900' }, null, 900],
      [{ maxMarks: 100 }, 65.5, 500],
      [undefined, undefined, 500],
    ];
    for (const [exam, stored, limit] of cases)
      assert.equal(subjectMaxLimit(exam, stored), limit, JSON.stringify([exam, stored]));
  });
});

describe('activities', () => {
  test("the form's fields become the record, and the maximum is read from either field", () => {
    const cases = [
      [
        { name: ' Art ', type: 'grade', maxMarks: '50', order: '' },
        { name: 'Art', type: 'grade', maxMarks: null, order: 99 },
      ],
      [
        { name: 'Games', type: 'marks', maxMarks: '25', order: '2' },
        { name: 'Games', type: 'marks', maxMarks: 25, order: 2 },
      ],
      [
        { name: 'Games', type: 'marks', maxMarks: '', order: '0' },
        { name: 'Games', type: 'marks', maxMarks: null, order: 99 },
      ],
      [
        { name: 'Games', type: 'marks', maxMarks: '0', order: 'x' },
        { name: 'Games', type: 'marks', maxMarks: null, order: 99 },
      ],
    ];
    for (const [form, record] of cases) assert.deepEqual(activityFields(form), record, JSON.stringify(form));
    assert.equal(activityMax({ maxMarks: 20, max: 30 }), 20);
    assert.equal(activityMax({ maxMarks: null, max: 30 }), 30);
    assert.equal(activityMax({ max: 0 }), 0);
    assert.equal(activityMax({ type: 'grade' }), null);
  });

  test('a bulk add writes one record per class', async () => {
    const a = await saveClass({ name: 'A' });
    const b = await saveClass({ name: 'B' });
    await addActivityToClasses([b, a], activityFields({ name: 'Art', type: 'grade', order: '1' }));
    assert.deepEqual(
      (await getAllOASubjects()).map(({ id, ...rest }) => rest),
      [
        { classId: b, name: 'Art', type: 'grade', maxMarks: null, order: 1 },
        { classId: a, name: 'Art', type: 'grade', maxMarks: null, order: 1 },
      ],
    );
  });
});

describe('editing a stored record', () => {
  // Fields of older versions and other pages that none of the forms owns.
  const FOREIGN = {
    teacher: 'R. Sharma',
    academicYear: '2024-25',
    note: { hi: 'पुराना', html: '<b>x</b>' },
    legacyId: 0,
  };

  test("the form's fields lay over the stored record; each form drops only the fields it owns", () => {
    const cases = [
      // store, stored record, the form's fields, owned fields, the record saved
      [
        'classes',
        { id: 1, name: 'VIII', code: 'C8', sections: 'A', ...FOREIGN },
        { name: 'VIII-A', code: '', sections: '' },
        undefined,
        { id: 1, name: 'VIII-A', code: '', sections: '', ...FOREIGN },
      ],
      [
        'subjects',
        { id: 2, classId: 1, name: 'Maths', type: 'Main', entryType: 'marks', mm_fa1: 10, mm_annual: 80, ...FOREIGN },
        { classId: 3, name: 'Maths', code: 'MTH', type: 'Optional', entryType: 'grade', mm_fa1: 0 },
        subjectFormOwns,
        { id: 2, classId: 3, name: 'Maths', code: 'MTH', type: 'Optional', entryType: 'grade', mm_fa1: 0, ...FOREIGN },
      ],
      [
        'oaSubjects',
        { id: 3, classId: 1, name: 'Yoga', type: 'marks', max: 30, order: 1, ...FOREIGN },
        { classId: 1, name: 'Yoga', type: 'marks', maxMarks: null, order: 2 },
        activityFormOwns,
        { id: 3, classId: 1, name: 'Yoga', type: 'marks', maxMarks: null, order: 2, ...FOREIGN },
      ],
      ['oaSubjects', undefined, { classId: 1, name: 'Art' }, activityFormOwns, { classId: 1, name: 'Art' }],
    ];
    for (const [store, stored, fields, owns, saved] of cases) {
      assert.deepEqual(editedRecord(stored, fields, owns), saved, store);
    }
    // The older maximum is dropped, so that no reader falls back to it once the form stores none.
    assert.equal(activityMax(editedRecord({ max: 30 }, { maxMarks: null }, activityFormOwns)), null);
  });

  test('an edit saved to the store keeps the foreign fields and refuses a missing record number', async () => {
    const classId = await saveClass({ name: 'VIII', code: 'C8', sections: 'A', ...FOREIGN });
    const subjectId = await saveSubject({
      classId,
      name: 'Maths',
      type: 'Main',
      entryType: 'marks',
      mm_half_yearly: 50,
      ...FOREIGN,
    });
    await saveEditedRecord('classes', classId, { name: 'VIII-A', code: 'C8', sections: '' });
    await saveEditedRecord(
      'subjects',
      String(subjectId),
      { classId, name: 'Maths', code: '', type: 'Main', entryType: 'marks', mm_fa1: 20 },
      subjectFormOwns,
    );
    assert.deepEqual(await getAllClasses(), [{ id: classId, name: 'VIII-A', code: 'C8', sections: '', ...FOREIGN }]);
    assert.deepEqual(await getAllSubjects(), [
      { id: subjectId, classId, name: 'Maths', code: '', type: 'Main', entryType: 'marks', mm_fa1: 20, ...FOREIGN },
    ]);
    for (const id of [undefined, null, '', 'abc']) {
      await assert.rejects(saveEditedRecord('classes', id, { name: 'X' }), /Cannot save the edited record/, String(id));
    }
    assert.equal((await getAllClasses()).length, 1);
  });
});

describe('deleting a class', () => {
  test("removes its students, subjects, patterns and activities with their marks, and keeps the other class's", async () => {
    const gone = await saveClass({ name: 'Class 9' });
    const kept = await saveClass({ name: 'Class 10' });
    for (const classId of [gone, kept]) {
      await saveExamPatternToClasses([classId], examsOf('cbse_high'));
      const [subjectId] = await addSubjectToClasses(
        [classId],
        { name: 'Maths', type: 'Main', entryType: 'marks' },
        new Map(),
      );
      const [activityId] = await addActivityToClasses([classId], activityFields({ name: 'Art', type: 'grade' }));
      const studentId = await saveStudent({ name: 'S', classId });
      await saveMark({ studentId, classId, subjectId, pt1: 9 });
      await saveOtherActivity({ studentId, classId, ['act_' + activityId]: 'A' });
      await saveWorkingDay({ studentId, classId, totalPresent: 100 });
    }
    const before = {};
    for (const name of Object.keys(STORES)) before[name] = await dbGetAll(name);

    await deleteClassCascade(gone);
    for (const name of [
      'classes',
      'students',
      'subjects',
      'examPatterns',
      'oaSubjects',
      'marks',
      'otherActivities',
      'workingDays',
    ]) {
      const after = await dbGetAll(name);
      const expected = before[name].filter((r) => (name === 'classes' ? r.id : r.classId) === kept);
      assert.deepEqual(after, expected, name);
      assert.equal(after.length, 1, name);
    }
    assert.deepEqual(
      (await getExamsForClass(gone)).map((e) => e.key),
      RBSE_KEYS,
    );
  });
});

describe('lists and texts', () => {
  test('classes sort by name with locale order and without numeric order', () => {
    const names = ['Class 2', 'KG', 'class 1', 'Class 10', 'अ', 'Class 1'];
    assert.deepEqual(
      sortClassesByName(names.map((name, id) => ({ id, name }))).map((c) => c.name),
      ['class 1', 'Class 1', 'Class 10', 'Class 2', 'KG', 'अ'],
    );
  });

  test('subjects group by class name, Main before Optional, then by name; a lost class is "Unknown"', () => {
    const classes = [
      { id: 1, name: 'Class 2' },
      { id: 2, name: 'Class 10' },
      { id: 3, name: 'Class 10' },
    ];
    const subjects = [
      { id: 1, classId: 1, name: 'Art', type: 'Optional' },
      { id: 2, classId: 1, name: 'Science', type: 'Main' },
      { id: 3, classId: 2, name: 'maths', type: 'Main' },
      { id: 4, classId: 1, name: 'english', type: 'Main' },
      { id: 5, classId: 7, name: 'Old', type: 'Main' },
      { id: 6, classId: 3, name: 'Hindi', type: 'Main' },
      { id: 7, classId: 2, name: 'Drawing', type: 'Main' },
    ];
    const view = (groups) => groups.map((g) => [g.heading, g.items.map((s) => s.id)]);
    assert.deepEqual(view(subjectListGroups(subjects, classes)), [
      ['Class 10', [7, 3]],
      ['Class 10', [6]],
      ['Class 2', [4, 2, 1]],
      ['Unknown', [5]],
    ]);
    assert.deepEqual(view(subjectListGroups(subjects, classes, 1)), [['Class 2', [4, 2, 1]]]);
    assert.deepEqual(subjectListGroups(subjects, classes, 99), []);
  });

  test('activities sort by order (none counts as 99), then name, grouped per class name', () => {
    const classes = [
      { id: 1, name: 'Class 1' },
      { id: 2, name: 'Class 2' },
    ];
    const activities = [
      { id: 1, classId: 1, name: 'Games', order: 2 },
      { id: 2, classId: 1, name: 'Art' },
      { id: 3, classId: 2, name: 'Music', order: 1 },
      { id: 4, classId: 1, name: 'Yoga', order: 1 },
      { id: 5, classId: 8, name: 'Dance', order: 3 },
      { id: 6, classId: 1, name: 'Craft', order: 99 },
    ];
    const view = (groups) => groups.map((g) => [g.heading, g.items.map((a) => a.id)]);
    assert.deepEqual(view(activityListGroups(activities, classes)), [
      ['Class 2', [3]],
      ['Class 1', [4, 1, 2, 6]],
      ['Class 8', [5]],
    ]);
    assert.deepEqual(view(activityListGroups(activities, classes, 2)), [['Class 2', [3]]]);
  });

  test('counts and toasts read as the page shows them', () => {
    const cases = [
      [classCountText(0), '0 classes'],
      [classCountText(1), '1 class'],
      [classCountText(2), '2 classes'],
      [
        classSummaryText({ name: 'VIII', code: 'VIII', sections: 'A, B' }, 1),
        'Code: VIII · 1 subject · Sections: A, B',
      ],
      [classSummaryText({ name: 'KG' }, 0), '0 subjects'],
      [patternSavedText(1), '1 class of exam pattern saved!'],
      [patternSavedText(3), '3 classin of exam pattern saved!'],
      [subjectSavedText('Maths', 1), 'Subject "Maths" — 1 class saved successfully!'],
      [subjectSavedText('Maths', 2), 'Subject "Maths" — 2 classes saved successfully!'],
      [activitySavedText('Art', 1), '"Art" — 1 class in saved!'],
      [activitySavedText('Art', 4), '"Art" — 4 classin in saved!'],
    ];
    for (const [actual, expected] of cases) assert.equal(actual, expected);
  });
});
