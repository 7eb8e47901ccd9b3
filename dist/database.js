// The data layer every page loads first: the IndexedDB schema and its upgrade, the generic
// operations, the per-store access functions, the appMeta counters, the academic year and the
// cascading deletes. Plain browser script: everything declared here is global to the page.
//
// Nothing here touches the DOM, so node tests load this file as it is (with fake-indexeddb).

const DB_NAME = 'TarveloProDB';
const DB_VERSION = 14;

// Every store with its creation options, in the order the upgrade creates them.
const STORES = {
  school: { keyPath: 'id', autoIncrement: true },
  students: { keyPath: 'id', autoIncrement: true },
  classes: { keyPath: 'id', autoIncrement: true },
  subjects: { keyPath: 'id', autoIncrement: true },
  marks: { keyPath: 'id', autoIncrement: true },
  otherActivities: { keyPath: 'id', autoIncrement: true },
  oaSubjects: { keyPath: 'id', autoIncrement: true },
  workingDays: { keyPath: 'id', autoIncrement: true },
  fees: { keyPath: 'id', autoIncrement: true },
  feePayments: { keyPath: 'id', autoIncrement: true },
  transportRoutes: { keyPath: 'id', autoIncrement: true },
  studentTransport: { keyPath: 'id', autoIncrement: true },
  transportPayments: { keyPath: 'id', autoIncrement: true },
  receipts: { keyPath: 'id', autoIncrement: true },
  promotionHistory: { keyPath: 'id', autoIncrement: true },
  feeDiscounts: { keyPath: 'id', autoIncrement: true },
  staff: { keyPath: 'id', autoIncrement: true },
  staffPayments: { keyPath: 'id', autoIncrement: true },
  examPatterns: { keyPath: 'id', autoIncrement: true },
  appMeta: { keyPath: 'key' },
  simpleFees: { keyPath: 'id', autoIncrement: true },
  simplePayments: { keyPath: 'id', autoIncrement: true },
  simpleDiscounts: { keyPath: 'id', autoIncrement: true },
  marksheetLayouts: { keyPath: 'id', autoIncrement: true },
  attendance: { keyPath: 'id', autoIncrement: true },
  stationeryItems: { keyPath: 'id', autoIncrement: true },
  stationerySales: { keyPath: 'id', autoIncrement: true },
  portalNotices: { keyPath: 'id', autoIncrement: true },
};

// Index name and key path of every index, per store. All indexes are non-unique.
const INDEXES = {
  students: [['by_class', 'classId'], ['by_roll', 'rollNo'], ['by_section', 'section']],
  subjects: [['by_class', 'classId']],
  marks: [['by_student', 'studentId'], ['by_subject', 'subjectId'], ['by_class', 'classId']],
  otherActivities: [['by_class', 'classId'], ['by_student', 'studentId']],
  oaSubjects: [['by_class', 'classId']],
  workingDays: [['by_class', 'classId'], ['by_student', 'studentId']],
  fees: [['by_class', 'classId'], ['by_year', 'academicYear']],
  feePayments: [['by_student', 'studentId'], ['by_receipt', 'receiptNo'], ['by_year', 'academicYear']],
  studentTransport: [['by_student', 'studentId'], ['by_route', 'routeId']],
  transportPayments: [['by_student', 'studentId'], ['by_month', 'month']],
  feeDiscounts: [['by_student', 'studentId'], ['by_year', 'academicYear']],
  staff: [['by_type', 'type']],
  staffPayments: [['by_staff', 'staffId'], ['by_month', 'monthKey'], ['by_type', 'staffType']],
  examPatterns: [['by_class', 'classId']],
  simpleFees: [['by_class', 'classId'], ['by_year', 'academicYear']],
  simplePayments: [['by_student', 'studentId'], ['by_receipt', 'receiptNo'], ['by_year', 'academicYear']],
  simpleDiscounts: [['by_student', 'studentId'], ['by_year', 'academicYear']],
  attendance: [['by_student', 'studentId'], ['by_class', 'classId'], ['by_date', 'date']],
  stationeryItems: [['by_cat', 'category'], ['by_class', 'classId']],
  stationerySales: [['by_student', 'studentId'], ['by_date', 'date'], ['by_item', 'itemId']],
  portalNotices: [['by_type', 'noticeType'], ['by_synced', 'synced']],
};

const DB_BLOCKED_WARNING = 'DB upgrade blocked — please close other tabs of this app and reload.';
const DB_BLOCKED_ALERT = 'Please close all other tabs of Tarvelo School and reload this page.';
const DB_UPDATE_ALERT = 'Tarvelo Pro update detected. Page reload ho rahi hai...';

// The open connection of this page; set only once the open has succeeded.
let _db = null;

// Brings a database of any older version (or a new one) up to the current schema. It only adds
// what is missing: no store or index is ever deleted, and no record is rewritten.
function upgradeSchema(database, transaction) {
  for (const [name, options] of Object.entries(STORES)) {
    let store;
    if (database.objectStoreNames.contains(name)) {
      store = transaction.objectStore(name);
    } else {
      store = database.createObjectStore(name, options);
    }
    for (const [indexName, keyPath] of INDEXES[name] || []) {
      if (!store.indexNames.contains(indexName)) store.createIndex(indexName, keyPath, { unique: false });
    }
  }
}

// Shows an alert when the page has one (node tests have none).
function dbAlert(text) {
  if (typeof alert === 'function') alert(text);
}

// Opens the application database, upgrading it when needed, and keeps the handle.
function openAppDatabase() {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open(DB_NAME, DB_VERSION);
    request.onupgradeneeded = () => upgradeSchema(request.result, request.transaction);
    request.onblocked = () => {
      console.warn(DB_BLOCKED_WARNING);
      dbAlert(DB_BLOCKED_ALERT);
    };
    request.onerror = () => reject(request.error);
    request.onsuccess = () => {
      const database = request.result;
      // Another page asks for a newer version: let it go ahead, then load the new code.
      database.onversionchange = () => {
        database.close();
        if (_db === database) _db = null;
        dbAlert(DB_UPDATE_ALERT);
        if (typeof location !== 'undefined' && typeof location.reload === 'function') location.reload();
      };
      _db = database;
      resolve(database);
    };
  });
}

// Resolves with the open database; every page awaits it before its first data access.
let dbReady = openAppDatabase();
// An open error is the page's to show; keep it from also being reported as unhandled here.
dbReady.catch(() => {});

// Closes this page's connection (tests, and before the database is deleted).
function closeAppDatabase() {
  if (_db) _db.close();
  _db = null;
}

// Opens the database again after closeAppDatabase, and points dbReady at the new open.
function reopenAppDatabase() {
  closeAppDatabase();
  dbReady = openAppDatabase();
  dbReady.catch(() => {});
  return dbReady;
}

// ---------------------------------------------------------------------------------------------
// Generic operations: one single-store transaction each.

// The object store of a new transaction.
function tx(storeName, mode = 'readonly') {
  if (!_db) throw new Error('The database is not open yet: await dbReady first');
  return _db.transaction(storeName, mode).objectStore(storeName);
}

// A promise for one request: its result, or its error.
function promisify(request) {
  return new Promise((resolve, reject) => {
    const done = () => {
      request.removeEventListener('success', onSuccess);
      request.removeEventListener('error', onError);
    };
    const onSuccess = () => {
      done();
      resolve(request.result);
    };
    const onError = () => {
      done();
      reject(request.error);
    };
    request.addEventListener('success', onSuccess);
    request.addEventListener('error', onError);
  });
}

// A promise that settles when the transaction does: it resolves once the transaction has
// completed (so the change is stored), and rejects with the failing request's error or the
// transaction's own error.
function dbTransactionDone(transaction) {
  return new Promise((resolve, reject) => {
    let firstError = null;
    transaction.addEventListener('error', (event) => {
      if (!firstError && event.target && event.target.error) firstError = event.target.error;
    });
    transaction.addEventListener('complete', () => resolve());
    transaction.addEventListener('abort', () => {
      reject(firstError || transaction.error || new DOMException('The transaction was aborted', 'AbortError'));
    });
  });
}

// One write request in its own read-write transaction; resolves with the request's result once
// the transaction has completed.
async function dbWriteRequest(storeName, makeRequest) {
  const store = tx(storeName, 'readwrite');
  const done = dbTransactionDone(store.transaction);
  let result;
  try {
    const request = makeRequest(store);
    request.addEventListener('success', () => (result = request.result));
  } catch (error) {
    store.transaction.abort();
    done.catch(() => {});
    throw error;
  }
  await done;
  return result;
}

async function dbAdd(store, data) {
  return dbWriteRequest(store, (s) => s.add(data));
}

async function dbPut(store, data) {
  return dbWriteRequest(store, (s) => s.put(data));
}

async function dbGet(store, id) {
  return promisify(tx(store).get(id));
}

async function dbDelete(store, id) {
  await dbWriteRequest(store, (s) => s.delete(id));
}

async function dbGetAll(store) {
  return promisify(tx(store).getAll());
}

async function dbGetByIndex(store, idx, val) {
  return promisify(tx(store).index(idx).getAll(val));
}

async function dbClear(store) {
  await dbWriteRequest(store, (s) => s.clear());
}

// Runs `body(transaction)` in one transaction over several stores: either every change it makes
// is stored, or none is. `body` is an async function that uses request() below; an error it
// throws aborts the transaction and is the rejection.
async function dbTransaction(storeNames, mode, body) {
  if (!_db) throw new Error('The database is not open yet: await dbReady first');
  const transaction = _db.transaction(storeNames, mode);
  const done = dbTransactionDone(transaction);
  let value;
  try {
    value = await body(transaction);
  } catch (error) {
    try {
      transaction.abort();
    } catch (alreadyFinished) {
      // The transaction had already failed on its own; its error is the one below.
    }
    done.catch(() => {});
    throw error;
  }
  await done;
  return value;
}

// The save convention: a record with a truthy id replaces the stored one; any other record is
// inserted and the new key is returned. A falsy id (0, '', null) is left out of the insert, since
// IndexedDB would otherwise store it as a key of its own or refuse the record.
function saveRecord(store, record) {
  if (record && record.id) return dbPut(store, record);
  const copy = { ...record };
  delete copy.id;
  return dbAdd(store, copy);
}

// Keeps the records that carry no academicYear or the given one (all of them without a year).
function filterByOptionalYear(records, academicYear) {
  if (!academicYear) return records;
  return records.filter((r) => !r.academicYear || r.academicYear === academicYear);
}

// ---------------------------------------------------------------------------------------------
// Per-store access functions. Lookups by a reference pass the argument as given unless the
// comment says it is converted to a number: an index tells the number 5 from the text "5".

// school: a single-record store.
async function saveSchoolInfo(data) {
  return dbTransaction('school', 'readwrite', async (t) => {
    const store = t.objectStore('school');
    const existing = await promisify(store.getAll());
    if (existing.length) {
      const record = { ...data, id: existing[0].id };
      return promisify(store.put(record));
    }
    const record = { ...data };
    delete record.id;
    return promisify(store.add(record));
  });
}
async function loadSchoolInfo() {
  const all = await dbGetAll('school');
  return all.length ? all[0] : null;
}

// students
const saveStudent = (s) => saveRecord('students', s);
const getStudent = (id) => dbGet('students', id);
const deleteStudent = (id) => dbDelete('students', id);
const getAllStudents = () => dbGetAll('students');
const getStudentsByClass = (classId) => dbGetByIndex('students', 'by_class', Number(classId));

// classes
const saveClass = (c) => saveRecord('classes', c);
const getAllClasses = () => dbGetAll('classes');
const deleteClass = (id) => dbDelete('classes', id);
const getClass = (id) => dbGet('classes', id);

// subjects
const saveSubject = (s) => saveRecord('subjects', s);
const getSubjectsByClass = (classId) => dbGetByIndex('subjects', 'by_class', classId);
const getAllSubjects = () => dbGetAll('subjects');
const deleteSubject = (id) => dbDelete('subjects', id);

// marks
const saveMark = (m) => saveRecord('marks', m);
const getMarksByClass = (classId) => dbGetByIndex('marks', 'by_class', classId);
const getMarksByStudent = (studentId) => dbGetByIndex('marks', 'by_student', studentId);

// otherActivities
const saveOtherActivity = (r) => saveRecord('otherActivities', r);
const getOtherActivitiesByClass = (classId) => dbGetByIndex('otherActivities', 'by_class', classId);
const getOtherActivitiesByStudent = (studentId) => dbGetByIndex('otherActivities', 'by_student', studentId);

// oaSubjects
const saveOASubject = (r) => saveRecord('oaSubjects', r);
const getOASubjectsByClass = (classId) => dbGetByIndex('oaSubjects', 'by_class', classId);
const deleteOASubject = (id) => dbDelete('oaSubjects', id);
const getAllOASubjects = () => dbGetAll('oaSubjects');

// workingDays
const saveWorkingDay = (r) => saveRecord('workingDays', r);
const getWorkingDaysByClass = (classId) => dbGetByIndex('workingDays', 'by_class', classId);
const getWorkingDaysByStudent = (studentId) => dbGetByIndex('workingDays', 'by_student', studentId);

// fees
const saveFee = (r) => saveRecord('fees', r);
const getFeeByClass = (classId) => dbGetByIndex('fees', 'by_class', classId);
const getAllFees = () => dbGetAll('fees');

// feePayments
const savePayment = (r) => saveRecord('feePayments', r);
const getPaymentsByStudent = (studentId) => dbGetByIndex('feePayments', 'by_student', studentId);
const getAllPayments = () => dbGetAll('feePayments');
const deletePayment = (id) => dbDelete('feePayments', id);

// transportRoutes
const saveTransportRoute = (r) => saveRecord('transportRoutes', r);
const getAllTransportRoutes = () => dbGetAll('transportRoutes');
const deleteTransportRoute = (id) => dbDelete('transportRoutes', id);

// studentTransport
const saveStudentTransportRecord = (r) => saveRecord('studentTransport', r);
const getAllStudentTransport = () => dbGetAll('studentTransport');
const getStudentTransportByStudent = (studentId) => dbGetByIndex('studentTransport', 'by_student', studentId);
const getStudentTransportByRoute = (routeId) => dbGetByIndex('studentTransport', 'by_route', routeId);
const deleteStudentTransportRecord = (id) => dbDelete('studentTransport', id);

// transportPayments
const saveTransportPayment = (r) => saveRecord('transportPayments', r);
const getAllTransportPayments = () => dbGetAll('transportPayments');
const getTransportPaymentsByStudent = (studentId) => dbGetByIndex('transportPayments', 'by_student', studentId);
const deleteTransportPayment = (id) => dbDelete('transportPayments', id);

// promotionHistory
function savePromotionHistory(entry) {
  const record = { ...entry };
  delete record.id;
  return dbAdd('promotionHistory', record);
}
// Newest first by the entry's date; entries without a date go last.
async function getAllPromotionHistory() {
  const all = await dbGetAll('promotionHistory');
  return all.sort((a, b) => String(b.date || '').localeCompare(String(a.date || '')));
}
const deletePromotionHistory = (id) => dbDelete('promotionHistory', id);
const clearAllPromotionHistory = () => dbClear('promotionHistory');

// examPatterns
const saveExamPattern = (r) => saveRecord('examPatterns', r);
const getExamPatternByClass = (cid) => dbGetByIndex('examPatterns', 'by_class', Number(cid));
const getAllExamPatterns = () => dbGetAll('examPatterns');
const deleteExamPattern = (id) => dbDelete('examPatterns', id);

// feeDiscounts
const saveFeeDiscount = (r) => saveRecord('feeDiscounts', r);
async function getFeeDiscountByStudent(sid, academicYear) {
  return filterByOptionalYear(await dbGetByIndex('feeDiscounts', 'by_student', sid), academicYear);
}
const deleteFeeDiscount = (id) => dbDelete('feeDiscounts', id);
const getAllFeeDiscounts = () => dbGetAll('feeDiscounts');

// simpleFees
const saveSimpleFee = (r) => saveRecord('simpleFees', r);
const getAllSimpleFees = () => dbGetAll('simpleFees');
const getSimpleFeeByClass = (cid) => dbGetByIndex('simpleFees', 'by_class', Number(cid));
const deleteSimpleFee = (id) => dbDelete('simpleFees', id);

// simplePayments
const saveSimplePayment = (r) => saveRecord('simplePayments', r);
const getAllSimplePayments = () => dbGetAll('simplePayments');
const getSimplePaymentsByStudent = (studentId) => dbGetByIndex('simplePayments', 'by_student', studentId);
const deleteSimplePayment = (id) => dbDelete('simplePayments', id);

// simpleDiscounts
const saveSimpleDiscount = (r) => saveRecord('simpleDiscounts', r);
async function getSimpleDiscountByStudent(sid, yr) {
  return filterByOptionalYear(await dbGetByIndex('simpleDiscounts', 'by_student', sid), yr);
}
const deleteSimpleDiscount = (id) => dbDelete('simpleDiscounts', id);
const getAllSimpleDiscounts = () => dbGetAll('simpleDiscounts');

// stationeryItems
const getAllStationeryItems = () => dbGetAll('stationeryItems');
const getStationeryItem = (id) => dbGet('stationeryItems', id);
const saveStationeryItem = (r) => saveRecord('stationeryItems', r);
const deleteStationeryItem = (id) => dbDelete('stationeryItems', id);
const getStationeryItemsByClass = (cid) => dbGetByIndex('stationeryItems', 'by_class', Number(cid));

// stationerySales
const getAllStationerySales = () => dbGetAll('stationerySales');
function addStationerySale(sale) {
  const record = { ...sale };
  delete record.id;
  return dbAdd('stationerySales', record);
}
const deleteStationerySale = (id) => dbDelete('stationerySales', id);
const getStationerySalesByDate = (date) => dbGetByIndex('stationerySales', 'by_date', date);
const getStationerySalesByItem = (itemId) => dbGetByIndex('stationerySales', 'by_item', Number(itemId));

// attendance
const saveAttendanceRecord = (r) => saveRecord('attendance', r);
const getAttendanceByStudent = (studentId) => dbGetByIndex('attendance', 'by_student', studentId);
// The records of one date whose classId equals the class.
async function getAttendanceByClassDate(classId, date) {
  const records = await dbGetByIndex('attendance', 'by_date', date);
  return records.filter((r) => r.classId === classId);
}
// The records of the class whose date begins with "YYYY-MM".
async function getAttendanceByClassMonth(classId, yearMonth) {
  const records = await dbGetByIndex('attendance', 'by_class', classId);
  return records.filter((r) => String(r.date || '').startsWith(yearMonth));
}
// Saves one class's records in one transaction: a record for a student and date that already
// exists updates that record (its status and note), any other record is inserted.
async function saveAttendanceBatch(records) {
  if (!records || !records.length) return;
  const classId = records[0].classId;
  await dbTransaction('attendance', 'readwrite', async (t) => {
    const store = t.objectStore('attendance');
    const existing = await promisify(store.index('by_class').getAll(classId));
    const byStudentDate = new Map(existing.map((r) => [`${r.studentId}|${r.date}`, r]));
    for (const record of records) {
      const old = byStudentDate.get(`${record.studentId}|${record.date}`);
      if (old) {
        store.put({ ...old, status: record.status, note: record.note || '' });
      } else {
        const fresh = { ...record, note: record.note || '' };
        delete fresh.id;
        store.add(fresh);
      }
    }
  });
}
async function deleteAttendanceByStudent(studentId) {
  await dbTransaction('attendance', 'readwrite', async (t) => {
    const store = t.objectStore('attendance');
    const keys = await promisify(store.index('by_student').getAllKeys(studentId));
    for (const key of keys) store.delete(key);
  });
}

// marksheetLayouts
const getAllMarksheetLayouts = () => dbGetAll('marksheetLayouts');
const getMarksheetLayout = (id) => dbGet('marksheetLayouts', id);
const saveMarksheetLayout = (r) => saveRecord('marksheetLayouts', r);
const deleteMarksheetLayout = (id) => dbDelete('marksheetLayouts', id);
// The first layout marked as default, else the first layout, else null.
async function getDefaultMarksheetLayout() {
  const all = await dbGetAll('marksheetLayouts');
  return all.find((l) => l.isDefault === true) || all[0] || null;
}
// Marks exactly the layout with this id as the default, in one transaction.
async function setDefaultMarksheetLayout(id) {
  await dbTransaction('marksheetLayouts', 'readwrite', async (t) => {
    const store = t.objectStore('marksheetLayouts');
    const all = await promisify(store.getAll());
    for (const layout of all) store.put({ ...layout, isDefault: layout.id === id });
  });
}

// portalNotices
const savePortalNotice = (r) => saveRecord('portalNotices', r);
const getAllPortalNotices = () => dbGetAll('portalNotices');
const deletePortalNotice = (id) => dbDelete('portalNotices', id);
const getUnsyncedNotices = () => dbGetByIndex('portalNotices', 'by_synced', 0);

// ---------------------------------------------------------------------------------------------
// appMeta: small values no single page owns.

async function metaGet(key) {
  await dbReady;
  const record = await dbGet('appMeta', key);
  return record ? record.value : null;
}

async function metaSet(key, value) {
  await dbReady;
  await dbPut('appMeta', { key, value });
}

// ---------------------------------------------------------------------------------------------
// Academic year: "YYYY-YY", from 1 April to 31 March. Every function that depends on today takes
// `now` (a Date, default the current moment) so that tests can pin the clock. The year is taken
// from the local calendar date, never from UTC: in India the UTC date is still yesterday until
// 05:30 in the morning.

// The academic year that holds the given date (a Date, or "YYYY-MM-DD" text read as a local
// calendar date); null when the text is not such a date.
function academicYearOfDate(date) {
  let year;
  let month;
  if (date instanceof Date) {
    if (Number.isNaN(date.getTime())) return null;
    year = date.getFullYear();
    month = date.getMonth() + 1;
  } else {
    const match = /^(\d{4})-(\d{2})-(\d{2})/.exec(String(date || ''));
    if (!match) return null;
    year = Number(match[1]);
    month = Number(match[2]);
    if (month < 1 || month > 12) return null;
  }
  const start = month >= 4 ? year : year - 1;
  return `${start}-${String((start + 1) % 100).padStart(2, '0')}`;
}

function autoDetectAcademicYear(now = new Date()) {
  return academicYearOfDate(now);
}

// This page's cached year, or the date-based one.
function getActiveAcademicYear(now = new Date()) {
  return globalThis._activeAcademicYear || autoDetectAcademicYear(now);
}

async function loadActiveAcademicYear(now = new Date()) {
  await dbReady;
  const stored = await metaGet('activeAcademicYear');
  if (stored) {
    globalThis._activeAcademicYear = stored;
    return stored;
  }
  return autoDetectAcademicYear(now);
}

async function setActiveAcademicYear(yr) {
  await metaSet('activeAcademicYear', yr);
  globalThis._activeAcademicYear = yr;
}

// The date-based year and every year on instalment-mode payments and fee structures, newest first.
async function getAllAcademicYears(now = new Date()) {
  await dbReady;
  const years = new Set([autoDetectAcademicYear(now)]);
  const [payments, fees] = await Promise.all([dbGetAll('feePayments'), dbGetAll('fees')]);
  for (const r of payments.concat(fees)) if (r.academicYear) years.add(String(r.academicYear));
  return [...years].sort().reverse();
}

// ---------------------------------------------------------------------------------------------
// Counters. Reading the last number and storing the next happen in one read-write transaction, so
// two requests started together never receive the same number. A counter that cannot be read
// rejects: restarting the series at its first number would issue a receipt number twice.

async function advanceCounter(key, start) {
  await dbReady;
  return dbTransaction('appMeta', 'readwrite', async (t) => {
    const store = t.objectStore('appMeta');
    const record = await promisify(store.get(key));
    let next = start;
    if (record) {
      const last = Number(record.value);
      if (!Number.isInteger(last)) throw new Error(`Counter ${key} holds ${JSON.stringify(record.value)}, not a number`);
      next = last + 1;
    }
    await promisify(store.put({ key, value: next }));
    return next;
  });
}

const RECEIPT_COUNTER_START = 1001;

async function nextReceiptNo(academicYear) {
  const year = academicYear || getActiveAcademicYear();
  const next = await advanceCounter('receiptCounter_' + year, RECEIPT_COUNTER_START);
  return 'RCP-' + String(next).padStart(4, '0');
}

async function nextSimpleReceiptNo(academicYear) {
  const year = academicYear || getActiveAcademicYear();
  const next = await advanceCounter('simpleReceiptCounter_' + year, RECEIPT_COUNTER_START);
  return 'SRCP-' + String(next).padStart(4, '0');
}

// A new student portal identifier PREFIX-YYYY-NNNN. Every call consumes one number.
async function generatePortalId() {
  await dbReady;
  const school = (await loadSchoolInfo()) || {};
  const prefix = String(school.portalPrefix || '').trim().toUpperCase() || 'SCH';
  const year = parseInt(getActiveAcademicYear(), 10);
  const startNum = parseInt(school.portalStartNum, 10);
  const start = startNum > 0 ? startNum : 1;
  const next = await advanceCounter(`portalIdCounter_${prefix}_${year}`, start);
  return `${prefix}-${year}-${String(next).padStart(4, '0')}`;
}

// ---------------------------------------------------------------------------------------------
// Cascading deletes. Each runs in one transaction over every store it touches: either the whole
// deletion is stored or, when any step fails, nothing is deleted. The order of the steps is the
// order of the deletion. Record keys are numbers; an id given as numeric text is read as that
// number, so the index look-ups and the final delete all find the same records.

const STUDENT_CASCADE_STEPS = [
  'marks',
  'feePayments',
  'feeDiscounts',
  'simplePayments',
  'simpleDiscounts',
  'transportPayments',
  'studentTransport',
  'workingDays',
  'otherActivities',
  'attendance',
];

const CLASS_CASCADE_STEPS = [
  'subjects',
  'marks',
  'fees',
  'workingDays',
  'otherActivities',
  'oaSubjects',
  'examPatterns',
  'attendance',
];

function cascadeRecordKey(id) {
  return typeof id === 'string' && /^\d+$/.test(id.trim()) ? Number(id) : id;
}

// Deletes every record of `storeName` whose `indexName` key equals `value`, within transaction t.
async function deleteByIndexIn(t, storeName, indexName, value) {
  const store = t.objectStore(storeName);
  const keys = await promisify(store.index(indexName).getAllKeys(value));
  for (const key of keys) await promisify(store.delete(key));
}

async function deleteStudentIn(t, studentId) {
  for (const storeName of STUDENT_CASCADE_STEPS) await deleteByIndexIn(t, storeName, 'by_student', studentId);
  await promisify(t.objectStore('students').delete(studentId));
}

async function deleteStudentCascade(studentId) {
  const id = cascadeRecordKey(studentId);
  await dbTransaction([...STUDENT_CASCADE_STEPS, 'students'], 'readwrite', (t) => deleteStudentIn(t, id));
}

async function deleteClassCascade(classId) {
  const id = cascadeRecordKey(classId);
  const storeNames = [...new Set([...STUDENT_CASCADE_STEPS, 'students', ...CLASS_CASCADE_STEPS, 'classes'])];
  await dbTransaction(storeNames, 'readwrite', async (t) => {
    const studentKeys = await promisify(t.objectStore('students').index('by_class').getAllKeys(Number(id)));
    for (const studentKey of studentKeys) await deleteStudentIn(t, studentKey);
    for (const storeName of CLASS_CASCADE_STEPS) await deleteByIndexIn(t, storeName, 'by_class', id);
    await promisify(t.objectStore('classes').delete(id));
  });
}

// ---------------------------------------------------------------------------------------------
// Moves the promotion history that older versions kept in local storage into its store, once.
// The entries are inserted in one transaction, oldest first, so the oldest gets the smallest
// key; on any failure nothing is inserted and the local-storage copy stays for the next try.
async function migratePromotionHistoryFromLocalStorage() {
  const raw = localStorage.getItem('promotionHistory');
  if (raw === null || raw === undefined) return;
  try {
    const entries = JSON.parse(raw);
    if (!Array.isArray(entries) || entries.length === 0) {
      localStorage.removeItem('promotionHistory');
      return;
    }
    await dbReady;
    const imported = await dbTransaction('promotionHistory', 'readwrite', async (t) => {
      const store = t.objectStore('promotionHistory');
      if ((await promisify(store.count())) > 0) return false;
      for (let i = entries.length - 1; i >= 0; i--) {
        const record = { ...entries[i] };
        delete record.id;
        await promisify(store.add(record));
      }
      return true;
    });
    localStorage.removeItem('promotionHistory');
    return imported;
  } catch (error) {
    console.error('Migration error:', error);
  }
}
