// What the two fee pages (instalment and simple mode) share: the order of their students, records
// grouped by student, the receipt's pieces and its two-copy A4 sheet, the parent's number and
// message link, and fee reminders as parent-portal notices. Pure functions; each page builds its
// own receipt lines from these pieces.

import { SafeHtml, escHtml, safeHtml } from './escape.js';
import { splitAnnualFee } from './fees.js';
import { formatRupee } from './format.js';
import { isImageDataUrl } from './host.js';
import { compareNatural } from './sort.js';

const textOf = (value) => (value === null || value === undefined ? '' : String(value));

// Students by class name, then roll number (numbers by value: "2" before "10").
export function sortFeeStudents(students, classNames) {
  return students
    .map((s) => ({ s, cls: classNames.get(s.classId) || '', roll: textOf(s.rollNo) }))
    .sort((a, b) => (a.cls < b.cls ? -1 : a.cls > b.cls ? 1 : compareNatural(a.roll, b.roll)))
    .map((entry) => entry.s);
}

// Payments (or discount records) grouped by student id, in key order.
export function groupByStudent(records) {
  const groups = new Map();
  for (const r of [...records].sort((a, b) => a.id - b.id)) {
    const id = Number(r.studentId);
    if (!groups.has(id)) groups.set(id, []);
    groups.get(id).push(r);
  }
  return groups;
}

// Why a fee structure form cannot be saved, or '' when it can: a class and an annual total above 0.
export function feeStructureProblem(form) {
  if (!form.classId) return 'Please select a class';
  if (splitAnnualFee(form.tuitionFee, form.admissionFee, form.otherFee).annualFee <= 0)
    return 'Please enter at least one fee amount';
  return '';
}

// ---------------------------------------------------------------------------------------------
// The receipt's pieces.

// Logo, school name ("School" without one), address and phone numbers.
export function receiptHead(school) {
  const s = school || {};
  const phones = [s.contact1, s.contact2].map(textOf).filter(Boolean).join(', ');
  const logo = isImageDataUrl(s.logo) ? safeHtml`<img class="r-logo" src="${s.logo}" alt="">` : '';
  return safeHtml`<div class="r-school">${logo}<div class="r-name">${textOf(s.name) || 'School'}</div>
    ${s.address ? safeHtml`<div class="r-line">${s.address}</div>` : ''}
    ${phones ? safeHtml`<div class="r-line">Ph: ${phones}</div>` : ''}</div>`;
}

// A line with a text on the left and one on the right (texts are escaped, markup kept).
export function receiptRow(left, right, className = '') {
  return safeHtml`<div class="r-row ${className}"><span>${left}</span><span>${right}</span></div>`;
}

// Pieces of markup (and texts, escaped) one after the other.
export function concatHtml(parts) {
  return new SafeHtml(parts.map((p) => (p instanceof SafeHtml ? p.html : escHtml(p))).join(''));
}

export const RECEIPT_CSS = `
.receipt { font-family: Arial, Mukta, sans-serif; font-size: 13px; color: #000; }
.receipt .r-school { text-align: center; }
.receipt .r-logo { height: 44px; }
.receipt .r-name { font-size: 16px; font-weight: 700; }
.receipt .r-title { text-align: center; font-size: 16px; font-weight: 700; letter-spacing: 1px; margin: 2px 0; }
.receipt .r-rule { border: none; border-top: 1px dashed #888; margin: 4px 0; }
.receipt .r-row { display: flex; justify-content: space-between; gap: 12px; margin: 2px 0; }
.receipt .r-row > span:last-child { text-align: right; }
.receipt .r-small { font-size: 12px; }
.receipt .r-red { color: #c0392b; font-weight: 700; }
.receipt .r-green { color: #1a7a4a; font-weight: 700; }
.receipt .r-total { font-size: 16px; font-weight: 700; border-top: 1px solid #000; padding-top: 3px; margin-top: 4px; }
.receipt .r-words { font-style: italic; font-size: 12px; }
.receipt .r-sign { text-align: right; margin-top: 18px; }
`;

// The print document's body and style: the parent's copy, a dashed cut line, the school's copy,
// on one A4 portrait sheet without page margin, 190 mm wide.
export function receiptSheet(parentCopy, schoolCopy) {
  const body = safeHtml`<div class="sheet">${parentCopy}<div class="cut"></div>${schoolCopy}</div>`;
  const style = `@page { size: A4 portrait; margin: 0; }
html, body { margin: 0; padding: 0; -webkit-print-color-adjust: exact; print-color-adjust: exact; }
.sheet { width: 190mm; margin: 1mm auto; }
.cut { border-top: 2px dashed #999; margin: 6mm 0; }
${RECEIPT_CSS}`;
  return { body, style };
}

// ---------------------------------------------------------------------------------------------
// The parent's message and reminders.

// The father's phone as ten digits, or '' when it is not exactly ten digits.
export function parentMobile(phone) {
  const digits = textOf(phone).replace(/\D/g, '');
  return digits.length === 10 ? digits : '';
}

export function whatsAppUrl(mobile, message) {
  return `https://wa.me/91${mobile}?text=${encodeURIComponent(message)}`;
}

// A fee reminder as a parent-portal notice, for the next sync to send. `dueWord` is how the fee
// stands: the instalment page reminds of what is "overdue", the simple page of what is "due".
export function reminderNotice(student, amount, now, dueWord = 'overdue') {
  return {
    noticeType: 'fee_reminder',
    title: 'Fee Due Reminder',
    message: `Dear Parent, fee of ${formatRupee(amount)} is ${dueWord} for ${textOf(student.name)}. Please clear the dues at the earliest. Thank you.`,
    targetType: 'student',
    targetIds: [student.portalId],
    synced: 0,
    createdAt: now.toISOString(),
  };
}
