// The parents' pages served by the real service (no page server, no mocks): a school's data put in
// through the service's own sync API as the application sends it, then a parent signs in with the
// registered mobile, sets a password, sees exactly the child's figures, the attendance of the last
// 60 days and the notices meant for them, applies for leave and sees the school's decision. Names,
// notices and reasons with markup show as text; a parent of one school cannot reach another
// school's child; both languages; a phone-sized and a desktop window.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { launchBrowser, newPage } = require('./support/harness');
const { startService, SERVICE_URL } = require('./support/service');

let service;
let browser;

before(async () => {
  service = await startService();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await service?.close();
});

const PHONE = { width: 360, height: 740 };
const DESKTOP = { width: 1280, height: 800 };
const HOSTILE_NAME = `<img src=x onerror="document.body.dataset.owned=1">Asha 'आशा' & Co`;
const HOSTILE_FATHER = 'Ramesh <b>Kumar</b>';
const HOSTILE_TITLE = '<script>document.body.dataset.owned=2</script>Welcome';
const HOSTILE_MESSAGE = 'Dear Parent,\n\nLine <i>two</i> & "three"';
const HOSTILE_REASON = '<b onmouseover="document.body.dataset.owned=3">Fever</b> & cold';
const PASSWORD = 'secret-pass-1';

// Dates as the service and the page count them: the Indian calendar day.
function istDay(offsetDays = 0) {
  return new Date(Date.now() + 5.5 * 3600 * 1000 + offsetDays * 86400 * 1000).toISOString().slice(0, 10);
}

async function call(path, body, headers = {}) {
  const response = await fetch(SERVICE_URL + path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', ...headers },
    body: JSON.stringify(body),
  });
  const answer = await response.json();
  assert.equal(response.status, 200, `${path}: ${JSON.stringify(answer)}`);
  return answer.data;
}

const sync = (school, body) => call('/api/portal/sync.php', body, { 'X-Sync-Token': school.token });

function student(portalId, name, classId, fatherMobile, fees = {}) {
  return {
    portal_id: portalId,
    name,
    class_id: classId,
    section: 'A',
    roll_no: '7',
    father_name: HOSTILE_FATHER,
    father_mobile: fatherMobile,
    mother_mobile: '',
    fee_total: 0,
    fee_discount: 0,
    fee_paid: 0,
    fee_due: 0,
    fee_due_date: null,
    is_active: 1,
    ...fees,
  };
}

// A school activated and filled as the application's full sync fills it.
async function makeSchool(name, students, { attendance = [], notices = [] } = {}) {
  const activation = await call('/api/portal/auto_register.php', {
    school_name: name,
    portal_prefix: 'SCH',
    device_id: `parents-${name}-${Date.now()}-${Math.random()}`,
  });
  const school = { token: activation.sync_token, id: activation.school_id };
  const synced = await sync(school, {
    action: 'sync_students',
    school_name: name,
    class_map: { 1: 'Class 5', 2: 'Class 6' },
    students,
  });
  assert.equal(synced.error_count, 0, JSON.stringify(synced.errors));
  if (attendance.length) await sync(school, { action: 'sync_attendance', records: attendance });
  if (notices.length) {
    const stored = await sync(school, { action: 'sync_notices', notices });
    assert.equal(stored.inserted, notices.length, JSON.stringify(stored));
  }
  return school;
}

const notice = (title, targetType, targetIds, extra = {}) => ({
  notice_type: 'general',
  title,
  message: `About ${title}`,
  target_type: targetType,
  target_ids: targetIds,
  expires_at: null,
  ...extra,
});

// The attendance of the child: days back from today and their statuses. 61 and 90 days back
// are older than the pages show.
const ATTENDANCE = [
  [0, 'present'],
  [-1, 'absent'],
  [-2, 'present'],
  [-30, 'late'],
  [-59, 'leave'],
  [-60, 'present'],
  [-61, 'absent'],
  [-90, 'absent'],
];

let mainSchool;
async function school() {
  if (mainSchool) return mainSchool;
  mainSchool = await makeSchool(
    'Sunrise Public School',
    [
      student('SCH-2026-0001', HOSTILE_NAME, '1', '+91 98765 43210', {
        fee_total: 123456,
        fee_discount: 1200,
        fee_paid: 50000,
        fee_due: 73456,
      }),
      student('SCH-2026-0002', 'Other Child', '2', '9123456780'),
    ],
    {
      attendance: [
        ...ATTENDANCE.map(([days, status]) => ({ portal_id: 'SCH-2026-0001', date: istDay(days), status })),
        { portal_id: 'SCH-2026-0002', date: istDay(-3), status: 'absent' },
      ],
      notices: [
        notice(HOSTILE_TITLE, 'all', null, { message: HOSTILE_MESSAGE }),
        notice('Diwali holiday', 'class', ['Class 5'], {
          notice_type: 'holiday',
          expires_at: `${istDay(30)} 23:59:00`,
        }),
        notice('Fee for Asha', 'student', ['SCH-2026-0001'], { notice_type: 'fee_reminder' }),
        notice('Class 6 trip', 'class', ['Class 6']),
        notice('For the other child', 'student', ['SCH-2026-0002']),
        notice('Old news', 'all', null, { expires_at: `${istDay(-2)} 23:59:00` }),
      ],
    },
  );
  return mainSchool;
}

async function openPortal(t, viewport, query = '', options = {}) {
  const page = await newPage(browser, t, {
    // Refused sign-ins answer 401, which the browser notes on the console by itself.
    allowConsole: [/status of 40[13]/],
    contextOptions: { viewport, timezoneId: 'Asia/Kolkata', locale: 'en-IN' },
    // The pages' policy allows no inline style, and they have no animations.
    stopAnimations: false,
    ...options,
  });
  await page.goto(SERVICE_URL + '/' + query);
  await page.waitForSelector('body[data-ready]');
  return page;
}

async function signIn(page, { school, portalId, mobile, password }) {
  if (school !== undefined) await page.getByLabel('School number').fill(String(school));
  await page.getByLabel("Child's portal ID").fill(portalId);
  await page.getByLabel('Registered mobile number').fill(mobile);
  if (password !== undefined) await page.getByLabel('Password', { exact: true }).fill(password);
  await page.getByRole('button', { name: 'Sign in', exact: true }).click();
}

const visibleText = (page, selector) => page.locator(selector).innerText();

async function childFigures(page) {
  return page.evaluate(() => {
    const pairs = (id) =>
      [...document.querySelectorAll(`#${id} .fact`)].map((row) => [
        row.querySelector('dt').textContent,
        row.querySelector('dd').textContent,
      ]);
    return {
      name: document.getElementById('studentName').textContent,
      facts: pairs('studentFacts'),
      fees: pairs('feeLines'),
      counts: Object.fromEntries(
        [...document.querySelectorAll('#attendanceCounts .count')].map((c) => [
          c.dataset.status,
          c.querySelector('.count-number').textContent,
        ]),
      ),
      days: Object.fromEntries(
        [...document.querySelectorAll('#attendanceCalendar .day[data-date]')].map((d) => [
          d.dataset.date,
          d.dataset.status || '',
        ]),
      ),
      notices: [...document.querySelectorAll('#noticeList .notice')].map((n) => ({
        type: n.querySelector('.badge').textContent,
        title: n.querySelector('.notice-title').textContent,
        message: n.querySelector('.notice-message').textContent,
      })),
      markup: document.querySelectorAll('main img, main script, main b, main i').length,
      owned: document.body.dataset.owned || null,
    };
  });
}

async function noOverflow(page, label) {
  const wide = await page.evaluate(() => {
    const width = document.documentElement.clientWidth;
    const out = [...document.querySelectorAll('main *, header *')].filter((node) => {
      const box = node.getBoundingClientRect();
      return box.width > 0 && (box.right > width + 0.5 || box.left < -0.5);
    });
    return { scroll: document.documentElement.scrollWidth, width, out: out.map((n) => n.id || n.className) };
  });
  assert.ok(wide.scroll <= wide.width, `${label}: the page scrolls sideways (${wide.scroll} > ${wide.width})`);
  assert.deepEqual(wide.out, [], `${label}: cut off at the side`);
}

test('a parent signs in with the mobile, sets a password and sees exactly the child, as text', async (t) => {
  const { id } = await school();
  const page = await openPortal(t, PHONE, `?school=${id}`);
  assert.equal(new URL(page.url()).pathname, '/portal/');
  assert.equal(await page.getByLabel('School number').inputValue(), String(id));

  // A wrong mobile, and the school number of nobody, are refused with a clear message.
  await signIn(page, { portalId: 'SCH-2026-0001', mobile: '9999999999' });
  const refusal = page.locator('#signInError');
  await refusal.waitFor();
  assert.equal(await refusal.textContent(), "The portal ID or the mobile number does not match the school's records.");
  await page.getByLabel('School number').fill('');
  await page.getByRole('button', { name: 'Sign in', exact: true }).click();
  assert.equal(await refusal.textContent(), 'Please fill in the school number, the portal ID and the mobile number.');

  // The first time: the mobile as the school wrote it, in another form, then a password.
  await signIn(page, { school: id, portalId: 'SCH-2026-0001', mobile: '098765 43210' });
  await page.getByRole('heading', { name: 'Set your password' }).waitFor();
  await page.getByLabel('New password (at least 8 characters)').fill(PASSWORD);
  await page.getByLabel('Repeat the password').fill('something-else');
  await page.getByRole('button', { name: 'Save password' }).click();
  assert.equal(await page.textContent('#setPasswordError'), 'The two passwords are not the same.');
  await page.getByLabel('Repeat the password').fill(PASSWORD);
  await page.getByRole('button', { name: 'Save password' }).click();
  await page.locator('#childView').waitFor();

  const seen = await childFigures(page);
  assert.equal(seen.name, HOSTILE_NAME);
  assert.deepEqual(seen.facts, [
    ['Class', 'Class 5'],
    ['Section', 'A'],
    ['Roll no.', '7'],
    ["Child's portal ID", 'SCH-2026-0001'],
    ["Father's name", HOSTILE_FATHER],
  ]);
  assert.deepEqual(seen.fees, [
    ['Total fee', '₹1,23,456'],
    ['Discount', '₹1,200'],
    ['Paid', '₹50,000'],
    ['Due', '₹73,456'],
  ]);
  assert.equal(await page.textContent('#schoolName'), 'Sunrise Public School');

  // The last 60 days only: 61 and 90 days back are neither counted nor drawn.
  assert.deepEqual(seen.counts, { present: '3', absent: '1', late: '1', leave: '1' });
  const shown = Object.keys(seen.days).sort();
  assert.equal(shown[0], istDay(-60));
  assert.equal(shown.at(-1), istDay(0));
  assert.equal(shown.length, 61);
  for (const [days, status] of ATTENDANCE.filter(([days]) => days >= -60))
    assert.equal(seen.days[istDay(days)], status, `${days} days back`);
  assert.equal(seen.days[istDay(-3)], '', "another child's absence is not this child's");

  // Notices for everyone, the child's class and the child; not another class's, another
  // child's or an expired one. Markup in them is text, line breaks are kept on screen.
  assert.deepEqual(seen.notices.map((n) => n.title).sort(), ['Diwali holiday', 'Fee for Asha', HOSTILE_TITLE].sort());
  const welcome = seen.notices.find((n) => n.title === HOSTILE_TITLE);
  assert.equal(welcome.message, HOSTILE_MESSAGE);
  assert.equal(welcome.type, 'General');
  assert.equal(seen.notices.find((n) => n.title === 'Diwali holiday').type, 'Holiday');
  const messageBox = page.locator('.notice-message', { hasText: 'Line' });
  assert.equal((await messageBox.innerText()).split('\n').length, 3, 'the line breaks are kept');
  assert.equal(seen.markup, 0);
  assert.equal(seen.owned, null);
  await noOverflow(page, 'phone, English');
});

test('a leave request is checked, sent, shown pending, and shown approved after the school decides', async (t) => {
  const current = await school();
  const page = await openPortal(t, DESKTOP, `?school=${current.id}`);
  await signIn(page, { portalId: 'SCH-2026-0001', mobile: '9876543210' });
  // A password is set by the test before: the page asks for it, then tells a wrong one.
  await page.locator('#passwordRow').waitFor();
  assert.equal(await page.textContent('#signInError'), 'A password has been set for this child: please enter it.');
  await signIn(page, { portalId: 'SCH-2026-0001', mobile: '9876543210', password: 'wrong-password' });
  await page.waitForFunction(() => document.getElementById('signInError').dataset.message === 'wrongPassword');
  assert.equal(await page.textContent('#signInError'), 'Wrong password.');
  await signIn(page, { portalId: 'SCH-2026-0001', mobile: '9876543210', password: PASSWORD });
  await page.locator('#childView').waitFor();

  const from = istDay(5);
  const to = istDay(6);
  const send = () => page.getByRole('button', { name: 'Send request' }).click();
  const leaveError = page.locator('#leaveError');
  for (const [fill, message] of [
    [{}, 'Please choose the first day of the leave.'],
    [{ from }, 'Please choose the last day of the leave.'],
    [{ from: to, to: from }, 'The last day cannot be before the first day.'],
    [{ from, to }, 'Please write the reason for the leave.'],
  ]) {
    await page.getByLabel('From').fill(fill.from || '');
    await page.getByLabel('To', { exact: true }).fill(fill.to || '');
    await send();
    assert.equal(await leaveError.textContent(), message, JSON.stringify(fill));
  }
  await page.getByLabel('From').fill(from);
  await page.getByLabel('To', { exact: true }).fill(to);
  await page.getByLabel('Reason').fill(HOSTILE_REASON);
  await send();
  await page.locator('#leaveOk').waitFor();
  assert.equal(await page.textContent('#leaveOk'), 'Leave request sent.');
  const item = page.locator('#leaveList .leave').first();
  assert.equal(await item.locator('.leave-reason').textContent(), HOSTILE_REASON);
  assert.equal(await item.locator('.badge').textContent(), 'Pending');
  assert.match(await item.locator('.leave-dates').textContent(), / – /);
  assert.equal(await page.locator('#leaveList b').count(), 0);

  // The school sees it and approves it, as the notices page does.
  const { leaves } = await sync(current, { action: 'get_leave_requests', status: 'pending' });
  const request = leaves.find((leave) => leave.reason === HOSTILE_REASON);
  assert.ok(request, 'the school sees the request');
  assert.deepEqual([request.from_date, request.to_date, request.portal_id], [from, to, 'SCH-2026-0001']);
  await sync(current, { action: 'update_leave_status', leave_id: request.id, status: 'approved' });

  // The session lasts through a reload of the tab.
  await page.reload();
  await page.locator('#childView').waitFor();
  const decided = page.locator(`#leaveList .leave[data-leave-id="${request.id}"] .badge`);
  assert.equal(await decided.textContent(), 'Approved');
  await noOverflow(page, 'desktop, English');

  await page.getByRole('button', { name: 'Sign out' }).click();
  await page.locator('#signInView').waitFor();
  assert.equal(await page.evaluate(() => sessionStorage.length), 0);
  assert.equal(await page.evaluate(() => document.body.dataset.owned || null), null);

  // A session the service no longer knows leads back to the sign-in, saying why.
  await page.evaluate(() => sessionStorage.setItem('parentSessionToken', 'ab'.repeat(32)));
  await page.reload();
  await page.waitForSelector('body[data-ready]');
  assert.equal(await page.locator('#signInView').isVisible(), true);
  assert.equal(await page.textContent('#pageMessage'), 'Your session has ended. Please sign in again.');
  assert.equal(await page.evaluate(() => sessionStorage.length), 0);
});

test('the language switch turns every label to Hindi and back, and is remembered', async (t) => {
  const current = await school();
  for (const viewport of [PHONE, DESKTOP]) {
    const page = await openPortal(t, viewport, `?school=${current.id}`);
    // Hindi is drawn in the font that the service serves, not in whatever the phone has.
    const fonts = [];
    page.on('response', (response) => {
      if (/\/portal\/fonts\/mukta-devanagari-\d+-normal\.woff2$/.test(response.url())) fonts.push(response.status());
    });
    await page.getByRole('button', { name: 'Switch to Hindi' }).click();
    assert.equal(await page.getAttribute('html', 'lang'), 'hi');
    assert.equal(await page.textContent('#signInView h1'), 'साइन इन करें');
    await page.getByLabel('बच्चे की पोर्टल आईडी').fill('SCH-2026-0001');
    await page.getByLabel('दर्ज मोबाइल नंबर').fill('9876543210');
    await page.getByRole('button', { name: 'साइन इन', exact: true }).click();
    await page.locator('#passwordRow').waitFor();
    assert.equal(await page.textContent('#signInError'), 'इस बच्चे के लिए पासवर्ड बन चुका है: कृपया पासवर्ड डालें।');
    await page.getByLabel('पासवर्ड', { exact: true }).fill(PASSWORD);
    await page.getByRole('button', { name: 'साइन इन', exact: true }).click();
    await page.locator('#childView').waitFor();

    // Every label on the page is in Devanagari; the school's own texts stay as they are.
    const labels = await page.$$eval('[data-t]:not([hidden] *)', (nodes) =>
      nodes.filter((n) => n.getClientRects().length).map((n) => n.textContent),
    );
    assert.ok(labels.length > 10);
    for (const label of labels) assert.match(label, /[\u0900-\u097F]/, label);
    const seen = await childFigures(page);
    assert.deepEqual(
      seen.fees.map(([label]) => label),
      ['कुल फीस', 'छूट', 'जमा', 'बकाया'],
    );
    assert.equal(seen.fees[0][1], '₹1,23,456');
    assert.equal(seen.name, HOSTILE_NAME);
    assert.ok(seen.notices.some((n) => n.type === 'अवकाश' && n.title === 'Diwali holiday'));
    assert.match(await page.textContent('#attendanceCalendar h3'), /[\u0900-\u097F]+ \d{4}/);
    await noOverflow(page, `${viewport.width} wide, Hindi`);
    await page.evaluate(() => document.fonts.ready);
    assert.ok(fonts.length > 0 && fonts.every((status) => status === 200), `Devanagari font answers: ${fonts}`);
    assert.ok(await page.evaluate(() => document.fonts.check('700 16px Mukta', 'फीस ₹')));

    // Remembered on this device: a new visit opens in Hindi.
    await page.reload();
    await page.locator('#childView').waitFor();
    assert.equal(await page.textContent('#feesTitle'), 'फीस');
    await page.getByRole('button', { name: 'अंग्रेज़ी में देखें' }).click();
    assert.equal(await page.textContent('#feesTitle'), 'Fees');
    assert.equal(await page.getAttribute('html', 'lang'), 'en');
    assert.equal(await page.evaluate(() => localStorage.getItem('parentLanguage')), 'en');
  }
});

test("a parent of one school cannot see another school's child", async (t) => {
  const first = await school();
  // Another school with a child of the same portal ID and another parent's mobile.
  const other = await makeSchool('Hill View School', [
    student('SCH-2026-0001', 'Hill Child', '1', '9000000009', { fee_total: 999, fee_due: 999 }),
  ]);
  const page = await openPortal(t, PHONE, `?school=${other.id}`);
  // The first school's parent, at the other school's number.
  await signIn(page, { portalId: 'SCH-2026-0001', mobile: '9876543210' });
  await page.waitForFunction(() => document.getElementById('signInError').dataset.message === 'noMatch');
  // The other school's parent, at the first school's number.
  await signIn(page, { school: first.id, portalId: 'SCH-2026-0001', mobile: '9000000009' });
  await page.waitForFunction(() => document.getElementById('signInError').dataset.message === 'noMatch');
  await signIn(page, { school: first.id, portalId: 'SCH-2026-0002', mobile: '9000000009' });
  await page.waitForFunction(() => document.getElementById('signInError').dataset.message === 'noMatch');

  // Each parent at their own school sees their own child only.
  await signIn(page, { school: other.id, portalId: 'SCH-2026-0001', mobile: '9000000009' });
  await page.getByRole('heading', { name: 'Set your password' }).waitFor();
  await page.getByLabel('New password (at least 8 characters)').fill('hill-pass-22');
  await page.getByLabel('Repeat the password').fill('hill-pass-22');
  await page.getByRole('button', { name: 'Save password' }).click();
  await page.locator('#childView').waitFor();
  const seen = await childFigures(page);
  assert.equal(seen.name, 'Hill Child');
  assert.equal(seen.fees[0][1], '₹999');
  assert.deepEqual(seen.notices, []);
  assert.equal(await visibleText(page, '#noticeList'), 'There are no notices for you.');
  assert.equal(await page.textContent('#schoolName'), 'Hill View School');
});
