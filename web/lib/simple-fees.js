// Simple-mode fees: one annual fee per class and year, one annual discount per student, payments
// of any size, and a defaulter rule by percentage deadlines of the school year. Pure functions
// over plain records; "now" is a parameter. The rounding, the discount rule and the paid sum are
// the instalment mode's own (fees.js): only what differs lives here.
//
//   simpleDeadlines(academicYear, now)            the four deadlines (local midnight) and shares
//   getSimpleDefaulterStatus(net, paid, year, now) "none", "paid", "due", "defaulter", "upcoming"
//   simpleDiscountInForce(records, academicYear)  the one discount record that counts (and is saved)
//   computeSimpleFee(structure, payments, discount) annual, discount, net, paid, balance
//   paidPercent(paid, net)                        paid share in whole percent (0 without a fee)
//   simpleSnapshot(...)                           the receipt figures a payment freezes
//   simpleReceiptFigures(payment, grossNow)       a stored payment's receipt figures, old records too

import { cycleBaseYear, discountAmount, sumPaid } from './fees.js';
import { roundRupee } from './format.js';

const num = (value) => {
  const n = Number(value);
  return Number.isFinite(n) ? n : 0;
};

// Day and month (0-11) of each deadline, whether it falls in the second calendar year of the
// school year, and the share that must be paid by then. Latest first: the first one reached
// decides.
const DEADLINES = [
  { day: 1, month: 1, nextYear: true, share: 1, label: '1 Feb' },
  { day: 1, month: 11, nextYear: false, share: 0.75, label: '1 Dec' },
  { day: 1, month: 8, nextYear: false, share: 0.5, label: '1 Sep' },
  { day: 1, month: 5, nextYear: false, share: 0.25, label: '1 Jun' },
];

// The deadlines of the school year (of `now` when none is given), latest first: {date, share,
// label}. The year comes from the academic year, not from today, so a past year stays past.
export function simpleDeadlines(academicYear = null, now = new Date()) {
  const base = cycleBaseYear(academicYear, now);
  return DEADLINES.map((d) => ({
    date: new Date(d.nextYear ? base + 1 : base, d.month, d.day),
    share: d.share,
    label: d.label,
  }));
}

// The student's standing against the deadlines. A deadline day counts as reached; a share just
// at the required part is enough.
export function getSimpleDefaulterStatus(netFee, paid, academicYear = null, now = new Date()) {
  const net = num(netFee);
  if (net <= 0) return 'none';
  const share = num(paid) / net;
  const today = new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime();
  const reached = simpleDeadlines(academicYear, now).filter((d) => today >= d.date.getTime());
  if (reached.some((d) => share < d.share)) return 'defaulter';
  if (reached.length && share < 1) return 'due';
  if (share >= 1) return 'paid';
  return 'upcoming';
}

// The discount record that counts for a student in a year: of the records of that year or of
// none, the one with the highest key. Saving writes this same record, so a save is never
// shadowed by an older record that reading would prefer.
export function simpleDiscountInForce(records, academicYear) {
  let found = null;
  for (const r of records || []) {
    if (academicYear && r.academicYear && r.academicYear !== academicYear) continue;
    if (!found || Number(r.id) > Number(found.id)) found = r;
  }
  return found;
}

// The student's figures: the structure in force (or null), the year's payments, the discount in
// force (or null).
export function computeSimpleFee(structure, payments = [], discount = null) {
  const annual = structure ? num(structure.annualFee) : 0;
  const disc = discount ? discountAmount(annual, discount.type, discount.value) : 0;
  const net = Math.max(0, annual - disc);
  const paid = sumPaid(payments);
  return { annual, discount: disc, net, paid, balance: Math.max(0, net - paid) };
}

export function paidPercent(paid, net) {
  return num(net) > 0 ? roundRupee((num(paid) / num(net)) * 100) : 0;
}

// The snapshot a payment stores: the net fee and discount at collection, what was paid before,
// what this payment pays toward the fee and the balance left. `lateFeePerMonth` is the
// structure's guide rate: charging 0 against a set rate is recorded as a waiver.
export function simpleSnapshot({ net, discount, prevPaid, amount, lateFee = 0, lateFeePerMonth = 0 }) {
  const paidNow = num(amount) - num(lateFee);
  return {
    annualFee: num(net),
    prevPaid: num(prevPaid),
    paidNow,
    balanceAfterThis: Math.max(0, num(net) - num(prevPaid) - paidNow),
    lateFeeWaived: num(lateFeePerMonth) > 0 && num(lateFee) === 0,
    discAmt: num(discount),
  };
}

// The receipt's figures of a stored payment, frozen at collection where the snapshot has them.
// `grossNow` is the class's current annual fee (0 without a structure now).
export function simpleReceiptFigures(payment, grossNow = 0) {
  const s = (payment && payment.snapshot) || {};
  const net = num(s.annualFee) || num(grossNow);
  const prevPaid = num(s.prevPaid);
  const paidNow = num(s.paidNow) || num(payment && payment.amount) - num(payment && payment.lateFee);
  const balance = 'balanceAfterThis' in s ? num(s.balanceAfterThis) : Math.max(0, net - prevPaid - paidNow);
  const discount = num(s.discAmt);
  return {
    gross: num(grossNow) > 0 ? num(grossNow) : net + discount,
    discount,
    net,
    prevPaid,
    paidNow,
    lateFee: num(payment && payment.lateFee),
    balance,
  };
}
