// Per-store access functions over db.js, one set per object store. Lookups by a reference pass the
// argument as given unless the comment says it is converted to a number: an index tells the
// number 5 from the text "5". Deletes by a reference read numeric text as its number and refuse
// any other id (recordKey).

import {
  dbAdd,
  dbClear,
  dbDeleteRecord,
  dbGet,
  dbGetAll,
  dbGetByIndex,
  dbReady,
  dbTransaction,
  filterByOptionalYear,
  promisify,
  recordKey,
  saveRecord,
} from './db.js';

// school: a single-record store.
export async function saveSchoolInfo(data) {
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
export async function loadSchoolInfo() {
  const all = await dbGetAll('school');
  return all.length ? all[0] : null;
}

// Saves the school setup form's record over the stored one, read in the same transaction. Every
// stored field that the form does not fill stays as it is: older records carry fields such as
// `seal`, `stamp`, `affNo` and `schoolCode` that the marksheets still print. The portal token is
// the stored record's, so a save never clears it or puts back an older one, even when an
// activation ends while the form is being saved. Resolves with the record's key.
export async function saveSchoolProfile(data) {
  return dbTransaction('school', 'readwrite', async (t) => {
    const store = t.objectStore('school');
    const [stored] = await promisify(store.getAll());
    const record = { ...stored, ...data, syncToken: stored ? stored.syncToken || '' : '' };
    if (stored) return promisify(store.put({ ...record, id: stored.id }));
    delete record.id;
    return promisify(store.add(record));
  });
}

// Stores a new portal token on the school record, with the school's number on the portal when the
// service gave one (parents give it when they sign in), and changes nothing else of it, in one
// transaction. Resolves with false when there is no school record to hold it.
export async function setSchoolSyncToken(token, portalSchoolId = null) {
  return dbTransaction('school', 'readwrite', async (t) => {
    const store = t.objectStore('school');
    const existing = await promisify(store.getAll());
    if (!existing.length) return false;
    const record = { ...existing[0], syncToken: token };
    if (portalSchoolId) record.portalSchoolId = portalSchoolId;
    await promisify(store.put(record));
    return true;
  });
}

// students
export const saveStudent = (s) => saveRecord('students', s);
export const getStudent = (id) => dbGet('students', id);
export const deleteStudent = (id) => dbDeleteRecord('students', id);
export const getAllStudents = () => dbGetAll('students');
export const getStudentsByClass = (classId) => dbGetByIndex('students', 'by_class', Number(classId));

// classes
export const saveClass = (c) => saveRecord('classes', c);
export const getAllClasses = () => dbGetAll('classes');
export const deleteClass = (id) => dbDeleteRecord('classes', id);
export const getClass = (id) => dbGet('classes', id);

// subjects
export const saveSubject = (s) => saveRecord('subjects', s);
export const getSubjectsByClass = (classId) => dbGetByIndex('subjects', 'by_class', classId);
export const getAllSubjects = () => dbGetAll('subjects');
export const deleteSubject = (id) => dbDeleteRecord('subjects', id);

// marks
export const saveMark = (m) => saveRecord('marks', m);
export const getMarksByClass = (classId) => dbGetByIndex('marks', 'by_class', classId);
export const getMarksByStudent = (studentId) => dbGetByIndex('marks', 'by_student', studentId);

// otherActivities
export const saveOtherActivity = (r) => saveRecord('otherActivities', r);
export const getOtherActivitiesByClass = (classId) => dbGetByIndex('otherActivities', 'by_class', classId);
export const getOtherActivitiesByStudent = (studentId) => dbGetByIndex('otherActivities', 'by_student', studentId);

// oaSubjects
export const saveOASubject = (r) => saveRecord('oaSubjects', r);
export const getOASubjectsByClass = (classId) => dbGetByIndex('oaSubjects', 'by_class', classId);
export const deleteOASubject = (id) => dbDeleteRecord('oaSubjects', id);
export const getAllOASubjects = () => dbGetAll('oaSubjects');

// workingDays
export const saveWorkingDay = (r) => saveRecord('workingDays', r);
export const getWorkingDaysByClass = (classId) => dbGetByIndex('workingDays', 'by_class', classId);
export const getWorkingDaysByStudent = (studentId) => dbGetByIndex('workingDays', 'by_student', studentId);

// fees
export const saveFee = (r) => saveRecord('fees', r);
export const getFeeByClass = (classId) => dbGetByIndex('fees', 'by_class', classId);
export const getAllFees = () => dbGetAll('fees');
export const deleteFee = (id) => dbDeleteRecord('fees', id);

// feePayments
export const savePayment = (r) => saveRecord('feePayments', r);
export const getPaymentsByStudent = (studentId) => dbGetByIndex('feePayments', 'by_student', studentId);
export const getAllPayments = () => dbGetAll('feePayments');
export const deletePayment = (id) => dbDeleteRecord('feePayments', id);
export const getPaymentsOfYear = (academicYear) => recordsOfOptionalYear('feePayments', academicYear);

// transportRoutes
export const saveTransportRoute = (r) => saveRecord('transportRoutes', r);
export const getAllTransportRoutes = () => dbGetAll('transportRoutes');
export const deleteTransportRoute = (id) => dbDeleteRecord('transportRoutes', id);

// studentTransport
export const saveStudentTransportRecord = (r) => saveRecord('studentTransport', r);
export const getAllStudentTransport = () => dbGetAll('studentTransport');
export const getStudentTransportByStudent = (studentId) => dbGetByIndex('studentTransport', 'by_student', studentId);
export const getStudentTransportByRoute = (routeId) => dbGetByIndex('studentTransport', 'by_route', routeId);
export const deleteStudentTransportRecord = (id) => dbDeleteRecord('studentTransport', id);

// transportPayments
export const saveTransportPayment = (r) => saveRecord('transportPayments', r);
export const getAllTransportPayments = () => dbGetAll('transportPayments');
export const getTransportPaymentsByStudent = (studentId) => dbGetByIndex('transportPayments', 'by_student', studentId);
export const deleteTransportPayment = (id) => dbDeleteRecord('transportPayments', id);

// promotionHistory
export function savePromotionHistory(entry) {
  const record = { ...entry };
  delete record.id;
  return dbAdd('promotionHistory', record);
}
// Newest first by the entry's date; entries without a date go last.
export async function getAllPromotionHistory() {
  const all = await dbGetAll('promotionHistory');
  return all.sort((a, b) => String(b.date || '').localeCompare(String(a.date || '')));
}
export const deletePromotionHistory = (id) => dbDeleteRecord('promotionHistory', id);
export const clearAllPromotionHistory = () => dbClear('promotionHistory');

// examPatterns
export const saveExamPattern = (r) => saveRecord('examPatterns', r);
export const getExamPatternByClass = (cid) => dbGetByIndex('examPatterns', 'by_class', Number(cid));
export const getAllExamPatterns = () => dbGetAll('examPatterns');
export const deleteExamPattern = (id) => dbDeleteRecord('examPatterns', id);

// The records of a store that belong to a year or to none (as filterByOptionalYear keeps them), in
// key order, reading only those through the store's by_year index when every record is in that
// index. A record whose year is missing or null is not in the index: when there is any (the
// index counts fewer records than the store), every record is read and filtered instead. A large
// school keeps years of payments, and a page of one year need not read the others.
function recordsOfOptionalYear(storeName, academicYear) {
  if (!academicYear) return dbGetAll(storeName);
  return dbTransaction(storeName, 'readonly', async (t) => {
    const store = t.objectStore(storeName);
    const index = store.index('by_year');
    const [all, indexed] = await Promise.all([promisify(store.count()), promisify(index.count())]);
    if (all !== indexed) return filterByOptionalYear(await promisify(store.getAll()), academicYear);
    // Years that count as none but are keys, and so are in the index: '' and 0.
    const parts = await Promise.all([academicYear, '', 0].map((key) => promisify(index.getAll(IDBKeyRange.only(key)))));
    return parts.flat().sort((a, b) => a.id - b.id);
  });
}

// feeDiscounts
export const saveFeeDiscount = (r) => saveRecord('feeDiscounts', r);
export async function getFeeDiscountByStudent(sid, academicYear) {
  return filterByOptionalYear(await dbGetByIndex('feeDiscounts', 'by_student', sid), academicYear);
}
export const deleteFeeDiscount = (id) => dbDeleteRecord('feeDiscounts', id);
export const getAllFeeDiscounts = () => dbGetAll('feeDiscounts');
export const getFeeDiscountsOfYear = (academicYear) => recordsOfOptionalYear('feeDiscounts', academicYear);

// simpleFees
export const saveSimpleFee = (r) => saveRecord('simpleFees', r);
export const getAllSimpleFees = () => dbGetAll('simpleFees');
export const getSimpleFeeByClass = (cid) => dbGetByIndex('simpleFees', 'by_class', Number(cid));
export const deleteSimpleFee = (id) => dbDeleteRecord('simpleFees', id);

// simplePayments
export const saveSimplePayment = (r) => saveRecord('simplePayments', r);
export const getAllSimplePayments = () => dbGetAll('simplePayments');
export const getSimplePaymentsByStudent = (studentId) => dbGetByIndex('simplePayments', 'by_student', studentId);
export const deleteSimplePayment = (id) => dbDeleteRecord('simplePayments', id);
export const getSimplePaymentsOfYear = (academicYear) => recordsOfOptionalYear('simplePayments', academicYear);

// simpleDiscounts
export const saveSimpleDiscount = (r) => saveRecord('simpleDiscounts', r);
export async function getSimpleDiscountByStudent(sid, yr) {
  return filterByOptionalYear(await dbGetByIndex('simpleDiscounts', 'by_student', sid), yr);
}
export const deleteSimpleDiscount = (id) => dbDeleteRecord('simpleDiscounts', id);
export const getAllSimpleDiscounts = () => dbGetAll('simpleDiscounts');
export const getSimpleDiscountsOfYear = (academicYear) => recordsOfOptionalYear('simpleDiscounts', academicYear);

// stationeryItems
export const getAllStationeryItems = () => dbGetAll('stationeryItems');
export const getStationeryItem = (id) => dbGet('stationeryItems', id);
export const saveStationeryItem = (r) => saveRecord('stationeryItems', r);
export const deleteStationeryItem = (id) => dbDeleteRecord('stationeryItems', id);
export const getStationeryItemsByClass = (cid) => dbGetByIndex('stationeryItems', 'by_class', Number(cid));

// stationerySales
export const getAllStationerySales = () => dbGetAll('stationerySales');
export function addStationerySale(sale) {
  const record = { ...sale };
  delete record.id;
  return dbAdd('stationerySales', record);
}
export const deleteStationerySale = (id) => dbDeleteRecord('stationerySales', id);
export const getStationerySalesByDate = (date) => dbGetByIndex('stationerySales', 'by_date', date);
export const getStationerySalesByItem = (itemId) => dbGetByIndex('stationerySales', 'by_item', Number(itemId));

// attendance
export const saveAttendanceRecord = (r) => saveRecord('attendance', r);
export const getAttendanceByStudent = (studentId) => dbGetByIndex('attendance', 'by_student', studentId);
// The records of one date whose classId equals the class.
export async function getAttendanceByClassDate(classId, date) {
  const records = await dbGetByIndex('attendance', 'by_date', date);
  return records.filter((r) => r.classId === classId);
}
// The records of the class whose date begins with "YYYY-MM".
export async function getAttendanceByClassMonth(classId, yearMonth) {
  const records = await dbGetByIndex('attendance', 'by_class', classId);
  return records.filter((r) => String(r.date || '').startsWith(yearMonth));
}
// Every record of one date, whatever its class.
export const getAttendanceByDate = (date) => dbGetByIndex('attendance', 'by_date', date);
// Every record dated on or after a date ("YYYY-MM-DD"), through the date index in one read.
// The records of the dates from `from` up to but not including `until`; without `until`, of every
// date from `from` on.
export const getAttendanceOfDates = (from, until = null) =>
  dbGetByIndex(
    'attendance',
    'by_date',
    until ? IDBKeyRange.bound(from, until, false, true) : IDBKeyRange.lowerBound(from),
  );
// Saves one class's records in one transaction: a record for a student and date that already
// exists updates that record (its status and note), any other record is inserted. A student has
// one record per date, so the stored ones are found by date and keyed by student, whatever class
// they were saved with: a student moved to another class during the day is updated, not doubled.
// Reading the dates' records is also far less than reading every day of the class.
export async function saveAttendanceBatch(records) {
  if (!records || !records.length) return;
  // A student named twice for a date keeps the last status given, in one record.
  const given = new Map(records.map((r) => [`${r.studentId}|${r.date}`, r]));
  const dates = [...new Set(records.map((r) => r.date))];
  await dbTransaction('attendance', 'readwrite', async (t) => {
    const store = t.objectStore('attendance');
    const byDate = store.index('by_date');
    const existing = (await Promise.all(dates.map((date) => promisify(byDate.getAll(date))))).flat();
    const stored = new Map(existing.map((r) => [`${r.studentId}|${r.date}`, r]));
    for (const [key, record] of given) {
      const old = stored.get(key);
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
export async function deleteAttendanceByStudent(studentId) {
  const key = recordKey(studentId, "delete a student's attendance");
  await dbTransaction('attendance', 'readwrite', async (t) => {
    const store = t.objectStore('attendance');
    const keys = await promisify(store.index('by_student').getAllKeys(key));
    for (const key of keys) store.delete(key);
  });
}

// marksheetLayouts
export const getAllMarksheetLayouts = () => dbGetAll('marksheetLayouts');
export const getMarksheetLayout = (id) => dbGet('marksheetLayouts', id);
export const saveMarksheetLayout = (r) => saveRecord('marksheetLayouts', r);
export const deleteMarksheetLayout = (id) => dbDeleteRecord('marksheetLayouts', id);
// The first layout marked as default, else the first layout, else null.
export async function getDefaultMarksheetLayout() {
  const all = await dbGetAll('marksheetLayouts');
  return all.find((l) => l.isDefault === true) || all[0] || null;
}
// Marks exactly the layout with this id as the default, in one transaction. The id may come as
// text from a drop-down; an id that names no layout is refused, since it would leave no default.
export async function setDefaultMarksheetLayout(id) {
  const key = recordKey(id, 'set the default marksheet layout');
  await dbTransaction('marksheetLayouts', 'readwrite', async (t) => {
    const store = t.objectStore('marksheetLayouts');
    const all = await promisify(store.getAll());
    if (!all.some((layout) => layout.id === key)) throw new RangeError(`There is no marksheet layout ${key}`);
    for (const layout of all) store.put({ ...layout, isDefault: layout.id === key });
  });
}

// portalNotices
export const savePortalNotice = (r) => saveRecord('portalNotices', r);
export const getAllPortalNotices = () => dbGetAll('portalNotices');
export const deletePortalNotice = (id) => dbDeleteRecord('portalNotices', id);
export const getUnsyncedNotices = () => dbGetByIndex('portalNotices', 'by_synced', 0);

// Adds new notices (reminders for many students at once) in one transaction: all are kept or none.
export async function addPortalNotices(notices) {
  await dbTransaction('portalNotices', 'readwrite', async (t) => {
    const store = t.objectStore('portalNotices');
    for (const notice of notices) await promisify(store.add(notice));
  });
}
// Deletes every notice already sent, in one transaction; resolves with how many.
export async function deleteSyncedPortalNotices() {
  return dbTransaction('portalNotices', 'readwrite', async (t) => {
    const store = t.objectStore('portalNotices');
    const sent = (await promisify(store.getAll())).filter((n) => n.synced);
    for (const notice of sent) store.delete(notice.id);
    return sent.length;
  });
}
// Marks the notices with these ids as sent (synced = 1) in one transaction, keeping every other
// field; an id whose notice was deleted meanwhile is skipped.
export async function markPortalNoticesSynced(ids) {
  if (!ids.length) return;
  await dbTransaction('portalNotices', 'readwrite', async (t) => {
    const store = t.objectStore('portalNotices');
    const notices = await Promise.all(ids.map((id) => promisify(store.get(id))));
    for (const notice of notices) if (notice) store.put({ ...notice, synced: 1 });
  });
}

// ---------------------------------------------------------------------------------------------
// Moves the promotion history that older versions kept in local storage into its store, once.
// The entries are inserted in one transaction, oldest first, so the oldest gets the smallest
// key; on any failure nothing is inserted and the local-storage copy stays for the next try.
export async function migratePromotionHistoryFromLocalStorage() {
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
