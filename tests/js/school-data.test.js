// The generated school: the same seed gives the same backup file byte for byte, the file has the
// layout of a version 3 backup, every reference points at a record that exists, and the small
// variant loads into the application's database.
import { describe, test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { freshDatabase, dropDatabase } from './support/load.js';
import data from '../../tools/school-data/school-data.js';
import { writeBackup } from '../../tools/school-data/make-backup.js';
import { STORES, dbAdd, dbGetAll, dbReady } from '../../web/lib/db.js';
import { getStudentsByClass } from '../../web/lib/stores.js';

const __dirname = path.dirname(fileURLToPath(import.meta.url));

const MAKE_BACKUP = path.resolve(__dirname, '../../tools/school-data/make-backup.js');
const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

// The store list of the backup page: a backup holds exactly these.
const ALL_STORE_NAMES = [
  'school',
  'students',
  'classes',
  'subjects',
  'marks',
  'otherActivities',
  'oaSubjects',
  'workingDays',
  'fees',
  'feePayments',
  'feeDiscounts',
  'transportRoutes',
  'studentTransport',
  'transportPayments',
  'receipts',
  'promotionHistory',
  'staff',
  'staffPayments',
  'examPatterns',
  'simpleFees',
  'simplePayments',
  'simpleDiscounts',
  'marksheetLayouts',
  'attendance',
  'stationeryItems',
  'stationerySales',
  'appMeta',
];

// The first `limit` bytes of a backup written in this process.
async function backupPrefix(options, limit) {
  let text = '';
  const stop = new Error('enough');
  try {
    await writeBackup(options, (piece) => {
      text += piece;
      if (text.length >= limit) throw stop;
    });
  } catch (error) {
    if (error !== stop) throw error;
  }
  return text.slice(0, limit);
}

function allRecords(options) {
  const stores = {};
  for (const [store, chunk] of data.schoolDataSteps(options)) {
    stores[store] = (stores[store] || []).concat(data.schoolDataRecords(options, store, chunk));
  }
  return stores;
}

describe('the generator is deterministic', () => {
  test('two processes write the same small backup, and another seed writes another', () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'school-data-'));
    try {
      const hashes = [
        ['a', '20260227'],
        ['b', '20260227'],
        ['c', '7'],
      ].map(([name, seed]) => {
        const file = path.join(dir, name + '.json');
        execFileSync(process.execPath, [MAKE_BACKUP, '--variant', 'small', '--seed', seed, '--out', file]);
        return sha256(fs.readFileSync(file));
      });
      assert.equal(hashes[0], hashes[1]);
      assert.notEqual(hashes[0], hashes[2]);
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });

  test('two runs write the same first 4 MB of the large backup', async () => {
    const first = await backupPrefix(data.schoolDataOptions('large'), 4e6);
    const second = await backupPrefix(data.schoolDataOptions('large'), 4e6);
    assert.equal(first.length, 4e6);
    assert.equal(sha256(first), sha256(second));
  });

  test('a bad variant is refused with its name', () => {
    assert.throws(() => data.schoolDataOptions('huge'), /unknown variant "huge"/);
  });
});

describe('the backup file', () => {
  const options = data.schoolDataOptions('small');
  const stores = allRecords(options);

  test('is the whole file as the backup page writes it: two-space JSON, version 3, the export order', async () => {
    let text = '';
    await writeBackup(options, (piece) => (text += piece));
    const parsed = JSON.parse(text);
    assert.equal(parsed.version, 3);
    assert.equal(parsed.app, 'Tarvelo School Management');
    assert.equal(parsed.school, stores.school[0].name);
    assert.match(parsed.exportedAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    assert.deepEqual(Object.keys(parsed.stores), data.SCHOOL_BACKUP_ORDER);
    assert.deepEqual([...data.SCHOOL_BACKUP_ORDER].sort(), [...ALL_STORE_NAMES].sort());
    assert.equal(text, JSON.stringify(parsed, null, 2));
    assert.ok(!('portalNotices' in parsed.stores), 'notices are not backed up');
  });

  test('every store is in the schema and holds its records in key order, with keys 1, 2, 3 ...', () => {
    for (const [store, records] of Object.entries(stores)) {
      assert.ok(store in STORES, `${store} is a store of the schema`);
      const keys = records.map((r) => (store === 'appMeta' ? r.key : r.id));
      assert.deepEqual(
        keys,
        [...keys].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0)),
        `${store} in key order`,
      );
      if (store !== 'appMeta')
        assert.deepEqual(
          keys,
          records.map((_, i) => i + 1),
          `${store} keys`,
        );
    }
  });

  test('every reference holds the number of a record that exists', () => {
    const ids = (store) => new Set(stores[store].map((r) => r.id));
    const references = {
      studentId: ids('students'),
      classId: ids('classes'),
      subjectId: ids('subjects'),
      routeId: ids('transportRoutes'),
      staffId: ids('staff'),
      itemId: ids('stationeryItems'),
    };
    for (const [store, records] of Object.entries(stores)) {
      for (const record of records) {
        for (const [field, known] of Object.entries(references)) {
          if (!(field in record) || record[field] === null) continue;
          if (store === 'stationeryItems' && field === 'classId' && record.classId === null) continue;
          assert.ok(known.has(record[field]), `${store} ${record.id}: ${field} ${JSON.stringify(record[field])}`);
        }
      }
    }
  });

  test('students carry the fields of the register, photos as JPEG data URLs, and left ones a leaving date', () => {
    const large = data.schoolDataOptions('large');
    const students = data.schoolDataRecords(large, 'students');
    assert.equal(students.length, 3000);
    assert.equal(new Set(students.map((s) => `${s.classId}/${s.section}`)).size, 60);
    for (const s of students) {
      for (const field of ['name', 'rollNo', 'gender', 'dob', 'address', 'fatherName', 'fatherPhone', 'motherName']) {
        assert.ok(s[field], `student ${s.id} has ${field}`);
      }
      assert.match(s.dob, /^\d{4}-\d\d-\d\d$/);
      assert.ok(s.photo === '' || s.photo.startsWith('data:image/jpeg;base64,/9j/'));
    }
    assert.ok(
      students.some((s) => /[\u0900-\u097f]/.test(s.name)) && students.some((s) => /^[A-Za-z' ]+$/.test(s.name)),
    );
    assert.ok(students.some((s) => s.leftDate) && students.some((s) => s.promotedTo));
    assert.ok(students.filter((s) => s.photo).length > 300);
  });

  test('attendance keys run on across the chunks of the large school', () => {
    const large = data.schoolDataOptions('large');
    const first = data.schoolDataRecords(large, 'attendance', 0);
    const second = data.schoolDataRecords(large, 'attendance', 1);
    assert.equal(second[0].id, first[first.length - 1].id + 1);
    assert.equal(new Set(first.map((r) => r.date)).size, 220);
  });
});

describe('loading the small variant into the application database', () => {
  beforeEach(freshDatabase);
  afterEach(dropDatabase);

  test('writes every record with its own key, and later inserts go on after them', async () => {
    const options = data.schoolDataOptions('small');
    const db = await dbReady;
    let written = 0;
    for (const step of data.schoolDataSteps(options)) written += await data.loadSchoolDataStep(db, options, step);
    const expected = allRecords(options);
    let total = 0;
    for (const [store, records] of Object.entries(expected)) {
      total += records.length;
      assert.deepEqual(await dbGetAll(store), records, store);
    }
    assert.equal(written, total);
    assert.equal((await getStudentsByClass(1)).length, 40);
    assert.equal(await dbAdd('students', { name: 'New' }), 41);
  });
});
