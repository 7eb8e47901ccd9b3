// Simple-mode fee arithmetic: the percentage deadlines of the school year and the defaulter
// status on their boundary days, the discount record in force, the student's figures, the
// receipt snapshot, and one student's figures in whichever mode applies.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { studentFeeFigures } from '../../web/lib/fee-figures.js';
import { splitAnnualFee } from '../../web/lib/fees.js';
import {
  computeSimpleFee,
  getSimpleDefaulterStatus,
  paidPercent,
  simpleDeadlines,
  simpleDiscountInForce,
  simpleReceiptFigures,
  simpleSnapshot,
} from '../../web/lib/simple-fees.js';

const at = (y, m, d, h = 10) => new Date(y, m - 1, d, h);
const ymd = (date) => [date.getFullYear(), date.getMonth() + 1, date.getDate()];

describe('deadlines of the school year', () => {
  test('come from the academic year given, latest first', () => {
    assert.deepEqual(
      simpleDeadlines('2025-26', at(2031, 7, 1)).map((d) => [...ymd(d.date), d.share]),
      [
        [2026, 2, 1, 1],
        [2025, 12, 1, 0.75],
        [2025, 9, 1, 0.5],
        [2025, 6, 1, 0.25],
      ],
    );
  });
  test('without a year, the school year of today (January belongs to the year before)', () => {
    assert.deepEqual(ymd(simpleDeadlines(null, at(2027, 1, 20))[0].date), [2027, 2, 1]);
    assert.deepEqual(ymd(simpleDeadlines('', at(2026, 4, 1))[3].date), [2026, 6, 1]);
  });
});

describe('defaulter status on the boundary days', () => {
  // [net fee, paid, academic year, now, status]
  const cases = [
    [10000, 2400, '2026-27', at(2026, 5, 31, 23), 'upcoming'],
    [10000, 2400, '2026-27', at(2026, 6, 1, 0), 'defaulter'],
    [10000, 2500, '2026-27', at(2026, 5, 31), 'upcoming'],
    [10000, 2500, '2026-27', at(2026, 6, 1), 'due'],
    [10000, 2500, '2026-27', at(2026, 8, 31, 23), 'due'],
    [10000, 2500, '2026-27', at(2026, 9, 1, 0), 'defaulter'],
    [10000, 5000, '2026-27', at(2026, 9, 1), 'due'],
    [10000, 4999, '2026-27', at(2026, 9, 1), 'defaulter'],
    [10000, 5000, '2026-27', at(2026, 11, 30), 'due'],
    [10000, 5000, '2026-27', at(2026, 12, 1), 'defaulter'],
    [10000, 7500, '2026-27', at(2026, 12, 1), 'due'],
    [10000, 7500, '2027-28', at(2027, 1, 31), 'upcoming'], // a coming year's deadlines lie ahead
    [10000, 7500, '2026-27', at(2027, 1, 31), 'due'],
    [10000, 7500, '2026-27', at(2027, 2, 1), 'defaulter'],
    [10000, 9999, '2026-27', at(2027, 3, 31), 'defaulter'],
    [10000, 10000, '2026-27', at(2027, 2, 1), 'paid'],
    [10000, 12000, '2026-27', at(2026, 4, 1), 'paid'], // paid in full before any deadline
    [10000, 0, '2026-27', at(2026, 4, 1), 'upcoming'],
    [10000, 0, '2025-26', at(2026, 4, 20), 'defaulter'], // a past year after its February
    [0, 0, '2026-27', at(2027, 3, 1), 'none'], // a 100% discount
    [0, 500, '2026-27', at(2027, 3, 1), 'none'],
    ['', '', '2026-27', at(2027, 3, 1), 'none'],
  ];
  for (const [net, paid, year, now, status] of cases) {
    test(`net ${net}, paid ${paid} in ${year} on ${ymd(now).join('-')}: ${status}`, () => {
      assert.equal(getSimpleDefaulterStatus(net, paid, year, now), status);
    });
  }
  test('without a year the deadlines are those of the school year of today', () => {
    assert.equal(getSimpleDefaulterStatus(10000, 2400, null, at(2027, 5, 31)), 'upcoming');
    assert.equal(getSimpleDefaulterStatus(10000, 2400, undefined, at(2027, 1, 5)), 'defaulter');
  });
});

describe('discount record in force', () => {
  const records = [
    { id: 3, studentId: 1, type: 'amount', value: 300, academicYear: '2026-27' },
    { id: 7, studentId: 1, type: 'percent', value: 10, academicYear: '2026-27' },
    { id: 9, studentId: 1, type: 'amount', value: 900, academicYear: '2025-26' },
    { id: 5, studentId: 1, type: 'amount', value: 500 }, // older data without a year
  ];
  const cases = [
    ['2026-27', 7],
    ['2025-26', 9],
    ['2024-25', 5],
    [null, 9],
  ];
  for (const [year, id] of cases)
    test(`${year}: record ${id}, the highest key of that year or of none`, () => {
      assert.equal(simpleDiscountInForce(records, year).id, id);
    });
  test('none without records', () => {
    assert.equal(simpleDiscountInForce([], '2026-27'), null);
    assert.equal(simpleDiscountInForce(undefined, '2026-27'), null);
  });
});

describe("a student's figures", () => {
  const structure = { annualFee: 12001 };
  const cases = [
    // [discount record, payments, {annual, discount, net, paid, balance}]
    [null, [], { annual: 12001, discount: 0, net: 12001, paid: 0, balance: 12001 }],
    [{ type: 'percent', value: 10 }, [], { annual: 12001, discount: 1200, net: 10801, paid: 0, balance: 10801 }],
    [{ type: 'percent', value: 12.5 }, [], { annual: 12001, discount: 1500, net: 10501, paid: 0, balance: 10501 }],
    [{ type: 'amount', value: 20000 }, [], { annual: 12001, discount: 12001, net: 0, paid: 0, balance: 0 }],
    [{ type: 'percent', value: 100 }, [], { annual: 12001, discount: 12001, net: 0, paid: 0, balance: 0 }],
    [
      null,
      [
        { amount: 550, lateFee: 50 },
        { amount: '1000', lateFee: '' },
      ],
      { annual: 12001, discount: 0, net: 12001, paid: 1500, balance: 10501 },
    ],
    [null, [{ amount: 13000, lateFee: 0 }], { annual: 12001, discount: 0, net: 12001, paid: 13000, balance: 0 }],
  ];
  for (const [discount, payments, figures] of cases)
    test(`${JSON.stringify(discount)} with ${payments.length} payments`, () => {
      assert.deepEqual(computeSimpleFee(structure, payments, discount), figures);
    });
  test('no structure: nothing charged', () => {
    assert.deepEqual(computeSimpleFee(null, [{ amount: 100 }], { type: 'amount', value: 50 }), {
      annual: 0,
      discount: 0,
      net: 0,
      paid: 100,
      balance: 0,
    });
  });
  test('paid share in whole percent, halves upward, 0 without a fee', () => {
    assert.deepEqual(
      [paidPercent(2450, 10000), paidPercent(2449, 10000), paidPercent(1, 3), paidPercent(500, 0)],
      [25, 24, 33, 0],
    );
  });
});

describe('receipt figures', () => {
  test('a late fee of 50 in 550 counts 500 toward the fee', () => {
    const snapshot = simpleSnapshot({ net: 9000, discount: 1000, prevPaid: 2000, amount: 550, lateFee: 50 });
    assert.deepEqual(snapshot, {
      annualFee: 9000,
      prevPaid: 2000,
      paidNow: 500,
      balanceAfterThis: 6500,
      lateFeeWaived: false,
      discAmt: 1000,
    });
    assert.equal(simpleSnapshot({ net: 9000, prevPaid: 0, amount: 500, lateFeePerMonth: 20 }).lateFeeWaived, true);
    assert.equal(simpleSnapshot({ net: 100, prevPaid: 0, amount: 300 }).balanceAfterThis, 0);
  });
  test('a reprint keeps the discount frozen at collection after the discount is removed', () => {
    const payment = {
      amount: 550,
      lateFee: 50,
      snapshot: simpleSnapshot({ net: 9000, discount: 1000, prevPaid: 0, amount: 550, lateFee: 50 }),
    };
    assert.deepEqual(simpleReceiptFigures(payment, 10000), {
      gross: 10000,
      discount: 1000,
      net: 9000,
      prevPaid: 0,
      paidNow: 500,
      lateFee: 50,
      balance: 8500,
    });
    // The class has no structure now: the gross fee is the frozen net plus the frozen discount.
    assert.equal(simpleReceiptFigures(payment, 0).gross, 10000);
  });
  test('an old record without a snapshot is worked out from the structure now', () => {
    assert.deepEqual(simpleReceiptFigures({ amount: 3000, lateFee: 100 }, 8000), {
      gross: 8000,
      discount: 0,
      net: 8000,
      prevPaid: 0,
      paidNow: 2900,
      lateFee: 100,
      balance: 5100,
    });
  });
});

describe("one student's figures in whichever mode applies", () => {
  const student = { id: 4, classId: 2 };
  const instalment = { id: 1, classId: 2, academicYear: '2026-27', ...splitAnnualFee(8000, 0, 0) };
  const simple = { id: 1, classId: 2, academicYear: '2026-27', annualFee: 6000 };
  const records = {
    fees: [instalment],
    feeDiscounts: [
      { id: 1, studentId: 4, academicYear: '2026-27', discounts: [{ inst: 1, type: 'amount', value: 200 }] },
    ],
    feePayments: [
      { id: 1, studentId: 4, amount: 2100, lateFee: 100, academicYear: '2026-27' },
      { id: 2, studentId: 5, amount: 999, lateFee: 0, academicYear: '2026-27' }, // another student
    ],
    simpleFees: [simple],
    simpleDiscounts: [
      { id: 1, studentId: 4, type: 'amount', value: 100, academicYear: '2026-27' },
      { id: 2, studentId: 4, type: 'percent', value: 10, academicYear: '2026-27' },
    ],
    simplePayments: [
      { id: 1, studentId: 4, amount: 1000, lateFee: 0, academicYear: '2026-27' },
      { id: 2, studentId: 4, amount: 500, lateFee: 0, academicYear: '2025-26' }, // another year
    ],
  };
  test('a class with structures in both modes reports the instalment figures', () => {
    assert.deepEqual(studentFeeFigures(student, '2026-27', records), {
      mode: 'installment',
      total: 7800,
      discount: 200,
      paid: 2000,
      due: 5800,
    });
  });
  test('simple mode when the class has no instalment structure for the year', () => {
    assert.deepEqual(studentFeeFigures(student, '2026-27', { ...records, fees: [] }), {
      mode: 'simple',
      total: 5400,
      discount: 600,
      paid: 1000,
      due: 4400,
    });
  });
  test('nothing charged without a structure of either mode for the year', () => {
    assert.deepEqual(studentFeeFigures(student, '2027-28', records), {
      mode: null,
      total: 0,
      discount: 0,
      paid: 0,
      due: 0,
    });
  });
});
