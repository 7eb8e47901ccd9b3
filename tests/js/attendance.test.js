// The attendance page's rules: who is listed, a day's statuses to records and back, the chips, the
// weekday line, the month's grid against a hand-made month (counts, percentages with halves
// upward, holidays not counted, days after today), the portal request and its toasts, the printed
// month with hostile and Hindi names as text; and the day's save in the data layer, which keeps one
// record per student and date.
import { afterEach, beforeEach, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { dropDatabase, freshDatabase } from './support/load.js';
import {
  activeStudentsInOrder,
  attendancePercent,
  attendanceSendBody,
  dateRefusal,
  dayRecords,
  dayStatuses,
  monthDays,
  monthTitle,
  monthlyPrintBody,
  monthlySummary,
  percentText,
  portalRecords,
  sectionsOf,
  sendAnswerToast,
  sendFailureToast,
  statusCounts,
  statusesDiffer,
  studentsOfSection,
  validMonth,
  weekdayLine,
} from '../../web/attendance-logic.js';
import { dbGetAll } from '../../web/lib/db.js';
import { getAttendanceByClassDate, getAttendanceByDate, saveAttendanceBatch } from '../../web/lib/stores.js';

const HOSTILE = `<img src=x onerror="alert(1)">O'Brien & "Sons"`;
const HINDI = 'आरव शर्मा';

const CLASS_STUDENTS = [
  { id: 1, name: 'Asha', rollNo: '10', section: 'B', portalId: 'SCH-2026-0001' },
  { id: 2, name: HOSTILE, rollNo: '2', section: 'A', portalId: '' },
  { id: 3, name: HINDI, rollNo: 1, section: 'A', portalId: ' SCH-2026-0003 ' },
  { id: 4, name: 'Gone', rollNo: '3', section: 'C', leftDate: '2026-01-10', portalId: 'SCH-2026-0004' },
  { id: 5, name: 'No roll', rollNo: '', section: '' },
];

describe('who is listed', () => {
  test('active students by roll number with numbers by value, sections of those at school', () => {
    const listed = activeStudentsInOrder(CLASS_STUDENTS);
    assert.deepEqual(
      listed.map((s) => s.id),
      [5, 3, 2, 1],
    );
    assert.deepEqual(sectionsOf(listed), ['A', 'B']);
    assert.deepEqual(
      studentsOfSection(listed, 'A').map((s) => s.id),
      [3, 2],
    );
    assert.equal(studentsOfSection(listed, '').length, 4);
  });
});

describe('one day', () => {
  const listed = activeStudentsInOrder(CLASS_STUDENTS);

  test('stored statuses by student whatever their class, present without a record', () => {
    const records = [
      { id: 7, studentId: 2, classId: 9, date: '2026-02-02', status: 'absent' },
      { id: 8, studentId: 1, classId: 3, date: '2026-02-02', status: 'holiday' },
      { id: 9, studentId: 99, classId: 3, date: '2026-02-02', status: 'late' },
    ];
    const statuses = dayStatuses(listed, records);
    assert.deepEqual(
      [...statuses],
      [
        [5, 'present'],
        [3, 'present'],
        [2, 'absent'],
        [1, 'holiday'],
      ],
    );
    assert.deepEqual(statusCounts(listed, statuses), {
      total: 4,
      present: 2,
      absent: 1,
      late: 0,
      leave: 0,
      holiday: 1,
    });
    assert.deepEqual(dayRecords(studentsOfSection(listed, 'A'), statuses, 3, '2026-02-02'), [
      { studentId: 3, classId: 3, date: '2026-02-02', status: 'present', note: '' },
      { studentId: 2, classId: 3, date: '2026-02-02', status: 'absent', note: '' },
    ]);
    const changed = new Map(statuses).set(3, 'late');
    assert.equal(statusesDiffer(listed, statuses, new Map(statuses)), false);
    assert.equal(statusesDiffer(listed, changed, statuses), true);
  });

  test('dates that can be marked', () => {
    for (const [date, refusal] of [
      ['2026-02-20', ''],
      ['2026-02-19', ''],
      ['2026-02-21', 'Attendance cannot be marked for a future date.'],
      ['2026-02-30', 'Please choose a valid date.'],
      ['', 'Please choose a valid date.'],
      ['20-02-2026', 'Please choose a valid date.'],
    ])
      assert.equal(dateRefusal(date, '2026-02-20'), refusal, date);
  });

  test('weekday line from the local calendar, weekends named', () => {
    for (const [date, text, weekend] of [
      ['2026-12-14', 'Monday, 14 December 2026', ''],
      ['2026-12-13', 'Sunday, 13 December 2026', 'sunday'],
      ['2026-12-19', 'Saturday, 19 December 2026', 'saturday'],
      ['2026-04-01', 'Wednesday, 1 April 2026', ''],
      ['nonsense', '', ''],
    ])
      assert.deepEqual(weekdayLine(date), { text, weekend }, date);
  });
});

// A hand-made February 2026 (1 February is a Sunday), looked at on 20 February: one code per day
// from the 1st, '-' for no record.
const FEB = '2026-02';
const TODAY = '2026-02-20';
const CODE_STATUS = { P: 'present', A: 'absent', L: 'late', LV: 'leave', H: 'holiday', X: 'excused' };
function monthRecords(studentId, codes) {
  return codes
    .split(' ')
    .map((code, i) => [code, `${FEB}-${String(i + 1).padStart(2, '0')}`])
    .filter(([code]) => code !== '-')
    .map(([code, date]) => ({ studentId, classId: 3, date, status: CODE_STATUS[code], note: '' }));
}

describe('the month', () => {
  test('days of a month, weekends marked, leap years', () => {
    assert.equal(monthDays('2026-02').length, 28);
    assert.equal(monthDays('2024-02').length, 29);
    assert.equal(monthDays('2026-04').length, 30);
    assert.equal(monthDays('2026-12').length, 31);
    assert.deepEqual(monthDays('2026-13'), []);
    assert.deepEqual(monthDays(''), []);
    assert.deepEqual(monthDays(FEB).slice(0, 2), [
      { day: 1, date: '2026-02-01', weekend: 'sunday' },
      { day: 2, date: '2026-02-02', weekend: '' },
    ]);
    assert.equal(monthDays(FEB)[6].weekend, 'saturday');
    assert.equal(monthTitle(FEB), 'February 2026');
    assert.equal(validMonth('2026-2'), '');
  });

  test('the grid against a hand-made month', () => {
    const students = [
      { id: 1, name: 'Asha' },
      { id: 2, name: 'Bina' },
      { id: 3, name: 'Chetan' },
      { id: 4, name: 'Dev' },
      { id: 5, name: 'Esha' },
    ];
    const records = [
      // 18 present, 1 late, 1 absent, 2 leave: 19 of 22 days, 86.36 %.
      ...monthRecords(1, 'P P P P P P P P P P P P P P P P P P L A LV LV'),
      // Holidays and an unknown status are not counted; a record after today is not shown.
      ...monthRecords(2, 'H H P A X - - - - - - - - - - - - - - - - P'),
      // Only holidays: no day worked.
      ...monthRecords(3, 'H H H'),
      // 6 of 8: exactly 75 is not short.
      ...monthRecords(4, 'P P P A P A P P'),
      // Another month's record and another student's are not in the grid.
      { studentId: 1, classId: 3, date: '2026-01-31', status: 'absent' },
      { studentId: 77, classId: 3, date: '2026-02-02', status: 'absent' },
    ];
    const { days, rows } = monthlySummary(students, records, FEB, TODAY);
    assert.equal(days.length, 28);
    const table = rows.map((r) => [r.label, r.cells.join(''), r.counts, percentText(r.percent), r.low]);
    const future = '·'.repeat(8);
    assert.deepEqual(table, [
      ['1. Asha', 'PPPPPPPPPPPPPPPPPPLA' + future, { P: 18, A: 1, L: 1, LV: 0, H: 0 }, '95%', false],
      ['2. Bina', 'HHPA·' + '—'.repeat(15) + future, { P: 1, A: 1, L: 0, LV: 0, H: 2 }, '50%', true],
      ['3. Chetan', 'HHH' + '—'.repeat(17) + future, { P: 0, A: 0, L: 0, LV: 0, H: 3 }, '—', false],
      ['4. Dev', 'PPPAPAPP' + '—'.repeat(12) + future, { P: 6, A: 2, L: 0, LV: 0, H: 0 }, '75%', false],
      ['5. Esha', '—'.repeat(20) + future, { P: 0, A: 0, L: 0, LV: 0, H: 0 }, '—', false],
    ]);
    // The same month seen after it ended shows the leave days of the 21st and 22nd.
    const later = monthlySummary(students.slice(0, 1), records, FEB, '2026-03-05').rows[0];
    assert.deepEqual(later.counts, { P: 18, A: 1, L: 1, LV: 2, H: 0 });
    assert.equal(percentText(later.percent), '86%');
    assert.equal(later.low, false);
  });

  test('percentages round halves upward', () => {
    for (const [counts, percent] of [
      [{ P: 18, A: 1, L: 1, LV: 2 }, 86],
      [{ P: 1, A: 1, L: 0, LV: 0 }, 50],
      [{ P: 2, A: 1, L: 0, LV: 0 }, 67],
      [{ P: 1, A: 7, L: 0, LV: 0 }, 13], // 12.5
      [{ P: 149, A: 51, L: 0, LV: 0 }, 75], // 74.5
      [{ P: 0, A: 0, L: 0, LV: 0 }, null],
    ])
      assert.equal(attendancePercent(counts), percent, JSON.stringify(counts));
  });
});

describe('sending a day to the portal', () => {
  test('records of the listed students with a portal identifier, the request body', () => {
    const listed = activeStudentsInOrder(CLASS_STUDENTS);
    const statuses = new Map([
      [1, 'late'],
      [3, 'holiday'],
      [4, 'absent'],
    ]);
    const records = portalRecords(listed, statuses, '2026-02-02');
    assert.deepEqual(attendanceSendBody(records), {
      action: 'sync_attendance',
      records: [
        { portal_id: 'SCH-2026-0003', date: '2026-02-02', status: 'holiday' },
        { portal_id: 'SCH-2026-0001', date: '2026-02-02', status: 'late' },
      ],
    });
  });

  test('toasts for the answers and failures', () => {
    for (const [answer, text, kind] of [
      [{ success: true, data: { inserted: 3, updated: 1 } }, 'Saved & Sent! 3 new, 1 updated.', 'success'],
      [{ success: true }, 'Saved & Sent! 0 new, 0 updated.', 'success'],
      [{ success: false, message: 'Invalid token' }, 'Saved locally. Server error: Invalid token', 'error'],
      [{ success: false, message: HOSTILE }, 'Saved locally. Server error: ' + HOSTILE, 'error'],
      [{}, 'Saved locally. Server error: ', 'error'],
      [null, 'Saved locally. Server error: ', 'error'],
    ])
      assert.deepEqual(sendAnswerToast(answer), { text, kind }, JSON.stringify(answer));
    assert.deepEqual(sendFailureToast(new TypeError('Failed to fetch'), true), {
      text: 'Saved locally. Server send failed: Failed to fetch',
      kind: 'warning',
    });
    assert.deepEqual(sendFailureToast(new TypeError('Failed to fetch'), false), {
      text: 'Saved locally. No internet.',
      kind: 'warning',
    });
  });
});

test('the printed month carries names as text', () => {
  const students = [
    { id: 1, name: HOSTILE },
    { id: 2, name: HINDI },
  ];
  const summary = monthlySummary(students, monthRecords(2, 'P A'), FEB, TODAY);
  const html = monthlyPrintBody({
    schoolName: 'विद्या <School>',
    className: 'Class 5',
    section: 'A',
    yearMonth: FEB,
    summary,
  }).html;
  assert.ok(!html.includes('<img'), 'a name cannot add markup');
  assert.ok(html.includes('1. &lt;img src=x onerror=&quot;alert(1)&quot;&gt;O&#39;Brien &amp; &quot;Sons&quot;'));
  assert.ok(html.includes(`2. ${HINDI}`));
  assert.ok(html.includes('विद्या &lt;School&gt;'));
  assert.ok(html.includes('Monthly Attendance — Class 5 — Section A — February 2026'));
  assert.equal((html.match(/<tr>/g) || []).length, 3);
  assert.equal((html.match(/<th class="(weekend)?">/g) || []).length, 28);
  assert.ok(html.includes('<td class="pct low">50%</td>'));
});

describe('saving a day', () => {
  beforeEach(freshDatabase);
  afterEach(dropDatabase);

  test('a day saved again, from another class or twice in one list, keeps one record per student', async () => {
    await saveAttendanceBatch([
      { studentId: 1, classId: 3, date: '2026-02-02', status: 'present', note: '' },
      { studentId: 2, classId: 3, date: '2026-02-02', status: 'absent', note: '' },
      { studentId: 1, classId: 3, date: '2026-02-03', status: 'late', note: '' },
    ]);
    // Student 2 has moved to class 4 and is marked there the same day; student 6 is new.
    await saveAttendanceBatch([
      { studentId: 2, classId: 4, date: '2026-02-02', status: 'leave', note: '' },
      { studentId: 6, classId: 4, date: '2026-02-02', status: 'absent', note: '' },
      { studentId: 6, classId: 4, date: '2026-02-02', status: 'late', note: '' },
    ]);
    const all = await dbGetAll('attendance');
    assert.deepEqual(
      all.map((r) => [r.id, r.studentId, r.classId, r.date, r.status]),
      [
        [1, 1, 3, '2026-02-02', 'present'],
        [2, 2, 3, '2026-02-02', 'leave'],
        [3, 1, 3, '2026-02-03', 'late'],
        [4, 6, 4, '2026-02-02', 'late'],
      ],
    );
    assert.equal((await getAttendanceByDate('2026-02-02')).length, 3);
    assert.deepEqual(
      (await getAttendanceByClassDate(4, '2026-02-02')).map((r) => r.studentId),
      [6],
    );
  });

  test('a failing write leaves the stored day as it was', async () => {
    await saveAttendanceBatch([{ studentId: 1, classId: 3, date: '2026-02-02', status: 'present', note: '' }]);
    // The second record cannot be stored (a function cannot be copied), which fails the whole
    // transaction after the first has been written in it.
    await assert.rejects(
      saveAttendanceBatch([
        { studentId: 1, classId: 3, date: '2026-02-02', status: 'absent', note: '' },
        { studentId: 2, classId: 3, date: '2026-02-02', status: 'absent', note: '', extra: () => 1 },
      ]),
      { name: 'DataCloneError' },
    );
    assert.deepEqual(
      (await dbGetAll('attendance')).map((r) => [r.studentId, r.status]),
      [[1, 'present']],
    );
  });
});
