// The dashboard's logic without the DOM: the five figures, the newest students, each class's
// strength and the date in the top bar. Records in, numbers and rows out; "now" is a parameter.
//
// "Due Fees" is what the fee pages show as due for the active academic year, so the office reads
// one figure wherever it looks: a class with an instalment structure for the year counts the
// instalment page's overdue and due-now total (net of discounts, late fees excluded); a class with
// only a simple-mode structure counts the balance of its students whose deadline has been reached
// (the simple page's "due" and "defaulter" students). The fee pages' own functions compute both.

import { filterByOptionalYear } from './lib/db.js';
import { formatDate, localDateISO } from './lib/dates.js';
import { studentFeeFigures } from './lib/fee-figures.js';
import { groupByStudent } from './lib/fee-page.js';
import { dueSummary, installmentCalendar, structuresInForce } from './lib/fees.js';
import { getSimpleDefaulterStatus } from './lib/simple-fees.js';
import { compareNatural } from './lib/sort.js';
import { feeItems } from './finance-logic.js';

export const RECENT_STUDENTS = 6;
const WEEKDAYS = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'];
const SIMPLE_OWING = new Set(['due', 'defaulter']);

const amountOf = (value) => {
  const n = Number(value);
  return Number.isFinite(n) ? n : 0;
};

const textOf = (value) => (value === null || value === undefined ? '' : String(value));

// "Sunday, 14 Dec 2026": the top bar's date, English names whatever the machine's language.
export function dashboardDateText(now) {
  return `${WEEKDAYS[now.getDay()]}, ${formatDate(localDateISO(now))}`;
}

// Everything received on fee payments of every year, late fees included.
export function feeCollected(payments) {
  return (payments || []).reduce((sum, p) => sum + amountOf(p && p.amount), 0);
}

// The instalment page's due figure for the year: overdue plus due now over every student whose
// class has a structure in force. `payments` and `discounts` may hold every year's records.
function instalmentDue(students, { fees, payments, discounts, academicYear, now }) {
  const inForce = structuresInForce(fees, academicYear);
  const items = feeItems(students, {
    inForce,
    payments: groupByStudent(filterByOptionalYear(payments, academicYear)),
    discounts: groupByStudent(filterByOptionalYear(discounts, academicYear)),
    calendar: installmentCalendar(academicYear, now),
  });
  return dueSummary(items.filter((item) => item.fee)).overdue;
}

// The simple page's due figure for the year: the balance of each student of a simple-mode class
// whose deadline has come (status "due" or "defaulter").
function simpleDue(students, { simpleFees, simplePayments, simpleDiscounts, academicYear, now }) {
  if (!simpleFees.length) return 0;
  const payments = groupByStudent(simplePayments);
  const discounts = groupByStudent(simpleDiscounts);
  let due = 0;
  for (const student of students) {
    const figures = studentFeeFigures(student, academicYear, {
      simpleFees,
      simplePayments: payments.get(Number(student.id)) || [],
      simpleDiscounts: discounts.get(Number(student.id)) || [],
    });
    if (figures.mode !== 'simple') continue;
    if (SIMPLE_OWING.has(getSimpleDefaulterStatus(figures.total, figures.paid, academicYear, now))) due += figures.due;
  }
  return due;
}

// "Due Fees" for the active year. Each fee mode's records are read once and grouped by student,
// never looked up student by student. A class with structures of both modes counts once, in the
// instalment mode (as the parent portal does).
export function dueFees(records, academicYear, now) {
  const students = records.students || [];
  const fees = records.fees || [];
  const inForce = structuresInForce(fees, academicYear);
  const instalmentStudents = [];
  const otherStudents = [];
  for (const s of students) (inForce.has(Number(s.classId)) ? instalmentStudents : otherStudents).push(s);
  return (
    instalmentDue(instalmentStudents, {
      fees,
      payments: records.feePayments || [],
      discounts: records.feeDiscounts || [],
      academicYear,
      now,
    }) +
    simpleDue(otherStudents, {
      simpleFees: records.simpleFees || [],
      simplePayments: records.simplePayments || [],
      simpleDiscounts: records.simpleDiscounts || [],
      academicYear,
      now,
    })
  );
}

// The five figures. Students who have left count in "Total Students" like everyone else.
export function dashboardFigures(records, academicYear, now) {
  return {
    students: (records.students || []).length,
    classes: (records.classes || []).length,
    subjects: amountOf(records.subjectCount),
    collected: feeCollected(records.feePayments),
    due: dueFees(records, academicYear, now),
  };
}

// The moment of a registration, for ordering; a missing or unreadable one is the earliest.
function createdTime(student) {
  const time = Date.parse(textOf(student.createdAt));
  return Number.isFinite(time) ? time : -Infinity;
}

// The newest students first (at most `limit`): {id, name, className, rollNo, date}, where a
// missing class or roll number shows "—".
export function recentStudents(students, classes, limit = RECENT_STUDENTS) {
  const names = new Map((classes || []).map((c) => [Number(c.id), textOf(c.name)]));
  return [...(students || [])]
    .map((student) => ({ student, time: createdTime(student) }))
    .sort((a, b) => b.time - a.time)
    .slice(0, limit)
    .map(({ student }) => ({
      id: student.id,
      name: textOf(student.name),
      className: names.get(Number(student.classId)) || '—',
      rollNo: textOf(student.rollNo).trim() || '—',
      date: formatDate(student.createdAt),
    }));
}

// Each class by name ("Class 2" before "Class 10") with its number of students and the width of
// its bar in whole per cent of the largest class.
export function classStrength(students, classes) {
  const counts = new Map();
  for (const s of students || []) counts.set(Number(s.classId), (counts.get(Number(s.classId)) || 0) + 1);
  const largest = Math.max(1, ...counts.values());
  return [...(classes || [])]
    .sort((a, b) => compareNatural(a.name, b.name))
    .map((c) => {
      const count = counts.get(Number(c.id)) || 0;
      return { id: c.id, name: textOf(c.name), count, width: Math.round((100 * count) / largest) };
    });
}
