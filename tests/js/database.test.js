// The data layer against fake-indexeddb: schema and upgrade, the save convention, the key-type
// rules of the look-ups, counters, the academic year, cascades and the promotion-history move.
process.env.TZ = 'Asia/Kolkata';

import { describe, test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { freshDatabase, dropDatabase, deleteDatabase } from './support/load.js';
import {
  cacheActiveAcademicYear,
  academicYearOfDate,
  autoDetectAcademicYear,
  getActiveAcademicYear,
  getAllAcademicYears,
  loadActiveAcademicYear,
  setActiveAcademicYear,
} from '../../web/lib/academic-year.js';
import { STUDENT_CASCADE_STEPS, deleteClassCascade, deleteStudentCascade } from '../../web/lib/cascades.js';
import { generatePortalId, nextReceiptNo, nextSimpleReceiptNo } from '../../web/lib/counters.js';
import {
  DB_NAME,
  INDEXES,
  STORES,
  closeAppDatabase,
  dbAdd,
  dbGetAll,
  dbReady,
  metaGet,
  metaSet,
  reopenAppDatabase,
} from '../../web/lib/db.js';
import {
  addStationerySale,
  deleteAttendanceByStudent,
  deleteClass,
  deleteExamPattern,
  deleteFeeDiscount,
  deleteMarksheetLayout,
  deleteOASubject,
  deletePayment,
  getFeeDiscountsOfYear,
  getPaymentsOfYear,
  deletePortalNotice,
  deletePromotionHistory,
  deleteSimpleDiscount,
  deleteSimpleFee,
  deleteSimplePayment,
  deleteStationeryItem,
  deleteStationerySale,
  deleteStudent,
  deleteStudentTransportRecord,
  deleteSubject,
  deleteTransportPayment,
  deleteTransportRoute,
  getAllClasses,
  getAllMarksheetLayouts,
  getAllPromotionHistory,
  getAllStationerySales,
  getAllStudents,
  getAttendanceByClassDate,
  getAttendanceByClassMonth,
  getAttendanceByStudent,
  getClass,
  getDefaultMarksheetLayout,
  getExamPatternByClass,
  getFeeDiscountByStudent,
  getPaymentsByStudent,
  getSimpleDiscountByStudent,
  getSimpleFeeByClass,
  getStationeryItemsByClass,
  getStationerySalesByItem,
  getStudent,
  getStudentsByClass,
  getSubjectsByClass,
  getUnsyncedNotices,
  loadSchoolInfo,
  migratePromotionHistoryFromLocalStorage,
  saveAttendanceBatch,
  saveAttendanceRecord,
  saveClass,
  saveExamPattern,
  saveFee,
  saveFeeDiscount,
  saveMark,
  saveMarksheetLayout,
  saveOASubject,
  saveOtherActivity,
  savePayment,
  savePortalNotice,
  savePromotionHistory,
  saveSchoolInfo,
  saveSimpleDiscount,
  saveSimpleFee,
  saveSimplePayment,
  saveStationeryItem,
  saveStudent,
  saveStudentTransportRecord,
  saveSubject,
  saveTransportPayment,
  saveTransportRoute,
  saveWorkingDay,
  setDefaultMarksheetLayout,
} from '../../web/lib/stores.js';

beforeEach(freshDatabase);
afterEach(dropDatabase);

function openRaw(name, version, upgrade) {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open(name, version);
    request.onupgradeneeded = () => upgrade && upgrade(request.result, request.transaction);
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

function schemaOf(database) {
  const names = [...database.objectStoreNames];
  const t = database.transaction(names, 'readonly');
  const schema = {};
  for (const name of names) {
    const store = t.objectStore(name);
    schema[name] = {
      keyPath: store.keyPath,
      autoIncrement: store.autoIncrement,
      indexes: [...store.indexNames].map((i) => {
        const index = store.index(i);
        return [i, index.keyPath, index.unique];
      }),
    };
  }
  return schema;
}

describe('schema', () => {
  test('a fresh database has exactly the 28 stores with their keys and indexes', async () => {
    const database = await dbReady;
    assert.equal(database.name, 'TarveloProDB');
    assert.equal(database.version, 14);
    const schema = schemaOf(database);
    assert.deepEqual(Object.keys(schema).sort(), Object.keys(STORES).sort());
    assert.equal(Object.keys(schema).length, 28);
    for (const [name, options] of Object.entries(STORES)) {
      assert.equal(schema[name].keyPath, options.keyPath, name);
      assert.equal(schema[name].autoIncrement, Boolean(options.autoIncrement), name);
      const expected = (INDEXES[name] || []).map(([i, keyPath]) => [i, keyPath, false]);
      assert.deepEqual(schema[name].indexes.sort(), expected.sort(), name);
    }
    assert.equal(schema.appMeta.keyPath, 'key');
    assert.equal(schema.appMeta.autoIncrement, false);
    assert.deepEqual(schema.attendance.indexes.map((i) => i[0]).sort(), ['by_class', 'by_date', 'by_student']);
  });

  test('opening again at the same version changes nothing', async () => {
    const before = schemaOf(await dbReady);
    await saveClass({ name: 'Class 1' });
    const after = schemaOf(await reopenAppDatabase());
    assert.deepEqual(after, before);
    assert.equal((await getAllClasses()).length, 1);
  });

  test('an older database gains portalNotices and the attendance date index, records unchanged', async () => {
    closeAppDatabase();
    await deleteDatabase(DB_NAME);
    const students = [
      { name: 'Asha', classId: 3, rollNo: '1', extra: { nested: ['x'] } },
      { name: 'रवि', classId: 3, rollNo: '2' },
    ];
    const attendance = [{ studentId: 1, classId: 3, date: '2026-07-01', status: 'P' }];
    const old = await openRaw(DB_NAME, 13, (database) => {
      for (const [name, options] of Object.entries(STORES)) {
        if (name === 'portalNotices') continue;
        const store = database.createObjectStore(name, options);
        for (const [i, keyPath] of INDEXES[name] || []) {
          if (name === 'attendance' && i === 'by_date') continue;
          store.createIndex(i, keyPath, { unique: false });
        }
      }
    });
    await new Promise((resolve, reject) => {
      const t = old.transaction(['students', 'attendance', 'appMeta'], 'readwrite');
      for (const s of students) t.objectStore('students').add(s);
      for (const a of attendance) t.objectStore('attendance').add(a);
      t.objectStore('appMeta').put({ key: 'receiptCounter_2026-27', value: 1040 });
      t.oncomplete = resolve;
      t.onerror = () => reject(t.error);
    });
    old.close();

    const database = await reopenAppDatabase();
    assert.equal(database.version, 14);
    assert.ok(database.objectStoreNames.contains('portalNotices'));
    assert.deepEqual(
      await getAllStudents(),
      students.map((s, i) => ({ ...s, id: i + 1 })),
    );
    assert.deepEqual(await getAttendanceByClassDate(3, '2026-07-01'), [{ ...attendance[0], id: 1 }]);
    assert.equal(await metaGet('receiptCounter_2026-27'), 1040);
    assert.deepEqual(
      schemaOf(database)
        .portalNotices.indexes.map((i) => i[0])
        .sort(),
      ['by_synced', 'by_type'],
    );
  });
});

describe('generic operations', () => {
  test('dbAdd rejects an existing key with the request error and stores nothing', async () => {
    await dbAdd('appMeta', { key: 'k', value: 1 });
    await assert.rejects(dbAdd('appMeta', { key: 'k', value: 2 }), { name: 'ConstraintError' });
    assert.equal(await metaGet('k'), 1);
  });

  test('a write has completed when its promise resolves', async () => {
    const id = await dbAdd('classes', { name: 'X' });
    // A fresh connection sees it at once: the transaction had committed.
    const other = await openRaw(DB_NAME, 14);
    const seen = await new Promise((resolve) => {
      const request = other.transaction('classes').objectStore('classes').get(id);
      request.onsuccess = () => resolve(request.result);
    });
    other.close();
    assert.deepEqual(seen, { name: 'X', id });
  });

  test('an operation before the database is open rejects instead of hanging', async () => {
    closeAppDatabase();
    await assert.rejects(getAllStudents(), /await dbReady/);
    await reopenAppDatabase();
  });
});

describe('records of a year', () => {
  const ids = (records) => records.map((r) => r.id);
  const cases = [
    ['only the year and the records counted for every year', [], [1, 3, 5]],
    ['a record without a year makes the whole store read', [{ studentId: 9 }], [1, 3, 5, 6]],
    ['a record with a null year', [{ studentId: 9, academicYear: null }], [1, 3, 5, 6]],
  ];
  for (const [what, extra, expected] of cases) {
    test(what, async () => {
      for (const [store, save] of [
        ['feePayments', savePayment],
        ['feeDiscounts', saveFeeDiscount],
      ]) {
        await dbReady;
        for (const year of ['2025-26', '2024-25', '2025-26', '2023-24', ''])
          await save({ studentId: 1, academicYear: year });
        for (const record of extra) await save(record);
        const read = store === 'feePayments' ? getPaymentsOfYear : getFeeDiscountsOfYear;
        assert.deepEqual(ids(await read('2025-26')), expected, store);
        assert.equal((await read('')).length, 5 + extra.length, 'no year: every record');
      }
    });
  }
});

describe('save convention and look-ups', () => {
  test('a record with an id replaces it; one without is inserted and the new key returned', async () => {
    const student = { name: 'Asha', classId: 3 };
    const id = await saveStudent(student);
    assert.equal(typeof id, 'number');
    assert.equal(student.id, undefined, 'the record passed in does not receive the key');
    for (const falsy of [0, '', null]) {
      const other = await saveStudent({ id: falsy, name: 'N' });
      assert.equal(typeof other, 'number', `id ${JSON.stringify(falsy)} inserts`);
    }
    await saveStudent({ id: 12, name: 'Twelve', classId: 3 });
    assert.equal(await saveStudent({ id: 12, name: 'Twelve again', classId: 4 }), 12);
    assert.deepEqual(await getStudent(12), { id: 12, name: 'Twelve again', classId: 4 });
    assert.equal((await getAllStudents()).length, 5);
  });

  test('class look-ups convert text to a number only where the rule says so', async () => {
    await saveStudent({ name: 'A', classId: 3 });
    await saveSubject({ name: 'Maths', classId: 3 });
    await saveExamPattern({ classId: 3 });
    await saveSimpleFee({ classId: 3, academicYear: '2026-27' });
    await saveStationeryItem({ name: 'Tie', classId: 3 });
    await addStationerySale({ itemId: 1, date: '2026-07-01' });
    const cases = [
      // [look-up, argument, records found]
      [getStudentsByClass, '3', 1],
      [getSubjectsByClass, '3', 0],
      [getSubjectsByClass, 3, 1],
      [getExamPatternByClass, '3', 1],
      [getSimpleFeeByClass, '3', 1],
      [getStationeryItemsByClass, '3', 1],
      [getStationerySalesByItem, '1', 1],
      [getStudentsByClass, '4', 0],
    ];
    for (const [fn, arg, count] of cases) {
      assert.equal((await fn(arg)).length, count, `${fn.name}(${JSON.stringify(arg)})`);
    }
  });

  test('fee and simple discounts filter by year, keeping records without one', async () => {
    const records = [
      { studentId: 7, academicYear: '2026-27', value: 1 },
      { studentId: 7, academicYear: '2025-26', value: 2 },
      { studentId: 7, value: 3 },
      { studentId: 8, academicYear: '2026-27', value: 4 },
    ];
    for (const r of records) {
      await saveFeeDiscount(r);
      await saveSimpleDiscount(r);
    }
    for (const fn of [getFeeDiscountByStudent, getSimpleDiscountByStudent]) {
      assert.deepEqual(
        (await fn(7, '2026-27')).map((r) => r.value),
        [1, 3],
        fn.name,
      );
      assert.deepEqual(
        (await fn(7)).map((r) => r.value),
        [1, 2, 3],
        fn.name,
      );
    }
  });

  test('school profile, promotion history order, marksheet default, unsynced notices', async () => {
    assert.equal(await loadSchoolInfo(), null);
    await saveSchoolInfo({ schoolName: 'A', address: 'x' });
    await saveSchoolInfo({ schoolName: 'B' });
    assert.deepEqual(await dbGetAll('school'), [{ id: 1, schoolName: 'B' }]);

    await savePromotionHistory({ id: 99, date: '2025-03-31' });
    await savePromotionHistory({ date: '2026-04-02' });
    await savePromotionHistory({});
    assert.deepEqual(
      (await getAllPromotionHistory()).map((e) => e.id),
      [2, 1, 3],
    );

    assert.equal(await getDefaultMarksheetLayout(), null);
    await saveMarksheetLayout({ name: 'one' });
    await saveMarksheetLayout({ name: 'two' });
    assert.equal((await getDefaultMarksheetLayout()).name, 'one');
    await setDefaultMarksheetLayout(2);
    assert.deepEqual(
      (await getAllMarksheetLayouts()).map((l) => l.isDefault),
      [false, true],
    );
    assert.equal((await getDefaultMarksheetLayout()).name, 'two');

    await savePortalNotice({ title: 'a', synced: 0 });
    await savePortalNotice({ title: 'b', synced: 1 });
    await savePortalNotice({ title: 'c', synced: '0' });
    assert.deepEqual(
      (await getUnsyncedNotices()).map((n) => n.title),
      ['a'],
    );
  });

  test('the default marksheet layout is chosen by id as number or text; a wrong id changes nothing', async () => {
    for (const name of ['one', 'two', 'three']) await saveMarksheetLayout({ name, isDefault: name === 'one' });
    const flags = async () => (await getAllMarksheetLayouts()).map((l) => l.isDefault);
    // id given, the flags after
    const chosen = [
      [2, [false, true, false]],
      ['3', [false, false, true]],
      [' 1 ', [true, false, false]],
    ];
    for (const [id, expected] of chosen) {
      await setDefaultMarksheetLayout(id);
      assert.deepEqual(await flags(), expected, JSON.stringify(id));
    }
    // id given, the refusal
    const wrong = [
      [undefined, { name: 'TypeError', message: /no record number was given/ }],
      ['two', { name: 'TypeError', message: /"two" is not a record number/ }],
      [99, { name: 'RangeError', message: 'There is no marksheet layout 99' }],
      ['99', { name: 'RangeError', message: 'There is no marksheet layout 99' }],
    ];
    for (const [id, refusal] of wrong) {
      await assert.rejects(setDefaultMarksheetLayout(id), refusal, JSON.stringify(id));
      assert.deepEqual(await flags(), [true, false, false], JSON.stringify(id));
    }
  });

  test('attendance batch updates existing days and inserts new ones, nothing else', async () => {
    await saveAttendanceRecord({ studentId: 1, classId: 3, date: '2026-07-01', status: 'P', note: 'x' });
    await saveAttendanceRecord({ studentId: 1, classId: 3, date: '2026-06-30', status: 'A', note: '' });
    await saveAttendanceRecord({ studentId: 9, classId: 4, date: '2026-07-01', status: 'P', note: '' });
    await saveAttendanceBatch([
      { studentId: 1, classId: 3, date: '2026-07-01', status: 'A' },
      { studentId: 2, classId: 3, date: '2026-07-01', status: 'L', note: 'ill' },
    ]);
    assert.deepEqual(
      (await getAttendanceByClassDate(3, '2026-07-01')).map((r) => [r.id, r.studentId, r.status, r.note]),
      [
        [1, 1, 'A', ''],
        [4, 2, 'L', 'ill'],
      ],
    );
    assert.equal((await getAttendanceByClassMonth(3, '2026-06')).length, 1);
    assert.equal((await getAttendanceByClassMonth(3, '2026-07')).length, 2);
    await deleteAttendanceByStudent(1);
    assert.deepEqual(
      (await getAllAttendance()).map((r) => r.studentId),
      [9, 2],
    );
  });
});

async function getAllAttendance() {
  return dbGetAll('attendance');
}

describe('counters', () => {
  test('receipt numbers per year, simple series apart, growing past four digits', async () => {
    assert.equal(await nextReceiptNo('2026-27'), 'RCP-1001');
    assert.equal(await nextReceiptNo('2026-27'), 'RCP-1002');
    assert.equal(await nextReceiptNo('2027-28'), 'RCP-1001');
    assert.equal(await nextSimpleReceiptNo('2026-27'), 'SRCP-1001');
    assert.equal(await metaGet('receiptCounter_2026-27'), 1002);
    await metaSet('receiptCounter_2026-27', 9999);
    assert.equal(await nextReceiptNo('2026-27'), 'RCP-10000');
  });

  test('without a year the active year is used', async () => {
    await setActiveAcademicYear('2024-25');
    assert.equal(await nextReceiptNo(), 'RCP-1001');
    assert.equal(await metaGet('receiptCounter_2024-25'), 1001);
  });

  test('twenty requests started together get twenty distinct numbers', async () => {
    const numbers = await Promise.all(Array.from({ length: 20 }, () => nextReceiptNo('2026-27')));
    assert.equal(new Set(numbers).size, 20);
    assert.deepEqual(
      numbers.slice().sort(),
      Array.from({ length: 20 }, (_, i) => `RCP-${1001 + i}`),
    );
    const portal = await Promise.all(Array.from({ length: 5 }, () => generatePortalId()));
    assert.equal(new Set(portal).size, 5);
  });

  test('a counter that cannot be read rejects instead of starting again at 1001', async () => {
    await nextReceiptNo('2026-27');
    const original = IDBObjectStore.prototype.get;
    IDBObjectStore.prototype.get = function () {
      throw new DOMException('disk read failed', 'UnknownError');
    };
    try {
      await assert.rejects(nextReceiptNo('2026-27'), /disk read failed/);
    } finally {
      IDBObjectStore.prototype.get = original;
    }
    await metaSet('receiptCounter_2025-26', 'garbage');
    await assert.rejects(nextReceiptNo('2025-26'), /not a number/);
    assert.equal(await metaGet('receiptCounter_2025-26'), 'garbage');
    assert.equal(await nextReceiptNo('2026-27'), 'RCP-1002');
  });

  test('portal identifiers take prefix, start number and year from the profile', async () => {
    cacheActiveAcademicYear('2026-27');
    assert.equal(await generatePortalId(), 'SCH-2026-0001');
    await saveSchoolInfo({ portalPrefix: 'abc ' });
    assert.equal(await generatePortalId('ignored'), 'ABC-2026-0001');
    await metaSet('portalIdCounter_ABC_2026', 9999);
    assert.equal(await generatePortalId(), 'ABC-2026-10000');
    await saveSchoolInfo({ portalPrefix: 'xyz', portalStartNum: '500' });
    assert.equal(await generatePortalId(), 'XYZ-2026-0500');
    assert.equal(await generatePortalId(), 'XYZ-2026-0501');
    // A changed start number affects only pairs without a counter.
    await saveSchoolInfo({ portalPrefix: 'xyz', portalStartNum: 20 });
    assert.equal(await generatePortalId(), 'XYZ-2026-0502');
    cacheActiveAcademicYear('2027-28');
    assert.equal(await generatePortalId(), 'XYZ-2027-0020');
  });

  test('portal identifiers take the stored active year, also on a page that never loaded it', async () => {
    await saveSchoolInfo({ portalPrefix: 'AB' });
    // Stored by another page; this page has no cached year, and today's date says otherwise.
    await metaSet('activeAcademicYear', '2019-20');
    assert.equal(getActiveAcademicYear(new Date(2030, 5, 1)), '2030-31', 'this page has no cached year');
    assert.equal(await generatePortalId(), 'AB-2019-0001');
    assert.equal(getActiveAcademicYear(), '2019-20', 'the page now works with the year it loaded');
    await metaSet('activeAcademicYear', '2020-21');
    assert.equal(await generatePortalId(), 'AB-2020-0001', 'the stored year is read anew on each call');
  });
});

describe('academic year', () => {
  // Moments written in UTC; the process runs in India (UTC+05:30).
  const cases = [
    ['2026-03-31T06:30:00Z', '2025-26'], // 31 March, noon
    ['2026-03-31T18:29:59Z', '2025-26'], // 31 March, 23:59:59
    ['2026-03-31T18:30:00Z', '2026-27'], // 1 April, 00:00 (UTC still says 31 March)
    ['2026-03-31T18:45:00Z', '2026-27'], // 1 April, 00:15
    ['2026-12-31T20:00:00Z', '2026-27'], // 1 January 2027
    ['2099-06-01T00:00:00Z', '2099-00'],
  ];
  for (const [moment, year] of cases) {
    test(`${moment} is in ${year}`, () => {
      assert.equal(autoDetectAcademicYear(new Date(moment)), year);
    });
  }

  test('the session of a stored date, read as a local calendar date', () => {
    assert.equal(academicYearOfDate('2026-04-01'), '2026-27');
    assert.equal(academicYearOfDate('2026-03-31'), '2025-26');
    assert.equal(academicYearOfDate(''), null);
    assert.equal(academicYearOfDate('31/03/2026'), null);
  });

  test('active year: cached, stored, or date-based; years list newest first', async () => {
    const now = new Date('2026-03-31T18:45:00Z');
    assert.equal(getActiveAcademicYear(now), '2026-27');
    assert.equal(await loadActiveAcademicYear(now), '2026-27');
    assert.equal(await metaGet('activeAcademicYear'), null, 'the date-based year is not stored');
    await setActiveAcademicYear('2025-26');
    cacheActiveAcademicYear(null);
    assert.equal(getActiveAcademicYear(now), '2026-27', 'a page that never loads it uses the date');
    assert.equal(await loadActiveAcademicYear(now), '2025-26');
    assert.equal(getActiveAcademicYear(now), '2025-26');

    assert.deepEqual(await getAllAcademicYears(now), ['2026-27'], 'empty stores');
    await savePayment({ studentId: 1, academicYear: '2023-24' });
    await savePayment({ studentId: 2, academicYear: '2023-24' });
    await saveFee({ classId: 1, academicYear: '2027-28' });
    await saveFee({ classId: 1 });
    await saveSimpleFee({ classId: 1, academicYear: '2019-20' });
    assert.deepEqual(await getAllAcademicYears(now), ['2027-28', '2026-27', '2023-24']);
  });
});

describe('cascading deletes', () => {
  async function seedClass() {
    const classId = await saveClass({ name: 'Class 3' });
    const other = await saveClass({ name: 'Class 4' });
    const students = [];
    for (const name of ['A', 'B', 'C']) students.push(await saveStudent({ name, classId }));
    const outsider = await saveStudent({ name: 'D', classId: other });
    for (const studentId of [...students, outsider]) {
      const cid = studentId === outsider ? other : classId;
      await saveMark({ studentId, classId: cid, subjectId: 1 });
      await savePayment({ studentId, academicYear: '2026-27', amount: 100 });
      await saveFeeDiscount({ studentId });
      await saveSimplePayment({ studentId });
      await saveSimpleDiscount({ studentId });
      await saveTransportPayment({ studentId });
      await saveStudentTransportRecord({ studentId, routeId: 1 });
      await saveWorkingDay({ studentId, classId: cid });
      await saveOtherActivity({ studentId, classId: cid });
      await saveAttendanceRecord({ studentId, classId: cid, date: '2026-07-01', status: 'P' });
      await addStationerySale({ studentId, itemId: 1, date: '2026-07-01' });
      await savePortalNotice({ studentId, synced: 0 });
    }
    await saveMark({ studentId: 999, classId, subjectId: 1 }); // a mark of the class only
    await saveSubject({ classId, name: 'Maths' });
    await saveFee({ classId, academicYear: '2026-27' });
    await saveOASubject({ classId, name: 'Art' });
    await saveExamPattern({ classId });
    await saveSimpleFee({ classId, academicYear: '2026-27' });
    await saveStationeryItem({ classId, name: 'Tie' });
    await saveTransportRoute({ name: 'Route 1' });
    await savePromotionHistory({ studentId: students[0], date: '2026-03-31' });
    return { classId, other, students, outsider };
  }

  async function snapshot() {
    const all = {};
    for (const name of Object.keys(STORES)) all[name] = await dbGetAll(name);
    return all;
  }

  test('deleting a class removes its students and everything of theirs and of the class', async () => {
    const { classId, other, outsider } = await seedClass();
    await deleteClassCascade(classId);
    const after = await snapshot();
    assert.deepEqual(
      after.classes.map((c) => c.id),
      [other],
    );
    assert.deepEqual(
      after.students.map((s) => s.id),
      [outsider],
    );
    for (const name of [...STUDENT_CASCADE_STEPS]) {
      assert.deepEqual(
        after[name].map((r) => r.studentId),
        [outsider],
        name,
      );
    }
    for (const name of ['subjects', 'fees', 'oaSubjects', 'examPatterns']) assert.deepEqual(after[name], [], name);
    // Kept: simple-mode structure, stationery, routes, sales, history and notices.
    assert.equal(after.simpleFees.length, 1);
    assert.equal(after.stationeryItems.length, 1);
    assert.equal(after.transportRoutes.length, 1);
    assert.equal(after.stationerySales.length, 4);
    assert.equal(after.promotionHistory.length, 1);
    assert.equal(after.portalNotices.length, 4);
  });

  test('a class id given as text deletes the same records as the number', async () => {
    const { classId, outsider } = await seedClass();
    await deleteClassCascade(String(classId));
    assert.deepEqual(
      (await getAllStudents()).map((s) => s.id),
      [outsider],
    );
    assert.equal(await getClass(classId), undefined);
    assert.deepEqual(await getSubjectsByClass(classId), []);
  });

  test('deleting a student keeps the class and the other students', async () => {
    const { students, classId } = await seedClass();
    await deleteStudentCascade(students[1]);
    assert.deepEqual(
      (await getStudentsByClass(classId)).map((s) => s.id),
      [students[0], students[2]],
    );
    assert.equal((await getPaymentsByStudent(students[1])).length, 0);
    assert.equal((await getAttendanceByStudent(students[1])).length, 0);
    assert.equal((await getPaymentsByStudent(students[0])).length, 1);
    assert.equal((await getAllStationerySales()).length, 4);
  });

  for (const [label, failingStore, run] of [
    ['class cascade, failing at exam patterns', 'examPatterns', (s) => deleteClassCascade(s.classId)],
    ["class cascade, failing at the last student's attendance", 'attendance', (s) => deleteClassCascade(s.classId)],
    ['student cascade, failing at the student record', 'students', (s) => deleteStudentCascade(s.students[0])],
  ]) {
    test(`a failure half-way leaves everything in place (${label})`, async () => {
      const seeded = await seedClass();
      const before = await snapshot();
      const original = IDBObjectStore.prototype.delete;
      IDBObjectStore.prototype.delete = function (key) {
        if (this.name === failingStore) throw new DOMException('disk full', 'QuotaExceededError');
        return original.call(this, key);
      };
      try {
        await assert.rejects(run(seeded), { message: 'disk full' });
      } finally {
        IDBObjectStore.prototype.delete = original;
      }
      assert.deepEqual(await snapshot(), before);
    });
  }
});

describe('deleting by reference', () => {
  // Every store but appMeta holds records 1 and 2, each naming student, class and subject 1 or 2.
  async function seedEveryStore() {
    for (const name of Object.keys(STORES)) {
      if (name === 'appMeta') continue;
      for (const n of [1, 2])
        await dbAdd(name, { name: `r${n}`, studentId: n, classId: n, subjectId: n, date: '2026-07-01' });
    }
  }

  async function snapshot() {
    const all = {};
    for (const name of Object.keys(STORES)) all[name] = await dbGetAll(name);
    return all;
  }

  // wrapper, the store whose record 2 a numeric text id deletes (null: checked elsewhere)
  const wrappers = [
    [deleteStudent, 'students'],
    [deleteClass, 'classes'],
    [deleteSubject, 'subjects'],
    [deleteOASubject, 'oaSubjects'],
    [deletePayment, 'feePayments'],
    [deleteTransportRoute, 'transportRoutes'],
    [deleteStudentTransportRecord, 'studentTransport'],
    [deleteTransportPayment, 'transportPayments'],
    [deletePromotionHistory, 'promotionHistory'],
    [deleteExamPattern, 'examPatterns'],
    [deleteFeeDiscount, 'feeDiscounts'],
    [deleteSimpleFee, 'simpleFees'],
    [deleteSimplePayment, 'simplePayments'],
    [deleteSimpleDiscount, 'simpleDiscounts'],
    [deleteStationeryItem, 'stationeryItems'],
    [deleteStationerySale, 'stationerySales'],
    [deleteMarksheetLayout, 'marksheetLayouts'],
    [deletePortalNotice, 'portalNotices'],
    [deleteAttendanceByStudent, null],
    [deleteStudentCascade, null],
    [deleteClassCascade, null],
  ];

  // id given, what the refusal says
  const refused = [
    [undefined, /no record number was given/],
    [null, /no record number was given/],
    ['', /no record number was given/],
    ['   ', /no record number was given/],
    ['abc', /"abc" is not a record number/],
    ['1; 2', /"1; 2" is not a record number/],
    ['1.5', /"1.5" is not a record number/],
    ['<script>', /"<script>" is not a record number/],
    ['२', /"२" is not a record number/],
    [NaN, /: NaN is not a record number/],
    [Infinity, /: Infinity is not a record number/],
    [[1], /: a list is not a record number/],
    [{}, /: an object is not a record number/],
    [true, /: true is not a record number/],
  ];

  test('a missing or non-numeric id is refused and deletes nothing, in every wrapper', async () => {
    await seedEveryStore();
    const before = await snapshot();
    for (const [wrapper] of wrappers) {
      for (const [id, message] of refused) {
        await assert.rejects(wrapper(id), { name: 'TypeError', message }, `${wrapper.name}(${String(id)})`);
      }
    }
    assert.deepEqual(await snapshot(), before);
  });

  test('an id given as numeric text deletes the same record as the number, and only that one', async () => {
    await seedEveryStore();
    for (const [wrapper, store] of wrappers) {
      if (!store) continue;
      const before = await snapshot();
      await wrapper(' 2 ');
      const after = await snapshot();
      assert.deepEqual(
        after[store].map((r) => r.id),
        [1],
        wrapper.name,
      );
      assert.deepEqual({ ...after, [store]: before[store] }, before, `${wrapper.name} touched another store`);
      await dbAdd(store, before[store][1]);
    }
    await deleteAttendanceByStudent('2');
    assert.deepEqual(
      (await dbGetAll('attendance')).map((r) => r.studentId),
      [1],
    );
  });
});

describe('promotion history move out of local storage', () => {
  test('two entries, newest first, land with the older under the smaller key', async () => {
    const entries = [
      { id: 50, date: '2026-03-31', fromClass: 'Class 2' },
      { id: 40, date: '2025-03-31', fromClass: 'Class 1' },
    ];
    localStorage.setItem('promotionHistory', JSON.stringify(entries));
    await migratePromotionHistoryFromLocalStorage();
    assert.deepEqual(await dbGetAll('promotionHistory'), [
      { id: 1, date: '2025-03-31', fromClass: 'Class 1' },
      { id: 2, date: '2026-03-31', fromClass: 'Class 2' },
    ]);
    assert.equal(localStorage.getItem('promotionHistory'), null);
  });

  test('empty, non-array and already-filled cases only remove the key', async () => {
    await savePromotionHistory({ date: '2026-01-01' });
    for (const raw of ['[]', '{"a":1}', JSON.stringify([{ date: '2020-01-01' }])]) {
      localStorage.setItem('promotionHistory', raw);
      await migratePromotionHistoryFromLocalStorage();
      assert.equal(localStorage.getItem('promotionHistory'), null, raw);
    }
    assert.equal((await dbGetAll('promotionHistory')).length, 1);
  });

  test('unreadable text or a failed insert keeps the key and imports nothing', async (t) => {
    const errors = [];
    t.mock.method(console, 'error', (...args) => errors.push(args[0]));
    localStorage.setItem('promotionHistory', '[{"date":');
    await migratePromotionHistoryFromLocalStorage();
    assert.equal(localStorage.getItem('promotionHistory'), '[{"date":');

    const two = JSON.stringify([{ date: 'b' }, { date: 'a' }]);
    localStorage.setItem('promotionHistory', two);
    const original = IDBObjectStore.prototype.add;
    let calls = 0;
    IDBObjectStore.prototype.add = function (value) {
      if (++calls === 2) throw new DOMException('disk full', 'QuotaExceededError');
      return original.call(this, value);
    };
    try {
      await migratePromotionHistoryFromLocalStorage();
    } finally {
      IDBObjectStore.prototype.add = original;
    }
    assert.equal(localStorage.getItem('promotionHistory'), two);
    assert.deepEqual(await dbGetAll('promotionHistory'), []);
    assert.deepEqual(errors, ['Migration error:', 'Migration error:']);
  });
});

describe('opening and other pages', () => {
  test('a blocked upgrade warns and asks to close the other tabs; a newer version elsewhere reloads', async (t) => {
    const alerts = [];
    const warnings = [];
    let reloads = 0;
    globalThis.alert = (text) => alerts.push(text);
    globalThis.location = { reload: () => reloads++ };
    t.after(() => {
      delete globalThis.alert;
      delete globalThis.location;
    });
    t.mock.method(console, 'warn', (text) => warnings.push(text));

    // Another page holds version 13 and does not let go.
    closeAppDatabase();
    await deleteDatabase(DB_NAME);
    const older = await openRaw(DB_NAME, 13);
    older.onversionchange = () => {};
    const opening = reopenAppDatabase();
    await new Promise((resolve) => setTimeout(resolve, 50));
    assert.deepEqual(warnings, ['DB upgrade blocked — please close other tabs of this app and reload.']);
    assert.deepEqual(alerts, ['Please close all other tabs of Tarvelo School and reload this page.']);
    older.close();
    const database = await opening;
    assert.equal(database.version, 14);

    // Another page asks for a newer version: this page steps aside and reloads.
    const newer = await openRaw(DB_NAME, 15);
    assert.equal(newer.version, 15);
    assert.equal(alerts[1], 'Tarvelo Pro update detected. Page reload ho rahi hai...');
    assert.equal(reloads, 1);
    await assert.rejects(getAllStudents(), /await dbReady/);
    newer.close();
  });

  test('an open error rejects dbReady', async () => {
    closeAppDatabase();
    await deleteDatabase(DB_NAME);
    (await openRaw(DB_NAME, 20)).close();
    await assert.rejects(reopenAppDatabase(), { name: 'VersionError' });
  });
});
