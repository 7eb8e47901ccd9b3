// Promotion without the DOM: the texts the page shows, the changed student record, and the batch
// write. Each student is promoted in its own transaction: the record change and the deletion of
// the student's marks, working days, activity records and fee discounts are stored together or
// not at all, so a failure never leaves a student moved with its old results still there (or the
// reverse). The batch stops at the first failure; the students already promoted stay promoted and
// get their history entry, and the result names the student who failed.

import { autoDetectAcademicYear } from './lib/academic-year.js';
import { dbTransaction, promisify, recordKey } from './lib/db.js';
import { deleteByIndexIn } from './lib/cascades.js';
import { formatDate } from './lib/dates.js';
import { compareNatural } from './lib/sort.js';
import { savePromotionHistory } from './lib/stores.js';

// The stores a promotion clears of the student's records. Fee payments (both fee modes), simple
// mode discounts, transport, attendance and stationery sales are kept.
export const PROMOTION_CLEARED_STORES = Object.freeze(['marks', 'workingDays', 'otherActivities', 'feeDiscounts']);

// The pause after each student, so that the progress dialog can redraw.
const PROGRESS_PAUSE_MS = 20;

// Names the history line lists before " +more".
const HISTORY_NAMES_SHOWN = 5;

const textOf = (value) => (value === undefined || value === null ? '' : String(value));

// "New Session" preset: the academic year after the current one ("2027-28" on 10 December 2026
// and on 10 March 2027 alike).
export function nextSessionPreset(now = new Date()) {
  const start = Number(autoDetectAcademicYear(now).slice(0, 4)) + 1;
  return `${start}-${String((start + 1) % 100).padStart(2, '0')}`;
}

// The students of the source class by roll number, read as text with numbers by value.
export function sortByRoll(students) {
  return [...students].sort((a, b) => compareNatural(a.rollNo, b.rollNo));
}

// "Roll: 7 · Sec: A"; "Roll: —" without a roll number, no section part without a section.
export function rollLine(student) {
  const roll = textOf(student.rollNo).trim() || '—';
  const section = textOf(student.section).trim();
  return 'Roll: ' + roll + (section ? ' · Sec: ' + section : '');
}

// Why the source class cannot be loaded, or '' when it can (no target chosen yet is allowed).
export function loadRefusal(fromId, toId) {
  if (!fromId) return 'Select from class';
  if (toId && String(toId) === String(fromId)) return 'From and To class cannot be the same';
  return '';
}

// Why the promotion cannot be asked for, or ''.
export function promotionRefusal(fromId, toId, selectedCount) {
  if (!toId) return 'Select the class';
  if (String(toId) === String(fromId)) return 'From and To class cannot be the same';
  if (!selectedCount) return 'No student is selected';
  return '';
}

export function confirmTitle(batch) {
  return `Promote ${batch.students.length} Students`;
}

export function confirmQuestion(batch) {
  return (
    `Do you want to promote ${batch.students.length} students from "${textOf(batch.fromName)}" class to ` +
    `"${textOf(batch.toName)}" class? Session: ${textOf(batch.session) || '—'}`
  );
}

// The warning list of the confirmation dialog.
export function confirmWarnings(batch) {
  return [
    `The selected students' class will be changed to ${textOf(batch.toName)}`,
    'All their marks will be reset (FA1, FA2, SA1, FA3, SA2)',
    'No fee reset happens: the old fee history is preserved',
    "The rest of the student's details (name, photo, parents) stay the same",
    'The roll number stays the same in the new class and can be changed later',
  ];
}

export function progressText(name) {
  return 'Promoting: ' + textOf(name);
}

export function progressPercent(done, total) {
  return total ? Math.round((done / total) * 100) : 0;
}

export function promotedToast(count, toName) {
  return `✅ ${count} students were promoted to ${textOf(toName)} class!`;
}

// The message for a batch stopped by a failure: who failed, and that the rest were not moved.
export function promotionFailedText(result) {
  const reason = result.error && result.error.message ? result.error.message : textOf(result.error);
  const done = result.promoted.length;
  const before =
    done === 0 ? 'No student was promoted' : `${done} student${done === 1 ? ' was' : 's were'} promoted before it`;
  return `Could not promote ${textOf(result.failed.name)}: ${reason}. ${before}; the rest were not moved.`;
}

// The student record after promotion: the class changes and the old class is remembered; every
// other field, roll number and section included, stays.
export function promotedRecord(student, batch, nowIso) {
  return {
    ...student,
    classId: batch.toId,
    prevClassId: batch.fromId,
    prevClass: batch.fromName,
    promotedFrom: batch.fromName,
    promotedTo: batch.toName,
    promotedAt: nowIso,
    session: batch.session,
  };
}

// Promotes one student in one transaction; resolves with its history entry, or null when the
// student no longer exists (deleted since the class was loaded).
async function promoteOne(id, batch, nowIso) {
  return dbTransaction(['students', ...PROMOTION_CLEARED_STORES], 'readwrite', async (t) => {
    const students = t.objectStore('students');
    const stored = await promisify(students.get(id));
    if (!stored) return null;
    await promisify(students.put(promotedRecord(stored, batch, nowIso)));
    for (const storeName of PROMOTION_CLEARED_STORES) await deleteByIndexIn(t, storeName, 'by_student', id);
    return { id, name: stored.name, rollNo: stored.rollNo };
  });
}

const pauseFor = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Promotes the batch's students one after another: batch = {fromId, fromName, toId, toName,
// session, students: [{id, name}] in list order}. onProgress(i, n, name) is called before the
// i-th student (from 1). The history entry lists the students promoted; it is written after the
// last one, or after the failure when at least one was promoted. Resolves with {entry,
// promoted, failed: null | {id, name}, error}.
export async function promoteStudents(batch, { now = () => new Date(), onProgress = () => {}, pause = pauseFor } = {}) {
  const toId = recordKey(batch.toId, 'promote to the class');
  const fromId = recordKey(batch.fromId, 'promote from the class');
  if (toId === fromId) throw new Error('From and To class cannot be the same');
  const fixed = { ...batch, fromId, toId, session: textOf(batch.session) };
  const entry = {
    date: now().toISOString(),
    fromClass: textOf(batch.fromName),
    toClass: textOf(batch.toName),
    session: fixed.session,
    students: [],
  };
  const total = batch.students.length;
  let failed = null;
  let error = null;
  for (let i = 0; i < total; i++) {
    const student = batch.students[i];
    onProgress(i + 1, total, student.name);
    try {
      const promoted = await promoteOne(recordKey(student.id, 'promote the student'), fixed, now().toISOString());
      if (promoted) entry.students.push(promoted);
    } catch (cause) {
      failed = { id: student.id, name: student.name };
      error = cause;
      break;
    }
    await pause(PROGRESS_PAUSE_MS);
  }
  if (entry.students.length > 0) entry.id = await savePromotionHistory(entry);
  return { entry, promoted: entry.students, failed, error };
}

// ---------------------------------------------------------------------------------------------
// The history tab.

export function historyHeading(entry) {
  return `${textOf(entry.fromClass)} → ${textOf(entry.toClass)}`;
}

export function historySessionBadge(entry) {
  return textOf(entry.session) || '—';
}

const studentsOf = (entry) => (Array.isArray(entry.students) ? entry.students : []);

export function historyMeta(entry) {
  return `${formatDate(entry.date)} · ${studentsOf(entry).length} students promoted`;
}

// "Students: A, B, C, D, E +more": the first five names, " +more" when there are more.
export function historyNames(entry) {
  const list = studentsOf(entry);
  const names = list.slice(0, HISTORY_NAMES_SHOWN).map((s) => textOf(s && s.name));
  return 'Students: ' + names.join(', ') + (list.length > HISTORY_NAMES_SHOWN ? ' +more' : '');
}

export function historyCount(entry) {
  return studentsOf(entry).length;
}
