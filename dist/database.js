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

function describeGivenKey(id) {
  if (typeof id === 'string') return JSON.stringify(id);
  if (typeof id === 'object') return Array.isArray(id) ? 'a list' : 'an object';
  return String(id);
}

// dbDelete of one record named by reference: refuses a missing or non-numeric id (recordKey).
async function dbDeleteRecord(store, id) {
  await dbDelete(store, recordKey(id, 'delete from ' + store));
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

// The key of a record named by reference: a number, or a number written as text (drop-downs and
// data- attributes give text). Anything else is refused before a transaction opens: IndexedDB
// reads a missing key in an index look-up as "every record", and text that is not a number
// matches no stored key, so a change would either reach every record or silently reach none.
// `action` says what was refused ("delete from students"); callers are async, so the throw
// reaches their caller as a rejection.
function recordKey(id, action) {
  if (typeof id === 'number' && Number.isFinite(id)) return id;
  if (typeof id === 'string' && /^\s*\d+\s*$/.test(id)) return Number(id);
  const given = id === undefined || id === null || (typeof id === 'string' && id.trim() === '')
    ? 'no record number was given'
    : `${describeGivenKey(id)} is not a record number`;
  throw new TypeError(`Cannot ${action}: ${given}`);
}

// ---------------------------------------------------------------------------------------------
// Per-store access functions. Lookups by a reference pass the argument as given unless the
// comment says it is converted to a number: an index tells the number 5 from the text "5".
// Deletes by a reference read numeric text as its number and refuse any other id (recordKey).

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

// Saves the school setup form's record over the stored one, read in the same transaction. Every
// stored field that the form does not fill stays as it is: older records carry fields such as
// `seal`, `stamp`, `affNo` and `schoolCode` that the marksheets still print. The portal token is
// the stored record's, so a save never clears it or puts back an older one, even when an
// activation ends while the form is being saved. Resolves with the record's key.
async function saveSchoolProfile(data) {
  return dbTransaction('school', 'readwrite', async (t) => {
    const store = t.objectStore('school');
    const [stored] = await promisify(store.getAll());
    const record = { ...stored, ...data, syncToken: stored ? stored.syncToken || '' : '' };
    if (stored) return promisify(store.put({ ...record, id: stored.id }));
    delete record.id;
    return promisify(store.add(record));
  });
}

// Stores a new portal token on the school record and changes nothing else of it, in one
// transaction. Resolves with false when there is no school record to hold it.
async function setSchoolSyncToken(token) {
  return dbTransaction('school', 'readwrite', async (t) => {
    const store = t.objectStore('school');
    const existing = await promisify(store.getAll());
    if (!existing.length) return false;
    await promisify(store.put({ ...existing[0], syncToken: token }));
    return true;
  });
}

// students
const saveStudent = (s) => saveRecord('students', s);
const getStudent = (id) => dbGet('students', id);
const deleteStudent = (id) => dbDeleteRecord('students', id);
const getAllStudents = () => dbGetAll('students');
const getStudentsByClass = (classId) => dbGetByIndex('students', 'by_class', Number(classId));

// classes
const saveClass = (c) => saveRecord('classes', c);
const getAllClasses = () => dbGetAll('classes');
const deleteClass = (id) => dbDeleteRecord('classes', id);
const getClass = (id) => dbGet('classes', id);

// subjects
const saveSubject = (s) => saveRecord('subjects', s);
const getSubjectsByClass = (classId) => dbGetByIndex('subjects', 'by_class', classId);
const getAllSubjects = () => dbGetAll('subjects');
const deleteSubject = (id) => dbDeleteRecord('subjects', id);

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
const deleteOASubject = (id) => dbDeleteRecord('oaSubjects', id);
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
const deletePayment = (id) => dbDeleteRecord('feePayments', id);

// transportRoutes
const saveTransportRoute = (r) => saveRecord('transportRoutes', r);
const getAllTransportRoutes = () => dbGetAll('transportRoutes');
const deleteTransportRoute = (id) => dbDeleteRecord('transportRoutes', id);

// studentTransport
const saveStudentTransportRecord = (r) => saveRecord('studentTransport', r);
const getAllStudentTransport = () => dbGetAll('studentTransport');
const getStudentTransportByStudent = (studentId) => dbGetByIndex('studentTransport', 'by_student', studentId);
const getStudentTransportByRoute = (routeId) => dbGetByIndex('studentTransport', 'by_route', routeId);
const deleteStudentTransportRecord = (id) => dbDeleteRecord('studentTransport', id);

// transportPayments
const saveTransportPayment = (r) => saveRecord('transportPayments', r);
const getAllTransportPayments = () => dbGetAll('transportPayments');
const getTransportPaymentsByStudent = (studentId) => dbGetByIndex('transportPayments', 'by_student', studentId);
const deleteTransportPayment = (id) => dbDeleteRecord('transportPayments', id);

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
const deletePromotionHistory = (id) => dbDeleteRecord('promotionHistory', id);
const clearAllPromotionHistory = () => dbClear('promotionHistory');

// examPatterns
const saveExamPattern = (r) => saveRecord('examPatterns', r);
const getExamPatternByClass = (cid) => dbGetByIndex('examPatterns', 'by_class', Number(cid));
const getAllExamPatterns = () => dbGetAll('examPatterns');
const deleteExamPattern = (id) => dbDeleteRecord('examPatterns', id);

// feeDiscounts
const saveFeeDiscount = (r) => saveRecord('feeDiscounts', r);
async function getFeeDiscountByStudent(sid, academicYear) {
  return filterByOptionalYear(await dbGetByIndex('feeDiscounts', 'by_student', sid), academicYear);
}
const deleteFeeDiscount = (id) => dbDeleteRecord('feeDiscounts', id);
const getAllFeeDiscounts = () => dbGetAll('feeDiscounts');

// simpleFees
const saveSimpleFee = (r) => saveRecord('simpleFees', r);
const getAllSimpleFees = () => dbGetAll('simpleFees');
const getSimpleFeeByClass = (cid) => dbGetByIndex('simpleFees', 'by_class', Number(cid));
const deleteSimpleFee = (id) => dbDeleteRecord('simpleFees', id);

// simplePayments
const saveSimplePayment = (r) => saveRecord('simplePayments', r);
const getAllSimplePayments = () => dbGetAll('simplePayments');
const getSimplePaymentsByStudent = (studentId) => dbGetByIndex('simplePayments', 'by_student', studentId);
const deleteSimplePayment = (id) => dbDeleteRecord('simplePayments', id);

// simpleDiscounts
const saveSimpleDiscount = (r) => saveRecord('simpleDiscounts', r);
async function getSimpleDiscountByStudent(sid, yr) {
  return filterByOptionalYear(await dbGetByIndex('simpleDiscounts', 'by_student', sid), yr);
}
const deleteSimpleDiscount = (id) => dbDeleteRecord('simpleDiscounts', id);
const getAllSimpleDiscounts = () => dbGetAll('simpleDiscounts');

// stationeryItems
const getAllStationeryItems = () => dbGetAll('stationeryItems');
const getStationeryItem = (id) => dbGet('stationeryItems', id);
const saveStationeryItem = (r) => saveRecord('stationeryItems', r);
const deleteStationeryItem = (id) => dbDeleteRecord('stationeryItems', id);
const getStationeryItemsByClass = (cid) => dbGetByIndex('stationeryItems', 'by_class', Number(cid));

// stationerySales
const getAllStationerySales = () => dbGetAll('stationerySales');
function addStationerySale(sale) {
  const record = { ...sale };
  delete record.id;
  return dbAdd('stationerySales', record);
}
const deleteStationerySale = (id) => dbDeleteRecord('stationerySales', id);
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
  const key = recordKey(studentId, "delete a student's attendance");
  await dbTransaction('attendance', 'readwrite', async (t) => {
    const store = t.objectStore('attendance');
    const keys = await promisify(store.index('by_student').getAllKeys(key));
    for (const key of keys) store.delete(key);
  });
}

// marksheetLayouts
const getAllMarksheetLayouts = () => dbGetAll('marksheetLayouts');
const getMarksheetLayout = (id) => dbGet('marksheetLayouts', id);
const saveMarksheetLayout = (r) => saveRecord('marksheetLayouts', r);
const deleteMarksheetLayout = (id) => dbDeleteRecord('marksheetLayouts', id);
// The first layout marked as default, else the first layout, else null.
async function getDefaultMarksheetLayout() {
  const all = await dbGetAll('marksheetLayouts');
  return all.find((l) => l.isDefault === true) || all[0] || null;
}
// Marks exactly the layout with this id as the default, in one transaction. The id may come as
// text from a drop-down; an id that names no layout is refused, since it would leave no default.
async function setDefaultMarksheetLayout(id) {
  const key = recordKey(id, 'set the default marksheet layout');
  await dbTransaction('marksheetLayouts', 'readwrite', async (t) => {
    const store = t.objectStore('marksheetLayouts');
    const all = await promisify(store.getAll());
    if (!all.some((layout) => layout.id === key)) throw new RangeError(`There is no marksheet layout ${key}`);
    for (const layout of all) store.put({ ...layout, isDefault: layout.id === key });
  });
}

// portalNotices
const savePortalNotice = (r) => saveRecord('portalNotices', r);
const getAllPortalNotices = () => dbGetAll('portalNotices');
const deletePortalNotice = (id) => dbDeleteRecord('portalNotices', id);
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

// The stored active year, read anew and cached for this page; without one, the page's cached
// year or the date-based one (neither is stored).
async function loadActiveAcademicYear(now = new Date()) {
  await dbReady;
  const stored = await metaGet('activeAcademicYear');
  if (stored) {
    globalThis._activeAcademicYear = stored;
    return stored;
  }
  return getActiveAcademicYear(now);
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

// The prefix, year and first number of the portal identifiers that a school profile gives in an
// academic year: the prefix trimmed and upper-cased ("SCH" when empty), the year at which the
// academic year starts (2026 for "2026-27", also in January to March 2027), and the start number
// when it is above 0, else 1. The identifiers and the school setup page's preview both use it.
function portalIdSettings(school, academicYear = getActiveAcademicYear()) {
  const profile = school || {};
  const prefix = String(profile.portalPrefix || '').trim().toUpperCase() || 'SCH';
  const year = parseInt(academicYear, 10);
  const startNum = parseInt(profile.portalStartNum, 10);
  return { prefix, year, start: startNum > 0 ? startNum : 1 };
}

// "SCH-2026-0001": the number padded to at least four digits.
function formatPortalId(prefix, year, number) {
  return `${prefix}-${year}-${String(number).padStart(4, '0')}`;
}

// A new student portal identifier PREFIX-YYYY-NNNN. Every call consumes one number. The year is
// the stored active year, loaded here as the school setup page loads it for its preview, so that
// the identifier never depends on whether the calling page has loaded the year itself.
async function generatePortalId() {
  await dbReady;
  const academicYear = await loadActiveAcademicYear();
  const { prefix, year, start } = portalIdSettings(await loadSchoolInfo(), academicYear);
  const next = await advanceCounter(`portalIdCounter_${prefix}_${year}`, start);
  return formatPortalId(prefix, year, next);
}

// ---------------------------------------------------------------------------------------------
// Cascading deletes. Each runs in one transaction over every store it touches: either the whole
// deletion is stored or, when any step fails, nothing is deleted. The order of the steps is the
// order of the deletion. Record keys are numbers; an id given as numeric text is read as that
// number, so the index look-ups and the final delete all find the same records, and any other id
// is refused before anything is deleted (recordKey).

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
  const id = recordKey(studentId, 'delete the student');
  await dbTransaction([...STUDENT_CASCADE_STEPS, 'students'], 'readwrite', (t) => deleteStudentIn(t, id));
}

async function deleteClassCascade(classId) {
  const id = recordKey(classId, 'delete the class');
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

// ---------------------------------------------------------------------------------------------
// Users, login and page permissions.

// Hashes of older versions: SHA-256 of the password followed by this one salt, shared by every
// user and the recovery key. Kept only to verify such records (they travel in old backups);
// every successful login or reset rewrites them in the current form.
const LEGACY_PASSWORD_SALT = 'QUINTOR_PEBX_R8';
const PASSWORD_HASH_ALGORITHM = 'PBKDF2-SHA-256';
const PASSWORD_HASH_ITERATIONS = 600000;
const PASSWORD_MIN_LENGTH = 6;
const RECOVERY_KEY_ALPHABET = 'ABCDEFGHJKLMNPQRSTUVWXYZ23456789';
const SESSION_STORAGE_KEY = 'tarvelo_session';

const PAGE_MAP = {
  'Finance': ['finance.html', 'simple-finance.html'],
  'Transport': ['transport.html'],
  'Marks Entry': ['marks-entry.html'],
  'Result': ['result.html'],
  'Academic': ['academic.html'],
  'Students': ['students.html'],
  'Registration': ['registration.html'],
  'Staff': ['staff-salary.html'],
  'TC / Docs': ['tc.html', 'id-card.html', 'forms.html', 'permission-letter.html'],
  'Reports': ['reports.html'],
  'Backup': ['backup-data.html'],
  'Stationery': ['stationery.html'],
  'Letter Pad': ['letterpad.html'],
  'Attendance': ['attendance.html', 'notices.html'],
};
const ADMIN_ONLY_PAGES = ['school-setup.html', 'admin-users.html'];

function bytesToHex(bytes) {
  return Array.from(new Uint8Array(bytes), (b) => b.toString(16).padStart(2, '0')).join('');
}

function hexToBytes(hex) {
  const bytes = new Uint8Array(hex.length / 2);
  for (let i = 0; i < bytes.length; i++) bytes[i] = parseInt(hex.substr(i * 2, 2), 16);
  return bytes;
}

// The hash of older versions (see LEGACY_PASSWORD_SALT).
async function hashPassword(password) {
  const bytes = new TextEncoder().encode(String(password) + LEGACY_PASSWORD_SALT);
  return bytesToHex(await crypto.subtle.digest('SHA-256', bytes));
}

async function pbkdf2Hex(secret, saltHex, iterations) {
  const key = await crypto.subtle.importKey('raw', new TextEncoder().encode(String(secret)), 'PBKDF2', false, ['deriveBits']);
  const bits = await crypto.subtle.deriveBits(
    { name: 'PBKDF2', hash: 'SHA-256', salt: hexToBytes(saltHex), iterations },
    key, 256);
  return bytesToHex(bits);
}

// A new hash of `secret`, as the fields to store under `field` ('password' or 'recoveryKey'):
// {passwordHash, passwordSalt, passwordIterations, passwordAlgorithm}.
async function makeSecretHash(secret, field, iterations = PASSWORD_HASH_ITERATIONS) {
  const salt = bytesToHex(crypto.getRandomValues(new Uint8Array(16)));
  return {
    [field + 'Hash']: await pbkdf2Hex(secret, salt, iterations),
    [field + 'Salt']: salt,
    [field + 'Iterations']: iterations,
    [field + 'Algorithm']: PASSWORD_HASH_ALGORITHM,
  };
}

// Compares hex digests in time independent of where they differ.
function sameDigest(a, b) {
  if (typeof a !== 'string' || typeof b !== 'string' || a.length !== b.length) return false;
  let diff = 0;
  for (let i = 0; i < a.length; i++) diff |= a.charCodeAt(i) ^ b.charCodeAt(i);
  return diff === 0;
}

// Whether `secret` matches the hash stored under `field` of `record`, in either form.
// `legacy` tells the caller to rewrite the record in the current form.
async function verifySecretHash(secret, record, field) {
  const stored = record && record[field + 'Hash'];
  if (!stored) return { ok: false, legacy: false };
  const algorithm = record[field + 'Algorithm'];
  if (!algorithm) return { ok: sameDigest(await hashPassword(secret), stored), legacy: true };
  if (algorithm !== PASSWORD_HASH_ALGORITHM) return { ok: false, legacy: false };
  const iterations = Number(record[field + 'Iterations']);
  const salt = record[field + 'Salt'];
  if (!Number.isInteger(iterations) || iterations < 1 || !/^([0-9a-f]{2})+$/.test(salt || '')) {
    return { ok: false, legacy: false };
  }
  return { ok: sameDigest(await pbkdf2Hex(secret, salt, iterations), stored), legacy: false };
}

// 24 characters of the 32-letter alphabet in four groups of six. 256 is a multiple of 32, so
// taking each random byte modulo 32 favours no letter.
function generateRecoveryKey() {
  const bytes = crypto.getRandomValues(new Uint8Array(24));
  const letters = Array.from(bytes, (b) => RECOVERY_KEY_ALPHABET[b % 32]).join('');
  return letters.match(/.{6}/g).join('-');
}

function normaliseRecoveryKey(key) {
  return String(key || '').trim().toUpperCase();
}

async function isAdminSetupDone() {
  return (await metaGet('admin_credentials')) != null;
}

const ADMIN_EXISTS_MESSAGE = 'An administrator account already exists. Please log in.';

// The first-time setup refuses to run twice: a second window left on the setup panel must not
// replace the administrator and recovery key that another window has stored meanwhile.
function adminExistsError() {
  const error = new Error(ADMIN_EXISTS_MESSAGE);
  error.name = 'AdminExistsError';
  return error;
}

// Stores the first administrator. The check that none exists and the write share one transaction,
// so of two windows completing the setup together only the first succeeds; the other rejects with
// an AdminExistsError and changes nothing. The hashes are made before the transaction opens:
// IndexedDB would end a transaction that waits for them.
async function setupAdmin(username, password, recoveryKey) {
  const credentials = {
    username: String(username).trim(),
    ...(await makeSecretHash(password, 'password')),
    ...(await makeSecretHash(normaliseRecoveryKey(recoveryKey), 'recoveryKey')),
  };
  await dbReady;
  await dbTransaction('appMeta', 'readwrite', async (t) => {
    const store = t.objectStore('appMeta');
    const existing = await promisify(store.get('admin_credentials'));
    if (existing && existing.value != null) throw adminExistsError();
    await promisify(store.put({ key: 'admin_credentials', value: credentials }));
  });
}

async function verifyAdmin(username, password) {
  const creds = await metaGet('admin_credentials');
  if (!creds || creds.username !== String(username).trim()) return false;
  const check = await verifySecretHash(password, creds, 'password');
  if (check.ok && check.legacy) {
    await metaSet('admin_credentials', { ...creds, ...(await makeSecretHash(password, 'password')) });
  }
  return check.ok;
}

async function changeAdminPassword(newPassword) {
  const creds = await metaGet('admin_credentials');
  if (!creds) throw new Error('Admin not setup');
  await metaSet('admin_credentials', { ...creds, ...(await makeSecretHash(newPassword, 'password')) });
}

async function resetAdminPassword(recoveryKey, newPassword) {
  const creds = await metaGet('admin_credentials');
  if (!creds) return { ok: false, reason: 'Admin not setup' };
  const key = normaliseRecoveryKey(recoveryKey);
  const check = await verifySecretHash(key, creds, 'recoveryKey');
  if (!check.ok) return { ok: false, reason: 'Recovery key galat hai' };
  const rehashedKey = check.legacy ? await makeSecretHash(key, 'recoveryKey') : {};
  await metaSet('admin_credentials', {
    ...creds,
    ...rehashedKey,
    ...(await makeSecretHash(newPassword, 'password')),
  });
  return { ok: true };
}

async function getAllSubUsers() {
  const users = await metaGet('sub_users');
  return Array.isArray(users) ? users : [];
}

async function saveSubUser(user) {
  const users = await getAllSubUsers();
  const record = { ...user };
  const index = record.id ? users.findIndex((u) => u.id === record.id) : -1;
  if (index >= 0) {
    users[index] = record;
  } else {
    if (!record.id) record.id = String(Date.now());
    users.push(record);
  }
  await metaSet('sub_users', users);
  return record.id;
}

async function deleteSubUser(userId) {
  const users = await getAllSubUsers();
  await metaSet('sub_users', users.filter((u) => u.id !== userId));
}

async function verifySubUser(username, password) {
  const name = String(username).trim();
  const users = await getAllSubUsers();
  for (const user of users) {
    if (user.username !== name) continue;
    const check = await verifySecretHash(password, user, 'password');
    if (!check.ok) continue;
    if (check.legacy) {
      await saveSubUser({ ...user, ...(await makeSecretHash(password, 'password')) });
    }
    return user;
  }
  return null;
}

// Administrator rights come only from this mark, which only the administrator's own login or
// the first-time setup writes; a sub-user's free-text `role` label grants nothing.
function adminSession(username) {
  return { role: 'admin', username, isAdministrator: true };
}

function subUserSession(user) {
  return {
    role: user.role || '',
    username: user.username,
    allowedPages: Array.isArray(user.allowedPages) ? user.allowedPages.slice() : [],
    isAdministrator: false,
  };
}

function setSession(data) {
  sessionStorage.setItem(SESSION_STORAGE_KEY, JSON.stringify(data));
}

function getSession() {
  try {
    const session = JSON.parse(sessionStorage.getItem(SESSION_STORAGE_KEY));
    return session && typeof session === 'object' ? session : null;
  } catch {
    return null;
  }
}

function clearSession() {
  sessionStorage.removeItem(SESSION_STORAGE_KEY);
}

function isAdminSession(session) {
  return !!session && session.isAdministrator === true;
}

function resolvePages(labels) {
  return (labels || []).flatMap((label) => (Object.hasOwn(PAGE_MAP, label) ? PAGE_MAP[label] : []));
}

function currentPage(pathname = location.pathname) {
  const last = String(pathname).split('/').pop();
  return last || 'index.html';
}

function canAccessPage(session, page) {
  if (!session) return false;
  if (isAdminSession(session)) return true;
  if (ADMIN_ONLY_PAGES.includes(page)) return false;
  return Array.isArray(session.allowedPages) && session.allowedPages.includes(page);
}

// Where a session starts after login.
function landingPageFor(session) {
  if (isAdminSession(session)) return 'index.html';
  return (session.allowedPages && session.allowedPages[0]) || 'access-denied.html';
}

async function requireLogin(requiredPage) {
  await dbReady;
  if (!(await isAdminSetupDone())) {
    location.replace('login.html');
    return null;
  }
  const session = getSession();
  if (!session) {
    location.replace('login.html');
    return null;
  }
  const page = requiredPage || currentPage();
  if (!canAccessPage(session, page)) {
    location.replace('access-denied.html');
    return null;
  }
  return session;
}

// School setup and user management: the administrator's session only.
async function requireAdmin(requiredPage) {
  const session = await requireLogin(requiredPage);
  if (!session) return null;
  if (!isAdminSession(session)) {
    location.replace('access-denied.html');
    return null;
  }
  return session;
}

// The password rules shared by setup, reset, the password change and sub-users: the first
// problem as the user should read it, or '' when there is none.
function passwordProblem(password, confirmation, tooShortText = 'Password must be at least 6 characters') {
  if (String(password).length < PASSWORD_MIN_LENGTH) return tooShortText;
  if (password !== confirmation) return 'Passwords do not match';
  return '';
}

// Logs in as the administrator or a sub-user, the administrator tried first. Resolves with the
// new session, or null for wrong credentials.
async function loginUser(username, password) {
  if (await verifyAdmin(username, password)) {
    const creds = await metaGet('admin_credentials');
    const session = adminSession(creds.username);
    setSession(session);
    return session;
  }
  const user = await verifySubUser(username, password);
  if (!user) return null;
  const session = subUserSession(user);
  setSession(session);
  return session;
}

// The permission labels, in table order, of which at least one page is allowed.
function labelsForPages(allowedPages) {
  const pages = Array.isArray(allowedPages) ? allowedPages : [];
  return Object.keys(PAGE_MAP).filter((label) => PAGE_MAP[label].some((p) => pages.includes(p)));
}

// ---------------------------------------------------------------------------------------------
// Exam lists of the classes. The academic master writes the patterns; marks entry, the results,
// the marksheets and the reports read every class's exams and maxima through these, so that a
// class without a pattern behaves the same everywhere.

// The exams of a class that has no pattern. Frozen: callers get copies from getExamsForClass, and
// a page that changed this list by mistake would otherwise change it for every later reader.
const DEFAULT_RBSE_EXAMS = Object.freeze([
  Object.freeze({ key: 'fa1', label: 'FA1', maxMarks: 10, order: 1 }),
  Object.freeze({ key: 'fa2', label: 'FA2', maxMarks: 10, order: 2 }),
  Object.freeze({ key: 'sa1', label: 'SA1', maxMarks: 70, order: 3 }),
  Object.freeze({ key: 'fa3', label: 'FA3', maxMarks: 10, order: 4 }),
  Object.freeze({ key: 'sa2', label: 'SA2', maxMarks: 100, order: 5 }),
]);

// The exam list that a class's pattern records give: copies of the first record's exams sorted
// by order, or copies of the default list when the class has no pattern. Pages that read the
// patterns inside a transaction of their own use this too.
function examsFromPatterns(patterns) {
  const first = Array.isArray(patterns) && patterns.length ? patterns[0] : null;
  if (!first) return DEFAULT_RBSE_EXAMS.map((exam) => ({ ...exam }));
  const exams = Array.isArray(first.exams) ? first.exams : [];
  return exams.map((exam) => ({ ...exam })).sort((a, b) => (Number(a.order) || 0) - (Number(b.order) || 0));
}

// The exams of a class, in order. A failed read rejects; a caller that must draw something in any
// case (the result sheets) falls back to the default list itself.
async function getExamsForClass(classId) {
  return examsFromPatterns(await getExamPatternByClass(classId));
}

// The maximum marks of a subject in one exam: the subject's own mm_<key> when it holds a value
// (0 included), else the exam's maximum (0 without an exam entry or without a maximum).
function getEffectiveMM(subject, examKey, exam) {
  const examMax = exam && exam.maxMarks ? Number(exam.maxMarks) || 0 : 0;
  if (!subject) return examMax;
  const own = subject['mm_' + examKey];
  if (own === undefined || own === null) return examMax;
  return Number(own);
}
