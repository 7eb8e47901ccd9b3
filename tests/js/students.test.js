// The Students page's logic: sessions of dates, the three lists with their filters and orders, the
// counts, the CSV rows and files, the records of leaving and restoring, and the photo address.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import './support/load.js';
import { sessionFromDate } from '../../web/lib/academic-year.js';
import { toCsv } from '../../web/lib/csv.js';
import { photoSrc } from '../../web/lib/host.js';
import {
  admissionSessions,
  allStudentsCsvName,
  allStudentsCsvRows,
  classNameMap,
  classWithSection,
  classesForFilter,
  filterAllStudents,
  filterLeft,
  filterRegister,
  isLeftStudent,
  leftCsvRows,
  markedLeftRecord,
  registerCsvRows,
  restoreQuestion,
  restoredRecord,
  sortAllStudents,
  sortLeft,
  sortRegister,
  studentCountLabel,
} from '../../web/students-logic.js';

const CLASSES = [
  { id: 1, name: 'Class 10' },
  { id: 2, name: 'Class 2' },
  { id: 3, name: 'KG' },
];
const names = classNameMap(CLASSES);

// A small school: roll numbers as text and as numbers, a left student, hostile and Hindi names.
const STUDENTS = [
  {
    id: 1,
    name: 'Asha Verma',
    classId: 2,
    rollNo: '10',
    gender: 'Female',
    fatherName: 'Ramesh',
    fatherPhone: '9876543210',
    admissionDate: '2026-04-01',
    portalId: 'SCH-2026-0001',
    srNo: 'SR/24/7',
  },
  {
    id: 2,
    name: "D'Souza Neil",
    classId: 2,
    rollNo: 2,
    gender: 'Male',
    fatherName: "Peter D'Souza",
    fatherPhone: '9000000001',
    admissionDate: '2026-03-31',
  },
  {
    id: 3,
    name: 'राहुल शर्मा',
    classId: 1,
    rollNo: '1',
    gender: 'Male',
    fatherName: 'सुरेश शर्मा',
    phone: '9111111111',
    admissionDate: '2025-06-10',
  },
  {
    id: 4,
    name: '<img src=x onerror=alert(1)>',
    classId: 3,
    rollNo: '3',
    gender: 'Female',
    fatherName: 'X "Y"',
    admissionDate: '',
  },
  {
    id: 5,
    name: 'Left One',
    classId: 2,
    rollNo: '5',
    gender: 'Male',
    fatherName: 'F',
    leftDate: '2026-05-02',
    leftReason: 'Financial reasons',
    admissionDate: '2024-04-02',
  },
  {
    id: 6,
    name: 'Left Two',
    classId: 1,
    rollNo: '6',
    gender: 'Female',
    fatherName: 'G',
    leftDate: '2026-07-20',
    leftReason: '',
    admissionDate: '2023-07-01',
  },
  { id: 7, name: 'No Class', rollNo: '1', gender: 'Male', fatherName: 'H' },
];

const ids = (list) => list.map((s) => s.id);

describe('sessions of dates', () => {
  test('April to March, from the local calendar date; none for missing or unreal dates', () => {
    const cases = [
      ['2026-03-31', '2025-26'],
      ['2026-04-01', '2026-27'],
      ['2026-01-01', '2025-26'],
      ['2026-12-31', '2026-27'],
      ['1999-04-01', '1999-00'],
      ['2099-05-05', '2099-00'],
      ['2026-4-1', '2026-27'],
      ['', ''],
      [undefined, ''],
      [null, ''],
      ['2026-02-30', ''],
      ['2026-13-01', ''],
      ['31/03/2026', ''],
      ['not a date', ''],
    ];
    for (const [date, session] of cases) assert.equal(sessionFromDate(date), session, String(date));
  });
});

describe('the three lists', () => {
  test('All Students: active only, by class name as plain text, then roll number by value', () => {
    // Plain text order puts "Class 10" before "Class 2"; the student without a class comes first.
    assert.deepEqual(ids(sortAllStudents(STUDENTS, names)), [7, 3, 2, 1, 4]);
    assert.deepEqual(
      classesForFilter(CLASSES).map((c) => c.name),
      ['Class 2', 'Class 10', 'KG'],
    );
  });

  test('All Students filters: class, gender, and a search over name, roll, portal id, SR number and phone', () => {
    const ordered = sortAllStudents(STUDENTS, names);
    const cases = [
      [{}, [7, 3, 2, 1, 4]],
      [{ classId: 2 }, [2, 1]],
      [{ gender: 'Female' }, [1, 4]],
      [{ classId: 2, gender: 'Male' }, [2]],
      [{ search: 'ASHA' }, [1]],
      [{ search: '2' }, [2, 1]], // roll number 2 stored as a number; SCH-2026 and SR/24 of Asha
      [{ search: ' sch-2026-0001 ' }, [1]],
      [{ search: 'sr/24' }, [1]],
      [{ search: '98765' }, [1]],
      [{ search: "d'souza" }, [2]],
      [{ search: 'राहुल' }, [3]],
      [{ search: '<img' }, [4]],
      [{ search: 'ramesh' }, []], // the father's name is not searched here
      [{ search: 'zzz' }, []],
    ];
    for (const [filters, expected] of cases)
      assert.deepEqual(ids(filterAllStudents(ordered, filters)), expected, JSON.stringify(filters));
  });

  test('a roll number stored as a number is found by its digits', () => {
    const ordered = sortAllStudents([{ id: 9, name: 'N', classId: 1, rollNo: 42 }], names);
    assert.deepEqual(ids(filterAllStudents(ordered, { search: '42' })), [9]);
  });

  test('register: active by admission date (none first), filtered by session, class, gender and name/father search', () => {
    const ordered = sortRegister(STUDENTS);
    assert.deepEqual(ids(ordered), [4, 7, 3, 2, 1]);
    const cases = [
      [{ session: '2025-26' }, [3, 2]],
      [{ session: '2026-27' }, [1]],
      [{ classId: 2 }, [2, 1]],
      [{ gender: 'Male' }, [7, 3, 2]],
      [{ search: 'peter' }, [2]],
      [{ search: 'सुरेश' }, [3]],
      [{ search: '98765' }, []],
    ];
    for (const [filters, expected] of cases)
      assert.deepEqual(ids(filterRegister(ordered, filters)), expected, JSON.stringify(filters));
    assert.deepEqual(admissionSessions(STUDENTS), ['2026-27', '2025-26', '2024-25', '2023-24']);
  });

  test('left: newest leaving date first, filtered by class and name/father search', () => {
    const ordered = sortLeft(STUDENTS);
    assert.deepEqual(ids(ordered), [6, 5]);
    assert.deepEqual(ids(filterLeft(ordered, { classId: 2 })), [5]);
    assert.deepEqual(ids(filterLeft(ordered, { search: 'g' })), [6]);
    assert.equal(isLeftStudent({ leftDate: '' }), false);
    assert.equal(isLeftStudent({}), false);
  });

  test('counts, classes with sections', () => {
    assert.deepEqual([0, 1, 2, 3000].map(studentCountLabel), [
      '0 students',
      '1 student',
      '2 students',
      '3000 students',
    ]);
    assert.equal(classWithSection({ classId: 2, section: 'B' }, names), 'Class 2 - B');
    assert.equal(classWithSection({ classId: 2 }, names), 'Class 2');
    assert.equal(classWithSection({ classId: 99 }, names), '');
  });
});

describe('CSV files', () => {
  test('All Students: every active student in store order, whatever the filters', () => {
    const students = [
      {
        id: 1,
        name: 'Asha',
        classId: 2,
        section: 'A',
        rollNo: 7,
        gender: 'Female',
        dob: '2014-04-05',
        phone: '9',
        email: 'a@b.in',
        fatherName: 'R "Ram"',
        motherName: 'S',
        address: 'Ward 5, Jaipur, 302001',
        admissionDate: '2026-04-01',
        medium: 'Hindi',
        religion: 'Hindu',
      },
      { id: 2, name: 'Gone', classId: 2, leftDate: '2026-01-01' },
      { id: 3, name: 'राहुल', classId: 1 },
    ];
    const rows = allStudentsCsvRows(students, names);
    assert.deepEqual(rows, [
      [
        'Roll No',
        'Name',
        'Class',
        'Section',
        'Gender',
        'DOB',
        'Phone',
        'Email',
        'Father',
        'Mother',
        'Address',
        'Admission Date',
        'Medium',
        'Religion',
      ],
      [
        7,
        'Asha',
        'Class 2',
        'A',
        'Female',
        '05 Apr 2014',
        '9',
        'a@b.in',
        'R "Ram"',
        'S',
        'Ward 5  Jaipur  302001',
        '01 Apr 2026',
        'Hindi',
        'Hindu',
      ],
      [
        undefined,
        'राहुल',
        'Class 10',
        undefined,
        undefined,
        '—',
        undefined,
        undefined,
        undefined,
        undefined,
        '',
        '—',
        undefined,
        undefined,
      ],
    ]);
    assert.equal(
      toCsv(rows).split('\n')[1],
      '"7","Asha","Class 2","A","Female","05 Apr 2014","9","a@b.in","R ""Ram""","S","Ward 5  Jaipur  302001","01 Apr 2026","Hindi","Hindu"',
    );
    assert.equal(allStudentsCsvName(new Date(2026, 3, 1, 0, 10)), 'students_2026-04-01.csv');
  });

  test("register rows number the filtered list and take the father's phone, else the guardian's", () => {
    const list = filterRegister(sortRegister(STUDENTS), { classId: 1 });
    assert.deepEqual(registerCsvRows(list, names), [
      ['#', 'Name', 'Father', 'Class', 'Gender', 'Admission Date', 'DOB', 'Phone', 'Session'],
      [1, 'राहुल शर्मा', 'सुरेश शर्मा', 'Class 10', 'Male', '10 Jun 2025', '—', '9111111111', '2025-26'],
    ]);
  });

  test('left rows: every left student, newest first', () => {
    assert.deepEqual(leftCsvRows(STUDENTS, names), [
      ['#', 'Name', 'Father', 'Class', 'Admission Date', 'Left Date', 'Reason'],
      [1, 'Left Two', 'G', 'Class 10', '01 Jul 2023', '20 Jul 2026', ''],
      [2, 'Left One', 'F', 'Class 2', '02 Apr 2024', '02 May 2026', 'Financial reasons'],
    ]);
  });
});

describe('leaving, restoring and photos', () => {
  test('marking left keeps the whole record; restoring drops date and reason but keeps the remarks', () => {
    const student = { id: 3, name: 'A', classId: 1, promotedTo: 'Class 2', leftRemarks: 'TC issued' };
    const left = markedLeftRecord(student, '2026-05-01', 'Other');
    assert.deepEqual(left, { ...student, leftDate: '2026-05-01', leftReason: 'Other' });
    assert.deepEqual(restoredRecord(left), student);
    assert.equal(
      restoreQuestion("D'Souza <b>"),
      'Restore "D\'Souza <b>" as active student?\nThis will remove the left record.',
    );
  });

  test('photoSrc: data URLs as they are, paths through the host, nothing without one', async () => {
    const host = { convertFilePath: async (path) => 'tarvelo-file://' + encodeURIComponent(path) };
    const failing = {
      convertFilePath: async () => {
        throw new Error('no such file');
      },
    };
    assert.equal(await photoSrc('data:image/jpeg;base64,AAAA', null), 'data:image/jpeg;base64,AAAA');
    assert.equal(await photoSrc('C:\\photos\\a.jpg', host), 'tarvelo-file://C%3A%5Cphotos%5Ca.jpg');
    assert.equal(await photoSrc('C:\\photos\\a.jpg', null), '');
    assert.equal(await photoSrc('C:\\photos\\a.jpg', failing), '');
    assert.equal(await photoSrc('', host), '');
    assert.equal(await photoSrc(undefined, host), '');
  });
});
