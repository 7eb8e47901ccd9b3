// The simple fee page's logic: items and filters, badges and tints, the summary, structure and
// discount records (other stored fields kept), the discount texts and refusals, the receipt
// markup with hostile texts and frozen figures, the parent's message, and the CSV rows.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { filterCollection } from '../../web/finance-logic.js';
import { groupByStudent, reminderNotice, sortFeeStudents } from '../../web/lib/fee-page.js';
import { structuresInForce } from '../../web/lib/fees.js';
import { simpleSnapshot } from '../../web/lib/simple-fees.js';
import {
  SIMPLE_FILTER_KEEPS,
  activeDiscountText,
  simpleCollectionCsvRows,
  simpleDefaulterCsvRows,
  simpleDiscountPreview,
  simpleDiscountProblem,
  simpleDiscountRecord,
  simpleFeeItems,
  simpleReceiptDocumentParts,
  simpleReceiptMarkup,
  simpleRowTint,
  simpleStructureRecord,
  simpleSummary,
  simpleWhatsAppMessage,
  statusBadge,
} from '../../web/simple-finance-logic.js';

const HOSTILE = '<script>alert("x")</script>';
const YEAR = '2026-27';
const names = new Map([
  [1, 'Class 1'],
  [2, 'Class 2'],
]);
const STRUCTURES = [{ id: 1, classId: 1, annualFee: 10000, lateFeePerMonth: 20, academicYear: YEAR }];
const STUDENTS = [
  { id: 1, name: 'Paid Kid', classId: 1, rollNo: '3' },
  { id: 2, name: HOSTILE, classId: 1, rollNo: '1', section: 'A', fatherName: "D'Souza & <b>", srNo: 'SR"1' },
  { id: 3, name: 'Partial Kid', classId: 1, rollNo: '2' },
  { id: 4, name: 'No Structure', classId: 2, rollNo: '1' },
  { id: 5, name: 'Free Kid', classId: 1, rollNo: '4' },
];
const PAYMENTS = [
  { id: 1, studentId: 1, amount: 10050, lateFee: 50, academicYear: YEAR },
  { id: 2, studentId: 3, amount: 3000, lateFee: 0, academicYear: YEAR },
];
const DISCOUNTS = [{ id: 1, studentId: 5, type: 'percent', value: 100, academicYear: YEAR }];

// On 2 September 2026: below 50% is a defaulter, below 100% due.
const items = () =>
  simpleFeeItems(sortFeeStudents(STUDENTS, names), {
    inForce: structuresInForce(STRUCTURES, YEAR),
    payments: groupByStudent(PAYMENTS),
    discounts: groupByStudent(DISCOUNTS),
    academicYear: YEAR,
    now: new Date(2026, 8, 2),
  });

test('items: order, status, badge and tint of each student', () => {
  assert.deepEqual(
    items().map((item) => {
      const status = item.position && item.position.status;
      return [item.student.name, status || null, statusBadge(status).text, simpleRowTint(item)];
    }),
    [
      [HOSTILE, 'defaulter', '⚠ Defaulter', 'overdue'],
      ['Partial Kid', 'defaulter', '⚠ Defaulter', 'overdue'],
      ['Paid Kid', 'paid', '✓ Paid', 'paid'],
      ['Free Kid', 'none', '📅 Upcoming', ''],
      ['No Structure', null, '📅 Upcoming', ''],
    ],
  );
  assert.deepEqual(simpleSummary(items()), { annual: 30000, collected: 13000, balance: 17000, studentsDue: 2 });
});

describe('Collection filters', () => {
  const cases = [
    ['all', '', [HOSTILE, 'Partial Kid', 'Paid Kid', 'Free Kid', 'No Structure']],
    ['defaulter', '', [HOSTILE, 'Partial Kid']],
    ['due', '', [HOSTILE, 'Partial Kid']],
    ['partial', '', ['Partial Kid']],
    ['paid', '', ['Paid Kid']],
    ['all', 'KID', ['Partial Kid', 'Paid Kid', 'Free Kid']],
    ['all', '<script', [HOSTILE]],
    ['paid', '4', []],
  ];
  for (const [filter, search, shown] of cases)
    test(`${filter} / "${search}"`, () => {
      assert.deepEqual(
        filterCollection(items(), { filter, search }, SIMPLE_FILTER_KEEPS).map((i) => i.student.name),
        shown,
      );
    });
});

test('structure and discount records keep the fields the page does not own', () => {
  const fees = [{ id: 7, classId: 1, annualFee: 1, academicYear: YEAR, note: 'old' }];
  const form = { classId: '1', tuitionFee: '8000', admissionFee: '', otherFee: 'x', lateFeePerMonth: '25' };
  assert.deepEqual(simpleStructureRecord(form, YEAR, fees), {
    id: 7,
    classId: 1,
    tuitionFee: 8000,
    admissionFee: 0,
    otherFee: 0,
    annualFee: 8000,
    lateFeePerMonth: 25,
    academicYear: YEAR,
    note: 'old',
  });
  assert.equal('id' in simpleStructureRecord(form, '2027-28', fees), false);

  const now = new Date('2026-06-01T10:00:00Z');
  const kept = simpleDiscountRecord(
    { id: 4, studentId: 2, type: 'amount', value: 1, note: 'x' },
    { studentId: 2, academicYear: YEAR, type: 'percent', value: '12.5', now },
  );
  assert.deepEqual(kept, {
    id: 4,
    studentId: 2,
    type: 'percent',
    value: 12.5,
    note: 'x',
    academicYear: YEAR,
    addedOn: now.toISOString(),
  });
  assert.deepEqual(simpleDiscountRecord(null, { studentId: 2, academicYear: YEAR, type: 'amount', value: 5, now }), {
    studentId: 2,
    type: 'amount',
    value: 5,
    academicYear: YEAR,
    addedOn: now.toISOString(),
  });
});

describe('discount texts and refusals', () => {
  const cases = [
    [{ type: 'amount', value: '', annual: 1000 }, 'Please enter a valid value'],
    [{ type: 'amount', value: '0', annual: 1000 }, 'Please enter a valid value'],
    [{ type: 'amount', value: 'abc', annual: 1000 }, 'Please enter a valid value'],
    [{ type: 'amount', value: '1001', annual: 1000 }, 'Discount cannot exceed annual fee'],
    [{ type: 'amount', value: '1000', annual: 1000 }, ''],
    [{ type: 'percent', value: '100.5', annual: 1000 }, 'Percentage cannot exceed 100%'],
    [{ type: 'percent', value: '100', annual: 1000 }, ''],
  ];
  for (const [input, message] of cases)
    test(`${JSON.stringify(input)}: "${message}"`, () => assert.equal(simpleDiscountProblem(input), message));
  test('preview and active line', () => {
    assert.equal(simpleDiscountPreview(10001, 'percent', '10'), 'Discount: ₹1,000 → Net: ₹9,001');
    assert.equal(simpleDiscountPreview(10001, 'amount', '20000'), 'Discount: ₹10,001 → Net: ₹0');
    assert.equal(simpleDiscountPreview(10001, 'amount', ''), '');
    assert.equal(activeDiscountText({ type: 'percent', value: 12.5 }), '✅ Active: 12.5% off annual');
    assert.equal(activeDiscountText({ type: 'amount', value: 1500 }), '✅ Active: ₹1,500 off annual');
  });
});

describe('the receipt', () => {
  const payment = {
    receiptNo: 'SRCP-1001',
    date: '2026-07-05',
    amount: 550,
    lateFee: 50,
    mode: 'UPI',
    remarks: HOSTILE,
    snapshot: simpleSnapshot({ net: 9000, discount: 1000, prevPaid: 2000, amount: 550, lateFee: 50 }),
  };
  const r = {
    school: { name: 'School & <Co>', address: '<b>Road</b>', contact1: '9000000000', logo: 'javascript:alert(1)' },
    payment,
    student: STUDENTS[1],
    className: 'Class 1 - A',
    grossNow: 0,
  };
  test('texts escaped, frozen figures, no logo from a value that is not an image', () => {
    const html = simpleReceiptMarkup(r).html;
    assert.ok(!html.includes('<script>') && !html.includes('<b>') && !html.includes('<img'));
    for (const part of [
      'School &amp; &lt;Co&gt;',
      'Student: &lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;',
      'Father: D&#39;Souza &amp; &lt;b&gt;',
      'SR No.: SR&quot;1',
      '<span>Annual Fee</span><span>Rs.10,000</span>',
      '<span>Discount</span><span>- Rs.1,000</span>',
      '<span>Net Fee</span><span>Rs.9,000</span>',
      '<span>Previously received</span><span>Rs.2,000</span>',
      '<span class="r-red">Rs.50</span>',
      '<span>Received now</span><span>Rs.500</span>',
      '<span class="r-red">Rs.6,500</span>',
      'Rupees Five Hundred Fifty Only',
      '<div>Authorised Signature</div><div>___________________</div>',
    ])
      assert.ok(html.includes(part), part);
    assert.ok(!html.includes('₹'));
  });
  test('a cleared balance, and the print sheet with the school copy unsigned', () => {
    const cleared = { ...r, payment: { ...payment, snapshot: { ...payment.snapshot, balanceAfterThis: 0 } } };
    assert.ok(simpleReceiptMarkup(cleared).html.includes('<span class="r-green">Rs.0 (Complete)</span>'));
    const { body, style } = simpleReceiptDocumentParts(r);
    assert.equal(body.html.split('FEE RECEIPT&nbsp;(School Copy)').length, 2);
    assert.equal(body.html.split('Authorised Signature').length, 2);
    assert.match(style, /size: A4 portrait; margin: 0/);
  });
  test("the parent's message and the reminder", () => {
    assert.equal(
      simpleWhatsAppMessage({ ...r, student: { name: 'राहुल' } }),
      [
        '*School & <Co>*',
        '*Fee Receipt*',
        '',
        'Receipt No: SRCP-1001',
        'Student: *राहुल*',
        'Father: —',
        'Class: Class 1 - A',
        '',
        'SR NO. : *—*',
        'Amount Received: *Rs.550*',
        'Date: 05 Jul 2026',
      ].join('\n'),
    );
    assert.equal(
      reminderNotice({ name: HOSTILE, portalId: 'P' }, 125000, new Date(0), 'due').message,
      `Dear Parent, fee of ₹1,25,000 is due for ${HOSTILE}. Please clear the dues at the earliest. Thank you.`,
    );
  });
});

test('CSV rows: students with a structure only, 0 written as 0, the status word and the session', () => {
  assert.deepEqual(simpleCollectionCsvRows(items(), names, YEAR), [
    ['Student', 'Roll No', 'Class', 'Annual Fee', 'Discount', 'Paid', 'Balance', 'Status', 'Session'],
    [HOSTILE, '1', 'Class 1 - A', 10000, 0, 0, 10000, 'defaulter', YEAR],
    ['Partial Kid', '2', 'Class 1', 10000, 0, 3000, 7000, 'defaulter', YEAR],
    ['Paid Kid', '3', 'Class 1', 10000, 0, 10000, 0, 'paid', YEAR],
    ['Free Kid', '4', 'Class 1', 0, 10000, 0, 0, 'none', YEAR],
  ]);
  assert.deepEqual(simpleDefaulterCsvRows(items(), names, YEAR), [
    ['Student', 'Roll No', 'Class', 'Annual Fee', 'Paid', 'Balance', 'Paid %', 'Status', 'Session'],
    [HOSTILE, '1', 'Class 1 - A', 10000, 0, 10000, '0%', 'defaulter', YEAR],
    ['Partial Kid', '2', 'Class 1', 10000, 3000, 7000, '30%', 'defaulter', YEAR],
  ]);
});
