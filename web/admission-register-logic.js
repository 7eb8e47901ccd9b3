// The school register without the DOM: the admission register of active students and the register
// of students who left, their filters, the rows shown, printed and exported, and the records of
// leaving and restoring. The orders, filters and leaving reasons are the Students page's own
// (students-logic.js); this module adds what only the register shows: remarks, the DD-MM-YYYY
// dates, the phone column, the print document and the CSV files.

import { sessionFromDate } from './lib/academic-year.js';
import { formatDateDMY } from './lib/dates.js';
import { SafeHtml, safeHtml } from './lib/escape.js';
import {
  filterLeft,
  filterRegister,
  sortLeft,
  sortRegister,
  studentCountLabel,
  studentNameSearchText,
  studentText,
} from './students-logic.js';

export const ADMISSION_CSV_NAME = 'Admission_Register.csv';
export const LEFT_CSV_NAME = 'Left_Students.csv';

// DD-MM-YYYY; "—" for an empty date; a value that is not a date as stored.
export function fmt(value) {
  if (value === null || value === undefined || value === '') return '—';
  return formatDateDMY(value, '-');
}

// The register's session column: the academic year of the admission date, or "—".
export function sessionText(student) {
  return sessionFromDate(student.admissionDate) || '—';
}

// The guardian phone, else the contact number, else ''.
export function phoneOf(student) {
  return studentText(student.phone) || studentText(student.contact);
}

// The admission register's search: name and father's name, and the phone containing the text.
export function admissionSearchText(student) {
  return studentNameSearchText(student) + '\u0000' + studentText(student.phone).toLowerCase();
}

// "For studies elsewhere (moved to Pune)", "—" without a reason, no parentheses without remarks.
export function reasonText(student) {
  const reason = studentText(student.leftReason) || '—';
  const remarks = studentText(student.leftRemarks).trim();
  return remarks ? `${reason} (${remarks})` : reason;
}

export const countText = studentCountLabel;

export function admissionHeading(session) {
  return 'Admission Register — ' + (session || 'All Sessions');
}

export const LEFT_HEADING = 'Students Who Left — All';

// The admission register as shown: filters {session, classId, gender, search}.
export function admissionList(students, filters) {
  return filterRegister(sortRegister(students), filters, admissionSearchText);
}

// The register of students who left as shown: filters {classId, search}.
export function leftList(students, filters) {
  return filterLeft(sortLeft(students), filters);
}

// The cells of one admission-register row (without the action column).
export function admissionCells(student, index, classNames) {
  return {
    number: index + 1,
    name: studentText(student.name),
    mother: studentText(student.motherName),
    father: studentText(student.fatherName),
    className: classNames.get(student.classId) || '',
    gender: studentText(student.gender),
    admissionDate: fmt(student.admissionDate),
    dob: fmt(student.dob),
    phone: phoneOf(student) || '—',
    session: sessionText(student),
  };
}

export function leftCells(student, index, classNames) {
  return {
    number: index + 1,
    name: studentText(student.name),
    mother: studentText(student.motherName),
    father: studentText(student.fatherName),
    className: classNames.get(student.classId) || '',
    admissionDate: fmt(student.admissionDate),
    leftDate: fmt(student.leftDate),
    reason: reasonText(student),
  };
}

// ---------------------------------------------------------------------------------------------
// Leaving and restoring.

// Why the leaving cannot be saved, or ''.
export function markLeftRefusal(leftDate) {
  return String(leftDate || '').trim() ? '' : 'Please select the date of leaving.';
}

// The whole record with the three leaving fields set; remarks trimmed, possibly empty.
export function leftRecord(student, { leftDate, leftReason, leftRemarks }) {
  return { ...student, leftDate, leftReason, leftRemarks: String(leftRemarks || '').trim() };
}

// The whole record without the leaving fields, remarks included.
export function restoredFromRegister(student) {
  const record = { ...student };
  delete record.leftDate;
  delete record.leftReason;
  delete record.leftRemarks;
  return record;
}

export function restoreRegisterQuestion(name) {
  return `Restore "${studentText(name)}" as active student?\n\nThis will remove the left record.`;
}

// ---------------------------------------------------------------------------------------------
// CSV files.

// Active students filtered by session, class and gender (never by the search), by admission date.
export function admissionCsvRows(students, { session = '', classId = null, gender = '' }, classNames) {
  const rows = [
    ['S.No', 'Name', 'Father Name', 'Mother Name', 'Class', 'Gender', 'Admission Date', 'DOB', 'Phone', 'Session'],
  ];
  admissionList(students, { session, classId, gender }).forEach((s, i) => {
    rows.push([
      i + 1,
      s.name,
      s.fatherName,
      s.motherName,
      classNames.get(s.classId) || '',
      s.gender,
      fmt(s.admissionDate),
      fmt(s.dob),
      phoneOf(s),
      sessionText(s),
    ]);
  });
  return rows;
}

// Every left student whatever the filters, newest leaving date first.
export function leftCsvRowsWithRemarks(students, classNames) {
  const rows = [['S.No', 'Name', 'Father Name', 'Class', 'Admission Date', 'Left Date', 'Reason', 'Remarks']];
  sortLeft(students).forEach((s, i) => {
    rows.push([
      i + 1,
      s.name,
      s.fatherName,
      classNames.get(s.classId) || '',
      fmt(s.admissionDate),
      fmt(s.leftDate),
      s.leftReason,
      s.leftRemarks,
    ]);
  });
  return rows;
}

// ---------------------------------------------------------------------------------------------
// The print-out: both registers, each under its heading with its filters applied, on A4 landscape.

const nameCell = (c) =>
  c.mother ? safeHtml`<td><b>${c.name}</b><br><small>M: ${c.mother}</small></td>` : safeHtml`<td><b>${c.name}</b></td>`;

function admissionTable(cells) {
  const rows = cells.map(
    (c) =>
      safeHtml`<tr><td>${c.number}</td>${nameCell(c)}<td>${c.father}</td><td>${c.className}</td><td>${c.gender}</td><td>${c.admissionDate}</td><td>${c.dob}</td><td>${c.phone}</td><td>${c.session}</td></tr>`,
  );
  return safeHtml`<table><thead><tr><th>#</th><th>Student Name</th><th>Father's Name</th><th>Class</th><th>Gender</th><th>Admission Date</th><th>Date of Birth</th><th>Phone</th><th>Session</th></tr></thead><tbody>${joinHtml(rows)}</tbody></table>`;
}

function leftTable(cells) {
  const rows = cells.map(
    (c) =>
      safeHtml`<tr><td>${c.number}</td>${nameCell(c)}<td>${c.father}</td><td>${c.className}</td><td>${c.admissionDate}</td><td>${c.leftDate}</td><td>${c.reason}</td></tr>`,
  );
  return safeHtml`<table><thead><tr><th>#</th><th>Student Name</th><th>Father's Name</th><th>Class</th><th>Admission Date</th><th>Left Date</th><th>Reason for Leaving</th></tr></thead><tbody>${joinHtml(rows)}</tbody></table>`;
}

function joinHtml(parts) {
  return parts.reduce((all, part) => safeHtml`${all}${part}`, safeHtml``);
}

const PRINT_CSS = `@page { size: A4 landscape; margin: 10mm; }
body { font-family: Mukta, sans-serif; font-size: 11px; color: #000; margin: 0; }
h2 { text-align: center; font-size: 16px; font-weight: bold; margin: 0 0 8px; }
section + section { margin-top: 18px; }
table { width: 100%; border-collapse: collapse; }
th, td { border: 1px solid #444; padding: 3px 5px; text-align: left; vertical-align: top; }
th { background: #eee; }
tr { break-inside: avoid; }
small { color: #333; }
.empty { text-align: center; color: #555; }`;

// The print document: `admission` and `left` are the row cells as filtered on the page.
export function registerPrintDocument({ admissionTitle, admission, left, fontCss = '' }) {
  const block = (title, cells, table) =>
    safeHtml`<section><h2>${title}</h2>${cells.length ? table(cells) : safeHtml`<p class="empty">No students found</p>`}</section>`;
  const style = fontCss + '\n' + PRINT_CSS;
  return safeHtml`<!DOCTYPE html><html><head><meta charset="utf-8"><title>School Register</title><style>${rawCss(style)}</style></head><body>${block(admissionTitle, admission, admissionTable)}${block(LEFT_HEADING, left, leftTable)}</body></html>`;
}

// The style sheet is the module's own text and the fonts' data URLs, never record text; it is
// inserted as it is (escaping would break the quotes of the font rules).
function rawCss(css) {
  return new SafeHtml(String(css).replace(/<\/style/gi, '<\\/style'));
}
