// Instalment fees: the one arithmetic behind every fee figure the application shows (fee page,
// dashboard, portal sync, reports). Pure functions over plain records; "now" is a parameter.
//
//   splitAnnualFee(tuition, admission, other)   the structure's annual fee and four instalments
//   getInstDueDate(index, academicYear, now)    due date (local midnight) of instalment index 0-3
//   installmentCalendar(academicYear, now)      the four instalments: open/due dates, status
//   discountAmount(base, type, value)           one discount in rupees ("amount" or "percent")
//   installmentDiscounts(record, structure)     d1..d4 of a discount record (list or legacy)
//   computeFee(structure, payments, discount)   gross, net, discounts, paid, remaining
//   allocatePaid(net, paid)                     pooled payments applied to instalments 1..4
//   feePosition(fee, calendar, lateFeePerInst)  per instalment status, unpaid, late fee; totals
//   proposeInstallment(position, inst)          amount and late fee the dialog proposes
//   paymentProblem(...)                         why a payment (or an edited amount) is refused
//   receiptFigures(...)                         the snapshot and breakdown a payment stores
//   dueSummary(positions), overdueEntries(...)  the bar's totals, the defaulters' rows
//
// Instalments are numbered 1-4 in records and figures; getInstDueDate alone takes 0-3.
// Every computed rupee amount is rounded to the whole rupee, halves upward.

import { roundHalfUp, roundRupee } from './format.js';

export const INSTALLMENTS = [1, 2, 3, 4];

// Opening month, due month (1-12) and whether it falls in the second calendar year of the cycle.
const CALENDAR = [
  { inst: 1, month: 4, nextYear: false, name: 'April', short: 'Apr' },
  { inst: 2, month: 8, nextYear: false, name: 'August', short: 'Aug' },
  { inst: 3, month: 11, nextYear: false, name: 'November', short: 'Nov' },
  { inst: 4, month: 1, nextYear: true, name: 'January', short: 'Jan' },
];
const OPEN_DAY = 1;
const DUE_DAY = 16;
const DAY_MS = 86400000;
const SOON_DAYS = 30;

export const INSTALLMENT_MONTHS = CALENDAR.map(({ inst, name, short }) => ({ inst, name, short }));

const num = (value) => {
  const n = Number(value);
  return Number.isFinite(n) ? n : 0;
};

// Four parts of a total: the first three the quarter rounded halves upward, the fourth the rest.
// The quarter is kept low enough that the rest is never negative (a total of 2 gives 0, 0, 0, 2
// rather than 1, 1, 1, -1).
export function splitInFour(total) {
  const t = num(total);
  let quarter = roundRupee(t / 4);
  if (3 * quarter > t) quarter = Math.max(0, Math.floor(t / 3));
  // Two decimals drop the binary noise of a fractional total (10.1 - 7.5).
  return [quarter, quarter, quarter, roundHalfUp(t - 3 * quarter, 2)];
}

// The fee structure's figures from its three components (empty or non-numeric inputs count 0).
export function splitAnnualFee(tuitionFee, admissionFee, otherFee) {
  const annualFee = num(tuitionFee) + num(admissionFee) + num(otherFee);
  const [inst1, inst2, inst3, inst4] = splitInFour(annualFee);
  return { annualFee, inst1, inst2, inst3, inst4 };
}

// ---------------------------------------------------------------------------------------------
// The calendar. The cycle is that of the academic year shown ("2026-27": April 2026 to March
// 2027); without a valid year, the cycle containing `now`. Using the shown year keeps a past
// year's instalments overdue and a coming year's upcoming, whatever today is.

function localMidnight(date) {
  return new Date(date.getFullYear(), date.getMonth(), date.getDate());
}

export function cycleBaseYear(academicYear, now = new Date()) {
  const match = /^(\d{4})-\d{2}$/.exec(String(academicYear || ''));
  if (match) return Number(match[1]);
  return now.getMonth() + 1 >= 4 ? now.getFullYear() : now.getFullYear() - 1;
}

function calendarDates(entry, base) {
  const year = entry.nextYear ? base + 1 : base;
  return {
    open: new Date(year, entry.month - 1, OPEN_DAY),
    due: new Date(year, entry.month - 1, DUE_DAY),
  };
}

// The due date of instalment index 0-3 at local midnight; null for any other index.
export function getInstDueDate(instIdx, academicYear = null, now = new Date()) {
  const entry = Number.isInteger(instIdx) ? CALENDAR[instIdx] : undefined;
  if (!entry) return null;
  return calendarDates(entry, cycleBaseYear(academicYear, now)).due;
}

// "upcoming" before the opening day, "due" up to and including the due day, then "overdue".
export function installmentStatus(open, due, now = new Date()) {
  const today = localMidnight(now).getTime();
  if (today < open.getTime()) return 'upcoming';
  if (today <= due.getTime()) return 'due';
  return 'overdue';
}

// Whole days from the due date to today at midnight, counted upward (the 17th is 1 day).
export function daysOverdue(due, now = new Date()) {
  const today = localMidnight(now);
  const utcDays = (d) => Date.UTC(d.getFullYear(), d.getMonth(), d.getDate()) / DAY_MS;
  return Math.max(0, Math.ceil(utcDays(today) - utcDays(due)));
}

// The four instalments of the year: {inst, name, short, open, due, status, soon}, where soon
// means the opening day lies after now and within the next 30 days.
export function installmentCalendar(academicYear = null, now = new Date()) {
  const base = cycleBaseYear(academicYear, now);
  const moment = now.getTime();
  return CALENDAR.map((entry) => {
    const { open, due } = calendarDates(entry, base);
    const soon = open.getTime() > moment && open.getTime() <= moment + SOON_DAYS * DAY_MS;
    return {
      inst: entry.inst,
      name: entry.name,
      short: entry.short,
      open,
      due,
      status: installmentStatus(open, due, now),
      soon,
    };
  });
}

// ---------------------------------------------------------------------------------------------
// Discounts.

// One discount on a base amount: a percentage of it (rounded), or a fixed amount no larger than it.
export function discountAmount(base, type, value) {
  const b = num(base);
  if (type === 'percent') return roundRupee((b * num(value)) / 100);
  return Math.min(num(value), b);
}

// A legacy record: an annual discount at the top level, written before per-instalment lists.
export function isLegacyDiscount(record) {
  return !!record && !Array.isArray(record.discounts) && record.type !== undefined && record.value !== undefined;
}

// d1..d4 of a discount record against a structure's gross instalments.
export function installmentDiscounts(record, structure) {
  const gross = grossInstallments(structure);
  const d = [0, 0, 0, 0];
  if (!record) return d;
  if (Array.isArray(record.discounts)) {
    for (const entry of record.discounts) {
      const inst = Number(entry && entry.inst) || 1;
      if (!Number.isInteger(inst) || inst < 1 || inst > 4) continue;
      d[inst - 1] += discountAmount(gross[inst - 1], entry.type, entry.value);
    }
    return d;
  }
  if (isLegacyDiscount(record)) {
    const annual = num(structure && structure.annualFee);
    const total =
      record.type === 'amount' ? Math.min(num(record.value), annual) : roundRupee((annual * num(record.value)) / 100);
    return splitInFour(total);
  }
  return d;
}

// ---------------------------------------------------------------------------------------------
// A student's figures.

function grossInstallments(structure) {
  if (!structure) return [0, 0, 0, 0];
  return INSTALLMENTS.map((i) => num(structure['inst' + i]));
}

// The part of a payment that counts toward the instalments: everything but its late fee.
export function paymentMainPart(payment) {
  return num(payment && payment.amount) - num(payment && payment.lateFee);
}

export function sumPaid(payments) {
  return (payments || []).reduce((sum, p) => sum + paymentMainPart(p), 0);
}

// The student's fee for the year: structure in force (or null), the year's payments and the
// year's discount record (or null).
export function computeFee(structure, payments = [], discount = null) {
  const gross = grossInstallments(structure);
  const discounts = installmentDiscounts(discount, structure);
  const net = gross.map((g, i) => Math.max(0, g - discounts[i]));
  const netAnnual = net.reduce((a, b) => a + b, 0);
  const paid = sumPaid(payments);
  return {
    gross,
    net,
    netAnnual,
    grossAnnual: structure ? num(structure.annualFee) : 0,
    discounts,
    discountTotal: discounts.reduce((a, b) => a + b, 0),
    paid,
    remaining: Math.max(0, netAnnual - paid),
  };
}

// Pooled allocation: what is paid goes to instalment 1, then 2, 3 and 4, whatever instalment
// each payment named. {inst, net, paid, unpaid, isPaid} per instalment.
export function allocatePaid(net, paid) {
  let before = 0;
  return net.map((n, i) => {
    const toward = Math.min(n, Math.max(0, paid - before));
    before += n;
    return { inst: i + 1, net: n, paid: toward, unpaid: n - toward, isPaid: toward >= n };
  });
}

// The student's position for the collection table, the bar and the defaulters: per instalment
// the allocation with status, soon and late fee; overdue, due now and coming totals; fully
// paid, partial and the next instalment to collect.
export function feePosition(fee, calendar, lateFeePerInst = 0) {
  const lateFee = num(lateFeePerInst);
  const insts = allocatePaid(fee.net, fee.paid).map((a, i) => {
    const { status, soon, due, open } = calendar[i];
    return { ...a, status, soon, due, open, lateFee: status === 'overdue' && a.unpaid > 0 ? lateFee : 0 };
  });
  const sum = (keep) => insts.filter(keep).reduce((s, x) => s + x.unpaid, 0);
  const next = insts.find((x) => !x.isPaid);
  return {
    insts,
    overdue: sum((x) => x.status === 'overdue'),
    dueNow: sum((x) => x.status === 'due'),
    coming: sum((x) => x.status === 'upcoming' && x.soon),
    fullyPaid: fee.paid >= fee.netAnnual,
    partial: fee.paid > 0 && fee.paid < fee.netAnnual,
    nextInst: next ? next.inst : 4,
  };
}

// What the collection dialog proposes for an instalment (1-4): its unpaid amount and, when it
// is overdue with something unpaid, the structure's late fee.
export function proposeInstallment(position, inst) {
  const x = position.insts[inst - 1];
  const amount = Math.max(0, x.unpaid);
  const lateFee = x.status === 'overdue' && amount > 0 ? x.lateFee : 0;
  return { inst, amount, lateFee, total: amount + lateFee };
}

// The late fee collected: the proposed one, or 0 when the school waives it.
export function lateFeeAfterWaiver(proposedLateFee, waived) {
  return waived ? 0 : num(proposedLateFee);
}

// Why a payment cannot be saved, or '' when it can. `remaining` is the student's remaining
// amount before the payment; for an edit pass `editing` (the remaining amount then does not
// matter: the payment is already counted). `paidMessage` names what is already paid in each mode.
export function paymentProblem({
  amount,
  lateFee = 0,
  remaining = 0,
  editing = false,
  paidMessage = 'Main fee already paid! Only late fee can be accepted.',
}) {
  const a = Number(amount);
  if (!Number.isFinite(a) || a <= 0 || amount === '' || amount === null) return 'Please enter a valid amount';
  const main = a - num(lateFee);
  if (main < 0) return `Amount cannot be less than the late fee (₹${num(lateFee)})`;
  if (!editing && remaining <= 0 && main > 0) return paidMessage;
  return '';
}

// The receipt figures a payment stores: how its main part spreads from the chosen instalment
// forward (earlier instalments untouched, anything beyond instalment 4 unspread), and the
// snapshot of the chosen instalment. `earlierPaid` is what the student's earlier payments pay
// (main parts), `proposedLateFee` the late fee that was due and `lateFee` the one collected.
export function receiptFigures({ net, earlierPaid, inst, mainPart, proposedLateFee = 0, lateFee = 0 }) {
  const before = allocatePaid(net, earlierPaid);
  const entries = [];
  let left = mainPart;
  for (let i = inst; i <= 4 && left > 0; i++) {
    const already = before[i - 1].paid;
    const due = net[i - 1] - already;
    if (due <= 0) continue;
    const applied = Math.min(left, due);
    entries.push({
      inst: i,
      instTotal: net[i - 1],
      prevPaidForInst: already,
      appliedAmount: applied,
      balanceAfterThis: due - applied,
      label: already > 0 ? `Installment ${i} (balance)` : `Installment ${i}`,
    });
    left -= applied;
  }
  const primary = entries.find((e) => e.inst === inst) || entries[0] || null;
  const snapshot = {
    instTotal: primary ? primary.instTotal : net[inst - 1],
    prevPaidThisInst: primary ? primary.prevPaidForInst : 0,
    paidNow: primary ? primary.appliedAmount : mainPart,
    balanceAfterThis: primary ? primary.balanceAfterThis : 0,
    lateFeeWaived: num(proposedLateFee) > 0 && num(lateFee) === 0,
    autoLF: num(proposedLateFee),
  };
  return { snapshot, breakdown: entries.length >= 2 ? entries : null };
}

// The receipt's figures for a stored payment, with the fallbacks for records of older versions:
// the snapshot where it has them, else what can be worked out now.
export function receiptSnapshotFigures(payment, currentNet = 0) {
  const s = (payment && payment.snapshot) || {};
  const instTotal = num(s.instTotal) || num(currentNet);
  const prevPaid = num(s.prevPaidThisInst);
  const paidNow = num(s.paidNow) || paymentMainPart(payment);
  const balance = 'balanceAfterThis' in s ? num(s.balanceAfterThis) : Math.max(0, instTotal - prevPaid - paidNow);
  return { instTotal, prevPaid, paidNow, balance, waived: !!s.lateFeeWaived && num(s.autoLF) > 0 };
}

// ---------------------------------------------------------------------------------------------
// Totals over students. Each item is {student, fee, position} of a student with a structure.

export function dueSummary(items) {
  const summary = { annual: 0, collected: 0, coming: 0, overdue: 0, studentsDue: 0 };
  for (const { fee, position } of items) {
    summary.annual += fee.netAnnual;
    summary.collected += fee.paid;
    summary.coming += position.coming;
    const open = position.overdue + position.dueNow;
    summary.overdue += open;
    if (open > 0) summary.studentsDue += 1;
  }
  return summary;
}

// Every overdue instalment with something unpaid: {student, inst, net, paid, unpaid, due,
// days, lateFee}; only instalment `onlyInst` when given.
export function overdueEntries(items, now = new Date(), onlyInst = null) {
  const rows = [];
  for (const { student, position } of items) {
    for (const x of position.insts) {
      if (x.status !== 'overdue' || x.unpaid <= 0) continue;
      if (onlyInst && x.inst !== onlyInst) continue;
      rows.push({
        student,
        inst: x.inst,
        net: x.net,
        paid: x.paid,
        unpaid: x.unpaid,
        due: x.due,
        days: daysOverdue(x.due, now),
        lateFee: x.lateFee,
      });
    }
  }
  return rows;
}

// The fee structure in force for each class for a year: records of that year or without one,
// the one with the highest key winning.
export function structuresInForce(fees, academicYear) {
  const byClass = new Map();
  const applicable = fees.filter((f) => !f.academicYear || f.academicYear === academicYear).sort((a, b) => a.id - b.id);
  for (const f of applicable) byClass.set(Number(f.classId), f);
  return byClass;
}
