// Backup files and restores: the file as written and read back, the table of broken files (each
// refused with its own message, nothing written), replace and merge with their id maps and
// portal identifiers, the rights of a sub-user, failures at any point of a restore (nothing
// changes), the CSV backup without secrets, and the student import with its dates.
import { describe, test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { freshDatabase, dropDatabase } from './support/load.js';
import data from '../../tools/school-data/school-data.js';
import { writeBackup } from '../../tools/school-data/make-backup.js';
import {
  ALL_STORES,
  BackupFileError,
  MAX_BACKUP_BYTES,
  backupCsvRows,
  backupFileName,
  backupHeader,
  backupJsonParts,
  exportStoreList,
  formatFileSize,
  readBackupFile,
} from '../../web/lib/backup-file.js';
import { toCsv } from '../../web/lib/csv.js';
import { toYMD } from '../../web/lib/dates.js';
import { STORES, dbReady, dbTransaction } from '../../web/lib/db.js';
import {
  ADMIN_ONLY_REPLACE,
  ADMIN_ONLY_RESET,
  MERGE,
  REPLACE_ALL,
  describeRestore,
  readAllStores,
  resetAllData,
  restoreBackup,
} from '../../web/lib/restore.js';
import { importStudents, splitCsvLine, studentsFromCsv, templateRows } from '../../web/lib/student-import.js';
import { adminSession, setSession } from '../../web/lib/users.js';

const ADMIN = adminSession('admin');
const CLERK = { role: 'admin', username: 'clerk', allowedPages: ['backup-data.html'], isAdministrator: false };
const NOW = new Date(2026, 3, 5, 10, 30);
const PHOTO = 'data:image/jpeg;base64,/9j/4AAQSkZJRg==';

// A small school with a record in each kind of reference, hostile and Hindi text, a student
// without portal identifier, and the users with their hashes.
function tinySchool() {
  const stores = Object.fromEntries(ALL_STORES.map((s) => [s, []]));
  Object.assign(stores, {
    school: [{ id: 1, name: 'Saraswati Vidya Mandir', portalPrefix: 'svm', syncToken: 'token-secret' }],
    classes: [
      { id: 1, name: 'Class 1', sections: 'A,B' },
      { id: 2, name: 'Class 2', sections: 'A' },
    ],
    students: [
      { id: 1, name: `O'Brien "<b>"`, classId: 2, portalId: 'SVM-2026-0001', photo: PHOTO, fatherPhone: '9876543210' },
      { id: 2, name: 'राम कुमार', classId: 1, portalId: '', prevClassId: 2, custom: { kept: true } },
    ],
    subjects: [{ id: 1, classId: 2, name: 'Maths' }],
    marks: [{ id: 1, studentId: 1, subjectId: 1, classId: 2, marks: { T1: 45 } }],
    attendance: [{ id: 1, studentId: 2, classId: 1, date: '2026-04-02', status: 'P' }],
    simpleFees: [{ id: 1, classId: 1, academicYear: '2026-27', amount: 12000 }],
    simplePayments: [{ id: 1, studentId: 2, classId: 1, receiptNo: 'SRCP-1001', amount: 500 }],
    feePayments: [{ id: 1, studentId: 1, classId: 2, receiptNo: 'RCP-1001', amount: 1500 }],
    transportRoutes: [{ id: 1, name: 'Route 1' }],
    studentTransport: [{ id: 1, studentId: 1, routeId: 1 }],
    transportPayments: [{ id: 1, studentId: 1, routeId: 1, month: '2026-04' }],
    stationeryItems: [{ id: 1, classId: 1, name: 'Notebook' }],
    stationerySales: [{ id: 1, studentId: 2, classId: 1, itemId: 1, date: '2026-04-03' }],
    staff: [{ id: 1, name: 'Meena Gupta', type: 'teaching' }],
    staffPayments: [{ id: 1, staffId: 1, monthKey: '2026-04' }],
    appMeta: [
      { key: 'activeAcademicYear', value: '2026-27' },
      { key: 'portalIdCounter_SVM_2026', value: 41 },
      {
        key: 'admin_credentials',
        value: {
          username: 'admin',
          passwordHash: 'a1',
          passwordSalt: 'b2',
          passwordIterations: 9,
          recoveryKeyHash: 'c3',
        },
      },
      {
        key: 'sub_users',
        value: [{ id: '7', username: 'clerk', passwordHash: 'd4', allowedPages: ['backup-data.html'] }],
      },
    ],
  });
  return Object.entries(stores);
}

function backupText(stores, school = 'Saraswati Vidya Mandir') {
  return backupJsonParts(backupHeader(school, NOW), stores).join('');
}

const fileOf = (parts, name = 'backup.json') => new File(Array.isArray(parts) ? parts : [parts], name);

async function putAll(stores) {
  await dbReady;
  await dbTransaction(
    stores.map(([name]) => name),
    'readwrite',
    async (t) => {
      for (const [name, records] of stores) for (const r of records) t.objectStore(name).put(r);
    },
  );
}

// Every record of every store, the notices too.
async function snapshot() {
  return readAllStores(Object.keys(STORES));
}

const recordsOf = (snap, name) => snap.find(([n]) => n === name)[1];

beforeEach(async () => {
  await freshDatabase();
  setSession(ADMIN);
});
afterEach(dropDatabase);

describe('toYMD', () => {
  const cases = [
    ['13/05/2012', '2012-05-13'],
    ['05/13/2012', '2012-05-13'],
    ['05/06/2012', '2012-06-05'],
    ['31/02/2012', '31/02/2012'],
    ['13/13/2012', '13/13/2012'],
    ['5-6-2012', '2012-06-05'],
    ['29/02/2024', '2024-02-29'],
    ['29/02/2023', '29/02/2023'],
    ['2012-05-13', '2012-05-13'],
    [' 1/4/2026 ', '2026-04-01'],
    ['May 13, 2012', '2012-05-13'],
    ['12', '12'],
    ['kal', 'kal'],
    ['', ''],
  ];
  for (const [typed, expected] of cases) {
    test(`${JSON.stringify(typed)} -> ${JSON.stringify(expected)}`, () => assert.equal(toYMD(typed), expected));
  }
});

describe('the backup file as written', () => {
  test('all groups export the 27 stores in file order; no group exports nothing', () => {
    const all = exportStoreList([
      'bk-students',
      'bk-classes',
      'bk-marks',
      'bk-finance',
      'bk-transport',
      'bk-staff',
      'bk-school',
    ]);
    assert.equal(all.length, 27);
    assert.deepEqual(all, data.SCHOOL_BACKUP_ORDER);
    assert.deepEqual(new Set(all), new Set(ALL_STORES));
    assert.deepEqual(exportStoreList([]), []);
    assert.deepEqual(exportStoreList(['bk-staff']).slice(0, 3), ['staff', 'staffPayments', 'promotionHistory']);
  });

  test('the file name keeps letters, digits and Devanagari of the school name', () => {
    const cases = [
      ['Saraswati Vidya Mandir', 'Tarvelo_Backup_Saraswati_Vidya_Mandir_2026-04-05.json'],
      ['सरस्वती विद्या मंदिर', 'Tarvelo_Backup_सरस्वती_विद्या_मंदिर_2026-04-05.json'],
      ["../St. Mary's <School>", 'Tarvelo_Backup____St__Mary_s__School__2026-04-05.json'],
      ['', 'Tarvelo_Backup_Tarvelo_2026-04-05.json'],
    ];
    for (const [school, expected] of cases) assert.equal(backupFileName(school, NOW), expected);
    assert.equal(backupFileName('A B', NOW, '.csv'), 'Tarvelo_Backup_A_B_2026-04-05.csv');
  });

  test('the pieces make the text JSON.stringify of the whole file gives, and read back the same', async () => {
    const stores = tinySchool();
    // More records than one written piece holds, and an empty store.
    stores
      .find(([n]) => n === 'workingDays')[1]
      .push(...Array.from({ length: 1203 }, (_, i) => ({ id: i + 1, studentId: 1, classId: 2, days: i })));
    const header = backupHeader('Saraswati Vidya Mandir', NOW);
    const text = backupJsonParts(header, stores).join('');
    assert.equal(text, JSON.stringify({ ...header, stores: Object.fromEntries(stores) }, null, 2));
    assert.equal(header.version, 3);
    assert.equal(header.exportedAt, NOW.toISOString());
    // Read in small pieces, so records and strings are cut between pieces.
    const pieces = text.match(/[\s\S]{1,97}/g);
    const backup = await readBackupFile(fileOf(pieces));
    assert.deepEqual(backup.stores, stores);
    assert.equal(backup.storeCount, 27);
    assert.equal(backup.school, 'Saraswati Vidya Mandir');
    assert.equal(
      backup.recordCount,
      stores.reduce((n, [, r]) => n + r.length, 0),
    );
    assert.deepEqual(backup.unknownStores, []);
  });

  test('file sizes are shown in B, KB and MB', () => {
    assert.deepEqual([512, 1536, 3 * 1024 * 1024 + 5000].map(formatFileSize), ['512 B', '1.5 KB', '3.00 MB']);
  });
});

describe('broken backup files are refused with a message and change nothing', () => {
  const good = () => backupText(tinySchool());
  const json = (value) => JSON.stringify(value);
  const invalidUtf8 = () => [new Uint8Array([0x7b, 0x22, 0xff, 0xfe, 0x22, 0x7d])];
  const MB = 'x'.repeat(1024 * 1024);
  const cases = [
    ['a file that is not .json', () => fileOf(good(), 'backup.txt'), /^Select only the \.json file$/],
    ['an empty file', () => fileOf(''), /could not be parsed: the file is empty/],
    ['a file of blanks', () => fileOf('  \n '), /could not be parsed: the file holds only blanks/],
    ['cut after the first brace', () => fileOf(good().slice(0, 1)), /ends in the middle of the head of the file/],
    [
      'cut inside a student',
      () => fileOf(good().slice(0, good().indexOf('राम'))),
      /ends in the middle of record 2 of the store "students"/,
    ],
    ['cut before the last brace', () => fileOf(good().slice(0, -1)), /ends in the middle of the file/],
    ['not JSON at all', () => fileOf('<html>'), /could not be parsed: the file does not start with "\{"/],
    [
      'a broken record',
      () => fileOf('{"version":3,"stores":{"students":[{"id":1,}]}}'),
      /could not be parsed: .*record 1 of the store "students"/,
    ],
    ['text after the end', () => fileOf(good() + ' x'), /more text after the end/],
    ['bytes that are not UTF-8', () => fileOf(invalidUtf8()), /not UTF-8 text/],
    ['a list instead of a backup', () => fileOf('[1, 2]'), /^This is not a valid Tarvelo backup file$/],
    ['no version', () => fileOf(json({ stores: { students: [] } })), /^This is not a valid Tarvelo backup file$/],
    [
      'version 0',
      () => fileOf(json({ version: 0, stores: { students: [] } })),
      /^This is not a valid Tarvelo backup file$/,
    ],
    ['no stores', () => fileOf(json({ version: 3 })), /^This is not a valid Tarvelo backup file$/],
    ['stores as a list', () => fileOf(json({ version: 3, stores: [] })), /"stores" is not a list of stores/],
    [
      'a store that is not a list',
      () => fileOf(json({ version: 3, stores: { students: { 1: {} } } })),
      /the store "students" is not a list of records/,
    ],
    [
      'a store given twice',
      () => fileOf('{"version":3,"stores":{"classes":[],"classes":[{"id":1}]}}'),
      /the store "classes" appears twice/,
    ],
    [
      'a record that is a number',
      () => fileOf(json({ version: 3, stores: { students: [5] } })),
      /record 1 of "students" is a number, not a record/,
    ],
    [
      'a record that is a list',
      () => fileOf(json({ version: 3, stores: { classes: [{ id: 1 }, [1]] } })),
      /record 2 of "classes" is a list, not a record/,
    ],
    [
      'an id that is text',
      () => fileOf(json({ version: 3, stores: { students: [{ id: 'abc' }] } })),
      /record 1 of "students" has the id "abc"/,
    ],
    [
      'an id given twice',
      () => fileOf(json({ version: 3, stores: { marks: [{ id: 4 }, { id: 4 }] } })),
      /"marks" holds the id 4 twice/,
    ],
    [
      'an appMeta record without key',
      () => fileOf(json({ version: 3, stores: { appMeta: [{ value: 1 }] } })),
      /record 1 of "appMeta" has no key/,
    ],
    [
      'only an unknown store',
      () => fileOf(json({ version: 3, stores: { fooBar: [{ id: 1 }] } })),
      /holds no store of this application \(only fooBar\)/,
    ],
    [
      '__proto__ in a record',
      () => fileOf('{"version":3,"stores":{"students":[{"id":1,"__proto__":{"isAdministrator":true}}]}}'),
      /record 1 of "students" has a field named __proto__/,
    ],
    [
      '__proto__ written with escapes, deep in a record',
      () => fileOf('{"version":3,"stores":{"marks":[{"id":1,"marks":{"\\u005f_proto__":{}}}]}}'),
      /record 1 of "marks" has a field named __proto__/,
    ],
    [
      '__proto__ at the head of the file',
      () => fileOf('{"__proto__":{},"version":3,"stores":{"school":[]}}'),
      /a member named __proto__/,
    ],
    [
      'a string of 200 MB',
      () => fileOf(['{"version":3,"stores":{"students":[{"id":1,"name":"', ...Array(200).fill(MB), '"}]}}']),
      /record 1 of "students" is larger than 16 MB/,
    ],
  ];
  for (const [what, makeFile, message] of cases) {
    test(what, async () => {
      await putAll(tinySchool());
      const before = await snapshot();
      await assert.rejects(
        readBackupFile(makeFile()).then((backup) => restoreBackup(backup, REPLACE_ALL)),
        (error) => error instanceof BackupFileError && message.test(error.message),
      );
      assert.deepEqual(await snapshot(), before);
    });
  }

  test('a file above the size limit is refused before a byte of it is read', async () => {
    const file = {
      name: 'huge.json',
      size: MAX_BACKUP_BYTES + 1,
      stream() {
        throw new Error('read');
      },
    };
    await assert.rejects(readBackupFile(file), {
      message: /^The file is 300\.00 MB; a backup file is at most 300\.00 MB/,
    });
  });

  test('an unknown store beside known ones is reported and not written', async () => {
    const stores = [...tinySchool(), ['portalNotices', [{ id: 1, title: 'x' }]], ['__proto__', [{ id: 1 }]]];
    const backup = await readBackupFile(fileOf(backupText(stores)));
    assert.deepEqual(backup.unknownStores, [
      ['portalNotices', 1],
      ['__proto__', 1],
    ]);
    const log = [];
    await restoreBackup(backup, REPLACE_ALL, { onLog: (line) => log.push(line) });
    assert.deepEqual(recordsOf(await snapshot(), 'portalNotices'), []);
    assert.ok(log.includes('⏭ portalNotices: not a store of this application, not restored (1 records)'));
  });
});

describe('restoring', () => {
  const readTiny = () => readBackupFile(fileOf(backupText(tinySchool())));

  test('Replace All writes every record with its own id and continues the restored portal counter', async () => {
    // Data there before: a class, a notice (notices are not part of a backup) and a counter.
    await putAll([
      ['classes', [{ id: 9, name: 'Old class' }]],
      ['portalNotices', [{ id: 3, title: 'Holiday' }]],
      ['receipts', [{ id: 1, receiptNo: 'RCP-1001' }]],
    ]);
    const log = [];
    const result = await restoreBackup(await readTiny(), REPLACE_ALL, { onLog: (l) => log.push(l), now: NOW });
    const after = await snapshot();
    const byKey = (a, b) => (a.key < b.key ? -1 : 1);
    for (const [name, records] of tinySchool()) {
      if (name === 'students') continue;
      if (name === 'appMeta') {
        const restored = recordsOf(after, name).filter((r) => r.key !== 'portalIdCounter_SVM_2026');
        assert.deepEqual(restored, records.filter((r) => r.key !== 'portalIdCounter_SVM_2026').sort(byKey));
      } else assert.deepEqual(recordsOf(after, name), records, name);
    }
    const [brien, ram] = recordsOf(after, 'students');
    assert.equal(brien.portalId, 'SVM-2026-0001');
    // The file's counter stood at 41: the next identifier is 42, never one issued before.
    assert.equal(ram.portalId, 'SVM-2026-0042');
    assert.deepEqual(ram.custom, { kept: true });
    assert.deepEqual(
      recordsOf(after, 'appMeta').find((r) => r.key === 'portalIdCounter_SVM_2026'),
      { key: 'portalIdCounter_SVM_2026', value: 42 },
    );
    assert.deepEqual(recordsOf(after, 'portalNotices'), [{ id: 3, title: 'Holiday' }]);
    assert.deepEqual(recordsOf(after, 'receipts'), []);
    assert.equal(result.errors, 0);
    assert.equal(
      result.total,
      tinySchool().reduce((n, [, r]) => n + r.length, 0),
    );
    assert.ok(log.includes('✅ Existing data cleared'));
    assert.ok(log.includes('✅ students: 2 records restored'));
    assert.ok(log.includes('⏭ marksheetLayouts: skip (0 records)'));
  });

  test('Merge keeps the school, gives new ids and remaps every reference through them', async () => {
    await putAll([
      ['school', [{ id: 1, name: 'Local School' }]],
      [
        'classes',
        [
          { id: 1, name: 'Local class' },
          { id: 2, name: 'Local class 2' },
        ],
      ],
      ['students', [{ id: 1, name: 'Local student', classId: 1, portalId: 'SCH-2026-0001' }]],
      [
        'appMeta',
        [
          { key: 'activeAcademicYear', value: '2026-27' },
          { key: 'portalIdCounter_SCH_2026', value: 1 },
        ],
      ],
    ]);
    const log = [];
    const result = await restoreBackup(await readTiny(), MERGE, { onLog: (l) => log.push(l), now: NOW });
    const after = await snapshot();
    assert.deepEqual(recordsOf(after, 'school'), [{ id: 1, name: 'Local School' }]);
    assert.ok(log.includes('⏭ school: skip (existing school info kept)'));
    const classes = recordsOf(after, 'classes');
    assert.deepEqual(
      classes.map((c) => [c.id, c.name]),
      [
        [1, 'Local class'],
        [2, 'Local class 2'],
        [3, 'Class 1'],
        [4, 'Class 2'],
      ],
    );
    const students = recordsOf(after, 'students');
    assert.deepEqual(
      students.map((s) => [s.id, s.name, s.classId, s.prevClassId]),
      [
        [1, 'Local student', 1, undefined],
        [2, `O'Brien "<b>"`, 4, undefined],
        [3, 'राम कुमार', 3, 4],
      ],
    );
    const one = (name) => recordsOf(after, name)[recordsOf(after, name).length - 1];
    assert.deepEqual(
      [one('subjects').classId, one('marks').studentId, one('marks').subjectId, one('marks').classId],
      [4, 2, 1, 4],
    );
    assert.deepEqual([one('attendance').studentId, one('attendance').classId], [3, 3]);
    assert.deepEqual(
      [one('studentTransport').routeId, one('transportPayments').routeId, one('transportPayments').studentId],
      [1, 1, 2],
    );
    assert.deepEqual(
      [one('stationerySales').itemId, one('stationerySales').classId, one('stationerySales').studentId],
      [1, 3, 3],
    );
    assert.deepEqual(
      [one('feePayments').classId, one('simplePayments').classId, one('staffPayments').staffId],
      [4, 3, 1],
    );
    // The school kept is the local one, so the student without identifier continues the local
    // counter of its prefix.
    assert.equal(students[2].portalId, 'SCH-2026-0002');
    // activeAcademicYear was there already: one error, the rest of appMeta merged.
    assert.equal(result.errors, 1);
    assert.ok(log.includes('✅ appMeta: 3 records restored (1 errors)'));
  });

  test('a merged reference whose parent is not in the file is cleared and counted', async () => {
    await putAll([['classes', [{ id: 1, name: 'Local class' }]]]);
    const stores = [
      ['classes', [{ id: 5, name: 'Class 5' }]],
      [
        'students',
        [
          { id: 1, name: 'A', classId: 5 },
          { id: 2, name: 'B', classId: 1 },
          { id: 3, name: 'C', classId: '' },
        ],
      ],
    ];
    const log = [];
    const result = await restoreBackup(await readBackupFile(fileOf(backupText(stores))), MERGE, {
      onLog: (l) => log.push(l),
    });
    const students = recordsOf(await snapshot(), 'students');
    assert.deepEqual(
      students.map((s) => [s.name, s.classId]),
      [
        ['A', 2],
        ['B', null],
        ['C', ''],
      ],
    );
    assert.equal(result.errors, 1);
    assert.ok(
      log.includes(
        '✅ students: 3 records restored (1 errors) — 1 references to records missing from the file cleared',
      ),
    );
  });

  test('merging the same backup twice doubles the students', async () => {
    const backup = await readTiny();
    await restoreBackup(backup, MERGE, { now: NOW });
    await restoreBackup(backup, MERGE, { now: NOW });
    const students = recordsOf(await snapshot(), 'students');
    assert.equal(students.length, 4);
    assert.deepEqual(
      students.map((s) => s.name),
      [`O'Brien "<b>"`, 'राम कुमार', `O'Brien "<b>"`, 'राम कुमार'],
    );
    // Each merge gives the student without identifier its own.
    assert.notEqual(students[1].portalId, students[3].portalId);
  });

  test('a sub-user may merge but not replace, reset or write the users', async () => {
    const localCredentials = { key: 'admin_credentials', value: { username: 'owner', passwordHash: 'x' } };
    await putAll([['appMeta', [localCredentials]]]);
    setSession(CLERK);
    const backup = await readTiny();
    const before = await snapshot();
    await assert.rejects(restoreBackup(backup, REPLACE_ALL), { message: ADMIN_ONLY_REPLACE });
    await assert.rejects(resetAllData(), { message: ADMIN_ONLY_RESET });
    assert.deepEqual(await snapshot(), before);
    const plan = await describeRestore(backup, MERGE);
    assert.deepEqual(plan.refusedKeys, ['admin_credentials', 'sub_users']);
    const log = [];
    await restoreBackup(backup, MERGE, { onLog: (l) => log.push(l), now: NOW });
    const meta = recordsOf(await snapshot(), 'appMeta');
    assert.deepEqual(
      meta.find((r) => r.key === 'admin_credentials'),
      localCredentials,
    );
    assert.equal(
      meta.find((r) => r.key === 'sub_users'),
      undefined,
    );
    assert.equal(recordsOf(await snapshot(), 'students').length, 2);
    assert.ok(
      log.includes('⏭ appMeta: admin_credentials, sub_users not restored (only the administrator may restore users)'),
    );
  });

  test('the full reset empties every store of the backup and keeps the notices', async () => {
    await putAll([...tinySchool(), ['portalNotices', [{ id: 1, title: 'Kept' }]]]);
    await resetAllData();
    for (const [name, records] of await snapshot()) {
      assert.deepEqual(records, name === 'portalNotices' ? [{ id: 1, title: 'Kept' }] : [], name);
    }
  });

  test('what a restore will change is told before it runs', async () => {
    await putAll([
      ['receipts', [{ id: 1 }, { id: 2 }]],
      ['classes', [{ id: 7, name: 'X' }]],
    ]);
    const plan = await describeRestore(await readTiny(), REPLACE_ALL);
    assert.deepEqual(
      plan.rows.find((r) => r.store === 'classes'),
      { store: 'classes', stored: 1, inFile: 2 },
    );
    assert.deepEqual(plan.clearedWithoutRecords, []);
    const partial = await readBackupFile(fileOf(backupText([['classes', []]])));
    const partialPlan = await describeRestore(partial, REPLACE_ALL);
    assert.deepEqual(partialPlan.clearedWithoutRecords, [{ store: 'receipts', stored: 2 }]);
  });
});

// Makes the n-th write request of a restore fail: thrown at once (as a refused value is), or by
// the transaction being aborted after the request has run (as a full disk does).
function failNthWrite(n, how) {
  const originals = { put: IDBObjectStore.prototype.put, add: IDBObjectStore.prototype.add };
  let count = 0;
  for (const method of ['put', 'add']) {
    IDBObjectStore.prototype[method] = function (...args) {
      count++;
      if (count === n && how === 'throw') throw new DOMException('injected failure', 'DataError');
      const request = originals[method].apply(this, args);
      if (count === n && how === 'abort') request.addEventListener('success', () => this.transaction.abort());
      return request;
    };
  }
  return () => Object.assign(IDBObjectStore.prototype, originals);
}

describe('a restore that fails at any point changes nothing', () => {
  // The write requests in order: a replace puts the 22 records of the tiny school and the portal
  // counter; a merge adds 21 of them (the school and one appMeta key are there) less the
  // existing counter, plus the counter. The last point is the very last write.
  for (const [mode, last] of [
    [REPLACE_ALL, 23],
    [MERGE, 21],
  ]) {
    const points = [1, 2, 12, last];
    for (const how of ['throw', 'abort']) {
      test(`${mode}, failing by ${how} at writes ${points.join(', ')}`, async () => {
        await putAll([
          ['school', [{ id: 1, name: 'Local School' }]],
          ['classes', [{ id: 1, name: 'Local class' }]],
          ['students', [{ id: 1, name: 'Local', classId: 1 }]],
          ['appMeta', [{ key: 'portalIdCounter_SVM_2026', value: 7 }]],
          ['portalNotices', [{ id: 1, title: 'N' }]],
        ]);
        const backup = await readBackupFile(fileOf(backupText(tinySchool())));
        const before = await snapshot();
        for (const n of points) {
          const restore = failNthWrite(n, how);
          try {
            await assert.rejects(restoreBackup(backup, mode, { now: NOW }), `write ${n}`);
          } finally {
            restore();
          }
          assert.deepEqual(await snapshot(), before, `after a failure at write ${n}`);
        }
      });
    }
  }
});

describe('export', () => {
  test('a store that cannot be read fails the export instead of giving an empty list', async () => {
    await putAll(tinySchool());
    const original = IDBObjectStore.prototype.getAll;
    IDBObjectStore.prototype.getAll = function (...args) {
      if (this.name === 'marks') throw new DOMException('injected', 'UnknownError');
      return original.apply(this, args);
    };
    try {
      await assert.rejects(readAllStores(ALL_STORES), /The store marks could not be read/);
    } finally {
      IDBObjectStore.prototype.getAll = original;
    }
  });

  test('the CSV backup has no password hashes, no portal token and no pictures', () => {
    const stores = tinySchool();
    const classes = stores.find(([n]) => n === 'classes')[1];
    const rows = backupCsvRows('Saraswati Vidya Mandir', stores, classes, NOW);
    const text = JSON.stringify(rows);
    for (const secret of ['token-secret', 'a1', 'b2', 'c3', 'd4', 'passwordHash', 'syncToken', PHOTO]) {
      assert.ok(!text.includes(`"${secret}"`) && !text.includes(secret + '\\"'), secret);
    }
    assert.deepEqual(rows[0], ['=== Tarvelo School Backup — Saraswati Vidya Mandir — 2026-04-05 ===']);
    const at = rows.findIndex((r) => r[0] === '=== STUDENTS (2 records) ===');
    assert.deepEqual(rows[at + 1], ['id', 'name', 'portalId', 'fatherPhone', 'prevClassId', 'custom', 'className']);
    assert.deepEqual(rows[at + 2], [1, `O'Brien "<b>"`, 'SVM-2026-0001', '9876543210', '', '', 'Class 2']);
    assert.deepEqual(rows[at + 3], [2, 'राम कुमार', '', '', 2, '{"kept":true}', 'Class 1']);
    const meta = rows.findIndex((r) => r[0] === '=== APPMETA (4 records) ===');
    assert.deepEqual(rows[meta + 4], ['admin_credentials', '{"username":"admin"}']);
    assert.deepEqual(rows[meta + 5], [
      'sub_users',
      '[{"id":"7","username":"clerk","allowedPages":["backup-data.html"]}]',
    ]);
    assert.ok(!rows.some((r) => r[0] === '=== RECEIPTS (0 records) ==='));
  });
});

describe('the generated school', () => {
  test('its backup file restored by Replace All and written again is the same file', async () => {
    const options = data.schoolDataOptions('small', 7);
    const pieces = [];
    await writeBackup(options, (text) => pieces.push(text));
    const original = pieces.join('');
    const backup = await readBackupFile(fileOf(pieces));
    assert.equal(backup.storeCount, 27);
    await restoreBackup(backup, REPLACE_ALL);
    const stores = await readAllStores(data.SCHOOL_BACKUP_ORDER);
    const header = { version: 3, app: backup.app, exportedAt: backup.exportedAt, school: backup.school };
    assert.equal(backupJsonParts(header, stores).join(''), original);
  });
});

describe('student import', () => {
  const classes = [
    { id: 1, name: 'Class 1' },
    { id: 2, name: 'KG' },
  ];

  test('fields follow the quoting rules', () => {
    const cases = [
      ['a,b,c', ['a', 'b', 'c']],
      ['"a, b",c', ['a, b', 'c']],
      ['"say ""hi""",x', ['say "hi"', 'x']],
      ['  padded  , "quoted " ', ['padded', 'quoted']],
      ['a,,', ['a', '', '']],
      ['""', ['']],
      ['"राम",<script>', ['राम', '<script>']],
    ];
    for (const [line, fields] of cases) assert.deepEqual(splitCsvLine(line), fields, line);
  });

  test('rows become student records: class by name in any case, dates, numbers and blanks', () => {
    const text =
      '\uFEFFname,className,rollNo,dob,admissionDate,aadhar,apaarId,section,id,__proto__,isAdministrator,photo\r\n' +
      '"Asha, K",class 1,7,13/05/2012,05/13/2012,1234 5678 9012, 12 34 ,A,99,{},true,"data:image/png;base64,AAAA"\r' +
      'Bina,kg,12A,31/02/2012,1/4/2026,,,B,,,,http://example.com/x.jpg\n' +
      '\n' +
      'Chetan,Class 9,1,05/06/2012,,,,A,,,,\n';
    const result = studentsFromCsv(text, classes);
    assert.deepEqual(result.records, [
      {
        name: 'Asha, K',
        classId: 1,
        rollNo: 7,
        dob: '2012-05-13',
        admissionDate: '2012-05-13',
        aadhar: '123456789012',
        apaarId: '1234',
        section: 'A',
        photo: 'data:image/png;base64,AAAA',
      },
      {
        name: 'Bina',
        classId: 2,
        rollNo: '12A',
        dob: '31/02/2012',
        admissionDate: '2026-04-01',
        aadhar: '',
        apaarId: '',
        section: 'B',
      },
    ]);
    assert.deepEqual(result.unknownClasses, ['Class 9']);
    assert.deepEqual(result.dateProblems, ['Bina (dob: 31/02/2012)']);
    assert.deepEqual(result.ignoredColumns, ['id', '__proto__', 'isAdministrator']);
    assert.equal(result.rowErrors.length, 2);
    assert.match(result.rowErrors[0], /^Row 3: the photo is not a picture/);
    assert.match(result.rowErrors[1], /^Row 5: class "Class 9" not found/);
    for (const record of result.records) assert.equal(Object.getPrototypeOf(record), Object.prototype);
  });

  test('a classId column must name a stored class', () => {
    const result = studentsFromCsv('name,classId\nA,2\nB,5\nC,\n', classes);
    assert.deepEqual(result.records, [
      { name: 'A', classId: 2 },
      { name: 'C', classId: '' },
    ]);
    assert.deepEqual(result.rowErrors, ['Row 3: there is no class with the id "5"']);
  });

  test('imported students are stored together and get portal identifiers after the stored counter', async () => {
    await putAll([
      ['school', [{ id: 1, name: 'S', portalPrefix: 'abc' }]],
      [
        'appMeta',
        [
          { key: 'activeAcademicYear', value: '2026-27' },
          { key: 'portalIdCounter_ABC_2026', value: 9 },
        ],
      ],
    ]);
    const { records } = studentsFromCsv('name,className,portalId\nA,Class 1,\nB,KG,OWN-1\nC,KG,\n', classes);
    assert.equal(await importStudents(records, NOW), 3);
    const stored = recordsOf(await snapshot(), 'students');
    assert.deepEqual(
      stored.map((s) => [s.name, s.portalId, s.classId]),
      [
        ['A', 'ABC-2026-0010', 1],
        ['B', 'OWN-1', 2],
        ['C', 'ABC-2026-0011', 2],
      ],
    );
    assert.equal(stored[0].createdAt, undefined);
    assert.equal(stored[0].leftDate, undefined);
  });

  test('the template lists the student fields and one sample row that imports cleanly', () => {
    const [header, sample] = templateRows();
    assert.equal(header.length, 30);
    assert.equal(header[0], 'nicId');
    assert.equal(header[29], 'tcNo');
    const text = toCsv([header, sample]);
    const result = studentsFromCsv(text, [{ id: 4, name: 'Class 1' }]);
    assert.deepEqual([result.rowErrors, result.dateProblems, result.ignoredColumns], [[], [], []]);
    assert.equal(result.records[0].dob, '2019-08-15');
    assert.equal(result.records[0].aadhar, '123456789012');
  });
});
