// The instalment fee arithmetic: the split, the calendar of a chosen year, discounts (per
// instalment and legacy annual), pooled allocation, late fees, waiver, refusals and the receipt
// figures a payment stores.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  allocatePaid,
  computeFee,
  daysOverdue,
  discountAmount,
  dueSummary,
  feePosition,
  getInstDueDate,
  installmentCalendar,
  installmentDiscounts,
  lateFeeAfterWaiver,
  overdueEntries,
  paymentProblem,
  proposeInstallment,
  receiptFigures,
  receiptSnapshotFigures,
  splitAnnualFee,
  structuresInForce,
} from '../../web/lib/fees.js';

const at = (y, m, d, h = 10) => new Date(y, m - 1, d, h);
const ymd = (date) => (date ? [date.getFullYear(), date.getMonth() + 1, date.getDate()] : null);
const structure = (annual, lateFeePerInst = 0) => ({ ...splitAnnualFee(annual, 0, 0), lateFeePerInst });

describe('split of the annual fee', () => {
  const cases = [
    [101, [25, 25, 25, 26]],
    [102, [26, 26, 26, 24]],
    [10, [3, 3, 3, 1]],
    [2, [0, 0, 0, 2]], // never 1, 1, 1, -1
    [1, [0, 0, 0, 1]],
    [0, [0, 0, 0, 0]],
    [8000, [2000, 2000, 2000, 2000]],
    [10.1, [3, 3, 3, 1.1]],
  ];
  for (const [annual, parts] of cases) {
    test(`${annual} splits into ${parts.join(', ')}`, () => {
      const s = splitAnnualFee(annual, '', 'x');
      assert.deepEqual([s.inst1, s.inst2, s.inst3, s.inst4], parts);
      assert.equal(s.annualFee, annual);
      assert.ok(s.inst4 >= 0);
    });
  }
  test('the three components add up; empty or non-numeric inputs count 0', () => {
    assert.equal(splitAnnualFee('8000', '1000', '500').annualFee, 9500);
    assert.equal(splitAnnualFee('', null, 'abc').annualFee, 0);
  });
});

describe('calendar of the selected academic year', () => {
  const cases = [
    // [year shown, now, statuses of instalments 1-4]
    ['2026-27', at(2026, 4, 16), ['due', 'upcoming', 'upcoming', 'upcoming']],
    ['2026-27', at(2026, 4, 17), ['overdue', 'upcoming', 'upcoming', 'upcoming']],
    ['2026-27', at(2026, 4, 1, 0), ['due', 'upcoming', 'upcoming', 'upcoming']],
    ['2026-27', at(2026, 3, 31), ['upcoming', 'upcoming', 'upcoming', 'upcoming']],
    ['2025-26', at(2026, 3, 31), ['overdue', 'overdue', 'overdue', 'overdue']],
    ['2026-27', at(2027, 1, 16, 23), ['overdue', 'overdue', 'overdue', 'due']],
    // A past year seen later: its January instalment is overdue, not a coming one.
    ['2025-26', at(2026, 12, 1), ['overdue', 'overdue', 'overdue', 'overdue']],
    // A coming year seen now: nothing of it is overdue yet.
    ['2027-28', at(2026, 12, 1), ['upcoming', 'upcoming', 'upcoming', 'upcoming']],
  ];
  for (const [year, now, statuses] of cases) {
    test(`${year} on ${ymd(now).join('-')}: ${statuses.join(', ')}`, () => {
      assert.deepEqual(
        installmentCalendar(year, now).map((c) => c.status),
        statuses,
      );
    });
  }

  test('without a year, 31 March falls in the cycle of the previous calendar year', () => {
    const now = at(2027, 3, 31);
    assert.deepEqual(ymd(getInstDueDate(3, null, now)), [2027, 1, 16]);
    assert.deepEqual(ymd(getInstDueDate(0, null, now)), [2026, 4, 16]);
    assert.deepEqual(
      installmentCalendar(null, now).map((c) => c.status),
      ['overdue', 'overdue', 'overdue', 'overdue'],
    );
  });

  test('due dates of a year, at local midnight; other indexes give no date', () => {
    assert.deepEqual(
      [0, 1, 2, 3].map((i) => ymd(getInstDueDate(i, '2026-27'))),
      [
        [2026, 4, 16],
        [2026, 8, 16],
        [2026, 11, 16],
        [2027, 1, 16],
      ],
    );
    assert.equal(getInstDueDate(0, '2026-27').getHours(), 0);
    for (const bad of [-1, 4, 1.5, '1', undefined]) assert.equal(getInstDueDate(bad, '2026-27'), null);
  });

  test('"within 30 days": the opening day after now and at most 30 days ahead', () => {
    const soon = (now) => installmentCalendar('2026-27', now).map((c) => c.soon);
    assert.deepEqual(soon(at(2026, 7, 2)), [false, true, false, false]);
    assert.deepEqual(soon(at(2026, 6, 30)), [false, false, false, false]);
    assert.deepEqual(soon(at(2026, 8, 1)), [false, false, false, false]);
  });

  test('days overdue count upward from the due date: the 17th is 1 day', () => {
    const due = getInstDueDate(0, '2026-27');
    assert.equal(daysOverdue(due, at(2026, 4, 17, 0)), 1);
    assert.equal(daysOverdue(due, at(2026, 4, 17, 23)), 1);
    assert.equal(daysOverdue(due, at(2026, 5, 16)), 30);
  });
});

describe('discounts', () => {
  test('one discount: percent rounded halves upward, a fixed amount capped at the base', () => {
    const cases = [
      [255, 'percent', 10, 26],
      [250, 'amount', 300, 250],
      [250, 'amount', 100, 100],
      [250, 'percent', 100, 250],
      [0, 'percent', 50, 0],
    ];
    for (const [base, type, value, expected] of cases)
      assert.equal(discountAmount(base, type, value), expected, `${type} ${value} on ${base}`);
  });

  test('per-instalment entries and legacy annual records', () => {
    const s = structure(1000); // 250 x 4
    const s1020 = structure(1020); // 255 x 4
    const cases = [
      ['10% on instalment 2 of 255', { discounts: [{ inst: 2, type: 'percent', value: 10 }] }, s1020, [0, 26, 0, 0]],
      ['300 fixed on 250', { discounts: [{ inst: 1, type: 'amount', value: 300 }] }, s, [250, 0, 0, 0]],
      ['missing inst means 1', { discounts: [{ type: 'amount', value: 50 }] }, s, [50, 0, 0, 0]],
      ['inst outside 1-4 ignored', { discounts: [{ inst: 7, type: 'amount', value: 50 }] }, s, [0, 0, 0, 0]],
      ['legacy 100', { type: 'amount', value: 100 }, s, [25, 25, 25, 25]],
      ['legacy 101', { type: 'amount', value: 101 }, s, [25, 25, 25, 26]],
      ['legacy 2 never negative', { type: 'amount', value: 2 }, s, [0, 0, 0, 2]],
      ['legacy above the annual fee', { type: 'amount', value: 5000 }, s, [250, 250, 250, 250]],
      ['legacy percent of the gross annual', { type: 'percent', value: 10 }, s, [25, 25, 25, 25]],
      ['a list makes top-level fields void', { type: 'amount', value: 400, discounts: [] }, s, [0, 0, 0, 0]],
      ['no record', null, s, [0, 0, 0, 0]],
    ];
    for (const [what, record, st, expected] of cases)
      assert.deepEqual(installmentDiscounts(record, st), expected, what);
  });
});

describe('computeFee and the pooled allocation', () => {
  test('net instalments, totals, paid without late fees, remaining', () => {
    const fee = computeFee(
      structure(1000),
      [
        { amount: 150, lateFee: 50 },
        { amount: 200, lateFee: 0 },
      ],
      { discounts: [{ inst: 4, type: 'amount', value: 300 }] },
    );
    assert.deepEqual(fee.net, [250, 250, 250, 0]);
    assert.equal(fee.netAnnual, 750);
    assert.equal(fee.grossAnnual, 1000);
    assert.equal(fee.discountTotal, 250);
    assert.equal(fee.paid, 300);
    assert.equal(fee.remaining, 450);
  });

  test('no structure: every figure 0', () => {
    const fee = computeFee(null, [{ amount: 100 }]);
    assert.deepEqual(fee.net, [0, 0, 0, 0]);
    assert.equal(fee.remaining, 0);
  });

  test('payments are applied to instalments in order, whatever instalment each named', () => {
    const cases = [
      [300, [250, 50, 0, 0], [true, false, false, false]],
      [0, [0, 0, 0, 0], [false, false, false, false]],
      [1000, [250, 250, 250, 250], [true, true, true, true]],
      [1200, [250, 250, 250, 250], [true, true, true, true]],
    ];
    for (const [paid, toward, isPaid] of cases) {
      const a = allocatePaid([250, 250, 250, 250], paid);
      assert.deepEqual(
        a.map((x) => x.paid),
        toward,
        `paid ${paid}`,
      );
      assert.deepEqual(
        a.map((x) => x.isPaid),
        isPaid,
      );
    }
    assert.ok(allocatePaid([0, 250, 250, 250], 0)[0].isPaid, 'a net instalment of 0 is paid');
  });

  test('300 paid of 4 x 250: instalment 2 is proposed with 200', () => {
    const fee = computeFee(structure(1000), [{ amount: 300, lateFee: 0, installment: 3 }]);
    const position = feePosition(fee, installmentCalendar('2026-27', at(2026, 9, 1)), 40);
    assert.equal(position.nextInst, 2);
    assert.deepEqual(proposeInstallment(position, 2), { inst: 2, amount: 200, lateFee: 40, total: 240 });
    assert.deepEqual(proposeInstallment(position, 3), { inst: 3, amount: 250, lateFee: 0, total: 250 });
    assert.deepEqual(proposeInstallment(position, 1), { inst: 1, amount: 0, lateFee: 0, total: 0 });
  });

  test('late fee only on an overdue instalment with something unpaid', () => {
    const cal = installmentCalendar('2026-27', at(2026, 8, 20));
    const cases = [
      [0, [30, 30, 0, 0]],
      [250, [0, 30, 0, 0]],
      [500, [0, 0, 0, 0]],
    ];
    for (const [paid, lateFees] of cases) {
      const position = feePosition(computeFee(structure(1000), [{ amount: paid }]), cal, 30);
      assert.deepEqual(
        position.insts.map((x) => x.lateFee),
        lateFees,
        `paid ${paid}`,
      );
    }
  });

  test('waiver: the late fee collected is 0 and the receipt says waived', () => {
    assert.equal(lateFeeAfterWaiver(50, true), 0);
    assert.equal(lateFeeAfterWaiver(50, false), 50);
    const { snapshot } = receiptFigures({
      net: [250, 250, 250, 250],
      earlierPaid: 0,
      inst: 1,
      mainPart: 250,
      proposedLateFee: 50,
      lateFee: lateFeeAfterWaiver(50, true),
    });
    assert.equal(snapshot.lateFeeWaived, true);
    assert.equal(snapshot.autoLF, 50);
  });

  test('position totals, the due bar and the defaulters', () => {
    const now = at(2026, 8, 10);
    const cal = installmentCalendar('2026-27', now);
    const items = [
      { student: { id: 1 }, fee: computeFee(structure(1000), [{ amount: 100 }]) },
      { student: { id: 2 }, fee: computeFee(structure(1000), [{ amount: 1000 }]) },
    ].map((x) => ({ ...x, position: feePosition(x.fee, cal, 20) }));
    const [a, b] = items.map((x) => x.position);
    assert.deepEqual([a.overdue, a.dueNow, a.coming, a.partial, a.fullyPaid], [150, 250, 0, true, false]);
    assert.deepEqual([b.overdue, b.dueNow, b.partial, b.fullyPaid], [0, 0, false, true]);
    assert.deepEqual(dueSummary(items), { annual: 2000, collected: 1100, coming: 0, overdue: 400, studentsDue: 1 });
    const rows = overdueEntries(items, now);
    assert.equal(rows.length, 1);
    assert.deepEqual(
      [rows[0].student.id, rows[0].inst, rows[0].net, rows[0].paid, rows[0].unpaid, rows[0].days, rows[0].lateFee],
      [1, 1, 250, 100, 150, 116, 20],
    );
    assert.equal(overdueEntries(items, now, 2).length, 0);
  });
});

describe('payments: refusals and receipt figures', () => {
  test('refusals', () => {
    const cases = [
      [{ amount: '', remaining: 100 }, 'Please enter a valid amount'],
      [{ amount: 0, remaining: 100 }, 'Please enter a valid amount'],
      [{ amount: -5, remaining: 100 }, 'Please enter a valid amount'],
      [{ amount: 'abc', remaining: 100 }, 'Please enter a valid amount'],
      [{ amount: 30, lateFee: 50, remaining: 100 }, 'Amount cannot be less than the late fee (₹50)'],
      [{ amount: 30, lateFee: 50, editing: true }, 'Amount cannot be less than the late fee (₹50)'],
      [{ amount: 100, remaining: 0 }, 'Main fee already paid! Only late fee can be accepted.'],
      [{ amount: 50, lateFee: 50, remaining: 0 }, ''],
      [{ amount: 100, remaining: 0, editing: true }, ''],
      [{ amount: 250, lateFee: 50, remaining: 1000 }, ''],
    ];
    for (const [input, message] of cases) assert.equal(paymentProblem(input), message, JSON.stringify(input));
  });

  test('a payment of 400 with 200 open on instalment 2 spreads into instalment 3', () => {
    const { snapshot, breakdown } = receiptFigures({
      net: [250, 250, 250, 250],
      earlierPaid: 300,
      inst: 2,
      mainPart: 400,
    });
    assert.deepEqual(breakdown, [
      {
        inst: 2,
        instTotal: 250,
        prevPaidForInst: 50,
        appliedAmount: 200,
        balanceAfterThis: 0,
        label: 'Installment 2 (balance)',
      },
      { inst: 3, instTotal: 250, prevPaidForInst: 0, appliedAmount: 200, balanceAfterThis: 50, label: 'Installment 3' },
    ]);
    assert.deepEqual(snapshot, {
      instTotal: 250,
      prevPaidThisInst: 50,
      paidNow: 200,
      balanceAfterThis: 0,
      lateFeeWaived: false,
      autoLF: 0,
    });
  });

  test('earlier instalments are never touched, and nothing spreads past instalment 4', () => {
    const one = receiptFigures({ net: [250, 250, 250, 250], earlierPaid: 0, inst: 3, mainPart: 100 });
    assert.equal(one.breakdown, null);
    assert.deepEqual([one.snapshot.instTotal, one.snapshot.paidNow, one.snapshot.balanceAfterThis], [250, 100, 150]);
    const over = receiptFigures({ net: [250, 250, 250, 250], earlierPaid: 750, inst: 4, mainPart: 400 });
    assert.equal(over.breakdown, null);
    assert.deepEqual([over.snapshot.paidNow, over.snapshot.balanceAfterThis], [250, 0]);
    const paidInst = receiptFigures({ net: [250, 250, 250, 250], earlierPaid: 250, inst: 1, mainPart: 100 });
    assert.deepEqual([paidInst.snapshot.instTotal, paidInst.snapshot.prevPaidThisInst], [250, 0]);
    assert.equal(paidInst.breakdown, null);
  });

  test("a stored payment's receipt figures, with fallbacks for older records", () => {
    const cases = [
      [
        {
          amount: 300,
          lateFee: 50,
          snapshot: { instTotal: 250, prevPaidThisInst: 0, paidNow: 250, balanceAfterThis: 0 },
        },
        999,
        [250, 0, 250, 0],
      ],
      [{ amount: 300, lateFee: 50 }, 400, [400, 0, 250, 150]],
      [{ amount: 100, snapshot: { instTotal: 0, paidNow: 0 } }, 250, [250, 0, 100, 150]],
    ];
    for (const [payment, currentNet, expected] of cases) {
      const f = receiptSnapshotFigures(payment, currentNet);
      assert.deepEqual([f.instTotal, f.prevPaid, f.paidNow, f.balance], expected);
    }
  });
});

test('structure in force: the year or none, highest key last', () => {
  const fees = [
    { id: 1, classId: 1, academicYear: undefined, annualFee: 1 },
    { id: 3, classId: 1, academicYear: '2026-27', annualFee: 3 },
    { id: 2, classId: 1, academicYear: '2025-26', annualFee: 2 },
    { id: 4, classId: 2, annualFee: 4 },
    { id: 5, classId: 2, academicYear: '2025-26', annualFee: 5 },
  ];
  const inForce = structuresInForce(fees, '2026-27');
  assert.equal(inForce.get(1).annualFee, 3);
  assert.equal(inForce.get(2).annualFee, 4);
  assert.equal(structuresInForce(fees, '2025-26').get(1).annualFee, 2);
});
