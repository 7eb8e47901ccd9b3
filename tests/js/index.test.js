// The dashboard's logic: the five figures on a school in its second year (structures, payments and
// discounts of two years, both fee modes, a class without structure), with "Due Fees" checked
// against the fee page's own figure read from the same stored records; the due figure of one
// student through the school year; the newest students, class strength and the top bar's date.
import { describe, test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { freshDatabase, dropDatabase } from './support/load.js';
import {
  classStrength,
  dashboardDateText,
  dashboardFigures,
  dueFees,
  feeCollected,
  recentStudents,
} from '../../web/index-logic.js';
import { feeItems } from '../../web/finance-logic.js';
import { groupByStudent } from '../../web/lib/fee-page.js';
import { dueSummary, installmentCalendar, structuresInForce } from '../../web/lib/fees.js';
import { dbGetAll } from '../../web/lib/db.js';
import {
  getAllFees,
  getAllStudents,
  getFeeDiscountsOfYear,
  getPaymentsOfYear,
  saveClass,
  saveFee,
  saveFeeDiscount,
  savePayment,
  saveSimpleFee,
  saveSimplePayment,
  saveStudent,
} from '../../web/lib/stores.js';

const HOSTILE = '<img src=x onerror=alert(1)>';
const OLD = '2026-27';
const YEAR = '2027-28';
const inst = (a, b, c, d) => ({ inst1: a, inst2: b, inst3: c, inst4: d, annualFee: a + b + c + d });

// The second year of a school. Comments give each student's due on 1 October 2027 (after the
// second instalment's due date, before the third's).
const SCHOOL = {
  classes: [
    { id: 1, name: 'Class 2' },
    { id: 2, name: 'Class 10' },
    { id: 3, name: 'Nursery' }, // simple mode
    { id: 4, name: 'Class 1' }, // no structure at all
  ],
  fees: [
    // Last year's structure comes first in the store: it must not be the one used.
    { id: 1, classId: 1, ...inst(2500, 2500, 2500, 2500), academicYear: OLD },
    { id: 2, classId: 1, ...inst(3000, 2000, 2000, 3000), academicYear: YEAR },
    { id: 3, classId: 2, ...inst(4000, 4000, 4000, 4000), lateFeePerInst: 100, academicYear: YEAR },
  ],
  simpleFees: [{ id: 1, classId: 3, annualFee: 10000, academicYear: YEAR }],
  students: [
    // 4000 this year (and last year's 10000): 1000 of instalment 2 open.
    { id: 1, name: 'Asha', classId: 1, rollNo: '1', createdAt: '2026-04-02T09:00:00.000Z' },
    // Half of instalment 2 off this year (and all of instalment 1 off last year, which no longer
    // counts); 3000 paid on a record without a year: 1000 open.
    { id: 2, name: HOSTILE, classId: 1, rollNo: '2', createdAt: '2027-04-03T09:00:00.000Z' },
    // 4100 with a late fee of 100: instalment 2 (4000) open; the late fee pays nothing.
    { id: 3, name: 'Bhavna', classId: 2, rollNo: '', createdAt: '2027-04-05T09:00:00.000Z' },
    // No structure for the class: nothing due, whatever was paid.
    { id: 4, name: 'Chetan', classId: 4, rollNo: '4' },
    // Left, nothing paid: instalments 1 and 2 (8000), as the fee page counts every student.
    { id: 5, name: 'देवेंद्र', classId: 2, rollNo: '5', leftDate: '2027-06-30', createdAt: '2027-04-01T09:00:00.000Z' },
    // Simple mode, 2400 of 10000 after 1 September: a defaulter, 7600 due.
    { id: 6, name: 'Farah', classId: 3, rollNo: '6', createdAt: '2027-04-07T09:00:00.000Z' },
    // Simple mode, paid in full.
    { id: 7, name: 'Gita', classId: 3, rollNo: '7', createdAt: '2027-04-06T09:00:00.000Z' },
  ],
  feePayments: [
    { id: 1, studentId: 1, amount: 10000, lateFee: 0, academicYear: OLD },
    { id: 2, studentId: 1, amount: 2500, lateFee: 0, academicYear: YEAR },
    { id: 3, studentId: 1, amount: 1500, lateFee: 0, academicYear: YEAR },
    { id: 4, studentId: 2, amount: 3000, lateFee: 0 },
    { id: 5, studentId: 3, amount: 4100, lateFee: 100, academicYear: YEAR },
    { id: 6, studentId: 4, amount: 5000, lateFee: 0, academicYear: YEAR },
    { id: 7, studentId: 4, amount: 'not a number', lateFee: 0, academicYear: YEAR },
  ],
  feeDiscounts: [
    { id: 1, studentId: 2, academicYear: OLD, discounts: [{ inst: 1, type: 'percent', value: 100 }] },
    { id: 2, studentId: 2, academicYear: YEAR, discounts: [{ inst: 2, type: 'percent', value: 50 }] },
  ],
  simplePayments: [
    { id: 1, studentId: 6, amount: 2400, lateFee: 0, academicYear: YEAR },
    { id: 2, studentId: 7, amount: 10050, lateFee: 50, academicYear: YEAR },
  ],
  simpleDiscounts: [],
  subjectCount: 12,
};
const OCT_1 = new Date(2027, 9, 1, 11, 0);

describe('the figures of a school in its second year', () => {
  beforeEach(freshDatabase);
  afterEach(dropDatabase);

  test('the five figures; "Due Fees" counts only the active year, net of discounts, without late fees', () => {
    assert.deepEqual(dashboardFigures(SCHOOL, YEAR, OCT_1), {
      students: 7,
      classes: 4,
      subjects: 12,
      // Every fee payment of every year, late fees included; text that is no number counts 0.
      collected: 10000 + 2500 + 1500 + 3000 + 4100 + 5000,
      due: 1000 + 1000 + 4000 + 8000 + 7600,
    });
  });

  test('the instalment part of "Due Fees" is the fee page\'s overdue and due-now figure on the same records', async () => {
    const instalmentOnly = { ...SCHOOL, simpleFees: [] };
    for (const c of SCHOOL.classes) await saveClass(c);
    for (const s of SCHOOL.students) await saveStudent(s);
    for (const f of SCHOOL.fees) await saveFee(f);
    for (const p of SCHOOL.feePayments) await savePayment(p);
    for (const d of SCHOOL.feeDiscounts) await saveFeeDiscount(d);

    for (const now of [new Date(2027, 5, 1), OCT_1, new Date(2027, 10, 5), new Date(2028, 2, 31)]) {
      // What the fee page's due bar shows, the way the fee page reads and computes it.
      const [students, fees, payments, discounts] = await Promise.all([
        getAllStudents(),
        getAllFees(),
        getPaymentsOfYear(YEAR),
        getFeeDiscountsOfYear(YEAR),
      ]);
      const items = feeItems(students, {
        inForce: structuresInForce(fees, YEAR),
        payments: groupByStudent(payments),
        discounts: groupByStudent(discounts),
        calendar: installmentCalendar(YEAR, now),
      });
      const feePage = dueSummary(items.filter((item) => item.fee)).overdue;

      const stored = {
        ...instalmentOnly,
        students: await dbGetAll('students'),
        fees: await dbGetAll('fees'),
        feePayments: await dbGetAll('feePayments'),
        feeDiscounts: await dbGetAll('feeDiscounts'),
      };
      assert.equal(dueFees(stored, YEAR, now), feePage, now.toDateString());
    }
    assert.equal(dueFees({ ...instalmentOnly }, YEAR, OCT_1), 14000);
  });

  test('structures, payments and discounts are read from the store once; a simple-mode class counts from its own stores', async () => {
    for (const r of SCHOOL.simpleFees) await saveSimpleFee(r);
    for (const r of SCHOOL.simplePayments) await saveSimplePayment(r);
    const records = {
      students: SCHOOL.students,
      simpleFees: await dbGetAll('simpleFees'),
      simplePayments: await dbGetAll('simplePayments'),
      simpleDiscounts: [],
    };
    const cases = [
      // Before 1 June nobody in simple mode owes yet; after each deadline the share decides.
      [new Date(2027, 4, 31), 0],
      [new Date(2027, 5, 1), 7600], // 24% < 25%: defaulter
      [new Date(2028, 1, 1), 7600],
      // Last year's view after its February: the year's structure is missing, nothing counts.
      [new Date(2027, 5, 1), 0, OLD],
    ];
    for (const [now, due, year = YEAR] of cases) assert.equal(dueFees(records, year, now), due, `${now} ${year}`);
    // A discount of the student's year lowers the balance.
    const discounted = {
      ...records,
      simpleDiscounts: [{ id: 1, studentId: 6, type: 'amount', value: 2000, academicYear: YEAR }],
    };
    assert.equal(dueFees(discounted, YEAR, new Date(2027, 5, 1)), 5600);
  });
});

test('one student through the year: instalments 3000, 2000, 2000, 3000 and 4000 paid', () => {
  const records = {
    students: [{ id: 9, name: 'Ira', classId: 1 }],
    fees: [{ id: 1, classId: 1, ...inst(3000, 2000, 2000, 3000), academicYear: '2026-27' }],
    feePayments: [{ id: 1, studentId: 9, amount: 4000, academicYear: '2026-27' }],
  };
  const cases = [
    [new Date(2026, 3, 10), 0], // instalment 1 due now, paid
    [new Date(2026, 6, 1), 0], // instalment 2 not open yet
    [new Date(2026, 7, 10), 1000], // instalment 2 open, half paid
    [new Date(2026, 9, 1), 1000], // between the second and third due dates
    [new Date(2026, 10, 5), 3000], // instalment 3 open
    [new Date(2027, 1, 1), 6000], // everything open
  ];
  for (const [now, due] of cases) assert.equal(dueFees(records, '2026-27', now), due, now.toDateString());
  // Without a structure for the class, payments change nothing.
  assert.equal(dueFees({ ...records, fees: [] }, '2026-27', new Date(2027, 1, 1)), 0);
});

test('fees collected: every amount, non-numbers as 0', () => {
  assert.equal(feeCollected([{ amount: 100 }, { amount: '250' }, { amount: 'x' }, {}, null, { amount: 50.5 }]), 400.5);
  assert.equal(feeCollected([]), 0);
});

test('recent students: the six newest, those without a date last, names as they are', () => {
  const rows = recentStudents(
    SCHOOL.students.concat([{ id: 8, name: 'Hari', classId: 99, createdAt: 'garbage' }]),
    SCHOOL.classes,
  );
  assert.deepEqual(
    rows.map((r) => [r.id, r.name, r.className, r.rollNo, r.date]),
    [
      [6, 'Farah', 'Nursery', '6', '07 Apr 2027'],
      [7, 'Gita', 'Nursery', '7', '06 Apr 2027'],
      [3, 'Bhavna', 'Class 10', '—', '05 Apr 2027'],
      [2, HOSTILE, 'Class 2', '2', '03 Apr 2027'],
      [5, 'देवेंद्र', 'Class 10', '5', '01 Apr 2027'],
      [1, 'Asha', 'Class 2', '1', '02 Apr 2026'],
    ],
  );
  assert.deepEqual(
    recentStudents(
      [
        { id: 1, name: 'A' },
        { id: 2, name: 'B', createdAt: '2026-01-01T00:00:00Z' },
      ],
      [],
    ).map((r) => [r.id, r.className, r.date]),
    [
      [2, '—', '01 Jan 2026'],
      [1, '—', '—'],
    ],
  );
  assert.deepEqual(recentStudents([], []), []);
});

test('class strength: classes by name with numbers by value, bars against the largest class', () => {
  const students = [1, 1, 1, 2, 2, 5, 5].map((classId, i) => ({ id: i + 1, classId }));
  const classes = [
    { id: 1, name: 'Class 10' },
    { id: 2, name: 'Class 2' },
    { id: 3, name: 'कक्षा 1' },
    { id: 5, name: 'Class 1' },
  ];
  assert.deepEqual(
    classStrength(students, classes).map((c) => [c.name, c.count, c.width]),
    [
      ['Class 1', 2, 67],
      ['Class 2', 2, 67],
      ['Class 10', 3, 100],
      ['कक्षा 1', 0, 0],
    ],
  );
  assert.deepEqual(classStrength([], []), []);
  // A class with no students at all still has a bar of 0 (the largest count is at least 1).
  assert.deepEqual(classStrength([], [{ id: 1, name: 'Class 1' }])[0], { id: 1, name: 'Class 1', count: 0, width: 0 });
});

test("the top bar's date: English weekday, day, short month and year", () => {
  const cases = [
    [new Date(2026, 11, 14, 9, 30), 'Monday, 14 Dec 2026'],
    [new Date(2026, 11, 13, 23, 59), 'Sunday, 13 Dec 2026'],
    [new Date(2027, 0, 1, 0, 0), 'Friday, 01 Jan 2027'],
  ];
  for (const [now, text] of cases) assert.equal(dashboardDateText(now), text);
});
