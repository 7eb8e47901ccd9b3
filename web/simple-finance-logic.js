// The simple fee page's logic without the DOM: the students' fee items, the Collection filters,
// badges and tints, the summary bar, structure and discount records, the dialog's texts, the
// receipt's markup, the parent's message, and the CSV rows. The arithmetic comes from
// lib/simple-fees.js; what the two fee pages share, from lib/fee-page.js.

import { formatDate } from './lib/dates.js';
import { safeHtml } from './lib/escape.js';
import { concatHtml, receiptHead, receiptRow, receiptSheet } from './lib/fee-page.js';
import { discountAmount } from './lib/fees.js';
import { formatRs, formatRupee, numberToWords } from './lib/format.js';
import {
  computeSimpleFee,
  getSimpleDefaulterStatus,
  paidPercent,
  simpleDiscountInForce,
  simpleReceiptFigures,
} from './lib/simple-fees.js';
import { classWithSection, studentText } from './students-logic.js';

const num = (value) => (Number.isFinite(Number(value)) ? Number(value) : 0);

// ---------------------------------------------------------------------------------------------
// Students and their figures.

// One item per student: {student, structure, discount, payments, fee, position}; fee and
// position are null when the class has no structure for the year. position carries what the
// filters test: {status, paid, net}.
export function simpleFeeItems(students, { inForce, payments, discounts, academicYear, now }) {
  return students.map((student) => {
    const structure = inForce.get(Number(student.classId)) || null;
    const discount = simpleDiscountInForce(discounts.get(student.id) || [], academicYear);
    const paid = payments.get(student.id) || [];
    if (!structure) return { student, structure, discount, payments: paid, fee: null, position: null };
    const fee = computeSimpleFee(structure, paid, discount);
    const status = getSimpleDefaulterStatus(fee.net, fee.paid, academicYear, now);
    return { student, structure, discount, payments: paid, fee, position: { status, paid: fee.paid, net: fee.net } };
  });
}

export const SIMPLE_FILTERS = [
  ['all', 'All Students'],
  ['defaulter', '⚠️ Defaulter'],
  ['due', '⏰ Due'],
  ['partial', '🔸 Partial'],
  ['paid', '✅ Paid'],
];

// The tests of the filters, for filterCollection of the fee page.
export const SIMPLE_FILTER_KEEPS = {
  defaulter: (p) => p.status === 'defaulter',
  due: (p) => p.status === 'due' || p.status === 'defaulter',
  partial: (p) => p.paid > 0 && p.paid < p.net,
  paid: (p) => p.status === 'paid',
};

const isOpen = (status) => status === 'defaulter' || status === 'due';

// Badge of a status: {text, kind}; every status but the three named shows as upcoming.
export function statusBadge(status) {
  if (status === 'paid') return { text: '✓ Paid', kind: 'paid' };
  if (status === 'defaulter') return { text: '⚠ Defaulter', kind: 'overdue' };
  if (status === 'due') return { text: '⏰ Due', kind: 'due' };
  return { text: '📅 Upcoming', kind: 'later' };
}

// The row's tint: green when paid, red when a defaulter or due.
export function simpleRowTint(item) {
  if (!item.position) return '';
  if (item.position.status === 'paid') return 'paid';
  return isOpen(item.position.status) ? 'overdue' : '';
}

export function canRemind(item) {
  return !!item.position && isOpen(item.position.status);
}

// The summary bar over the students with a structure.
export function simpleSummary(items) {
  const s = { annual: 0, collected: 0, balance: 0, studentsDue: 0 };
  for (const { fee } of items) {
    if (!fee) continue;
    s.annual += fee.net;
    s.collected += fee.paid;
    s.balance += fee.balance;
    if (fee.balance > 0) s.studentsDue += 1;
  }
  return s;
}

// Rows of the Defaulters tab: students with a structure whose status is "defaulter" or "due".
export function simpleDefaulterItems(items) {
  return items.filter((item) => item.fee && isOpen(item.position.status));
}

// Colour class of a paid share: red below 25%, plain below 75%, green from 75%.
export function paidPercentClass(percent) {
  if (percent < 25) return 'text-red';
  return percent < 75 ? '' : 'text-green';
}

// ---------------------------------------------------------------------------------------------
// Fee structures.

// The record a save writes: the form's figures, their sum, the year, and the id of the class's
// structure of exactly that year when there is one (so the save replaces it, keeping its other
// fields).
export function simpleStructureRecord(form, academicYear, fees) {
  const classId = Number(form.classId);
  const existing = fees.find((f) => Number(f.classId) === classId && f.academicYear === academicYear);
  const tuitionFee = num(form.tuitionFee);
  const admissionFee = num(form.admissionFee);
  const otherFee = num(form.otherFee);
  const record = {
    ...(existing || {}),
    classId,
    tuitionFee,
    admissionFee,
    otherFee,
    annualFee: tuitionFee + admissionFee + otherFee,
    lateFeePerMonth: num(form.lateFeePerMonth),
    academicYear,
  };
  if (!existing) delete record.id;
  return record;
}

export function lateFeeText(structure) {
  return num(structure.lateFeePerMonth) > 0 ? `${formatRupee(structure.lateFeePerMonth)}/mo` : 'None';
}

// ---------------------------------------------------------------------------------------------
// The discount.

export function simpleDiscountProblem({ type, value, annual }) {
  const v = Number(value);
  if (value === '' || value === null || value === undefined || !Number.isFinite(v) || v <= 0)
    return 'Please enter a valid value';
  if (type !== 'percent' && v > num(annual)) return 'Discount cannot exceed annual fee';
  if (type === 'percent' && v > 100) return 'Percentage cannot exceed 100%';
  return '';
}

// The record a save writes: the discount in force (of the year or of none) with the new type,
// value, year and time, every other stored field kept; a new record when there is none.
export function simpleDiscountRecord(existing, { studentId, academicYear, type, value, now }) {
  return {
    ...(existing || { studentId }),
    type: type === 'percent' ? 'percent' : 'amount',
    value: Number(value),
    academicYear,
    addedOn: now.toISOString(),
  };
}

export function simpleDiscountPreview(annual, type, value) {
  if (value === '' || value === null || value === undefined || !Number.isFinite(Number(value))) return '';
  const d = discountAmount(annual, type, value);
  return `Discount: ${formatRupee(d)} → Net: ${formatRupee(Math.max(0, num(annual) - d))}`;
}

export function activeDiscountText(record) {
  const value = record.type === 'percent' ? `${num(record.value)}%` : formatRupee(record.value);
  return `✅ Active: ${value} off annual`;
}

// ---------------------------------------------------------------------------------------------
// The receipt. `r` carries: school, payment, student, className (with section) and grossNow (the
// class's current annual fee, 0 without a structure now).

function receiptCopy(r, schoolCopy) {
  const p = r.payment;
  const st = r.student || {};
  const f = simpleReceiptFigures(p, r.grossNow);
  const rule = safeHtml`<hr class="r-rule">`;
  const parts = [receiptHead(r.school), rule];
  parts.push(
    schoolCopy
      ? safeHtml`<div class="r-title">FEE RECEIPT&nbsp;(School Copy)</div>`
      : safeHtml`<div class="r-title">FEE RECEIPT</div>`,
  );
  parts.push(receiptRow(`Receipt No.: ${studentText(p.receiptNo)}`, `Date: ${formatDate(p.date)}`));
  parts.push(rule);
  parts.push(receiptRow(`Student: ${studentText(st.name)}`, `Class: ${r.className}`));
  parts.push(receiptRow(`Father: ${studentText(st.fatherName) || '—'}`, `SR No.: ${studentText(st.srNo) || '—'}`));
  parts.push(rule);
  parts.push(receiptRow('Annual Fee', formatRs(f.gross)));
  if (f.discount > 0) {
    parts.push(receiptRow('Discount', `- ${formatRs(f.discount)}`));
    parts.push(receiptRow('Net Fee', formatRs(f.net)));
  }
  parts.push(rule);
  if (f.prevPaid > 0) parts.push(receiptRow('Previously received', formatRs(f.prevPaid)));
  if (f.lateFee > 0) parts.push(receiptRow('Late Fee', safeHtml`<span class="r-red">${formatRs(f.lateFee)}</span>`));
  parts.push(receiptRow('Received now', formatRs(f.paidNow)));
  parts.push(receiptRow('Payment Mode', studentText(p.mode) || 'Cash'));
  if (studentText(p.remarks)) parts.push(receiptRow('Remarks', studentText(p.remarks)));
  const balance =
    f.balance > 0
      ? safeHtml`<span class="r-red">${formatRs(f.balance)}</span>`
      : safeHtml`<span class="r-green">Rs.0 (Complete)</span>`;
  parts.push(receiptRow('Balance', balance));
  parts.push(receiptRow('Amount Received', formatRs(p.amount), 'r-total'));
  parts.push(safeHtml`<div class="r-words">Rupees ${numberToWords(p.amount)} Only</div>`);
  if (!schoolCopy)
    parts.push(safeHtml`<div class="r-sign"><div>Authorised Signature</div><div>___________________</div></div>`);
  return safeHtml`<div class="receipt${schoolCopy ? ' receipt-school' : ''}">${concatHtml(parts)}</div>`;
}

// The parent's copy, as the receipt window shows it.
export function simpleReceiptMarkup(r) {
  return receiptCopy(r, false);
}

// The print document: parent's copy, cut line, school's copy (its heading marked, no signature).
export function simpleReceiptDocumentParts(r) {
  return receiptSheet(receiptCopy(r, false), receiptCopy(r, true));
}

export function simpleWhatsAppMessage({ school, payment, student, className }) {
  return [
    `*${studentText(school && school.name) || 'School'}*`,
    '*Fee Receipt*',
    '',
    `Receipt No: ${studentText(payment.receiptNo)}`,
    `Student: *${studentText(student.name)}*`,
    `Father: ${studentText(student.fatherName) || '—'}`,
    `Class: ${className}`,
    '',
    `SR NO. : *${studentText(student.srNo) || '—'}*`,
    `Amount Received: *${formatRs(payment.amount)}*`,
    `Date: ${formatDate(payment.date)}`,
  ].join('\n');
}

// ---------------------------------------------------------------------------------------------
// CSV files (the students loaded for the Collection tab that have a structure).

export function simpleCsvFileName(name, academicYear) {
  return `${name}_${academicYear}.csv`;
}

export function simpleCollectionCsvRows(items, classNames, academicYear) {
  const rows = [['Student', 'Roll No', 'Class', 'Annual Fee', 'Discount', 'Paid', 'Balance', 'Status', 'Session']];
  for (const { student, fee, position } of items)
    if (fee)
      rows.push([
        studentText(student.name),
        studentText(student.rollNo),
        classWithSection(student, classNames),
        fee.net,
        fee.discount,
        fee.paid,
        fee.balance,
        position.status,
        academicYear,
      ]);
  return rows;
}

export function simpleDefaulterCsvRows(items, classNames, academicYear) {
  const rows = [['Student', 'Roll No', 'Class', 'Annual Fee', 'Paid', 'Balance', 'Paid %', 'Status', 'Session']];
  for (const { student, fee, position } of simpleDefaulterItems(items))
    rows.push([
      studentText(student.name),
      studentText(student.rollNo),
      classWithSection(student, classNames),
      fee.net,
      fee.paid,
      fee.balance,
      `${paidPercent(fee.paid, fee.net)}%`,
      position.status,
      academicYear,
    ]);
  return rows;
}
