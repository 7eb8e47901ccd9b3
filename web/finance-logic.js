// The fee page's logic without the DOM: the students' fee items in order, the Collection filters
// and chips, the dialog's texts, discount entries, fee structure records, the CSV rows, the
// receipt's markup, the parent's message and the reminder notices. All fee arithmetic comes from
// lib/fees.js; node tests call these directly and finance.js wires them to the page.

import { formatDate, todayISO } from './lib/dates.js';
import { safeHtml } from './lib/escape.js';
import { concatHtml, receiptHead, receiptRow, receiptSheet } from './lib/fee-page.js';
import {
  computeFee,
  discountAmount,
  feePosition,
  isLegacyDiscount,
  receiptSnapshotFigures,
  splitAnnualFee,
} from './lib/fees.js';
import { formatRs, formatRupee, numberToWords } from './lib/format.js';
import { listSearchTerm } from './lib/list-filter.js';
import { classWithSection, studentText } from './students-logic.js';

// ---------------------------------------------------------------------------------------------
// Students and their fee figures.

// One item per student: {student, structure, discount, payments, fee, position}; structure,
// fee and position are null when the class has no structure for the year.
export function feeItems(students, { inForce, payments, discounts, calendar }) {
  return students.map((student) => {
    const structure = inForce.get(Number(student.classId)) || null;
    const discount = (discounts.get(student.id) || [])[0] || null;
    const paid = payments.get(student.id) || [];
    if (!structure) return { student, structure, discount, payments: paid, fee: null, position: null };
    const fee = computeFee(structure, paid, discount);
    return {
      student,
      structure,
      discount,
      payments: paid,
      fee,
      position: feePosition(fee, calendar, structure.lateFeePerInst),
    };
  });
}

export const COLLECTION_FILTERS = [
  ['all', 'All Students'],
  ['overdue', '⚠️ Overdue'],
  ['due', '⏰ Due Now'],
  ['soon', '📅 Due in 30 days'],
  ['partial', '🔸 Partial Paid'],
  ['paid', '✅ Fully Paid'],
];

const FILTER_KEEPS = {
  overdue: (p) => p.overdue > 0,
  due: (p) => p.dueNow > 0 || p.overdue > 0,
  soon: (p) => p.coming > 0 || p.dueNow > 0 || p.overdue > 0,
  partial: (p) => p.partial,
  paid: (p) => p.fullyPaid,
};

// The items the Collection tab shows: name contains the search (any case) or the roll number
// contains it; with a filter other than "all", only students with a structure that pass it.
// `keeps` maps each filter to its test of an item's position (the simple page has its own).
export function filterCollection(items, { filter = 'all', search = '' } = {}, keeps = FILTER_KEEPS) {
  const term = listSearchTerm(search);
  const keep = keeps[filter];
  return items.filter((item) => {
    if (keep && (!item.position || !keep(item.position))) return false;
    if (!term) return true;
    return (
      studentText(item.student.name).toLowerCase().includes(term) ||
      studentText(item.student.rollNo).toLowerCase().includes(term)
    );
  });
}

// The chip of an instalment cell: {kind, text, late, paidLine}.
export function installmentChip(x) {
  const paidLine = x.paid > 0 && !x.isPaid ? `↳ ${formatRupee(x.paid)} paid` : '';
  if (x.isPaid) return { kind: 'paid', text: '✓ Paid', late: '', paidLine: '' };
  if (x.status === 'overdue')
    return {
      kind: 'overdue',
      text: '⚠ ' + formatRupee(x.unpaid),
      late: x.lateFee > 0 ? `+${formatRupee(x.lateFee)} LF` : '',
      paidLine,
    };
  if (x.status === 'due') return { kind: 'due', text: '⏰ ' + formatRupee(x.unpaid), late: '', paidLine };
  if (x.soon) return { kind: 'soon', text: '📅 ' + formatRupee(x.unpaid), late: '', paidLine };
  return { kind: 'later', text: formatRupee(x.unpaid), late: '', paidLine };
}

// The row's tint: paid, overdue, due or none.
export function rowTint(item) {
  const p = item.position;
  if (!p) return '';
  if (p.fullyPaid) return 'paid';
  if (p.overdue > 0) return 'overdue';
  if (p.dueNow > 0) return 'due';
  return '';
}

const STATUS_ICON = { overdue: '⚠️', due: '⏰', upcoming: '📅' };

// An option of the dialog's instalment drop-down.
export function installmentOptionText(x) {
  const icon = x.isPaid ? '✅' : STATUS_ICON[x.status];
  let amount;
  if (x.isPaid) amount = `${formatRupee(x.net)} (Paid)`;
  else if (x.paid > 0) amount = `Bal ${formatRupee(x.unpaid)}`;
  else amount = formatRupee(x.net);
  return `${icon} Inst ${x.inst} — ${amount}${x.lateFee > 0 ? ` + ${formatRupee(x.lateFee)} LF` : ''}`;
}

// The hint under "Net Amount to Collect".
export function collectHint({ amount, lateFee, waived = false, chosen = false }) {
  if (waived) return `Inst ${formatRupee(amount)} (late fee waived by school)`;
  if (chosen)
    return `Bal ${formatRupee(amount)}${lateFee > 0 ? ` + LF ${formatRupee(lateFee)}` : ''} = ${formatRupee(amount + lateFee)}`;
  return `Inst ${formatRupee(amount)}${lateFee > 0 ? ` + Late Fee ${formatRupee(lateFee)}` : ''} = ${formatRupee(amount + lateFee)}`;
}

// ---------------------------------------------------------------------------------------------
// Discounts in the dialog.

// The lines of the discounts in force: {text, reason, inst (null for the legacy line)}.
export function discountLines(record, fee) {
  if (!record) return [];
  if (isLegacyDiscount(record)) {
    const value = record.type === 'amount' ? formatRupee(record.value) : `${record.value}%`;
    return [{ text: `✅ Annual: ${value} (legacy)`, reason: '', inst: null }];
  }
  return (record.discounts || []).map((d) => {
    const inst = Number(d.inst) || 1;
    const value =
      d.type === 'percent'
        ? `${d.value}% (${formatRupee(fee ? fee.discounts[inst - 1] || 0 : 0)})`
        : formatRupee(d.value);
    return { text: `✅ Inst ${inst}: ${value}`, reason: studentText(d.reason).trim(), inst };
  });
}

export function discountPreviewText(inst, base, type, value) {
  if (value === '' || value === null || value === undefined || !Number.isFinite(Number(value))) return '';
  const d = discountAmount(base, type, value);
  return `Discount on Inst ${inst}: ${formatRupee(d)} → Net: ${formatRupee(Math.max(0, base - d))}`;
}

export function discountProblem({ inst, type, value, base }) {
  if (!inst) return 'Select an installment';
  const v = Number(value);
  if (value === '' || !Number.isFinite(v) || v <= 0) return 'Please enter a valid value';
  if (type === 'amount' && v > base) return 'Discount cannot exceed the installment amount';
  if (type === 'percent' && v > 100) return 'Percentage cannot exceed 100%';
  return '';
}

// The discount record with the entry for its instalment set (a new record when there is none);
// every other field of the stored record is kept.
export function withDiscountEntry(record, { studentId, academicYear, inst, type, value, reason, now }) {
  const base = record ? { ...record } : { studentId, academicYear, discounts: [] };
  const list = Array.isArray(base.discounts) ? base.discounts.filter((d) => (Number(d.inst) || 1) !== inst) : [];
  const entry = { inst, type, value: Number(value), reason: studentText(reason).trim(), addedOn: now.toISOString() };
  const at = Array.isArray(base.discounts) ? base.discounts.findIndex((d) => (Number(d.inst) || 1) === inst) : -1;
  if (at >= 0) list.splice(at, 0, entry);
  else list.push(entry);
  return { ...base, discounts: list };
}

export function withoutDiscountEntry(record, inst) {
  return { ...record, discounts: (record.discounts || []).filter((d) => (Number(d.inst) || 1) !== inst) };
}

// ---------------------------------------------------------------------------------------------
// Fee structures.

// The record a save writes: the form's figures split, the year, and the id of the structure of
// that class and exactly that year when there is one (so the save replaces it).
export function feeStructureRecord(form, academicYear, fees) {
  const classId = Number(form.classId);
  const split = splitAnnualFee(form.tuitionFee, form.admissionFee, form.otherFee);
  const num = (v) => (Number.isFinite(Number(v)) ? Number(v) : 0);
  const existing = fees.find((f) => Number(f.classId) === classId && f.academicYear === academicYear);
  const record = {
    ...(existing || {}),
    classId,
    tuitionFee: num(form.tuitionFee),
    admissionFee: num(form.admissionFee),
    otherFee: num(form.otherFee),
    ...split,
    miscFee: num(form.miscFee),
    lateFeePerInst: num(form.lateFeePerInst),
    academicYear,
  };
  if (!existing) delete record.id;
  return record;
}

// "₹26 ×3 + ₹24".
export function installmentsText(structure) {
  return `${formatRupee(structure.inst1)} ×3 + ${formatRupee(structure.inst4)}`;
}

// The Fee Master table: structures of the year or without one, in key order.
export function structuresOfYear(fees, academicYear) {
  return fees.filter((f) => !f.academicYear || f.academicYear === academicYear).sort((a, b) => a.id - b.id);
}

// ---------------------------------------------------------------------------------------------
// CSV files.

const dmy = (date) => `${date.getDate()}/${date.getMonth() + 1}/${date.getFullYear()}`;

export function csvFileName(name, now) {
  return `${name}_${todayISO(now)}.csv`;
}

export function collectionCsvRows(items, classNames, academicYear) {
  const rows = [['Student', 'Roll No', 'Class', 'Annual Fee', 'Paid', 'Balance', 'Status', 'Academic Year']];
  for (const { student, fee } of items) {
    const head = [studentText(student.name), studentText(student.rollNo), classWithSection(student, classNames)];
    if (!fee) rows.push([...head, 'No Structure', '', '', '', academicYear]);
    else
      rows.push([
        ...head,
        fee.netAnnual,
        fee.paid,
        fee.remaining,
        fee.paid >= fee.netAnnual ? 'Paid' : 'Due',
        academicYear,
      ]);
  }
  return rows;
}

export function defaulterCsvRows(entries, classNames) {
  const rows = [
    ['Student', 'Roll No', 'Class', 'Inst', 'Inst Amount', 'Paid', 'Balance', 'Due Date', 'Overdue Days', 'Late Fee'],
  ];
  for (const e of entries)
    rows.push([
      studentText(e.student.name),
      studentText(e.student.rollNo),
      classWithSection(e.student, classNames),
      `Inst ${e.inst}`,
      e.net,
      e.paid,
      e.unpaid,
      dmy(e.due),
      e.days,
      e.lateFee || 0,
    ]);
  return rows;
}

export function reportCsvRows(items, classNames) {
  const rows = [['Student', 'Roll No', 'Class', 'Annual', 'Paid', 'Balance']];
  for (const { student, fee } of items)
    if (fee)
      rows.push([
        studentText(student.name),
        studentText(student.rollNo),
        classWithSection(student, classNames),
        fee.netAnnual,
        fee.paid,
        fee.remaining,
      ]);
  return rows;
}

// ---------------------------------------------------------------------------------------------
// The receipt. `r` carries: school, payment, student, className (with section), structure (or
// null), currentNet (the instalment's net amount now) and discountNow (the student's discount on
// that instalment now, on the gross instalment).

function receiptCopy(r, schoolCopy) {
  const p = r.payment;
  const st = r.student || {};
  const inst = Number(p.installment) || 1;
  const f = receiptSnapshotFigures(p, r.currentNet);
  const lateFee = Number(p.lateFee) || 0;
  const parts = [receiptHead(r.school), safeHtml`<hr class="r-rule">`];
  if (schoolCopy) {
    parts.push(safeHtml`<div class="r-title">FEE RECEIPT&nbsp;(School Copy)</div>`);
    parts.push(receiptRow(`Receipt No.: ${studentText(p.receiptNo)}`, `Date: ${formatDate(p.date)}`));
  } else {
    parts.push(safeHtml`<div class="r-title">FEE RECEIPT</div>`);
    parts.push(receiptRow(`Receipt No. ${studentText(p.receiptNo)}`, ''));
    parts.push(receiptRow(p.academicYear ? `Academic Year: ${p.academicYear}` : '', `Date: ${formatDate(p.date)}`));
  }
  parts.push(safeHtml`<hr class="r-rule">`);
  parts.push(receiptRow(`Student: ${studentText(st.name)}`, `Class: ${r.className}`));
  parts.push(receiptRow(`Father: ${studentText(st.fatherName) || '—'}`, `SR No.: ${studentText(st.srNo) || '—'}`));
  parts.push(safeHtml`<hr class="r-rule">`);
  const discount = r.discountNow > 0 ? [`Discount (Inst ${inst})`, `- ${formatRs(r.discountNow)}`] : null;
  if (schoolCopy && r.structure) {
    parts.push(
      receiptRow(`Annual Fee: ${formatRs(r.structure.annualFee)}`, discount ? `${discount[0]}: ${discount[1]}` : ''),
    );
  } else {
    if (r.structure) parts.push(receiptRow('Annual Fee', formatRs(r.structure.annualFee)));
    if (discount) parts.push(receiptRow(discount[0], discount[1]));
  }
  parts.push(safeHtml`<hr class="r-rule">`);
  parts.push(receiptRow(`Installment ${inst} Total`, formatRs(f.instTotal)));
  if (f.prevPaid > 0) parts.push(receiptRow('Previously received', formatRs(f.prevPaid)));
  let late = '';
  if (lateFee > 0) late = safeHtml`Late Fee: <span class="r-red">${formatRs(lateFee)}</span>`;
  else if (f.waived) late = safeHtml`Late Fee: <span class="r-green">Waived</span>`;
  parts.push(receiptRow(late, `Received now: ${formatRs(f.paidNow)}`));
  if (Array.isArray(p.breakdown) && p.breakdown.length >= 2) {
    parts.push(safeHtml`<hr class="r-rule">`);
    p.breakdown.forEach((e, i) => {
      const text = `${i === 0 ? 'Payment applied as: ' : ''}${studentText(e.label)}: ${formatRs(e.appliedAmount)}`;
      const balance =
        Number(e.balanceAfterThis) > 0
          ? safeHtml`Inst ${e.inst} remaining: <span class="r-red">${formatRs(e.balanceAfterThis)}</span>`
          : '';
      parts.push(receiptRow(text, balance, 'r-small'));
    });
  }
  const balance =
    f.balance > 0
      ? safeHtml`<span class="r-red">${formatRs(f.balance)}</span>`
      : safeHtml`<span class="r-green">Rs.0 (Complete)</span>`;
  parts.push(receiptRow(`Mode: ${studentText(p.mode) || 'Cash'}`, safeHtml`Inst. ${inst} Balance: ${balance}`));
  if (studentText(p.remarks)) parts.push(receiptRow(`Remarks: ${p.remarks}`, ''));
  parts.push(receiptRow('Amount Received', formatRs(p.amount), 'r-total'));
  parts.push(safeHtml`<div class="r-words">Rupees ${numberToWords(p.amount)} Only</div>`);
  if (!schoolCopy)
    parts.push(safeHtml`<div class="r-sign"><div>___________________</div><div>Authorised Signature</div></div>`);
  return safeHtml`<div class="receipt${schoolCopy ? ' receipt-school' : ''}">${concatHtml(parts)}</div>`;
}

// The parent's copy, as the receipt window shows it.
export function receiptMarkup(r) {
  return receiptCopy(r, false);
}

// The print document's body and style: the parent's copy, a cut line, the school's copy.
export function receiptDocumentParts(r) {
  return receiptSheet(receiptCopy(r, false), receiptCopy(r, true));
}

// ---------------------------------------------------------------------------------------------
// The parent's message and reminders.

const groupRs = (n) => formatRs(n);

export function whatsAppMessage({ school, payment, student, className }) {
  return [
    `*${studentText(school && school.name) || 'School'}*`,
    '*Fee Receipt*',
    '',
    `Receipt No: ${studentText(payment.receiptNo)}`,
    `Student: *${studentText(student.name)}*`,
    `Father: ${studentText(student.fatherName) || '—'}`,
    '',
    `Class: ${className}`,
    `SR NO. : *${studentText(student.srNo) || '—'}*`,
    '',
    `Installment: ${Number(payment.installment) || 1}`,
    `Amount Received: *${groupRs(payment.amount)}*`,
    `Date: ${formatDate(payment.date)}`,
  ].join('\n');
}

// The amount a reminder asks for: overdue and due now.
export function reminderAmount(item) {
  return item.position ? item.position.overdue + item.position.dueNow : 0;
}
