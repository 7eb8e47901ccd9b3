// The full sync with the parent portal: the active students with their fee position, the
// attendance of the last 60 days and the notices not yet sent, through the one service client.
//
//   syncPortalData(onProgress, {now})                  the whole sync, started from the Students page
//   syncAttendanceToPortal(token, students, onProgress, now)   the recent attendance of `students`
//   syncNoticesToPortal(token, onProgress)              the pending notices, marked sent once stored
//
// Progress texts go to `onProgress` as each step starts. Network failures never reject: the full
// sync resolves with {success: false, message}, and the attendance and notice uploads are
// best-effort (a console line, notices stay pending). Only a database error can reject.
//
// The fee figures are the ones the school's fee pages show (fee-figures.js), so a parent never
// reads a figure the office cannot find on its own screens.

import { loadActiveAcademicYear } from './academic-year.js';
import { localDateISO, parseLocalDate } from './dates.js';
import { metaSet } from './db.js';
import { studentFeeFigures } from './fee-figures.js';
import { groupByStudent } from './fee-page.js';
import { PORTAL_SYNC_PATH, jsonBodyWithList, postToService } from './service.js';
import { letPageDraw, nextTurn } from './turn.js';
import {
  getAllClasses,
  getAllFees,
  getAllPortalNotices,
  getAllSimpleFees,
  getAllStudents,
  getAttendanceOfDates,
  getFeeDiscountsOfYear,
  getPaymentsOfYear,
  getSimpleDiscountsOfYear,
  getSimplePaymentsOfYear,
  loadSchoolInfo,
  markPortalNoticesSynced,
} from './stores.js';

// The portal server as the progress text names it.
export const PORTAL_SERVER_NAME = 'Tarvelo Parent Portal';
export const ATTENDANCE_DAYS = 60;
export const DEFAULT_PORTAL_SCHOOL_NAME = 'Tarvelo School';

export const SYNC_TEXT = {
  noToken: 'Sync token not set. Go to School Setup → generate Sync Token → Save.',
  noStudents: 'No active students with Portal ID found. Please register students first.',
  offline: 'No internet connection. Please connect and try again.',
  serverError: 'Server error.',
};

const textOf = (value) => (value === null || value === undefined ? '' : String(value));
const report = (onProgress, text) => {
  if (typeof onProgress === 'function') onProgress(text);
};

// A student the portal lists: not left, with a portal identifier.
export function isPortalStudent(student) {
  return !!student && !textOf(student.leftDate).trim() && !!textOf(student.portalId).trim();
}

// The first date whose attendance is sent: the local calendar date 60 days before `now`. Taken
// from the local date, not UTC: in India the UTC date is still yesterday until 05:30.
export function attendanceCutoff(now = new Date()) {
  return localDateISO(new Date(now.getFullYear(), now.getMonth(), now.getDate() - ATTENDANCE_DAYS));
}

// Every class id (as text) to its name.
export function portalClassMap(classes) {
  const map = {};
  for (const c of classes || []) map[String(c.id)] = textOf(c.name);
  return map;
}

// The student objects of "sync_students" for the active year. The fee records may hold every
// student's (and, for the structures, every year's): each kind is grouped by student once.
export function portalStudents(students, academicYear, records = {}) {
  const grouped = {};
  for (const kind of ['feePayments', 'feeDiscounts', 'simplePayments', 'simpleDiscounts'])
    grouped[kind] = groupByStudent(records[kind] || []);
  const fees = records.fees || [];
  const simpleFees = records.simpleFees || [];
  return students.map((s) => {
    const own = (kind) => grouped[kind].get(Number(s.id)) || [];
    const figures = studentFeeFigures(s, academicYear, {
      fees,
      simpleFees,
      feePayments: own('feePayments'),
      feeDiscounts: own('feeDiscounts'),
      simplePayments: own('simplePayments'),
      simpleDiscounts: own('simpleDiscounts'),
    });
    return {
      portal_id: textOf(s.portalId).trim(),
      name: textOf(s.name),
      class_id: textOf(s.classId),
      section: textOf(s.section),
      roll_no: textOf(s.rollNo),
      father_name: textOf(s.fatherName),
      father_mobile: textOf(s.fatherPhone),
      mother_mobile: textOf(s.motherPhone),
      fee_total: figures.total,
      fee_discount: figures.discount,
      fee_paid: figures.paid,
      fee_due: figures.due,
      fee_due_date: null,
      is_active: 1,
    };
  });
}

// The attendance records of "sync_attendance": those of the given students on or after the
// cut-off date, in the order read.
export function portalAttendance(records, students, cutoff) {
  const portalIds = new Map(students.map((s) => [Number(s.id), textOf(s.portalId).trim()]));
  const out = [];
  for (const r of records) {
    const portalId = portalIds.get(Number(r.studentId));
    if (!portalId || !(textOf(r.date) >= cutoff)) continue;
    out.push({ portal_id: portalId, date: r.date, status: r.status });
  }
  return out;
}

// The notice object of "sync_notices" for a stored notice.
export function portalNotice(notice) {
  return {
    notice_type: notice.noticeType || 'general',
    title: textOf(notice.title),
    message: textOf(notice.message),
    target_type: notice.targetType || 'all',
    target_ids: notice.targetIds || null,
    expires_at: notice.expiresAt || null,
  };
}

const post = (token, body) => postToService(PORTAL_SYNC_PATH, body, { token });

// The dates of a run of attendance read at once. The large school keeps about 3,000 records a day,
// and the engine unpacks a read on the page's own thread: 60 days in one read held the page still
// for seconds, a week at a time lets the sync dialog draw between runs.
export const ATTENDANCE_RUN_DAYS = 7;

// The stored attendance from `cutoff` on, through the date index, a run of dates at a time; the
// last run is open-ended so that a record dated after today is read too.
async function* recentAttendanceRuns(cutoff, now) {
  const today = localDateISO(now);
  let from = cutoff;
  while (from <= today) {
    const start = parseLocalDate(from);
    const until = localDateISO(new Date(start.getFullYear(), start.getMonth(), start.getDate() + ATTENDANCE_RUN_DAYS));
    yield await getAttendanceOfDates(from, until);
    await nextTurn();
    from = until;
  }
  yield await getAttendanceOfDates(from);
}

// Sends the recent attendance of the given students in one request. Best-effort: the answer is
// not read, and a failure is a console line.
export async function syncAttendanceToPortal(syncToken, activeStudents, onProgress, now = new Date()) {
  const cutoff = attendanceCutoff(now);
  const records = [];
  for await (const run of recentAttendanceRuns(cutoff, now)) {
    for (const record of portalAttendance(run, activeStudents || [], cutoff)) records.push(record);
  }
  if (!records.length) return;
  report(onProgress, `Uploading ${records.length} attendance records...`);
  try {
    const body = await jsonBodyWithList({ action: 'sync_attendance' }, 'records', records);
    const response = await post(syncToken, body);
    if (!response.ok) console.warn('Attendance sync failed:', 'HTTP ' + response.status);
  } catch (error) {
    console.warn('Attendance sync failed:', error);
  }
}

// The positions the service says it kept, from its answer; none when the answer does not say.
async function storedPositions(response, count) {
  const answer = await response.json();
  const stored = answer && answer.data && answer.data.stored;
  if (!Array.isArray(stored)) return [];
  return stored.filter((i) => Number.isInteger(i) && i >= 0 && i < count);
}

// Sends every notice not yet sent, then marks as sent exactly the ones the service says it
// stored: after an error status, or for a notice it refused, they stay pending for the next sync.
export async function syncNoticesToPortal(syncToken, onProgress) {
  const pending = (await getAllPortalNotices()).filter((n) => !n.synced);
  if (!pending.length) return;
  report(onProgress, `Uploading ${pending.length} notice(s)...`);
  let positions;
  try {
    const response = await post(syncToken, { action: 'sync_notices', notices: pending.map(portalNotice) });
    if (!response.ok) {
      console.warn('Notice sync failed:', 'HTTP ' + response.status);
      return;
    }
    positions = await storedPositions(response, pending.length);
  } catch (error) {
    console.warn('Notice sync failed:', error);
    return;
  }
  if (positions.length < pending.length)
    console.warn('Notice sync:', pending.length - positions.length, 'notice(s) refused; they stay pending');
  await markPortalNoticesSynced(positions.map((i) => pending[i].id));
}

// The failure of a request that did not reach the service.
function connectionFailure(error) {
  const online = typeof navigator === 'undefined' ? true : navigator.onLine;
  if (online === false) return { success: false, message: SYNC_TEXT.offline };
  return { success: false, message: 'Connection failed: ' + (error && error.message ? error.message : String(error)) };
}

// Uploads the students; resolves with the service's answer, or with {failure} when it refused.
async function uploadStudents(token, body) {
  const response = await post(token, body);
  if (!response.ok) {
    console.error('Server side raw error:', await response.text());
    return { failure: `Server error status: ${response.status}. Please check PHP logs.` };
  }
  const answer = await response.json();
  if (!answer || answer.success === false) return { failure: (answer && answer.message) || SYNC_TEXT.serverError };
  return { answer };
}

// The full sync. `now` is the moment the attendance cut-off and the last-sync time are taken from.
export async function syncPortalData(onProgress, { now = new Date() } = {}) {
  report(onProgress, 'Loading school settings...');
  const school = await loadSchoolInfo();
  const token = school ? textOf(school.syncToken) : '';
  if (!token) return { success: false, message: SYNC_TEXT.noToken };

  report(onProgress, 'Loading students...');
  const active = (await getAllStudents()).filter(isPortalStudent);
  if (!active.length) return { success: false, message: SYNC_TEXT.noStudents };
  const classMap = portalClassMap(await getAllClasses());

  report(onProgress, 'Loading fee configurations...');
  const year = await loadActiveAcademicYear(now);
  const [fees, feePayments, feeDiscounts, simpleFees, simplePayments, simpleDiscounts] = await Promise.all([
    getAllFees(),
    getPaymentsOfYear(year),
    getFeeDiscountsOfYear(year),
    getAllSimpleFees(),
    getSimplePaymentsOfYear(year),
    getSimpleDiscountsOfYear(year),
  ]);

  report(onProgress, `Calculating fees for ${active.length} students...`);
  await letPageDraw();
  const students = portalStudents(active, year, {
    fees,
    feePayments,
    feeDiscounts,
    simpleFees,
    simplePayments,
    simpleDiscounts,
  });

  let answer;
  try {
    report(onProgress, `Uploading to ${PORTAL_SERVER_NAME}...`);
    const upload = await uploadStudents(token, {
      action: 'sync_students',
      school_name: textOf(school.name).trim() || DEFAULT_PORTAL_SCHOOL_NAME,
      students,
      class_map: classMap,
    });
    if (upload.failure) return { success: false, message: upload.failure };
    answer = upload.answer;

    report(onProgress, 'Syncing attendance records...');
    await syncAttendanceToPortal(token, active, onProgress, now);
    report(onProgress, 'Syncing notices...');
    await syncNoticesToPortal(token, onProgress);
    await metaSet('lastPortalSync', now.toISOString());
  } catch (error) {
    return connectionFailure(error);
  }
  const data = (answer && answer.data) || {};
  const inserted = Number(data.inserted) || 0;
  const updated = Number(data.updated) || 0;
  const errors = Array.isArray(data.errors) ? data.errors : [];
  // The service lists the first refusals only; its count covers them all.
  const errorCount = Number.isInteger(data.error_count) ? data.error_count : errors.length;
  return {
    success: true,
    inserted,
    updated,
    errors,
    errorCount,
    message: `Sync complete! ${inserted} new, ${updated} updated.`,
  };
}
