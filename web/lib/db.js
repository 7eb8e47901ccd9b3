// The IndexedDB database: its schema and upgrade, opening it once per page (dbReady), the generic
// single-store operations and transactions every store module builds on, and appMeta, the store
// of small values no single page owns.
//
// Nothing here touches the DOM, so node tests import it as it is (with fake-indexeddb).

export const DB_NAME = 'TarveloProDB';
const DB_VERSION = 14;

// Every store with its creation options, in the order the upgrade creates them.
export const STORES = {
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
export const INDEXES = {
  students: [
    ['by_class', 'classId'],
    ['by_roll', 'rollNo'],
    ['by_section', 'section'],
  ],
  subjects: [['by_class', 'classId']],
  marks: [
    ['by_student', 'studentId'],
    ['by_subject', 'subjectId'],
    ['by_class', 'classId'],
  ],
  otherActivities: [
    ['by_class', 'classId'],
    ['by_student', 'studentId'],
  ],
  oaSubjects: [['by_class', 'classId']],
  workingDays: [
    ['by_class', 'classId'],
    ['by_student', 'studentId'],
  ],
  fees: [
    ['by_class', 'classId'],
    ['by_year', 'academicYear'],
  ],
  feePayments: [
    ['by_student', 'studentId'],
    ['by_receipt', 'receiptNo'],
    ['by_year', 'academicYear'],
  ],
  studentTransport: [
    ['by_student', 'studentId'],
    ['by_route', 'routeId'],
  ],
  transportPayments: [
    ['by_student', 'studentId'],
    ['by_month', 'month'],
  ],
  feeDiscounts: [
    ['by_student', 'studentId'],
    ['by_year', 'academicYear'],
  ],
  staff: [['by_type', 'type']],
  staffPayments: [
    ['by_staff', 'staffId'],
    ['by_month', 'monthKey'],
    ['by_type', 'staffType'],
  ],
  examPatterns: [['by_class', 'classId']],
  simpleFees: [
    ['by_class', 'classId'],
    ['by_year', 'academicYear'],
  ],
  simplePayments: [
    ['by_student', 'studentId'],
    ['by_receipt', 'receiptNo'],
    ['by_year', 'academicYear'],
  ],
  simpleDiscounts: [
    ['by_student', 'studentId'],
    ['by_year', 'academicYear'],
  ],
  attendance: [
    ['by_student', 'studentId'],
    ['by_class', 'classId'],
    ['by_date', 'date'],
  ],
  stationeryItems: [
    ['by_cat', 'category'],
    ['by_class', 'classId'],
  ],
  stationerySales: [
    ['by_student', 'studentId'],
    ['by_date', 'date'],
    ['by_item', 'itemId'],
  ],
  portalNotices: [
    ['by_type', 'noticeType'],
    ['by_synced', 'synced'],
  ],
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
export let dbReady = openAppDatabase();
// An open error is the page's to show; keep it from also being reported as unhandled here.
dbReady.catch(() => {});

// Closes this page's connection (tests, and before the database is deleted).
export function closeAppDatabase() {
  if (_db) _db.close();
  _db = null;
}

// Opens the database again after closeAppDatabase, and points dbReady at the new open.
export function reopenAppDatabase() {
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
export function promisify(request) {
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

export async function dbAdd(store, data) {
  return dbWriteRequest(store, (s) => s.add(data));
}

async function dbPut(store, data) {
  return dbWriteRequest(store, (s) => s.put(data));
}

export async function dbGet(store, id) {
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
export async function dbDeleteRecord(store, id) {
  await dbDelete(store, recordKey(id, 'delete from ' + store));
}

export async function dbGetAll(store) {
  return promisify(tx(store).getAll());
}

export async function dbGetByIndex(store, idx, val) {
  return promisify(tx(store).index(idx).getAll(val));
}

export async function dbClear(store) {
  await dbWriteRequest(store, (s) => s.clear());
}

// Runs `body(transaction)` in one transaction over several stores: either every change it makes
// is stored, or none is. `body` is an async function that uses request() below; an error it
// throws aborts the transaction and is the rejection.
export async function dbTransaction(storeNames, mode, body) {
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
export function saveRecord(store, record) {
  if (record && record.id) return dbPut(store, record);
  const copy = { ...record };
  delete copy.id;
  return dbAdd(store, copy);
}

// Keeps the records that carry no academicYear or the given one (all of them without a year).
export function filterByOptionalYear(records, academicYear) {
  if (!academicYear) return records;
  return records.filter((r) => !r.academicYear || r.academicYear === academicYear);
}

// The key of a record named by reference: a number, or a number written as text (drop-downs and
// data- attributes give text). Anything else is refused before a transaction opens: IndexedDB
// reads a missing key in an index look-up as "every record", and text that is not a number
// matches no stored key, so a change would either reach every record or silently reach none.
// `action` says what was refused ("delete from students"); callers are async, so the throw
// reaches their caller as a rejection.
export function recordKey(id, action) {
  if (typeof id === 'number' && Number.isFinite(id)) return id;
  if (typeof id === 'string' && /^\s*\d+\s*$/.test(id)) return Number(id);
  const given =
    id === undefined || id === null || (typeof id === 'string' && id.trim() === '')
      ? 'no record number was given'
      : `${describeGivenKey(id)} is not a record number`;
  throw new TypeError(`Cannot ${action}: ${given}`);
}

// ---------------------------------------------------------------------------------------------
// appMeta: small values no single page owns.

export async function metaGet(key) {
  await dbReady;
  const record = await dbGet('appMeta', key);
  return record ? record.value : null;
}

export async function metaSet(key, value) {
  await dbReady;
  await dbPut('appMeta', { key, value });
}
