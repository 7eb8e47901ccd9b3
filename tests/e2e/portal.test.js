// The parent portal end to end against the real local service (no mocks but one answer of HTTP
// 500): the small generated school activated on the setup page and synced through the Students
// page's dialog; a parent then signs in through the service's JSON API as the parent's browser
// does and reads exactly the fee figures of the school's fee page, applies for leave, which the
// school approves on the notices page; notices stay pending after an HTTP 500 and are marked sent
// after a success; a school without a token sends nothing; and a parent of one school never sees
// another school's child of the same portal identifier.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { newPage, usePagesAndBrowser } = require('./support/harness');
const { openAsAdmin } = require('./support/session');
const { startService, SERVICE_URL } = require('./support/service');
const { activateButton } = require('./support/pages/school-setup');
const { FinancePage } = require('./support/pages/finance');
const { NoticesPage } = require('./support/pages/notices');
const generator = require('../../tools/school-data/school-data.js');

const env = usePagesAndBrowser();
let service;

before(async () => {
  service = await startService();
});

after(async () => {
  await service?.close();
});

const SYNC_URL = SERVICE_URL + '/api/portal/sync.php';
// The page's clock: now, to the minute. The service keeps the last 60 days by its own clock, so
// the school's recent days are dated from today.
const NOW = new Date(Math.floor(Date.now() / 60000) * 60000);
const IST_MS = 5.5 * 3600 * 1000;
const pad2 = (n) => String(n).padStart(2, '0');
// The date in India `days` days from NOW, and NOW as the dialog's last-sync line writes it.
function istDate(days) {
  const d = new Date(NOW.getTime() + IST_MS + days * 86400000);
  return `${d.getUTCFullYear()}-${pad2(d.getUTCMonth() + 1)}-${pad2(d.getUTCDate())}`;
}
function istLastSync() {
  const d = new Date(NOW.getTime() + IST_MS);
  const month = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'][d.getUTCMonth()];
  return `Last sync: ${pad2(d.getUTCDate())} ${month} ${d.getUTCFullYear()}, ${pad2(d.getUTCHours())}:${pad2(d.getUTCMinutes())}`;
}

// The service's JSON API as a parent's browser calls it.
async function parentCall(path, { body, session, method = body ? 'POST' : 'GET' } = {}) {
  const headers = { 'Content-Type': 'application/json' };
  if (session) headers.Authorization = 'Bearer ' + session;
  const response = await fetch(SERVICE_URL + '/api/portal/web/' + path, {
    method,
    headers,
    body: body ? JSON.stringify(body) : undefined,
  });
  return { status: response.status, answer: await response.json() };
}

// Signs a parent in for the first time, sets a password and signs in with it; gives the session.
async function parentSignIn(schoolId, portalId, mobile) {
  const first = await parentCall('parent/login', { body: { school_id: schoolId, portal_id: portalId, mobile } });
  assert.equal(first.status, 200, JSON.stringify(first.answer));
  assert.equal(first.answer.data.must_set_password, true);
  const set = await parentCall('parent/password', {
    body: { password: 'parent-pass-1' },
    session: first.answer.data.session_token,
  });
  assert.equal(set.status, 200, JSON.stringify(set.answer));
  const again = await parentCall('parent/login', {
    body: { school_id: schoolId, portal_id: portalId, mobile, password: 'parent-pass-1' },
  });
  assert.equal(again.status, 200, JSON.stringify(again.answer));
  return again.answer.data.session_token;
}

// Writes the small generated school into the page's database, store by store.
async function loadSmallSchool(page) {
  const options = generator.schoolDataOptions('small');
  for (const [store, chunk] of generator.schoolDataSteps(options)) {
    const records = generator.schoolDataRecords(options, store, chunk);
    await page.evaluate(
      async ([name, list]) => {
        const { dbTransaction } = await import('/lib/db.js');
        await dbTransaction(name, 'readwrite', async (t) => {
          const target = t.objectStore(name);
          for (const record of list) target.put(record);
        });
      },
      [store, records],
    );
  }
}

// Every request the page makes to the service's sync path, as the action it names.
// (`bodies` keeps each body by action.) Read through a route: the engine leaves a large body out
// of the request event. The route hands each request on to the routes set before it.
async function recordSyncActions(page) {
  const actions = [];
  actions.bodies = {};
  await page.route(SYNC_URL, (route) => {
    const request = route.request();
    if (request.method() === 'POST') {
      const body = request.postDataJSON();
      actions.push(body.action);
      actions.bodies[body.action] = body;
    }
    return route.fallback();
  });
  return actions;
}

// The Students page's dialog: opens it, starts the sync and gives the progress texts it showed
// and the result view.
async function syncThroughDialog(page) {
  await page.getByRole('button', { name: '☁️ Sync to Portal' }).click();
  const dialog = page.getByRole('dialog', { name: '☁️ Sync to Parent Portal' });
  await page.waitForFunction(() => document.getElementById('sync-last').textContent !== 'Last sync: Checking...');
  const last = await dialog.locator('#sync-last').textContent();
  await page.evaluate(() => {
    window.__progress = [];
    const line = document.getElementById('sync-progress-text');
    new MutationObserver(() => window.__progress.push(line.textContent)).observe(line, {
      childList: true,
      characterData: true,
      subtree: true,
    });
  });
  const start = dialog.getByRole('button', { name: 'Start Sync' });
  await start.click();
  await page.waitForSelector('#sync-result:not([hidden])');
  const result = await page.evaluate(() => ({
    icon: document.getElementById('sync-result-icon').textContent,
    title: document.getElementById('sync-result-title').textContent,
    message: document.getElementById('sync-result-message').textContent,
    errors: document.getElementById('sync-result-errors').textContent,
    progress: window.__progress,
    startHidden: document.getElementById('sync-start').hidden,
  }));
  await dialog.getByRole('button', { name: 'Done' }).click();
  await dialog.waitFor({ state: 'hidden' });
  return { last, ...result };
}

test('activation, a full sync of the small school, the parent’s figures, leave approved, notices after HTTP 500', async (t) => {
  const page = await newPage(env.browser, t, {
    contextOptions: { timezoneId: 'Asia/Kolkata' },
    allowConsole: [/status of 500/],
  });
  await page.clock.setFixedTime(NOW);
  await openAsAdmin(page, env.server.url, '/help.html');
  await page.waitForSelector('body[data-ready="true"]');
  await loadSmallSchool(page);

  // Activation on the setup page.
  await page.goto(env.server.url + '/school-setup.html');
  await page.waitForSelector('body[data-ready="true"]');
  const activation = page.waitForResponse((r) => r.url() === SERVICE_URL + '/api/portal/auto_register.php');
  await activateButton(page).click();
  const answer = await (await activation).json();
  await page.waitForFunction(() => document.getElementById('portal-status').dataset.state === 'success');
  const schoolId = answer.data.school_id;
  const school = await page.evaluate(async () => (await import('/lib/stores.js')).loadSchoolInfo());
  assert.equal(school.syncToken, answer.data.sync_token);

  // What the school holds: the students the portal lists, and a parent's child with payments.
  const facts = await page.evaluate(async () => {
    const { getAllStudents, getAllPortalNotices, getFeeDiscountsOfYear, getPaymentsOfYear } = await import(
      '/lib/stores.js'
    );
    const students = await getAllStudents();
    const listed = students.filter((s) => !s.leftDate && s.portalId);
    const paid = new Set((await getPaymentsOfYear('2025-26')).map((p) => p.studentId));
    // A child with a percentage off one instalment, and payments, if there is one.
    const discounted = new Set((await getFeeDiscountsOfYear('2025-26')).map((d) => d.studentId));
    const child =
      listed.find((s) => s.fatherPhone && paid.has(s.id) && discounted.has(s.id)) ||
      listed.find((s) => s.fatherPhone && paid.has(s.id));
    const notices = await getAllPortalNotices();
    return {
      listed: listed.length,
      left: students.length - listed.length,
      child: {
        id: child.id,
        name: child.name,
        portalId: child.portalId,
        mobile: child.fatherPhone,
        classId: child.classId,
      },
      pending: notices.filter((n) => !n.synced).map((n) => n.id),
    };
  });
  assert.ok(facts.left > 0, 'the small school has students who left, who are not sent');
  assert.ok(facts.pending.length > 0);
  // The generated days are long past: the child gets three recent ones, one of them 61 days back.
  const recent = [
    [istDate(-61), 'present'],
    [istDate(-30), 'late'],
    [istDate(-2), 'absent'],
  ];
  await page.evaluate(
    async ([child, days]) => {
      const { saveAttendanceBatch } = await import('/lib/stores.js');
      await saveAttendanceBatch(
        days.map(([date, status]) => ({ studentId: child.id, classId: child.classId, date, status })),
      );
    },
    [facts.child, recent],
  );

  // The first sync: the notices' upload answers HTTP 500.
  await page.goto(env.server.url + '/students.html');
  await page.waitForSelector('body[data-ready="true"]');
  const origin = new URL(env.server.url).origin;
  const noticesFail = async (route) => {
    const request = route.request();
    if (request.method() === 'POST' && request.postDataJSON().action === 'sync_notices')
      return route.fulfill({
        status: 500,
        contentType: 'application/json',
        headers: { 'Access-Control-Allow-Origin': origin },
        body: '{"success":false,"message":"down"}',
      });
    return route.continue();
  };
  await page.route(SYNC_URL, noticesFail);
  const actions = await recordSyncActions(page);
  const first = await syncThroughDialog(page);
  assert.equal(first.last, 'Last sync: Never');
  assert.deepEqual(
    { icon: first.icon, title: first.title, message: first.message, errors: first.errors },
    {
      icon: '✅',
      title: 'Sync Complete!',
      message: `Sync complete! ${facts.listed} new, 0 updated.`,
      errors: 'All records synced successfully.',
    },
  );
  assert.equal(first.startHidden, true);
  assert.deepEqual([...actions], ['sync_students', 'sync_attendance', 'sync_notices']);
  const attendanceStep = first.progress.find((text) => /^Uploading \d+ attendance records\.\.\.$/.test(text));
  assert.deepEqual(
    first.progress.filter((text) => text !== attendanceStep),
    [
      'Loading school settings...',
      'Loading students...',
      'Loading fee configurations...',
      `Calculating fees for ${facts.listed} students...`,
      'Uploading to Tarvelo Parent Portal...',
      'Syncing attendance records...',
      'Syncing notices...',
      `Uploading ${facts.pending.length} notice(s)...`,
    ],
  );
  assert.ok(attendanceStep, JSON.stringify(first.progress));
  assert.deepEqual([...actions], ['sync_students', 'sync_attendance', 'sync_notices']);
  assert.deepEqual(
    actions.bodies.sync_attendance.records,
    recent.slice(1).map(([date, status]) => ({ portal_id: facts.child.portalId, date, status })),
    'the last 60 days only, counted from the local date',
  );
  assert.equal(actions.bodies.sync_students.students.length, facts.listed);
  const pendingNow = () =>
    page.evaluate(async () =>
      (await (await import('/lib/stores.js')).getAllPortalNotices()).filter((n) => !n.synced).map((n) => n.id),
    );
  assert.deepEqual(await pendingNow(), facts.pending, 'pending after HTTP 500');

  // The second sync reaches the service throughout: the notices are marked sent.
  await page.unroute(SYNC_URL, noticesFail);
  actions.length = 0;
  const second = await syncThroughDialog(page);
  assert.equal(second.last, istLastSync());
  assert.equal(second.message, `Sync complete! 0 new, ${facts.listed} updated.`);
  assert.deepEqual([...actions], ['sync_students', 'sync_attendance', 'sync_notices']);
  assert.deepEqual(await pendingNow(), []);

  // The parent signs in and reads the child's class, fees and recent attendance.
  const session = await parentSignIn(schoolId, facts.child.portalId, facts.child.mobile);
  const child = await parentCall('parent/child', { session });
  assert.equal(child.status, 200, JSON.stringify(child.answer));
  assert.equal(child.answer.data.student.name, facts.child.name);
  assert.equal(child.answer.data.student.portal_id, facts.child.portalId);
  assert.deepEqual(child.answer.data.attendance.map((a) => [a.date, a.status]).sort(), recent.slice(1));

  // The fee page shows the same figures for that student.
  await page.goto(env.server.url + '/finance.html');
  await page.waitForSelector('body[data-ready="true"]');
  const fin = new FinancePage(page);
  await fin.openTab('collection');
  await fin.openCollect(facts.child.name);
  const feePage = await page.evaluate(() => {
    const values = {};
    for (const box of document.querySelectorAll('#collect-summary > *, #collect-breakdown .kv'))
      values[box.firstChild.textContent.trim()] = box.lastElementChild.textContent.trim();
    return values;
  });
  const parentSees = await page.evaluate(async (fees) => {
    const { formatRupee } = await import('/lib/format.js');
    return {
      'Net Annual': formatRupee(fees.total),
      '✅ Paid': formatRupee(fees.paid),
      Balance: formatRupee(fees.due),
      discount: fees.discount ? '-' + formatRupee(fees.discount) : undefined,
    };
  }, child.answer.data.fees);
  assert.ok(parentSees.discount, 'the child has a percentage off one instalment');
  assert.deepEqual(
    {
      'Net Annual': feePage['Net Annual'],
      '✅ Paid': feePage['✅ Paid'],
      Balance: feePage.Balance,
      discount: feePage['🏷 Discount'],
    },
    parentSees,
  );

  // The parents' own pages, served by the service, show the parent the same figures.
  const parentPage = await newPage(env.browser, t, {
    // The sign-in without the password is refused with 401, which the browser logs itself.
    allowConsole: [/status of 401/],
    // The pages' policy allows no inline style, and they have no animations.
    stopAnimations: false,
    contextOptions: { timezoneId: 'Asia/Kolkata' },
  });
  await parentPage.goto(`${SERVICE_URL}/portal/?school=${schoolId}`);
  await parentPage.waitForSelector('body[data-ready]');
  await parentPage.getByLabel("Child's portal ID").fill(facts.child.portalId);
  await parentPage.getByLabel('Registered mobile number').fill(facts.child.mobile);
  await parentPage.getByRole('button', { name: 'Sign in', exact: true }).click();
  await parentPage.locator('#passwordRow').waitFor();
  await parentPage.getByLabel('Password', { exact: true }).fill('parent-pass-1');
  await parentPage.getByRole('button', { name: 'Sign in', exact: true }).click();
  await parentPage.locator('#childView').waitFor();
  const parentPageFees = await parentPage.evaluate(() =>
    Object.fromEntries(
      [...document.querySelectorAll('#feeLines .fact')].map((row) => [
        row.querySelector('dt').textContent,
        row.querySelector('dd').textContent,
      ]),
    ),
  );
  assert.deepEqual(parentPageFees, {
    'Total fee': feePage['Net Annual'],
    Discount: feePage['🏷 Discount'].replace(/^-/, ''),
    Paid: feePage['✅ Paid'],
    Due: feePage.Balance,
  });
  assert.equal(await parentPage.textContent('#studentName'), facts.child.name);

  // The parent applies for leave; the school approves it on the notices page.
  const reason = `<img src=x onerror="document.body.dataset.owned=1"> बुखार — fever`;
  const leave = await parentCall('parent/leave', {
    body: { from_date: istDate(3), to_date: istDate(3), reason },
    session,
  });
  assert.equal(leave.status, 200, JSON.stringify(leave.answer));
  const notices = new NoticesPage(page);
  await page.goto(env.server.url + '/notices.html');
  await page.waitForSelector('body[data-ready="true"]');
  await page.waitForFunction(() => !document.getElementById('np-pending-badge').hidden);
  assert.equal(await notices.pendingBadge.textContent(), '1');
  assert.deepEqual(
    (await notices.cardTexts()).map((c) => c.state),
    (await notices.cardTexts()).map(() => '✅ Synced'),
  );
  await notices.tab('🏖️ Leave Requests').click();
  const [card] = await notices.leaveTexts();
  assert.equal(card.name, `${facts.child.name} (Class 5 - A)`);
  assert.equal(card.status, '🕐 Pending');
  assert.equal(
    card.dates,
    '📅 ' + (await page.evaluate(async (d) => (await import('/lib/dates.js')).formatDate(d), istDate(3))),
  );
  assert.equal(card.reason, reason);
  assert.match(
    card.line,
    new RegExp(`^Portal ID: ${facts.child.portalId} · Applied: \\d{2} \\w{3} \\d{4}, \\d{1,2}:\\d{2} [AP]M IST$`),
  );
  assert.deepEqual(card.buttons, ['✅ Approve', '❌ Reject']);
  await notices.leaves.card(facts.child.name).getByRole('button', { name: '✅ Approve' }).click();
  assert.equal(await notices.toastSays('Leave approved'), 'success');
  assert.deepEqual(await notices.leaveTexts(), ['No leave requests found']);
  await page.waitForFunction(() => document.getElementById('np-pending-badge').hidden);
  await notices.leaves.status.selectOption('approved');
  const [approved] = await notices.leaveTexts();
  assert.equal(approved.status, '✅ Approved');
  assert.deepEqual(approved.buttons, []);
  assert.equal(await page.evaluate(() => document.body.dataset.owned), undefined);

  const leaves = await parentCall('parent/leaves', { session });
  assert.deepEqual(
    leaves.answer.data.leaves.map((l) => [l.status, l.reason]),
    [['approved', reason]],
  );
});

test('a school without a token is told so and nothing is sent', async (t) => {
  const page = await newPage(env.browser, t);
  await openAsAdmin(page, env.server.url, '/students.html');
  await page.waitForSelector('body[data-ready="true"]');
  await page.evaluate(async () => {
    const { saveClass, saveSchoolProfile, saveStudent } = await import('/lib/stores.js');
    await saveSchoolProfile({ name: 'No Token School' });
    const classId = await saveClass({ name: 'Class 1' });
    await saveStudent({ name: 'Asha', classId, portalId: 'SCH-2026-0001', fatherPhone: '9000000001' });
  });
  await page.reload();
  await page.waitForSelector('body[data-ready="true"]');
  const sent = [];
  page.on('request', (request) => {
    if (request.url().startsWith(SERVICE_URL)) sent.push(request.url());
  });
  const result = await syncThroughDialog(page);
  assert.deepEqual(
    { icon: result.icon, title: result.title, message: result.message, errors: result.errors },
    {
      icon: '❌',
      title: 'Sync Failed',
      message: 'Sync token not set. Go to School Setup → generate Sync Token → Save.',
      errors: '',
    },
  );
  assert.deepEqual(sent, []);
  assert.equal(await page.evaluate(async () => (await import('/lib/db.js')).metaGet('lastPortalSync')), null);
});

test("a parent of one school never sees another school's child of the same portal identifier", async () => {
  const schools = [];
  for (const [name, child, mobile] of [
    ['School A', 'Asha of A', '9000000011'],
    ['School B', 'Bina of B', '9000000022'],
  ]) {
    const response = await fetch(SERVICE_URL + '/api/portal/auto_register.php', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ school_name: name, portal_prefix: 'SCH', device_id: `portal-${name}-${Date.now()}` }),
    });
    const { data } = await response.json();
    const sync = await fetch(SYNC_URL, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Sync-Token': data.sync_token },
      body: JSON.stringify({
        action: 'sync_students',
        school_name: name,
        class_map: { 1: 'Class 1' },
        students: [{ portal_id: 'SCH-2026-0001', name: child, class_id: '1', father_mobile: mobile, fee_total: 100 }],
      }),
    });
    assert.equal(sync.status, 200);
    schools.push({ id: data.school_id, child, mobile });
  }
  const [a, b] = schools;
  // A's parent with B's school number: the mobile is not registered there.
  const crossed = await parentCall('parent/login', {
    body: { school_id: b.id, portal_id: 'SCH-2026-0001', mobile: a.mobile },
  });
  assert.ok(crossed.status === 401 || crossed.status === 404, JSON.stringify(crossed));
  assert.equal(crossed.answer.success, false);
  const session = await parentSignIn(a.id, 'SCH-2026-0001', a.mobile);
  const child = await parentCall('parent/child', { session });
  assert.equal(child.answer.data.student.name, a.child);
  assert.equal(child.answer.data.school_name, 'School A');
});
