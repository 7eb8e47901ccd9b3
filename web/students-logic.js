// The Students page's logic without the DOM: the three lists' orders and filters, counts, the rows
// of the CSV files, the records of leaving and restoring, and the texts of confirmations. Node
// tests call these directly; students.js wires them to the page.
//
// A large school has thousands of students, and the list is filtered on every keystroke. So each
// list is sorted once per change of the data (a filter keeps that order), and the filters take the
// page's kept search texts (made once per student) instead of making them again.

// ---------------------------------------------------------------------------------------------
// Students, classes and the texts shown for them.

import { sessionFromDate } from './lib/academic-year.js';
import { formatDate, todayISO } from './lib/dates.js';
import { listSearchTerm } from './lib/list-filter.js';
import { compareNatural } from './lib/sort.js';

export const LEAVING_REASONS = [
  'For studies elsewhere',
  'Shifted to another city',
  'Financial reasons',
  'Completed schooling',
  'Transfer of parents',
  'Other',
];

export const DELETE_STUDENT_WARNING =
  '⚠️ All marks, fee payments, and transport records will also be deleted. Cannot be undone!';

export function studentText(value) {
  return value === null || value === undefined ? '' : String(value);
}

// A student has left when leftDate holds anything; left students keep all their data.
export function isLeftStudent(student) {
  return studentText(student && student.leftDate) !== '';
}

// Class id to class name, for every class record.
export function classNameMap(classes) {
  const names = new Map();
  for (const c of classes || []) names.set(c.id, studentText(c.name));
  return names;
}

// The classes of the filters: by name, numbers by value (Class 2 before Class 10).
export function classesForFilter(classes) {
  return [...(classes || [])].sort((a, b) => compareNatural(a.name, b.name));
}

// "Class 5 - A", or the class name alone when the student has no section.
export function classWithSection(student, classNames) {
  const name = classNames.get(student.classId) || '';
  const section = studentText(student.section);
  return section ? `${name} - ${section}` : name;
}

// "1 student", "2 students", "0 students".
export function studentCountLabel(n) {
  return `${n} ${n === 1 ? 'student' : 'students'}`;
}

// The filter value of a class drop-down as a class id, or null for "all classes".
export function classFilterValue(value) {
  if (value === null || value === undefined || value === '') return null;
  const id = Number(value);
  return Number.isFinite(id) ? id : null;
}

// ---------------------------------------------------------------------------------------------
// The three lists. Each has an order that does not depend on the filters: `sort*` gives it once,
// and `filter*` keeps those of an ordered list that pass, in that order.

// The lower-case text the All Students search looks in: name, roll number, portal identifier and
// SR number. A roll number stored as a number is searched as its digits.
export function studentSearchText(student) {
  return [student.name, student.rollNo, student.portalId, student.srNo]
    .map((v) => studentText(v).toLowerCase())
    .join('\u0000');
}

// Active students by class name (plain text order, students without a class first), then by roll
// number with numbers by value ("2" before "10").
export function sortAllStudents(students, classNames) {
  return students
    .filter((s) => !isLeftStudent(s))
    .map((s) => ({ s, cls: classNames.get(s.classId) || '', roll: studentText(s.rollNo) }))
    .sort((a, b) => (a.cls < b.cls ? -1 : a.cls > b.cls ? 1 : compareNatural(a.roll, b.roll)))
    .map((entry) => entry.s);
}

// filters: {classId (number or null), gender ('' for all), search (as typed)}. `searchTextOf`
// lets the page pass its kept search texts; by default they are made here.
export function filterAllStudents(
  ordered,
  { classId = null, gender = '', search = '' } = {},
  searchTextOf = studentSearchText,
) {
  const term = listSearchTerm(search);
  const rawTerm = String(search || '').trim();
  return ordered.filter((s) => {
    if (classId !== null && s.classId !== classId) return false;
    if (gender && s.gender !== gender) return false;
    if (!term) return true;
    return searchTextOf(s).includes(term) || studentText(s.fatherPhone).includes(rawTerm);
  });
}

// The lower-case text of the register and left-student searches: name and father's name.
export function studentNameSearchText(student) {
  return studentText(student.name).toLowerCase() + '\u0000' + studentText(student.fatherName).toLowerCase();
}

// Active students by admission date, oldest first (students without one first; text order of the
// stored dates).
export function sortRegister(students) {
  return students
    .filter((s) => !isLeftStudent(s))
    .map((s, i) => ({ s, i, date: studentText(s.admissionDate) }))
    .sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : a.i - b.i))
    .map((entry) => entry.s);
}

// filters: {session ('' for all), classId, gender, search}. The register export passes no search.
export function filterRegister(
  ordered,
  { session = '', classId = null, gender = '', search = '' } = {},
  searchTextOf = studentNameSearchText,
) {
  const term = listSearchTerm(search);
  return ordered.filter((s) => {
    if (session && sessionFromDate(s.admissionDate) !== session) return false;
    if (classId !== null && s.classId !== classId) return false;
    if (gender && s.gender !== gender) return false;
    return !term || searchTextOf(s).includes(term);
  });
}

// Left students, newest leaving date first.
export function sortLeft(students) {
  return students
    .filter(isLeftStudent)
    .map((s, i) => ({ s, i, date: studentText(s.leftDate) }))
    .sort((a, b) => (a.date > b.date ? -1 : a.date < b.date ? 1 : a.i - b.i))
    .map((entry) => entry.s);
}

export function filterLeft(ordered, { classId = null, search = '' } = {}, searchTextOf = studentNameSearchText) {
  const term = listSearchTerm(search);
  return ordered.filter(
    (s) => (classId === null || s.classId === classId) && (!term || searchTextOf(s).includes(term)),
  );
}

// The sessions of the register's filter: those of every student's admission date, newest first.
export function admissionSessions(students) {
  const sessions = new Set();
  for (const s of students) {
    const session = sessionFromDate(s.admissionDate);
    if (session) sessions.add(session);
  }
  return [...sessions].sort().reverse();
}

// ---------------------------------------------------------------------------------------------
// CSV files: rows of values, written by toCsv.

// Every active student in store order, whatever the filters.
export function allStudentsCsvRows(students, classNames) {
  const rows = [
    [
      'Roll No',
      'Name',
      'Class',
      'Section',
      'Gender',
      'DOB',
      'Phone',
      'Email',
      'Father',
      'Mother',
      'Address',
      'Admission Date',
      'Medium',
      'Religion',
    ],
  ];
  for (const s of students) {
    if (isLeftStudent(s)) continue;
    rows.push([
      s.rollNo,
      s.name,
      classNames.get(s.classId) || '',
      s.section,
      s.gender,
      formatDate(s.dob),
      s.phone,
      s.email,
      s.fatherName,
      s.motherName,
      studentText(s.address).replace(/,/g, ' '),
      formatDate(s.admissionDate),
      s.medium,
      s.religion,
    ]);
  }
  return rows;
}

// The register's rows as filtered and ordered (see filterRegister, without the search).
export function registerCsvRows(list, classNames) {
  const rows = [['#', 'Name', 'Father', 'Class', 'Gender', 'Admission Date', 'DOB', 'Phone', 'Session']];
  list.forEach((s, i) => {
    rows.push([
      i + 1,
      s.name,
      s.fatherName,
      classNames.get(s.classId) || '',
      s.gender,
      formatDate(s.admissionDate),
      formatDate(s.dob),
      s.fatherPhone || s.phone,
      sessionFromDate(s.admissionDate),
    ]);
  });
  return rows;
}

// Every left student, newest leaving date first.
export function leftCsvRows(students, classNames) {
  const rows = [['#', 'Name', 'Father', 'Class', 'Admission Date', 'Left Date', 'Reason']];
  sortLeft(students).forEach((s, i) => {
    rows.push([
      i + 1,
      s.name,
      s.fatherName,
      classNames.get(s.classId) || '',
      formatDate(s.admissionDate),
      formatDate(s.leftDate),
      s.leftReason,
    ]);
  });
  return rows;
}

export function allStudentsCsvName(now = new Date()) {
  return `students_${todayISO(now)}.csv`;
}

// ---------------------------------------------------------------------------------------------
// Leaving and restoring, as records.

// The record saved when a student is marked as left: the whole record with the two fields set.
export function markedLeftRecord(student, leftDate, leftReason) {
  return { ...student, leftDate, leftReason };
}

// The record saved on restore: leftDate and leftReason removed, leftRemarks (if any) kept.
export function restoredRecord(student) {
  const record = { ...student };
  delete record.leftDate;
  delete record.leftReason;
  return record;
}

export function restoreQuestion(name) {
  return `Restore "${studentText(name)}" as active student?\nThis will remove the left record.`;
}

// ---- Portal sync dialog ----

// "Last sync: 27 Feb 2026, 10:05" (local time), or "Last sync: Never".
export function lastSyncText(value) {
  const moment = value ? new Date(value) : null;
  if (!moment || Number.isNaN(moment.getTime())) return 'Last sync: Never';
  const hm = `${String(moment.getHours()).padStart(2, '0')}:${String(moment.getMinutes()).padStart(2, '0')}`;
  return `Last sync: ${formatDate(moment)}, ${hm}`;
}

// The result view of a finished sync: icon, title, message and the line about refused records.
export function syncResultView(result) {
  if (!result || !result.success)
    return { icon: '❌', title: 'Sync Failed', message: studentText(result && result.message), errors: '' };
  const count = Number(result.errorCount ?? (Array.isArray(result.errors) ? result.errors.length : 0)) || 0;
  return {
    icon: '✅',
    title: 'Sync Complete!',
    message: studentText(result.message),
    errors: count > 0 ? `${count} record(s) had errors.` : 'All records synced successfully.',
  };
}
