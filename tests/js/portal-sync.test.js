// The full sync with the parent portal against a recording fetch: who is sent, the fee figures in
// both fee modes (the fee pages' figures, with the cases where they differ from summing every
// record), the attendance cut-off taken from the local date just after midnight in India, and the
// notices that are marked sent only when the service says it stored them.
process.env.TZ = 'Asia/Kolkata';

import { describe, test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { freshDatabase, dropDatabase } from './support/load.js';
import { metaGet, metaSet } from '../../web/lib/db.js';
import {
  attendanceCutoff,
  portalStudents,
  syncAttendanceToPortal,
  syncNoticesToPortal,
  syncPortalData,
} from '../../web/lib/portal-sync.js';
import {
  getAllPortalNotices,
  saveAttendanceBatch,
  saveClass,
  savePortalNotice,
  saveSchoolProfile,
  saveStudent,
  setSchoolSyncToken,
} from '../../web/lib/stores.js';
import { lastSyncText, syncResultView } from '../../web/students-logic.js';

const YEAR = '2025-26';
const SYNC_URL = 'http://127.0.0.1:8787/api/portal/sync.php';
// 27 February 2026, 00:30 in India: still the 26th in UTC.
const NOW = new Date('2026-02-26T19:00:00Z');
const inst = (a, b, c, d) => ({ inst1: a, inst2: b, inst3: c, inst4: d, annualFee: a + b + c + d });

// A fetch that records each request's body and answers with answer(body) ({status, json}).
function recordFetch(t, answer) {
  const sent = [];
  t.mock.method(globalThis, 'fetch', async (url, init) => {
    const body = JSON.parse(typeof init.body === 'string' ? init.body : await init.body.text());
    sent.push({ url, token: init.headers['X-Sync-Token'], body });
    const { status = 200, json = { success: true, data: {} } } = answer(body) || {};
    return new Response(typeof json === 'string' ? json : JSON.stringify(json), { status });
  });
  return sent;
}

// Answers as the service does: students counted as new, every notice stored.
const serviceAnswer = (body) => {
  if (body.action === 'sync_students')
    return { json: { success: true, data: { inserted: body.students.length, updated: 0, errors: [] } } };
  if (body.action === 'sync_notices')
    return { json: { success: true, data: { stored: body.notices.map((_, i) => i), errors: [] } } };
  return { json: { success: true, data: { inserted: body.records.length, updated: 0 } } };
};

async function activeSchool(token = 'tok-1') {
  await saveSchoolProfile({ name: 'Saraswati <Vidya> Mandir' });
  if (token) await setSchoolSyncToken(token);
  await metaSet('activeAcademicYear', YEAR);
}

beforeEach(freshDatabase);
afterEach(dropDatabase);

describe('who is sent', () => {
  test('without a school record or a token nothing is sent', async (t) => {
    const sent = recordFetch(t, serviceAnswer);
    const cid = await saveClass({ name: 'Class 5' });
    await saveStudent({ name: 'Asha', classId: cid, portalId: 'SCH-2026-0001' });
    const noToken = { success: false, message: 'Sync token not set. Go to School Setup → generate Sync Token → Save.' };
    assert.deepEqual(await syncPortalData(), noToken);
    await activeSchool('');
    const progress = [];
    assert.deepEqual(await syncPortalData((text) => progress.push(text)), noToken);
    assert.deepEqual(progress, ['Loading school settings...']);
    assert.equal(sent.length, 0);
    assert.equal(await metaGet('lastPortalSync'), null);
  });

  test('students who left or have no portal identifier are left out; with none, nothing is sent', async (t) => {
    const sent = recordFetch(t, serviceAnswer);
    await activeSchool();
    const c5 = await saveClass({ name: 'Class 5' });
    const c6 = await saveClass({ name: 'Class 6 "B"' });
    await saveStudent({ name: 'Gone', classId: c5, portalId: 'SCH-2026-0002', leftDate: '2026-01-31' });
    await saveStudent({ name: 'No id', classId: c5, portalId: '  ' });
    assert.deepEqual(await syncPortalData(), {
      success: false,
      message: 'No active students with Portal ID found. Please register students first.',
    });
    assert.equal(sent.length, 0);

    await saveStudent({
      name: 'आरव <b>',
      classId: c6,
      portalId: 'SCH-2026-0003',
      rollNo: 7,
      fatherName: "D'Souza",
      fatherPhone: '9876543210',
    });
    const progress = [];
    const result = await syncPortalData((text) => progress.push(text), { now: NOW });
    assert.deepEqual(result, {
      success: true,
      inserted: 1,
      updated: 0,
      errors: [],
      errorCount: 0,
      message: 'Sync complete! 1 new, 0 updated.',
    });
    assert.deepEqual(progress, [
      'Loading school settings...',
      'Loading students...',
      'Loading fee configurations...',
      'Calculating fees for 1 students...',
      'Uploading to Tarvelo Parent Portal...',
      'Syncing attendance records...',
      'Syncing notices...',
    ]);
    assert.equal(sent.length, 1, 'no attendance and no notices: only the students');
    assert.equal(sent[0].url, SYNC_URL);
    assert.equal(sent[0].token, 'tok-1');
    assert.deepEqual(sent[0].body, {
      action: 'sync_students',
      school_name: 'Saraswati <Vidya> Mandir',
      class_map: { [c5]: 'Class 5', [c6]: 'Class 6 "B"' },
      students: [
        {
          portal_id: 'SCH-2026-0003',
          name: 'आरव <b>',
          class_id: String(c6),
          section: '',
          roll_no: '7',
          father_name: "D'Souza",
          father_mobile: '9876543210',
          mother_mobile: '',
          fee_total: 0,
          fee_discount: 0,
          fee_paid: 0,
          fee_due: 0,
          fee_due_date: null,
          is_active: 1,
        },
      ],
    });
    assert.equal(await metaGet('lastPortalSync'), NOW.toISOString());
  });
});

describe('fee figures are the fee pages’ figures for the active year', () => {
  // [case, records, {total, discount, paid, due}] for student 1 of class 1.
  const cases = [
    [
      // A percentage applies to the instalment it names (3000 of the 12000), not to the whole
      // annual fee: the fee page shows 300 off, so the parent reads 300, not 1200.
      '10% on instalment 2 of a 12000 structure',
      {
        fees: [{ id: 1, classId: 1, ...inst(3000, 3000, 3000, 3000), academicYear: YEAR }],
        feeDiscounts: [
          { id: 1, studentId: 1, academicYear: YEAR, discounts: [{ inst: 2, type: 'percent', value: 10 }] },
        ],
      },
      { total: 11700, discount: 300, paid: 0, due: 11700 },
    ],
    [
      'simple mode: 8000, 500 off, 3000 paid with a late fee of 100',
      {
        simpleFees: [{ id: 1, classId: 1, annualFee: 8000, academicYear: YEAR }],
        simpleDiscounts: [{ id: 1, studentId: 1, academicYear: YEAR, type: 'amount', value: 500 }],
        simplePayments: [{ id: 1, studentId: 1, academicYear: YEAR, amount: 3000, lateFee: 100 }],
      },
      { total: 7500, discount: 500, paid: 2900, due: 4600 },
    ],
    [
      'structures of other years only',
      {
        fees: [{ id: 1, classId: 1, ...inst(3000, 3000, 3000, 3000), academicYear: '2024-25' }],
        simpleFees: [{ id: 1, classId: 1, annualFee: 8000, academicYear: '2026-27' }],
        feePayments: [{ id: 1, studentId: 1, academicYear: '2024-25', amount: 5000, lateFee: 0 }],
      },
      { total: 0, discount: 0, paid: 0, due: 0 },
    ],
    [
      // Two structures for the class and year: the newest is in force, as on the fee page; they
      // are not added up.
      'two structures of the year',
      {
        fees: [
          { id: 1, classId: 1, ...inst(1000, 1000, 1000, 1000), academicYear: YEAR },
          { id: 2, classId: 1, ...inst(2000, 2000, 2000, 2000), academicYear: YEAR },
        ],
        feePayments: [
          { id: 1, studentId: 1, academicYear: YEAR, amount: 2100, lateFee: 100 },
          { id: 2, studentId: 2, academicYear: YEAR, amount: 9999, lateFee: 0 },
        ],
      },
      { total: 8000, discount: 0, paid: 2000, due: 6000 },
    ],
    [
      // A discount record of the older annual form counts, spread over the instalments.
      'legacy annual discount of 10%',
      {
        fees: [{ id: 1, classId: 1, ...inst(3000, 3000, 3000, 3000), academicYear: YEAR }],
        feeDiscounts: [{ id: 1, studentId: 1, academicYear: YEAR, type: 'percent', value: 10 }],
      },
      { total: 10800, discount: 1200, paid: 0, due: 10800 },
    ],
    [
      // A fixed discount is never more than the instalment it names.
      'fixed 5000 off instalment 1 of 3000, overpaid',
      {
        fees: [{ id: 1, classId: 1, ...inst(3000, 3000, 3000, 3000), academicYear: YEAR }],
        feeDiscounts: [
          { id: 1, studentId: 1, academicYear: YEAR, discounts: [{ inst: 1, type: 'amount', value: 5000 }] },
        ],
        feePayments: [{ id: 1, studentId: 1, amount: 9500, lateFee: 0 }],
      },
      { total: 9000, discount: 3000, paid: 9500, due: 0 },
    ],
    [
      // Both modes set up for the class: the instalment mode wins.
      'both modes',
      {
        fees: [{ id: 1, classId: 1, ...inst(500, 500, 500, 500), academicYear: YEAR }],
        simpleFees: [{ id: 1, classId: 1, annualFee: 8000, academicYear: YEAR }],
      },
      { total: 2000, discount: 0, paid: 0, due: 2000 },
    ],
  ];
  const students = [
    { id: 1, name: 'Asha', classId: 1, portalId: 'SCH-2026-0001' },
    { id: 2, name: 'Ravi', classId: '1', portalId: 'SCH-2026-0002' },
  ];
  for (const [name, records, expected] of cases) {
    test(name, () => {
      const [sent] = portalStudents(students, YEAR, records);
      assert.deepEqual(
        { total: sent.fee_total, discount: sent.fee_discount, paid: sent.fee_paid, due: sent.fee_due },
        expected,
      );
    });
  }
});

describe('recent attendance', () => {
  test('the cut-off is the local date 60 days back, also just after midnight in India', () => {
    const cases = [
      // [moment, cut-off]
      ['2026-02-26T19:00:00Z', '2025-12-29'], // 27 Feb 00:30 IST (26 Feb in UTC)
      ['2026-02-27T06:30:00Z', '2025-12-29'], // 27 Feb 12:00 IST
      ['2026-02-27T18:29:00Z', '2025-12-29'], // 27 Feb 23:59 IST
      ['2026-03-01T00:00:00Z', '2025-12-31'], // 1 Mar 05:30 IST
      ['2024-04-29T20:00:00Z', '2024-03-01'], // 30 Apr 01:30 IST, leap year
    ];
    for (const [moment, cutoff] of cases) assert.equal(attendanceCutoff(new Date(moment)), cutoff, moment);
  });

  test('records from the cut-off on are sent for the given students only, in one request', async (t) => {
    const sent = recordFetch(t, serviceAnswer);
    const c5 = await saveClass({ name: 'Class 5' });
    const asha = {
      id: await saveStudent({ name: 'Asha', classId: c5, portalId: 'SCH-2026-0001' }),
      portalId: 'SCH-2026-0001',
    };
    const gone = await saveStudent({ name: 'Gone', classId: c5, portalId: 'SCH-2026-0002', leftDate: '2026-01-01' });
    const day = (studentId, date, status) => ({ studentId, classId: c5, date, status });
    await saveAttendanceBatch([
      day(asha.id, '2025-12-28', 'present'), // one day before the cut-off (61 days back)
      day(asha.id, '2025-12-29', 'absent'), // the cut-off itself: a day of absence is sent like any
      day(asha.id, '2026-02-27', 'late'),
      day(gone, '2026-02-27', 'present'), // not a given student
    ]);
    const progress = [];
    assert.equal(await syncAttendanceToPortal('tok', [asha], (text) => progress.push(text), NOW), undefined);
    assert.deepEqual(progress, ['Uploading 2 attendance records...']);
    assert.deepEqual(
      sent.map((s) => s.body),
      [
        {
          action: 'sync_attendance',
          records: [
            { portal_id: 'SCH-2026-0001', date: '2025-12-29', status: 'absent' },
            { portal_id: 'SCH-2026-0001', date: '2026-02-27', status: 'late' },
          ],
        },
      ],
    );

    // Nothing recent: nothing sent. A failed send does not reject.
    sent.length = 0;
    await syncAttendanceToPortal('tok', [asha], null, new Date('2026-06-30T06:00:00Z'));
    assert.equal(sent.length, 0);
    t.mock.method(console, 'warn', () => {});
    t.mock.method(globalThis, 'fetch', async () => {
      throw new TypeError('Failed to fetch');
    });
    await syncAttendanceToPortal('tok', [asha], null, NOW);
  });

  test('every day from the cut-off on is sent once, across the runs it is read in and past today', async (t) => {
    const sent = recordFetch(t, serviceAnswer);
    const c5 = await saveClass({ name: 'Class 5' });
    const asha = { id: await saveStudent({ name: 'Asha', classId: c5, portalId: 'P-1' }), portalId: 'P-1' };
    // 27 Dec 2025 to 1 Mar 2026: two days before the cut-off, the 61 days up to today (27 Feb),
    // and two days after it, as a clock set wrongly on another day could have stored.
    const dates = [];
    for (let d = new Date(2025, 11, 27); d <= new Date(2026, 2, 1); d.setDate(d.getDate() + 1)) {
      dates.push(
        `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`,
      );
    }
    await saveAttendanceBatch(dates.map((date) => ({ studentId: asha.id, classId: c5, date, status: 'present' })));
    await syncAttendanceToPortal('tok', [asha], null, NOW);
    assert.deepEqual(
      sent[0].body.records.map((r) => r.date),
      dates.filter((date) => date >= '2025-12-29'),
    );
  });
});

describe('notices', () => {
  const NOTICES = [
    { title: 'Holiday <b>', message: 'छुट्टी\nकल', noticeType: 'holiday', targetType: 'all', targetIds: null },
    {
      title: 'Fees',
      message: 'Due',
      noticeType: '',
      targetType: 'class',
      targetIds: ['Class 5'],
      expiresAt: '2026-08-15 23:59:00',
    },
    { title: 'Old', message: 'sent already', synced: 1 },
    { title: 'No flag', message: 'from an older version' },
  ];
  const seedNotices = async () => {
    for (const n of NOTICES) await savePortalNotice({ synced: 0, createdAt: '2026-02-20T10:00:00.000Z', ...n });
  };
  const pendingTitles = async () => (await getAllPortalNotices()).filter((n) => !n.synced).map((n) => n.title);

  test('pending notices are sent with their fields and marked sent when the service stored them', async (t) => {
    await seedNotices();
    // The stored notice of an older version has no synced field at all: it is pending too.
    const all = await getAllPortalNotices();
    await savePortalNotice((({ synced, ...rest }) => rest)(all.find((n) => n.title === 'No flag')));
    const sent = recordFetch(t, serviceAnswer);
    const progress = [];
    await syncNoticesToPortal('tok', (text) => progress.push(text));
    assert.deepEqual(progress, ['Uploading 3 notice(s)...']);
    assert.deepEqual(sent[0].body, {
      action: 'sync_notices',
      notices: [
        {
          notice_type: 'holiday',
          title: 'Holiday <b>',
          message: 'छुट्टी\nकल',
          target_type: 'all',
          target_ids: null,
          expires_at: null,
        },
        {
          notice_type: 'general',
          title: 'Fees',
          message: 'Due',
          target_type: 'class',
          target_ids: ['Class 5'],
          expires_at: '2026-08-15 23:59:00',
        },
        {
          notice_type: 'general',
          title: 'No flag',
          message: 'from an older version',
          target_type: 'all',
          target_ids: null,
          expires_at: null,
        },
      ],
    });
    assert.deepEqual(await pendingTitles(), []);
    const fees = (await getAllPortalNotices()).find((n) => n.title === 'Fees');
    assert.deepEqual(fees.targetIds, ['Class 5'], 'the rest of the record is kept');
    assert.equal(fees.createdAt, '2026-02-20T10:00:00.000Z');

    // Nothing pending: nothing sent.
    sent.length = 0;
    await syncNoticesToPortal('tok');
    assert.equal(sent.length, 0);
  });

  test('a failed or refused upload leaves the notices pending', async (t) => {
    await seedNotices();
    t.mock.method(console, 'warn', () => {});
    const cases = [
      // [answer, titles still pending]
      [{ status: 500, json: { success: false, message: 'down' } }, ['Holiday <b>', 'Fees', 'No flag']],
      [{ status: 200, json: 'not json' }, ['Holiday <b>', 'Fees', 'No flag']],
      [{ status: 200, json: { success: true, data: {} } }, ['Holiday <b>', 'Fees', 'No flag']],
      [
        {
          status: 200,
          json: { success: true, data: { stored: [0, 2, 7, -1, '1'], errors: [{ index: 1 }], error_count: 1 } },
        },
        ['Fees'],
      ],
    ];
    for (const [answer, pending] of cases) {
      const sent = recordFetch(t, () => answer);
      await syncNoticesToPortal('tok');
      assert.equal(sent.length, 1);
      assert.deepEqual(await pendingTitles(), pending, JSON.stringify(answer));
    }
    // The refused one is sent again next time, alone.
    const sent = recordFetch(t, serviceAnswer);
    await syncNoticesToPortal('tok');
    assert.deepEqual(
      sent[0].body.notices.map((n) => n.title),
      ['Fees'],
    );
    t.mock.method(globalThis, 'fetch', async () => {
      throw new TypeError('Failed to fetch');
    });
    await syncNoticesToPortal('tok');
  });

  test('in the full sync: a refused student upload sends nothing else; an HTTP 500 on notices fails nothing', async (t) => {
    await activeSchool();
    await seedNotices();
    const cid = await saveClass({ name: 'Class 5' });
    const sid = await saveStudent({ name: 'Asha', classId: cid, portalId: 'SCH-2026-0001' });
    await saveAttendanceBatch([{ studentId: sid, classId: cid, date: '2026-02-26', status: 'present' }]);
    t.mock.method(console, 'error', () => {});
    t.mock.method(console, 'warn', () => {});

    const cases = [
      // [answer to the students, result]
      [
        { status: 401, json: { success: false, message: 'Invalid sync token.' } },
        { success: false, message: 'Server error status: 401. Please check PHP logs.' },
      ],
      [
        { status: 200, json: { success: false, message: 'Quota <full>' } },
        { success: false, message: 'Quota <full>' },
      ],
      [
        { status: 200, json: { success: false } },
        { success: false, message: 'Server error.' },
      ],
      [
        { status: 200, json: '<html>' },
        { success: false, message: /^Connection failed: / },
      ],
    ];
    for (const [answer, result] of cases) {
      const sent = recordFetch(t, () => answer);
      const outcome = await syncPortalData(null, { now: NOW });
      assert.equal(outcome.success, false);
      if (result.message instanceof RegExp) assert.match(outcome.message, result.message);
      else assert.deepEqual(outcome, result);
      assert.deepEqual(
        sent.map((s) => s.body.action),
        ['sync_students'],
      );
    }
    assert.equal(await metaGet('lastPortalSync'), null);
    assert.equal((await pendingTitles()).length, 3);

    const sent = recordFetch(t, (body) => (body.action === 'sync_notices' ? { status: 500 } : serviceAnswer(body)));
    const outcome = await syncPortalData(null, { now: NOW });
    assert.equal(outcome.success, true);
    assert.deepEqual(
      sent.map((s) => s.body.action),
      ['sync_students', 'sync_attendance', 'sync_notices'],
    );
    assert.equal((await pendingTitles()).length, 3, 'pending after HTTP 500');

    t.mock.method(globalThis, 'fetch', async () => {
      throw new TypeError('Failed to fetch');
    });
    assert.deepEqual(await syncPortalData(null, { now: NOW }), {
      success: false,
      message: 'Connection failed: Failed to fetch',
    });
  });
});

describe('the sync dialog’s texts', () => {
  test('the last sync in local time, and the result views', () => {
    const last = [
      [null, 'Last sync: Never'],
      ['', 'Last sync: Never'],
      ['not a date', 'Last sync: Never'],
      ['2026-02-26T19:00:00.000Z', 'Last sync: 27 Feb 2026, 00:30'],
      ['2026-04-05T08:09:00.000Z', 'Last sync: 05 Apr 2026, 13:39'],
    ];
    for (const [value, text] of last) assert.equal(lastSyncText(value), text, String(value));

    const results = [
      [
        {
          success: true,
          inserted: 2,
          updated: 1,
          errors: [],
          errorCount: 0,
          message: 'Sync complete! 2 new, 1 updated.',
        },
        {
          icon: '✅',
          title: 'Sync Complete!',
          message: 'Sync complete! 2 new, 1 updated.',
          errors: 'All records synced successfully.',
        },
      ],
      [
        // The service lists the first refusals only; the count is its own.
        { success: true, errors: [{ index: 3 }], errorCount: 250, message: 'Sync complete! 0 new, 0 updated.' },
        {
          icon: '✅',
          title: 'Sync Complete!',
          message: 'Sync complete! 0 new, 0 updated.',
          errors: '250 record(s) had errors.',
        },
      ],
      [
        { success: false, message: '<b>Server error status: 500.</b>' },
        { icon: '❌', title: 'Sync Failed', message: '<b>Server error status: 500.</b>', errors: '' },
      ],
    ];
    for (const [result, view] of results) assert.deepEqual(syncResultView(result), view);
  });
});
