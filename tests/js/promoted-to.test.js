// Promotion: the batch write against fake-indexeddb (each student with its cleared records in one
// transaction, the history entry, a failure part-way), the texts the page shows and the preset.
import { describe, test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { freshDatabase, dropDatabase } from './support/load.js';
import {
  confirmQuestion,
  historyMeta,
  historyNames,
  loadRefusal,
  nextSessionPreset,
  promoteStudents,
  promotedToast,
  promotionFailedText,
  promotionRefusal,
  rollLine,
  sortByRoll,
} from '../../web/promoted-to-logic.js';
import { dbGetAll } from '../../web/lib/db.js';
import {
  getAllPromotionHistory,
  getStudent,
  getStudentsByClass,
  saveClass,
  saveFeeDiscount,
  saveMark,
  saveOtherActivity,
  savePayment,
  saveSimpleDiscount,
  saveStudent,
  saveWorkingDay,
} from '../../web/lib/stores.js';

beforeEach(freshDatabase);
afterEach(dropDatabase);

const noPause = async () => {};
const FIXED_NOW = () => new Date('2027-03-20T10:00:00Z');

// A source class of `count` students, each with a mark, a working-day record, an activity record,
// two fee discounts (two years), a fee payment and a simple-mode discount; and a target class.
async function schoolOf(count, extra = () => ({})) {
  const fromId = await saveClass({ name: 'Class 4' });
  const toId = await saveClass({ name: 'Class 5' });
  const ids = [];
  for (let i = 1; i <= count; i++) {
    const id = await saveStudent({
      name: `Student ${i}`,
      classId: fromId,
      rollNo: String(i),
      section: 'B',
      ...extra(i),
    });
    ids.push(id);
    await saveMark({ studentId: id, classId: fromId, subjectId: 1, fa1: 10 });
    await saveWorkingDay({ studentId: id, classId: fromId, present: 180 });
    await saveOtherActivity({ studentId: id, classId: fromId, art: 'A' });
    await saveFeeDiscount({ studentId: id, academicYear: '2025-26', amount: 100 });
    await saveFeeDiscount({ studentId: id, academicYear: '2026-27', amount: 200 });
    await savePayment({ studentId: id, academicYear: '2026-27', amount: 500, receiptNo: 'RCP-' + (1000 + i) });
    await saveSimpleDiscount({ studentId: id, academicYear: '2026-27', amount: 50 });
  }
  return { fromId, toId, ids };
}

function batchOf(school, ids, names) {
  return {
    fromId: school.fromId,
    fromName: 'Class 4',
    toId: school.toId,
    toName: 'Class 5',
    session: '2027-28',
    students: ids.map((id, i) => ({ id, name: names ? names[i] : `Student ${school.ids.indexOf(id) + 1}` })),
  };
}

const recordsOf = async (store, studentId) => (await dbGetAll(store)).filter((r) => r.studentId === studentId);

describe('promoting a batch', () => {
  test('3 of 30: 27 stay, the history says 3, progress is reported per student', async () => {
    const school = await schoolOf(30);
    const chosen = [school.ids[4], school.ids[0], school.ids[17]];
    const progress = [];
    const result = await promoteStudents(batchOf(school, chosen), {
      now: FIXED_NOW,
      pause: noPause,
      onProgress: (i, n, name) => progress.push([i, n, name]),
    });
    assert.equal(result.failed, null);
    assert.equal((await getStudentsByClass(school.fromId)).length, 27);
    assert.deepEqual((await getStudentsByClass(school.toId)).map((s) => s.id).sort(), [...chosen].sort());
    assert.deepEqual(progress, [
      [1, 3, 'Student 5'],
      [2, 3, 'Student 1'],
      [3, 3, 'Student 18'],
    ]);
    const history = await getAllPromotionHistory();
    assert.equal(history.length, 1);
    assert.deepEqual(history[0], {
      id: result.entry.id,
      date: '2027-03-20T10:00:00.000Z',
      fromClass: 'Class 4',
      toClass: 'Class 5',
      session: '2027-28',
      students: [
        { id: chosen[0], name: 'Student 5', rollNo: '5' },
        { id: chosen[1], name: 'Student 1', rollNo: '1' },
        { id: chosen[2], name: 'Student 18', rollNo: '18' },
      ],
    });
    assert.equal(historyMeta(history[0]), '20 Mar 2027 · 3 students promoted');
  });

  test('a promoted student keeps its details and payments and loses marks, days, activities and discounts', async () => {
    const school = await schoolOf(2, (i) => ({ fatherName: 'F' + i, photo: 'data:x', portalId: 'SCH-2026-000' + i }));
    const [moved, stays] = school.ids;
    const before = await getStudent(moved);
    await promoteStudents(batchOf(school, [moved]), { now: FIXED_NOW, pause: noPause });

    assert.deepEqual(await getStudent(moved), {
      ...before,
      classId: school.toId,
      prevClassId: school.fromId,
      prevClass: 'Class 4',
      promotedFrom: 'Class 4',
      promotedTo: 'Class 5',
      promotedAt: '2027-03-20T10:00:00.000Z',
      session: '2027-28',
    });
    for (const store of ['marks', 'workingDays', 'otherActivities', 'feeDiscounts'])
      assert.deepEqual(await recordsOf(store, moved), [], store + ' of the promoted student');
    for (const store of ['feePayments', 'simpleDiscounts'])
      assert.equal((await recordsOf(store, moved)).length, 1, store + ' of the promoted student stay');
    // The other student is not touched at all.
    for (const [store, count] of [
      ['marks', 1],
      ['workingDays', 1],
      ['otherActivities', 1],
      ['feeDiscounts', 2],
    ])
      assert.equal((await recordsOf(store, stays)).length, count, store + ' of the other student');
  });

  test('a student who has left is promoted like the others and keeps the leaving record', async () => {
    const school = await schoolOf(2, (i) =>
      i === 2 ? { leftDate: '2026-11-02', leftReason: 'Financial reasons' } : {},
    );
    const result = await promoteStudents(batchOf(school, [school.ids[1]]), { now: FIXED_NOW, pause: noPause });
    assert.equal(result.promoted.length, 1);
    const moved = await getStudent(school.ids[1]);
    assert.equal(moved.classId, school.toId);
    assert.equal(moved.leftDate, '2026-11-02');
  });

  test('a student deleted since the class was loaded is skipped', async () => {
    const school = await schoolOf(3);
    const batch = batchOf(school, school.ids);
    const { deleteStudentCascade } = await import('../../web/lib/cascades.js');
    await deleteStudentCascade(school.ids[1]);
    const result = await promoteStudents(batch, { now: FIXED_NOW, pause: noPause });
    assert.equal(result.failed, null);
    assert.deepEqual(
      result.promoted.map((s) => s.id),
      [school.ids[0], school.ids[2]],
    );
  });

  test('a failure at the fourth student: three promoted, the rest untouched, a history of three, a message', async () => {
    const school = await schoolOf(6);
    const fourth = school.ids[3];
    const discountKeys = new Set((await recordsOf('feeDiscounts', fourth)).map((r) => r.id));
    // The fourth student's record is already changed when its second discount cannot be deleted:
    // the whole transaction of that student must come undone.
    const original = IDBObjectStore.prototype.delete;
    let seen = 0;
    IDBObjectStore.prototype.delete = function (key) {
      if (this.name === 'feeDiscounts' && discountKeys.has(key) && ++seen === 2)
        throw new DOMException('disk full', 'QuotaExceededError');
      return original.call(this, key);
    };
    let result;
    try {
      result = await promoteStudents(batchOf(school, school.ids), { now: FIXED_NOW, pause: noPause });
    } finally {
      IDBObjectStore.prototype.delete = original;
    }

    assert.deepEqual(
      result.promoted.map((s) => s.id),
      school.ids.slice(0, 3),
    );
    assert.deepEqual(result.failed, { id: fourth, name: 'Student 4' });
    for (const id of school.ids.slice(3)) {
      const student = await getStudent(id);
      assert.equal(student.classId, school.fromId, `${student.name} stays`);
      assert.equal(student.promotedTo, undefined);
      assert.equal((await recordsOf('marks', id)).length, 1);
      assert.equal((await recordsOf('workingDays', id)).length, 1);
      assert.equal((await recordsOf('otherActivities', id)).length, 1);
      assert.equal((await recordsOf('feeDiscounts', id)).length, 2);
    }
    const history = await getAllPromotionHistory();
    assert.equal(history.length, 1);
    assert.deepEqual(
      history[0].students.map((s) => s.name),
      ['Student 1', 'Student 2', 'Student 3'],
    );
    assert.equal(
      promotionFailedText(result),
      'Could not promote Student 4: disk full. 3 students were promoted before it; the rest were not moved.',
    );
  });

  test('a failure at the first student writes no history', async () => {
    const school = await schoolOf(2);
    const original = IDBObjectStore.prototype.put;
    IDBObjectStore.prototype.put = function (...args) {
      if (this.name === 'students') throw new DOMException('disk full', 'QuotaExceededError');
      return original.apply(this, args);
    };
    let result;
    try {
      result = await promoteStudents(batchOf(school, school.ids), { now: FIXED_NOW, pause: noPause });
    } finally {
      IDBObjectStore.prototype.put = original;
    }
    assert.equal(result.promoted.length, 0);
    assert.deepEqual(await getAllPromotionHistory(), []);
    assert.equal(
      promotionFailedText(result),
      'Could not promote Student 1: disk full. No student was promoted; the rest were not moved.',
    );
  });

  test('the same class as target, or a missing class, is refused before anything changes', async () => {
    const school = await schoolOf(1);
    for (const [fromId, toId] of [
      [school.fromId, school.fromId],
      [school.fromId, ''],
      ['', school.toId],
    ]) {
      await assert.rejects(promoteStudents({ ...batchOf(school, school.ids), fromId, toId }, { pause: noPause }));
    }
    assert.equal((await getStudent(school.ids[0])).classId, school.fromId);
    assert.deepEqual(await getAllPromotionHistory(), []);
  });
});

describe('texts and rules of the page', () => {
  test('history names: up to five, then " +more"', () => {
    const entry = (n) => ({ students: Array.from({ length: n }, (_, i) => ({ name: 'N' + (i + 1) })) });
    assert.equal(historyNames(entry(0)), 'Students: ');
    assert.equal(historyNames(entry(5)), 'Students: N1, N2, N3, N4, N5');
    assert.equal(historyNames(entry(6)), 'Students: N1, N2, N3, N4, N5 +more');
    assert.equal(historyNames({}), 'Students: ');
  });

  test('six promoted through the batch show five names and " +more"', async () => {
    const school = await schoolOf(6);
    await promoteStudents(batchOf(school, school.ids), { now: FIXED_NOW, pause: noPause });
    const [entry] = await getAllPromotionHistory();
    assert.equal(historyNames(entry), 'Students: Student 1, Student 2, Student 3, Student 4, Student 5 +more');
  });

  test('the session preset is the academic year after the current one', () => {
    const cases = [
      [new Date(2026, 11, 10), '2027-28'],
      [new Date(2027, 2, 10), '2027-28'],
      [new Date(2027, 2, 31), '2027-28'],
      [new Date(2027, 3, 1), '2028-29'],
      [new Date(2098, 5, 1), '2099-00'],
    ];
    for (const [now, preset] of cases) assert.equal(nextSessionPreset(now), preset, now.toDateString());
  });

  test('refusals when loading and when asking', () => {
    assert.equal(loadRefusal('', ''), 'Select from class');
    assert.equal(loadRefusal('3', '3'), 'From and To class cannot be the same');
    assert.equal(loadRefusal('3', ''), '');
    assert.equal(promotionRefusal('3', '', 2), 'Select the class');
    assert.equal(promotionRefusal('3', '3', 2), 'From and To class cannot be the same');
    assert.equal(promotionRefusal('3', '4', 0), 'No student is selected');
    assert.equal(promotionRefusal('3', '4', 1), '');
  });

  test('roll order, roll line, question and toast', () => {
    const sorted = sortByRoll([{ rollNo: '10' }, { rollNo: '2' }, { rollNo: '' }, { rollNo: 1 }]);
    assert.deepEqual(
      sorted.map((s) => s.rollNo),
      ['', 1, '2', '10'],
    );
    assert.equal(rollLine({ rollNo: '7', section: 'A' }), 'Roll: 7 · Sec: A');
    assert.equal(rollLine({ rollNo: '' }), 'Roll: —');
    const batch = { fromName: 'Class 4', toName: 'Class 5', session: '', students: [{}, {}] };
    assert.equal(
      confirmQuestion(batch),
      'Do you want to promote 2 students from "Class 4" class to "Class 5" class? Session: —',
    );
    assert.equal(promotedToast(2, 'Class 5'), '✅ 2 students were promoted to Class 5 class!');
  });
});
