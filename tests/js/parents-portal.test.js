// The parents' pages' rules: both languages' labels, money and dates as parents read them, the
// attendance calendar of the last 60 days, and the checks of what a parent types.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

import {
  attendanceCutoff,
  attendanceView,
  displayDate,
  displayDateTime,
  feeLines,
  leaveDates,
  leaveProblem,
  leaveStatusKey,
  newPasswordProblem,
  noticeTypeKey,
  parentText,
  pickLanguage,
  schoolFromQuery,
  sessionRefusal,
  signInProblem,
  signInRefusal,
  textKeys,
} from '../../service/web/parents-logic.js';

const DEVANAGARI = /[\u0900-\u097F]/;

test('every label of the page exists in English and Hindi, and the Hindi ones are written in Devanagari', () => {
  assert.deepEqual(textKeys('hi').sort(), textKeys('en').sort());
  const html = readFileSync(new URL('../../service/web/index.html', import.meta.url), 'utf8');
  const pageKeys = [...html.matchAll(/data-t="([^"]+)"/g)].map((match) => match[1]);
  assert.ok(pageKeys.length > 10);
  // Keys the glue script puts in by name: statuses, notice types, fee lines, messages.
  const used = [...pageKeys, 'present', 'absent', 'late', 'leave', 'holiday', 'pending', 'approved', 'rejected'];
  for (const key of used) {
    assert.ok(parentText('en', key).trim(), `English ${key}`);
    assert.match(parentText('hi', key), DEVANAGARI, `Hindi ${key}`);
  }
  for (const key of textKeys('hi').filter((k) => !['switchLanguage'].includes(k))) {
    assert.match(parentText('hi', key), DEVANAGARI, `Hindi ${key} is still English`);
  }
  assert.equal(parentText('en', 'failed', { message: 'x <b>' }), 'Something went wrong: x <b>');
  assert.equal(pickLanguage('hi'), 'hi');
  for (const stored of ['', null, 'fr', '__proto__']) assert.equal(pickLanguage(stored), 'en');
  assert.throws(() => parentText('en', 'noSuchLabel'), /no text noSuchLabel/);
});

test('fee lines are rupees with Indian grouping, and the due date shows only when the school set one', () => {
  const lines = feeLines({ total: 123456, discount: 1200.5, paid: 0, due: 10800, due_date: null });
  assert.deepEqual(lines, [
    { key: 'feeTotal', value: '₹1,23,456' },
    { key: 'feeDiscount', value: '₹1,200.5' },
    { key: 'feePaid', value: '₹0' },
    { key: 'feeDue', value: '₹10,800' },
  ]);
  assert.deepEqual(feeLines({ total: 5, due_date: '2026-07-10' }).at(-1), { key: 'feeDueDate', date: '2026-07-10' });
  assert.deepEqual(
    feeLines(undefined).map((line) => line.value),
    ['₹0', '₹0', '₹0', '₹0'],
  );
});

test('the attendance cut-off is 60 local calendar days back, across months, leap days and years', () => {
  for (const [today, first] of [
    ['2026-12-17', '2026-10-18'],
    ['2028-03-01', '2028-01-01'],
    ['2027-03-01', '2026-12-31'],
    ['2026-01-05', '2025-11-06'],
  ]) {
    assert.equal(attendanceCutoff(today), first, today);
  }
});

test('the attendance view counts and lays out only the last 60 days, Monday first', () => {
  const records = [
    { date: '2026-10-17', status: 'absent' }, // one day too old
    { date: '2026-10-18', status: 'present' }, // the first day shown, a Sunday
    { date: '2026-11-02', status: 'absent' },
    { date: '2026-11-03', status: 'late' },
    { date: '2026-11-04', status: 'leave' },
    { date: '2026-11-14', status: 'holiday' },
    { date: '2026-12-17', status: 'present' },
    { date: '2026-12-18', status: 'absent' }, // tomorrow
    { date: 'not a date', status: 'absent' },
    { date: '2026-12-01', status: 'strange' },
  ];
  const view = attendanceView(records, '2026-12-17');
  assert.equal(view.first, '2026-10-18');
  assert.deepEqual(view.counts, { present: 2, absent: 1, late: 1, leave: 1, holiday: 1 });
  assert.equal(view.recorded, 7);
  assert.deepEqual(
    view.months.map((m) => m.title),
    ['October 2026', 'November 2026', 'December 2026'],
  );
  const [october, november, december] = view.months;
  assert.equal(october.cells.filter((c) => c.blank).length, 6);
  assert.deepEqual(
    october.cells.filter((c) => !c.blank).map((c) => c.day),
    [18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31],
  );
  assert.equal(october.cells[6].status, 'present');
  assert.equal(november.cells.filter((c) => c.blank).length, 6); // 1 November 2026 is a Sunday
  assert.equal(november.cells.filter((c) => !c.blank).length, 30);
  assert.equal(december.cells.filter((c) => c.blank).length, 1); // a Tuesday
  assert.equal(december.cells.at(-1).date, '2026-12-17');
  assert.equal(december.cells.find((c) => c.date === '2026-12-01').status, null);
  const hindi = attendanceView(records, '2026-12-17', 'hi');
  assert.equal(hindi.months[2].title, 'दिसंबर 2026');
  assert.equal(hindi.weekdays.length, 7);
  assert.equal(attendanceView(null, '2026-12-17').recorded, 0);
});

test('dates and server times read the same in both languages, times on a 12-hour clock', () => {
  const cases = [
    ['en', '2026-04-05', displayDate, '05 Apr 2026'],
    ['hi', '2026-04-05', displayDate, '05 अप्रैल 2026'],
    ['en', '', displayDate, '—'],
    ['en', 'soon', displayDate, 'soon'],
    ['en', '2026-12-17 14:05:09', displayDateTime, '17 Dec 2026, 02:05 PM'],
    ['en', '2026-12-17 00:30:00', displayDateTime, '17 Dec 2026, 12:30 AM'],
    ['en', '2026-12-17 12:00:00', displayDateTime, '17 Dec 2026, 12:00 PM'],
    ['hi', '2026-08-15 23:59:00', displayDateTime, '15 अग 2026, 11:59 PM'],
    ['en', '2026-08-15', displayDateTime, '15 Aug 2026'],
  ];
  for (const [lang, value, format, expected] of cases) assert.equal(format(lang, value), expected, `${lang} ${value}`);
  assert.equal(leaveDates('en', { from_date: '2026-12-20', to_date: '2026-12-20' }), '20 Dec 2026');
  assert.equal(leaveDates('en', { from_date: '2026-12-20', to_date: '2026-12-22' }), '20 Dec 2026 – 22 Dec 2026');
});

test('statuses and notice types map to labels, anything unknown to pending or general', () => {
  assert.deepEqual(['pending', 'approved', 'rejected', 'cancelled', undefined].map(leaveStatusKey), [
    'pending',
    'approved',
    'rejected',
    'pending',
    'pending',
  ]);
  assert.deepEqual(['general', 'fee_reminder', 'holiday', 'result', 'other', '<img>'].map(noticeTypeKey), [
    'general',
    'fee_reminder',
    'holiday_notice',
    'result',
    'other',
    'general',
  ]);
  assert.equal(parentText('hi', noticeTypeKey('holiday')), 'अवकाश');
});

test('what the parent types is checked before it is sent', () => {
  const signIn = [
    [{ school: '12', portalId: 'SCH-2026-0001', mobile: '98765 43210' }, ''],
    [{ school: '', portalId: 'SCH-2026-0001', mobile: '9876543210' }, 'fillSignIn'],
    [{ school: '12', portalId: '  ', mobile: '9876543210' }, 'fillSignIn'],
    [{ school: '12', portalId: 'SCH-2026-0001', mobile: '' }, 'fillSignIn'],
    [{ school: 'abc', portalId: 'SCH-2026-0001', mobile: '9876543210' }, 'badSchoolNumber'],
    [{ school: '0', portalId: 'SCH-2026-0001', mobile: '9876543210' }, 'badSchoolNumber'],
  ];
  for (const [values, expected] of signIn) assert.equal(signInProblem(values), expected, JSON.stringify(values));

  const passwords = [
    ['secret12', 'secret12', ''],
    ['short', 'short', 'passwordShort'],
    ['secret12', 'secret13', 'passwordsDiffer'],
    ['x'.repeat(201), 'x'.repeat(201), 'passwordLong'],
    ['पासवर्ड', 'पासवर्ड', ''], // 7 letters, 21 bytes: the service counts bytes
  ];
  for (const [password, repeated, expected] of passwords)
    assert.equal(newPasswordProblem(password, repeated), expected, password);

  const leaves = [
    [{ fromDate: '2026-12-20', toDate: '2026-12-20', reason: 'Fever' }, ''],
    [{ fromDate: '', toDate: '2026-12-20', reason: 'Fever' }, 'leaveNoFrom'],
    [{ fromDate: '2026-12-20', toDate: '', reason: 'Fever' }, 'leaveNoTo'],
    [{ fromDate: '2026-12-20', toDate: '2026-12-19', reason: 'Fever' }, 'leaveOrder'],
    [{ fromDate: '2026-12-20', toDate: '2027-01-02', reason: ' \n ' }, 'leaveNoReason'],
    [{ fromDate: '2026-02-30', toDate: '2026-03-02', reason: 'Fever' }, 'leaveNoFrom'],
  ];
  for (const [values, expected] of leaves) assert.equal(leaveProblem(values), expected, JSON.stringify(values));

  assert.equal(schoolFromQuery('?school=42'), '42');
  for (const search of ['', '?school=', '?school=4x', '?school=%3Cscript%3E', '?other=1'])
    assert.equal(schoolFromQuery(search), '', search);
});

test('refused answers become messages: a missing or wrong password, no match, too many, the session over', () => {
  const passwordRequired = {
    success: false,
    message: 'Please enter your password.',
    data: { password_required: true },
  };
  const cases = [
    [401, passwordRequired, false, { key: 'passwordNeeded', askPassword: true }],
    [401, passwordRequired, true, { key: 'wrongPassword', askPassword: true }],
    [401, { success: false, message: 'no match' }, false, { key: 'noMatch', askPassword: false }],
    [429, { success: false }, true, { key: 'tooMany', askPassword: false }],
    [
      500,
      { success: false, message: 'Internal server error.' },
      false,
      { key: 'failed', message: 'Internal server error.', askPassword: false },
    ],
    [400, null, false, { key: 'failed', message: 'HTTP 400', askPassword: false }],
  ];
  for (const [status, body, sent, expected] of cases)
    assert.deepEqual(signInRefusal(status, body, sent), expected, `${status} ${sent}`);

  assert.deepEqual(sessionRefusal(401, {}), { key: 'sessionEnded', signOut: true });
  assert.deepEqual(sessionRefusal(404, {}), { key: 'notListed', signOut: true });
  assert.equal(sessionRefusal(403, {}).setPassword, true);
  assert.deepEqual(sessionRefusal(400, { message: 'Dates must be written YYYY-MM-DD.' }), {
    key: 'failed',
    message: 'Dates must be written YYYY-MM-DD.',
    signOut: false,
  });
});
