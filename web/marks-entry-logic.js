// Marks entry without the DOM: which subjects, sections, students and activities the page lists,
// reading what was typed into records, the checks before a save, the counts the page shows, and
// the saves themselves. A save of the marks of one exam, of the activities or of the working days
// is one transaction: every record of the batch is stored, or none is, and a value above its
// maximum stops the batch before anything is written.

import { dbTransaction, promisify, recordKey } from './lib/db.js';
import { activityMax, activityOrder } from './lib/exam-rules.js';

// The letter grades of grade subjects and grade activities, best first.
export const GRADES = Object.freeze(['A+', 'A', 'B+', 'B', 'C', 'D', 'E']);

const isEmpty = (value) => value === undefined || value === null || value === '';

const localeCollator = new Intl.Collator('en');
const compareText = (a, b) => localeCollator.compare(String(a ?? ''), String(b ?? ''));

// ---------------------------------------------------------------------------------------------
// What the page lists.

export function isGradeSubject(subject) {
  return !!subject && subject.type !== 'Main' && subject.entryType === 'grade';
}

// Main before Optional, then by name; each shown as "{name} ({type})".
export function subjectChoices(subjects) {
  const rank = (s) => (s.type === 'Main' ? 0 : 1);
  return [...subjects]
    .sort((a, b) => rank(a) - rank(b) || compareText(a.name, b.name))
    .map((s) => [s.id, `${s.name ?? ''} (${s.type ?? ''})`]);
}

// The sections of a class: its comma-separated text split, trimmed, empty pieces dropped.
export function classSections(cls) {
  return String((cls && cls.sections) || '')
    .split(',')
    .map((s) => s.trim())
    .filter(Boolean);
}

// The students shown: all of the class (already in roll-number order), or those whose section is
// exactly the chosen one.
export function studentsShown(students, section) {
  if (!section) return students;
  return students.filter((s) => s.section === section);
}

// Activities by display order, then name.
export function activitiesForEntry(activities) {
  return [...activities].sort((a, b) => activityOrder(a) - activityOrder(b) || compareText(a.name, b.name));
}

export function rollText(student) {
  return isEmpty(student.rollNo) ? '—' : String(student.rollNo);
}

// ---------------------------------------------------------------------------------------------
// Reading what was typed.

// A marks cell: null when empty, else its number (fractions accepted). Text that is no number is
// refused with a message rather than stored as 0.
export function parseMarkInput(raw) {
  const text = raw === undefined || raw === null ? '' : String(raw).trim();
  if (text === '') return { value: null };
  const value = Number(text);
  if (!Number.isFinite(value)) return { value: null, problem: 'not a number' };
  return { value };
}

// Whether a typed mark is above its maximum (a mark equal to it is accepted).
export function markOverMax(value, max) {
  return value !== null && Number.isFinite(Number(max)) && value > Number(max);
}

export function overMaxMessage(student, max) {
  return `${student.name ?? ''}'s marks exceeds maximum marks (${max})!`;
}

export function activityOverMaxMessage(student, activity, max) {
  return `${student.name ?? ''}'s marks in ${activity.name ?? ''} exceeds maximum (${max})!`;
}

function notNumberMessage(student, where) {
  return `${student.name ?? ''}: "${where}" is not a number`;
}

// ---------------------------------------------------------------------------------------------
// The examination tab.

// The state of one row of an exam: what the stored record holds for the exam.
export function storedExamEntry(record, examKey) {
  if (!record) return { value: null, absent: false, saved: false };
  const value = isEmpty(record[examKey]) ? null : record[examKey];
  const absent = record[examKey + '_ab'] === true;
  return { value, absent, saved: value !== null || absent };
}

// The marks field's value as the page keeps it: the text in the cell and the absence toggle.
// Gives {entries, problem}: entries [{studentId, value, absent}] in row order, or the first row
// that cannot be stored, {studentId, message}, and then no entries at all.
export function readExamEntries({ students, cells, subject, max }) {
  const grade = isGradeSubject(subject);
  const entries = [];
  for (const student of students) {
    const cell = cells.get(student.id) || { text: '', absent: false };
    if (grade) {
      entries.push({ studentId: student.id, value: isEmpty(cell.text) ? null : String(cell.text), absent: false });
      continue;
    }
    const absent = !!cell.absent;
    if (absent) {
      entries.push({ studentId: student.id, value: null, absent: true });
      continue;
    }
    const { value, problem } = parseMarkInput(cell.text);
    if (problem)
      return { entries: [], problem: { studentId: student.id, message: notNumberMessage(student, cell.text) } };
    if (markOverMax(value, max))
      return { entries: [], problem: { studentId: student.id, message: overMaxMessage(student, max) } };
    entries.push({ studentId: student.id, value, absent: false });
  }
  return { entries, problem: null };
}

// The marks records of a subject keyed by student; of two for one student the later one wins.
function byStudent(records) {
  return new Map(records.map((r) => [r.studentId, r]));
}

// Stores one exam's entries of one subject in one transaction. Each student's record is read
// inside it (so fields saved meanwhile in another window for other exams stay), created when
// missing, and given `<examKey>` and `<examKey>_ab`. Resolves with the stored records.
export async function saveExamEntries({ classId, subjectId, examKey, entries }) {
  const cid = recordKey(classId, 'save marks');
  const sid = recordKey(subjectId, 'save marks');
  if (!examKey) throw new TypeError('Cannot save marks: no exam is chosen');
  return dbTransaction('marks', 'readwrite', async (t) => {
    const store = t.objectStore('marks');
    const stored = byStudent(await promisify(store.index('by_subject').getAll(sid)));
    const saved = [];
    for (const entry of entries) {
      const record = {
        ...(stored.get(entry.studentId) || { studentId: entry.studentId, subjectId: sid, classId: cid }),
      };
      record[examKey] = entry.absent ? null : entry.value;
      record[examKey + '_ab'] = !!entry.absent;
      if (record.id) await promisify(store.put(record));
      else {
        delete record.id;
        record.id = await promisify(store.add(record));
      }
      saved.push(record);
    }
    return saved;
  });
}

// Empties one exam for the students shown, in one transaction: existing records get null and no
// absence; none is created or deleted. Resolves with the records changed.
export async function clearExamEntries({ subjectId, examKey, studentIds }) {
  const sid = recordKey(subjectId, 'clear marks');
  const shown = new Set(studentIds);
  return dbTransaction('marks', 'readwrite', async (t) => {
    const store = t.objectStore('marks');
    const changed = [];
    for (const record of byStudent(await promisify(store.index('by_subject').getAll(sid))).values()) {
      if (!shown.has(record.studentId)) continue;
      const cleared = { ...record, [examKey]: null, [examKey + '_ab']: false };
      await promisify(store.put(cleared));
      changed.push(cleared);
    }
    return changed;
  });
}

// The chips and the action bar of an exam: rows shown, rows with a value or an absence, absences,
// and the mean of the numbers typed (one decimal, "—" without any).
export function examStats(cells, studentIds) {
  let filled = 0;
  let absent = 0;
  let sum = 0;
  let numbers = 0;
  for (const id of studentIds) {
    const cell = cells.get(id);
    if (!cell) continue;
    if (cell.absent) {
      absent++;
      filled++;
      continue;
    }
    const text = String(cell.text ?? '').trim();
    if (text === '') continue;
    filled++;
    const n = Number(text);
    if (Number.isFinite(n)) {
      sum += n;
      numbers++;
    }
  }
  return {
    students: studentIds.length,
    filled,
    absent,
    average: numbers ? (Math.round((sum / numbers) * 10) / 10).toFixed(1) : '—',
  };
}

export function examBarText(stats) {
  return `${stats.filled} marks entered · ${stats.absent} absent · Ctrl+S to save`;
}

// An exam is complete when every student shown has a stored, non-null mark (an absence is not
// a mark).
export function examComplete(records, examKey, studentIds) {
  if (!studentIds.length) return false;
  return studentIds.every((id) => {
    const record = records.get(id);
    return !!record && !isEmpty(record[examKey]);
  });
}

export function statusText(saved, changed) {
  if (changed) return '● Unsaved';
  return saved ? '✓ Saved' : 'Not saved';
}

export function marksSavedText(n) {
  return `${n} The students marks have been saved!`;
}

// ---------------------------------------------------------------------------------------------
// The other activities tab.

// Whether a student's activity record counts as saved: it holds at least one value that is
// neither empty nor 0.
export function activityRecordSaved(record, activities) {
  if (!record) return false;
  return activities.some((a) => {
    const value = record['act_' + a.id];
    return !isEmpty(value) && value !== 0 && value !== '0';
  });
}

// Reads every row's activity cells (`cells` maps student id to a Map of activity id to text).
// Gives {entries: [{studentId, values: {act_<id>: value|null}, hasData}], problem}; the first
// value above its activity's maximum (or not a number) stops it, with no entries.
export function readActivityEntries({ students, activities, cells }) {
  const entries = [];
  for (const student of students) {
    const row = cells.get(student.id) || new Map();
    const values = {};
    let hasData = false;
    for (const activity of activities) {
      const text = row.get(activity.id);
      const field = 'act_' + activity.id;
      if (isEmpty(text) || String(text).trim() === '') {
        values[field] = null;
        continue;
      }
      if (activity.type === 'marks') {
        const { value, problem } = parseMarkInput(text);
        if (problem)
          return {
            entries: [],
            problem: { studentId: student.id, activityId: activity.id, message: notNumberMessage(student, text) },
          };
        const max = activityMax(activity);
        if (max !== null && markOverMax(value, max))
          return {
            entries: [],
            problem: {
              studentId: student.id,
              activityId: activity.id,
              message: activityOverMaxMessage(student, activity, max),
            },
          };
        values[field] = value;
      } else {
        values[field] = String(text);
      }
      hasData = true;
    }
    entries.push({ studentId: student.id, values, hasData });
  }
  return { entries, problem: null };
}

// Stores the activity entries in one transaction: a student's record (read inside it) gets the
// values; a student without a record gets one only when a cell holds something. Resolves with
// the stored records.
export async function saveActivityEntries({ classId, entries }) {
  const cid = recordKey(classId, 'save activities');
  return dbTransaction('otherActivities', 'readwrite', async (t) => {
    const store = t.objectStore('otherActivities');
    const stored = byStudent(await promisify(store.index('by_class').getAll(cid)));
    const saved = [];
    for (const entry of entries) {
      const existing = stored.get(entry.studentId);
      if (!existing && !entry.hasData) continue;
      const record = { ...(existing || { studentId: entry.studentId, classId: cid }), ...entry.values };
      if (record.id) await promisify(store.put(record));
      else {
        delete record.id;
        record.id = await promisify(store.add(record));
      }
      saved.push(record);
    }
    return saved;
  });
}

export function activitiesBarText(filled) {
  return `${filled} entries filled · Ctrl+S to save`;
}

export function activitiesSavedText(n) {
  return `${n} Students marks for other activities have been saved!`;
}

// ---------------------------------------------------------------------------------------------
// The working days tab.

// A count typed into a field: null when empty; text that is no number is refused.
const readCount = parseMarkInput;

// Reads the class fields and each row's days present. Gives {classFields, entries, problem}.
export function readWorkingDays({ totalWorkingDays, promotedTo, resultDate, students, present }) {
  const total = readCount(totalWorkingDays);
  if (total.problem)
    return {
      classFields: null,
      entries: [],
      problem: { message: `Total Working Days "${totalWorkingDays}" is not a number` },
    };
  const entries = [];
  for (const student of students) {
    const text = present.get(student.id);
    const days = readCount(text);
    if (days.problem)
      return {
        classFields: null,
        entries: [],
        problem: { studentId: student.id, message: notNumberMessage(student, text) },
      };
    entries.push({ studentId: student.id, totalPresent: days.value });
  }
  const text = (v) => (isEmpty(v) || String(v).trim() === '' ? null : String(v).trim());
  return {
    classFields: { totalWorkingDays: total.value, promotedTo: text(promotedTo), resultDate: text(resultDate) },
    entries,
    problem: null,
  };
}

// Stores the class's record and every listed student's record in one transaction, each over the
// stored one read inside it (its other fields kept). Resolves with {classRecord, students}.
export async function saveWorkingDays({ classId, classFields, entries }) {
  const cid = recordKey(classId, 'save working days');
  return dbTransaction('workingDays', 'readwrite', async (t) => {
    const store = t.objectStore('workingDays');
    const all = await promisify(store.index('by_class').getAll(cid));
    const classStored = all.find((r) => isEmpty(r.studentId));
    const perStudent = byStudent(all.filter((r) => !isEmpty(r.studentId)));
    const put = async (record) => {
      if (record.id) await promisify(store.put(record));
      else {
        delete record.id;
        record.id = await promisify(store.add(record));
      }
      return record;
    };
    const classRecord = await put({ ...(classStored || {}), classId: cid, studentId: null, ...classFields });
    const students = [];
    for (const entry of entries) {
      const existing = perStudent.get(entry.studentId);
      students.push(
        await put({ ...(existing || { studentId: entry.studentId, classId: cid }), totalPresent: entry.totalPresent }),
      );
    }
    return { classRecord, students };
  });
}

// "✓ Saved" for the class block when working days or promoted-to is stored.
export function classDaysSaved(record) {
  return !!record && (!isEmpty(record.totalWorkingDays) || !isEmpty(record.promotedTo));
}

// What a failed batch tells the user: nothing of it was stored.
export function batchFailedText(error) {
  return 'Nothing was saved: ' + (error && error.message ? error.message : String(error));
}
