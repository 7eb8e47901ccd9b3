// The school register's rules: the two lists with their filters and orders, the reason column
// with remarks, dates written DD-MM-YYYY, the CSV rows (left students whatever the filters), the
// records of leaving and restoring, and the print document carrying both registers as text.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import './support/load.js';
import {
  admissionCells,
  admissionCsvRows,
  admissionHeading,
  admissionList,
  fmt,
  leftCells,
  leftCsvRowsWithRemarks,
  leftList,
  leftRecord,
  markLeftRefusal,
  reasonText,
  registerPrintDocument,
  restoreRegisterQuestion,
  restoredFromRegister,
} from '../../web/admission-register-logic.js';
import { toCsv } from '../../web/lib/csv.js';

const classNames = new Map([
  [1, 'Class 1'],
  [2, 'Class 2'],
]);

const STUDENTS = [
  {
    id: 1,
    name: 'Asha',
    fatherName: 'Ramesh',
    classId: 1,
    gender: 'Female',
    admissionDate: '2025-06-10',
    phone: '9876500001',
  },
  {
    id: 2,
    name: 'Bina',
    fatherName: 'Suresh',
    classId: 2,
    gender: 'Female',
    admissionDate: '2026-04-01',
    contact: '7000000002',
  },
  { id: 3, name: 'Chand', fatherName: 'Mohan', classId: 1, gender: 'Male', admissionDate: '', motherName: 'Sita' },
  {
    id: 4,
    name: 'Dev',
    fatherName: 'Hari',
    classId: 2,
    gender: 'Male',
    admissionDate: '2024-07-01',
    leftDate: '2026-05-02',
    leftReason: 'Financial reasons',
    leftRemarks: 'fees pending',
  },
  {
    id: 5,
    name: 'Esha',
    fatherName: 'Kumar',
    classId: 1,
    gender: 'Female',
    admissionDate: '2023-04-05',
    leftDate: '2026-08-15',
    leftReason: 'Other',
    leftRemarks: '',
  },
  { id: 6, name: 'Farid', fatherName: 'Ali', classId: 2, gender: 'Male', admissionDate: '2026-03-31' },
];

const ids = (list) => list.map((s) => s.id);

describe('the admission register', () => {
  test('active students by admission date, the one without a date first with session "—"', () => {
    const list = admissionList(STUDENTS, {});
    assert.deepEqual(ids(list), [3, 1, 6, 2]);
    const cells = admissionCells(list[0], 0, classNames);
    assert.deepEqual([cells.admissionDate, cells.session, cells.mother, cells.phone], ['—', '—', 'Sita', '—']);
    assert.equal(admissionCells(list[1], 1, classNames).session, '2025-26');
    assert.equal(admissionCells(list[2], 2, classNames).session, '2025-26');
    assert.equal(admissionCells(list[3], 3, classNames).phone, '7000000002');
  });

  test('filters: session, class, gender, and a search on name, father and phone', () => {
    const cases = [
      [{ session: '2025-26' }, [1, 6]],
      [{ classId: 2 }, [6, 2]],
      [{ gender: 'Female' }, [1, 2]],
      [{ search: 'MOHAN' }, [3]],
      [{ search: '98765' }, [1]],
      // The contact number is shown as phone but not searched: only the guardian phone is.
      [{ search: '70000' }, []],
      [{ session: '2026-27', classId: 1 }, []],
    ];
    for (const [filters, expected] of cases)
      assert.deepEqual(ids(admissionList(STUDENTS, filters)), expected, JSON.stringify(filters));
    assert.equal(admissionHeading(''), 'Admission Register — All Sessions');
    assert.equal(admissionHeading('2025-26'), 'Admission Register — 2025-26');
  });
});

describe('students who left', () => {
  test('newest leaving date first; the reason carries the remarks in parentheses', () => {
    const list = leftList(STUDENTS, {});
    assert.deepEqual(ids(list), [5, 4]);
    assert.deepEqual(
      list.map((s) => leftCells(s, 0, classNames).reason),
      ['Other', 'Financial reasons (fees pending)'],
    );
    assert.equal(reasonText({ leftRemarks: 'moved' }), '— (moved)');
    assert.deepEqual(ids(leftList(STUDENTS, { classId: 2 })), [4]);
    assert.deepEqual(ids(leftList(STUDENTS, { search: 'kumar' })), [5]);
  });

  test('marking left sets the three fields on the whole record; restoring removes them', () => {
    const student = { id: 9, name: 'Gita', photo: 'data:x', extra: { kept: true } };
    assert.equal(markLeftRefusal(''), 'Please select the date of leaving.');
    assert.equal(markLeftRefusal('2026-06-01'), '');
    const left = leftRecord(student, { leftDate: '2026-06-01', leftReason: 'Other', leftRemarks: '  to Pune  ' });
    assert.deepEqual(left, { ...student, leftDate: '2026-06-01', leftReason: 'Other', leftRemarks: 'to Pune' });
    assert.deepEqual(restoredFromRegister(left), student);
    assert.equal(
      restoreRegisterQuestion('Gita'),
      'Restore "Gita" as active student?\n\nThis will remove the left record.',
    );
  });
});

describe('dates, CSV and print', () => {
  test('dates are DD-MM-YYYY, empty is "—", other text as stored', () => {
    const cases = [
      ['2026-04-05', '05-04-2026'],
      ['', '—'],
      [null, '—'],
      ['sometime in 2019', 'sometime in 2019'],
    ];
    for (const [value, shown] of cases) assert.equal(fmt(value), shown);
  });

  test('the admission CSV follows session, class and gender but not the search', () => {
    const rows = admissionCsvRows(STUDENTS, { classId: 1, search: 'Asha' }, classNames);
    assert.deepEqual(rows, [
      ['S.No', 'Name', 'Father Name', 'Mother Name', 'Class', 'Gender', 'Admission Date', 'DOB', 'Phone', 'Session'],
      [1, 'Chand', 'Mohan', 'Sita', 'Class 1', 'Male', '—', '—', '', '—'],
      [2, 'Asha', 'Ramesh', undefined, 'Class 1', 'Female', '10-06-2025', '—', '9876500001', '2025-26'],
    ]);
    const text = toCsv(rows);
    assert.ok(text.startsWith('\uFEFF"S.No","Name"'));
    assert.ok(text.includes('"10-06-2025"'));
  });

  test('the left CSV holds every left student whatever the filters, with remarks', () => {
    assert.deepEqual(leftCsvRowsWithRemarks(STUDENTS, classNames), [
      ['S.No', 'Name', 'Father Name', 'Class', 'Admission Date', 'Left Date', 'Reason', 'Remarks'],
      [1, 'Esha', 'Kumar', 'Class 1', '05-04-2023', '15-08-2026', 'Other', ''],
      [2, 'Dev', 'Hari', 'Class 2', '01-07-2024', '02-05-2026', 'Financial reasons', 'fees pending'],
    ]);
  });

  test('the print-out carries both registers on A4 landscape, record text escaped', () => {
    const hostile = { ...STUDENTS[0], name: '<img src=x onerror=alert(1)>', fatherName: 'O\'Brien & "Sons"' };
    const doc = registerPrintDocument({
      admissionTitle: admissionHeading('2025-26'),
      admission: [admissionCells(hostile, 0, classNames)],
      left: leftList(STUDENTS, {}).map((s, i) => leftCells(s, i, classNames)),
      fontCss: '@font-face { src: url("data:font/woff2;base64,AAAA"); }',
    }).html;
    assert.match(doc, /@page \{ size: A4 landscape; margin: 10mm; \}/);
    assert.ok(doc.includes('<h2>Admission Register — 2025-26</h2>'));
    assert.ok(doc.includes('<h2>Students Who Left — All</h2>'));
    assert.ok(doc.includes('Financial reasons (fees pending)'));
    assert.ok(doc.includes('&lt;img src=x onerror=alert(1)&gt;'));
    assert.ok(doc.includes('O&#39;Brien &amp; &quot;Sons&quot;'));
    assert.ok(!doc.includes('<img'));
    assert.ok(doc.includes('url("data:font/woff2;base64,AAAA")'));
    assert.ok(!/Action|Mark Left|Restore/.test(doc));
  });
});
