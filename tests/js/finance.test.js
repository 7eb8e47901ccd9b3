// The fee page's logic: order and filters of the Collection list, chips and tints, the dialog's
// texts, discount entries and fee structure records (other stored fields kept), the CSV rows,
// the receipt markup with hostile texts, the parent's number and message, and reminders.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { parentMobile, reminderNotice, sortFeeStudents, whatsAppUrl } from '../../web/lib/fee-page.js';
import {
  collectHint,
  collectionCsvRows,
  csvFileName,
  defaulterCsvRows,
  discountLines,
  discountPreviewText,
  discountProblem,
  feeItems,
  feeStructureRecord,
  filterCollection,
  installmentChip,
  installmentOptionText,
  receiptDocumentParts,
  receiptMarkup,
  reportCsvRows,
  rowTint,
  withDiscountEntry,
  withoutDiscountEntry,
} from '../../web/finance-logic.js';
import { installmentCalendar, overdueEntries, splitAnnualFee, structuresInForce } from '../../web/lib/fees.js';

const HOSTILE = '<script>alert("x")</script>';
const names = new Map([
  [1, 'Class 10'],
  [2, 'Class 2'],
]);
const structure = { id: 1, classId: 2, ...splitAnnualFee(1000, 0, 0), lateFeePerInst: 50, academicYear: '2024-25' };
const STUDENTS = [
  { id: 1, name: 'Zara', classId: 2, rollNo: '10', portalId: 'SCH-1' },
  { id: 2, name: HOSTILE, classId: 2, rollNo: 2, fatherName: "D'Souza & <b>", srNo: 'SR"1' },
  { id: 3, name: 'राहुल', classId: 1, rollNo: '1' },
];

function items(payments = new Map(), discounts = new Map(), now = new Date(2026, 0, 1)) {
  return feeItems(sortFeeStudents(STUDENTS, names), {
    inForce: structuresInForce([structure], '2024-25'),
    payments,
    discounts,
    calendar: installmentCalendar('2024-25', now),
  });
}

test('students by class name, then roll number by value', () => {
  assert.deepEqual(
    sortFeeStudents(STUDENTS, names).map((s) => s.id),
    [3, 2, 1],
  );
});

describe('the Collection list', () => {
  const list = items(
    new Map([
      [1, [{ id: 1, amount: 1000, lateFee: 0 }]],
      [2, [{ id: 2, amount: 300, lateFee: 0 }]],
    ]),
  );
  const ids = (shown) => shown.map((i) => i.student.id);

  test('filters and search', () => {
    const cases = [
      [{ filter: 'all' }, [3, 2, 1]],
      [{ filter: 'overdue' }, [2]],
      [{ filter: 'due' }, [2]],
      [{ filter: 'soon' }, [2]],
      [{ filter: 'partial' }, [2]],
      [{ filter: 'paid' }, [1]],
      [{ search: 'ZAR' }, [1]],
      [{ search: '<script' }, [2]],
      [{ search: '2' }, [2]], // a roll number stored as a number
      [{ search: 'राहुल' }, [3]],
      [{ filter: 'paid', search: 'r' }, [1]],
    ];
    for (const [options, expected] of cases)
      assert.deepEqual(ids(filterCollection(list, options)), expected, JSON.stringify(options));
  });

  test('tints and chips', () => {
    assert.deepEqual(list.map(rowTint), ['', 'overdue', 'paid']);
    const x = { inst: 2, net: 250, paid: 50, unpaid: 200, isPaid: false, status: 'overdue', soon: false, lateFee: 50 };
    const cases = [
      [
        { ...x, paid: 250, unpaid: 0, isPaid: true },
        { kind: 'paid', text: '✓ Paid', late: '', paidLine: '' },
      ],
      [x, { kind: 'overdue', text: '⚠ ₹200', late: '+₹50 LF', paidLine: '↳ ₹50 paid' }],
      [
        { ...x, status: 'due', lateFee: 0 },
        { kind: 'due', text: '⏰ ₹200', late: '', paidLine: '↳ ₹50 paid' },
      ],
      [
        { ...x, status: 'upcoming', soon: true, paid: 0, unpaid: 250 },
        { kind: 'soon', text: '📅 ₹250', late: '', paidLine: '' },
      ],
      [
        { ...x, status: 'upcoming', paid: 0, unpaid: 1250 },
        { kind: 'later', text: '₹1,250', late: '', paidLine: '' },
      ],
    ];
    for (const [input, chip] of cases) assert.deepEqual(installmentChip(input), chip);
  });

  test('dialog texts', () => {
    const x = { inst: 2, net: 250, paid: 50, unpaid: 200, isPaid: false, status: 'overdue', lateFee: 50 };
    assert.equal(installmentOptionText(x), '⚠️ Inst 2 — Bal ₹200 + ₹50 LF');
    assert.equal(
      installmentOptionText({ ...x, paid: 250, unpaid: 0, isPaid: true, lateFee: 0 }),
      '✅ Inst 2 — ₹250 (Paid)',
    );
    assert.equal(
      installmentOptionText({ ...x, paid: 0, unpaid: 250, status: 'upcoming', lateFee: 0 }),
      '📅 Inst 2 — ₹250',
    );
    assert.equal(collectHint({ amount: 250, lateFee: 50 }), 'Inst ₹250 + Late Fee ₹50 = ₹300');
    assert.equal(collectHint({ amount: 250, lateFee: 0 }), 'Inst ₹250 = ₹250');
    assert.equal(collectHint({ amount: 250, lateFee: 0, waived: true }), 'Inst ₹250 (late fee waived by school)');
    assert.equal(collectHint({ amount: 200, lateFee: 50, chosen: true }), 'Bal ₹200 + LF ₹50 = ₹250');
  });
});

describe('discount entries', () => {
  const now = new Date('2026-05-01T10:00:00Z');

  test('refusals and preview', () => {
    const cases = [
      [{ inst: 0, type: 'amount', value: '10', base: 250 }, 'Select an installment'],
      [{ inst: 1, type: 'amount', value: '', base: 250 }, 'Please enter a valid value'],
      [{ inst: 1, type: 'amount', value: '0', base: 250 }, 'Please enter a valid value'],
      [{ inst: 1, type: 'amount', value: '251', base: 250 }, 'Discount cannot exceed the installment amount'],
      [{ inst: 1, type: 'percent', value: '101', base: 250 }, 'Percentage cannot exceed 100%'],
      [{ inst: 1, type: 'percent', value: '100', base: 250 }, ''],
    ];
    for (const [input, message] of cases) assert.equal(discountProblem(input), message, JSON.stringify(input));
    assert.equal(discountPreviewText(2, 255, 'percent', '10'), 'Discount on Inst 2: ₹26 → Net: ₹229');
    assert.equal(discountPreviewText(2, 250, 'amount', ''), '');
  });

  test('setting and removing keep the record and its other entries', () => {
    const stored = {
      id: 7,
      studentId: 2,
      academicYear: '2024-25',
      extra: 'kept',
      discounts: [{ inst: 1, type: 'amount', value: 10 }],
    };
    const set = withDiscountEntry(stored, { inst: 3, type: 'percent', value: '10', reason: '  Sibling ', now });
    assert.deepEqual(set, {
      ...stored,
      discounts: [
        { inst: 1, type: 'amount', value: 10 },
        { inst: 3, type: 'percent', value: 10, reason: 'Sibling', addedOn: now.toISOString() },
      ],
    });
    const replaced = withDiscountEntry(set, { inst: 1, type: 'amount', value: '20', reason: '', now });
    assert.deepEqual(
      replaced.discounts.map((d) => [d.inst, d.value]),
      [
        [1, 20],
        [3, 10],
      ],
    );
    assert.deepEqual(
      withoutDiscountEntry(replaced, 1).discounts.map((d) => d.inst),
      [3],
    );
    assert.deepEqual(withoutDiscountEntry(withoutDiscountEntry(replaced, 1), 3).discounts, []);
    const fresh = withDiscountEntry(null, {
      studentId: 4,
      academicYear: '2024-25',
      inst: 2,
      type: 'amount',
      value: 5,
      now,
    });
    assert.deepEqual(
      [fresh.studentId, fresh.academicYear, fresh.discounts.length, 'id' in fresh],
      [4, '2024-25', 1, false],
    );
    const legacy = withDiscountEntry({ id: 9, type: 'amount', value: 100 }, { inst: 1, type: 'amount', value: 5, now });
    assert.equal(legacy.id, 9);
    assert.equal(legacy.discounts.length, 1);
  });

  test('lines of the discounts in force', () => {
    const fee = { discounts: [0, 26, 0, 0] };
    assert.deepEqual(discountLines({ discounts: [{ inst: 2, type: 'percent', value: 10, reason: HOSTILE }] }, fee), [
      { text: '✅ Inst 2: 10% (₹26)', reason: HOSTILE, inst: 2 },
    ]);
    assert.deepEqual(discountLines({ type: 'amount', value: 1000 }, fee), [
      { text: '✅ Annual: ₹1,000 (legacy)', reason: '', inst: null },
    ]);
    assert.deepEqual(discountLines({ type: 'percent', value: 5 }, fee)[0].text, '✅ Annual: 5% (legacy)');
    assert.deepEqual(discountLines(null, fee), []);
  });
});

test('a fee structure record replaces the one of its class and year, keeping its other fields', () => {
  const form = { classId: '2', tuitionFee: '100', admissionFee: '', otherFee: '2', miscFee: 'x', lateFeePerInst: '25' };
  const fees = [
    { id: 1, classId: 2, annualFee: 5 }, // legacy, no year: never overwritten
    { id: 4, classId: 2, academicYear: '2024-25', note: 'kept' },
  ];
  assert.deepEqual(feeStructureRecord(form, '2024-25', fees), {
    id: 4,
    note: 'kept',
    classId: 2,
    tuitionFee: 100,
    admissionFee: 0,
    otherFee: 2,
    annualFee: 102,
    inst1: 26,
    inst2: 26,
    inst3: 26,
    inst4: 24,
    miscFee: 0,
    lateFeePerInst: 25,
    academicYear: '2024-25',
  });
  assert.equal('id' in feeStructureRecord(form, '2025-26', fees), false);
});

describe('CSV rows', () => {
  const now = new Date(2026, 0, 5);
  const list = items(new Map([[2, [{ id: 2, amount: 300, lateFee: 0 }]]]), new Map(), now);

  test('file names', () => {
    assert.equal(csvFileName('Defaulters_2024-25', now), 'Defaulters_2024-25_2026-01-05.csv');
  });

  test('collection, defaulters and report', () => {
    assert.deepEqual(collectionCsvRows(list, names, '2024-25'), [
      ['Student', 'Roll No', 'Class', 'Annual Fee', 'Paid', 'Balance', 'Status', 'Academic Year'],
      ['राहुल', '1', 'Class 10', 'No Structure', '', '', '', '2024-25'],
      [HOSTILE, '2', 'Class 2', 1000, 300, 700, 'Due', '2024-25'],
      ['Zara', '10', 'Class 2', 1000, 0, 1000, 'Due', '2024-25'],
    ]);
    const rows = defaulterCsvRows(
      overdueEntries(
        list.filter((i) => i.fee),
        now,
      ),
      names,
    );
    assert.deepEqual(rows[0], [
      'Student',
      'Roll No',
      'Class',
      'Inst',
      'Inst Amount',
      'Paid',
      'Balance',
      'Due Date',
      'Overdue Days',
      'Late Fee',
    ]);
    assert.deepEqual(rows[1], [HOSTILE, '2', 'Class 2', 'Inst 2', 250, 50, 200, '16/8/2024', 507, 50]);
    assert.equal(rows.length, 8);
    assert.deepEqual(reportCsvRows(list, names), [
      ['Student', 'Roll No', 'Class', 'Annual', 'Paid', 'Balance'],
      [HOSTILE, '2', 'Class 2', 1000, 300, 700],
      ['Zara', '10', 'Class 2', 1000, 0, 1000],
    ]);
  });
});

describe('the receipt', () => {
  const base = {
    school: { name: HOSTILE, address: 'Road & Lane', contact1: '1', contact2: '2', logo: 'javascript:alert(1)' },
    student: STUDENTS[1],
    className: 'Class 2',
    structure,
    currentNet: 250,
    discountNow: 25,
    payment: {
      receiptNo: 'RCP-1001',
      date: '2024-05-02',
      academicYear: '2024-25',
      installment: 2,
      amount: 450,
      lateFee: 50,
      mode: 'UPI',
      remarks: '<i>note</i>',
      snapshot: {
        instTotal: 250,
        prevPaidThisInst: 50,
        paidNow: 200,
        balanceAfterThis: 0,
        lateFeeWaived: false,
        autoLF: 50,
      },
      breakdown: [
        { inst: 2, label: 'Installment 2 (balance)', appliedAmount: 200, balanceAfterThis: 0 },
        { inst: 3, label: 'Installment 3', appliedAmount: 200, balanceAfterThis: 50 },
      ],
    },
  };

  test('every record text escaped, no picture from a value that is not an image', () => {
    const html = receiptMarkup(base).html;
    assert.ok(!html.includes('<script>'));
    assert.ok(!html.includes('<b>'));
    assert.ok(!html.includes('<i>note'));
    assert.ok(!html.includes('javascript:'));
    assert.ok(html.includes('&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;'));
    assert.ok(html.includes('Father: D&#39;Souza &amp; &lt;b&gt;'));
  });

  test('figures from the snapshot, breakdown lines, words, and the school copy', () => {
    const text = receiptMarkup(base)
      .html.replace(/<[^>]+>/g, '|')
      .replace(/\|+/g, '|');
    for (const part of [
      '|Receipt No. RCP-1001|',
      '|Academic Year: 2024-25|Date: 02 May 2024|',
      '|Annual Fee|Rs.1,000|Discount (Inst 2)|- Rs.25|',
      '|Installment 2 Total|Rs.250|Previously received|Rs.50|',
      '|Late Fee: |Rs.50|Received now: Rs.200|',
      '|Payment applied as: Installment 2 (balance): Rs.200|',
      '|Installment 3: Rs.200|Inst 3 remaining: |Rs.50|',
      '|Mode: UPI|Inst. 2 Balance: |Rs.0 (Complete)|',
      '|Amount Received|Rs.450|Rupees Four Hundred Fifty Only|',
      '|Authorised Signature|',
    ])
      assert.ok(text.includes(part), `${part} in ${text}`);
    const doc = receiptDocumentParts(base).body.html;
    assert.equal(doc.split('class="receipt').length - 1, 2);
    const school = doc.slice(doc.indexOf('receipt-school'));
    assert.ok(school.includes('FEE RECEIPT&nbsp;(School Copy)'));
    assert.ok(school.includes('Receipt No.: RCP-1001'));
    assert.ok(school.includes('Annual Fee: Rs.1,000</span><span>Discount (Inst 2): - Rs.25'));
    assert.ok(!school.includes('Authorised Signature'));
    assert.ok(!school.includes('Academic Year'));
    assert.ok(!doc.includes('₹'));
  });
});

test("the parent's number, the message link and a reminder", () => {
  const cases = [
    ['98765 43210', '9876543210'],
    ['98765-43210', '9876543210'],
    ['098765 43210', ''],
    ['+91 98765 43210', ''],
    ['', ''],
    [undefined, ''],
  ];
  for (const [phone, digits] of cases) assert.equal(parentMobile(phone), digits, String(phone));
  assert.equal(whatsAppUrl('9876543210', 'a & b\n*c*'), 'https://wa.me/919876543210?text=a%20%26%20b%0A*c*');
  const notice = reminderNotice({ name: HOSTILE, portalId: 'SCH-1' }, 125000, new Date('2026-01-01T00:00:00Z'));
  assert.deepEqual(notice, {
    noticeType: 'fee_reminder',
    title: 'Fee Due Reminder',
    message: `Dear Parent, fee of ₹1,25,000 is overdue for ${HOSTILE}. Please clear the dues at the earliest. Thank you.`,
    targetType: 'student',
    targetIds: ['SCH-1'],
    synced: 0,
    createdAt: '2026-01-01T00:00:00.000Z',
  });
});
