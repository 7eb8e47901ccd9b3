// The notices page's rules: templates that fill only empty boxes, the list's order and filters
// (older records without a synced flag count as pending), the card texts, building a notice
// (class names, not ids; the expiry's end of day), and the leave requests' texts and answers.
process.env.TZ = 'Asia/Kolkata';

import { describe, test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { freshDatabase, dropDatabase } from './support/load.js';
import {
  applyTemplate,
  buildNotice,
  filterNotices,
  formatISTDateTime,
  formatNoticeCreated,
  leaveClassText,
  leaveDatesText,
  leaveListOutcome,
  leaveStatusOf,
  matchingStudents,
  noticeExpiryText,
  noticeProblem,
  noticeTargetText,
  noticeTypeInfo,
} from '../../web/notices-logic.js';
import { deleteSyncedPortalNotices, getAllPortalNotices, savePortalNotice } from '../../web/lib/stores.js';

const NOW = new Date('2026-02-26T19:00:00Z'); // 27 Feb 2026, 00:30 in India

describe('writing a notice', () => {
  test('a template fills only the boxes that are empty', () => {
    const FEE =
      "Dear Parent,\n\nThis is a reminder that your child's fee is due. Please clear the outstanding balance at the earliest to avoid any inconvenience.\n\nThank you.";
    const cases = [
      // [type, title, message, result]
      ['fee_reminder', 'My title', '', { title: 'My title', message: FEE }],
      ['fee_reminder', '  ', '', { title: 'Fee Due Reminder', message: FEE }],
      ['holiday', '', 'Typed', { title: 'School Holiday Notice', message: 'Typed' }],
      [
        'result',
        '',
        '',
        {
          title: 'Exam Result / Notice',
          message:
            'Dear Parent,\n\nThis is to inform you about the upcoming exam / result. Please find details below.\n\nThank you.',
        },
      ],
      ['general', '', '', { title: '', message: '' }],
      ['other', 'x', '', { title: 'x', message: '' }],
    ];
    for (const [type, title, message, result] of cases)
      assert.deepEqual(applyTemplate(type, title, message), result, type);
    assert.match(applyTemplate('holiday', '', '').message, /remain closed on \[Date\] due to \[Reason\]\./);
  });

  test('what a form may not be, and the record it saves', () => {
    const form = {
      type: 'holiday',
      title: '  School closed <b>  ',
      message: ' कल छुट्टी\nरहेगी ',
      targetType: 'all',
      targets: [],
      expiry: '',
    };
    const problems = [
      [{ title: ' ' }, 'Please enter a title'],
      [{ message: '\n' }, 'Please enter a message'],
      [{ targetType: 'class', targets: [] }, 'Please select at least one target'],
      [{ targetType: 'student' }, 'Please select at least one target'],
      [{ targetType: 'class', targets: ['Class 5'] }, ''],
      [{}, ''],
    ];
    for (const [change, problem] of problems)
      assert.equal(noticeProblem({ ...form, ...change }), problem, JSON.stringify(change));

    const base = {
      noticeType: 'holiday',
      title: 'School closed <b>',
      message: 'कल छुट्टी\nरहेगी',
      synced: 0,
      createdAt: NOW.toISOString(),
    };
    const records = [
      [{}, { ...base, targetType: 'all', targetIds: null, expiresAt: null }],
      [
        { targetType: 'class', targets: ['Class 6', 'Class 5'], expiry: '2026-08-15' },
        { ...base, targetType: 'class', targetIds: ['Class 6', 'Class 5'], expiresAt: '2026-08-15 23:59:00' },
      ],
      [
        { targetType: 'student', targets: ['SCH-2026-0003'] },
        { ...base, targetType: 'student', targetIds: ['SCH-2026-0003'], expiresAt: null },
      ],
      [
        { type: 'unknown', targetType: 'everyone', expiry: '2026-02-30' },
        { ...base, noticeType: 'general', targetType: 'all', targetIds: null, expiresAt: null },
      ],
    ];
    for (const [change, record] of records)
      assert.deepEqual(buildNotice({ ...form, ...change }, NOW), record, JSON.stringify(change));
    assert.equal(buildNotice({ ...form, title: 'x'.repeat(250) }, NOW).title.length, 200);
  });
});

describe('the list', () => {
  const NOTICES = [
    { id: 1, noticeType: 'general', title: 'a', synced: 1, createdAt: '2026-02-20T10:00:00.000Z', targetType: 'all' },
    {
      id: 2,
      noticeType: 'holiday',
      title: 'b',
      synced: 0,
      createdAt: '2026-02-25T10:00:00.000Z',
      targetType: 'class',
      targetIds: ['Class 5', 'Class 6 "B"'],
    },
    {
      id: 3,
      noticeType: 'holiday',
      title: 'c',
      createdAt: '2026-02-22T10:00:00.000Z',
      targetType: 'student',
      targetIds: ['S-1', 'S-2'],
    },
    { id: 4, noticeType: 'weird', title: 'd', synced: 1, createdAt: '2026-02-26T10:00:00.000Z' },
  ];
  test('newest first, by type and by state; a record without a synced flag is pending', () => {
    const cases = [
      // [filters, titles]
      [{}, ['d', 'b', 'c', 'a']],
      [{ type: 'holiday' }, ['b', 'c']],
      [{ state: '0' }, ['b', 'c']],
      [{ state: '1' }, ['d', 'a']],
      [{ type: 'general', state: '0' }, []],
    ];
    for (const [filters, titles] of cases)
      assert.deepEqual(
        filterNotices(NOTICES, filters).map((n) => n.title),
        titles,
        JSON.stringify(filters),
      );
  });

  test('the texts of a card', () => {
    assert.deepEqual(NOTICES.map(noticeTargetText), [
      '🏫 All Parents',
      '📚 Class 5, Class 6 "B"',
      '👤 2 student(s)',
      '🏫 All Parents',
    ]);
    assert.equal(noticeTypeInfo('weird').badge, '📋 General');
    assert.equal(noticeTypeInfo('fee_reminder').badge, '💰 Fee Reminder');
    assert.equal(formatNoticeCreated('2026-02-26T19:00:00.000Z'), '27 Feb 2026, 12:30 AM');
    assert.equal(formatNoticeCreated('2026-02-27T08:35:00.000Z'), '27 Feb 2026, 2:05 PM');
    assert.equal(formatNoticeCreated(''), '—');
    assert.equal(noticeExpiryText({ expiresAt: '2026-08-15 23:59:00' }), '⏳ Expires: 15 Aug 2026');
    assert.equal(noticeExpiryText({ expiresAt: null }), '');
  });

  test('student pills match names in lower case', () => {
    const students = [{ name: 'Asha Verma' }, { name: 'आरव शर्मा' }, { name: 'RAVI' }];
    assert.deepEqual(
      matchingStudents(students, 'R').map((s) => s.name),
      ['Asha Verma', 'RAVI'],
    );
    assert.deepEqual(
      matchingStudents(students, 'शर्मा').map((s) => s.name),
      ['आरव शर्मा'],
    );
    assert.equal(matchingStudents(students, '  ').length, 3);
    assert.deepEqual(
      matchingStudents(students, 'R').map((s) => s.name),
      ['Asha Verma', 'RAVI'],
    );
  });
});

describe('deleting the synced notices', () => {
  beforeEach(freshDatabase);
  afterEach(dropDatabase);
  test('leaves every pending notice, whatever its flag looks like', async () => {
    for (const synced of [1, 0, undefined, 1, null, true]) await savePortalNotice({ title: String(synced), synced });
    assert.equal(await deleteSyncedPortalNotices(), 3);
    assert.deepEqual(
      (await getAllPortalNotices()).map((n) => n.title),
      ['0', 'undefined', 'null'],
    );
  });
});

describe('leave requests', () => {
  test("the service's time is shown as written, in Indian time", () => {
    const cases = [
      ['2026-02-27 14:05:09', '27 Feb 2026, 2:05 PM IST'],
      ['2026-02-27 00:10:00', '27 Feb 2026, 12:10 AM IST'],
      ['2026-02-27 12:00:00', '27 Feb 2026, 12:00 PM IST'],
      ['2026-02-27', '2026-02-27'],
      ['', '—'],
      [null, '—'],
      ['<img src=x onerror=alert(1)>', '<img src=x onerror=alert(1)>'],
      ['2026-02-30 10:00:00', '2026-02-30 10:00:00'],
    ];
    for (const [value, text] of cases) assert.equal(formatISTDateTime(value), text, String(value));
  });

  test('dates, class and status', () => {
    assert.equal(leaveDatesText({ from_date: '2026-03-02', to_date: '2026-03-02' }), '📅 02 Mar 2026');
    assert.equal(leaveDatesText({ from_date: '2026-03-02', to_date: '2026-03-04' }), '📅 02 Mar 2026 – 04 Mar 2026');
    assert.equal(leaveClassText({ class_name: 'Class 5', section: 'A' }), '(Class 5 - A)');
    assert.equal(leaveClassText({ class_name: 'Class 5', section: '' }), '(Class 5)');
    assert.deepEqual(
      ['pending', 'approved', 'rejected', 'cancelled', undefined].map((status) => leaveStatusOf({ status })),
      ['pending', 'approved', 'rejected', 'pending', 'pending'],
    );
  });

  test("the portal's answers", () => {
    const leave = { id: 7, status: 'pending', student_name: '<b>x</b>' };
    const cases = [
      [{ success: true, data: { leaves: [leave, null, 'x'] } }, { leaves: [leave] }],
      [{ success: true, data: {} }, { leaves: [] }],
      [{ success: false, message: 'Invalid sync token.' }, { message: 'Invalid sync token.' }],
      [{ success: false }, { message: 'Failed to load' }],
      [null, { message: 'Network error. Check internet connection.' }],
      ['text', { message: 'Network error. Check internet connection.' }],
    ];
    for (const [answer, outcome] of cases) assert.deepEqual(leaveListOutcome(answer), outcome, JSON.stringify(answer));
  });
});
