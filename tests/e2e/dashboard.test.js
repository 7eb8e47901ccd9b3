// The dashboard in Chromium: the five figures of a school in its second year, with "Due Fees" the
// same as the fee page's due figure on the same data and day; the newest students, class strength
// and the date; the empty school; and the update check against the real local service (its
// offered version set on its command line): which versions show the banner, "Later" for two days,
// a hostile answer, the service stopped, and "Update" through the host bridge or a new window.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { usePagesAndBrowser } = require('./support/harness');
const { startService } = require('./support/service');
const { DashboardPage } = require('./support/pages/dashboard');

const env = usePagesAndBrowser();

const HOSTILE = `<img src=x onerror="document.body.dataset.owned=1">O'Brien & "Sons"`;
// 1 October 2026, 11:00 local time: after the second instalment's due date, before the third's.
const OCT_1 = new Date(2026, 9, 1, 11, 0);
const DAY = 86400000;
const DOWNLOAD_PAGE = 'https://tarvelo.example/download';

// Runs in the page: a school in its second year (2026-27 active), with last year's structure
// first in the store, payments and discounts of both years, a simple-mode class and a class
// without structure.
async function seedSchool(hostile) {
  const stores = await import('/lib/stores.js');
  const { setActiveAcademicYear } = await import('/lib/academic-year.js');
  await setActiveAcademicYear('2026-27');
  const inst = (a, b, c, d) => ({ inst1: a, inst2: b, inst3: c, inst4: d, annualFee: a + b + c + d });
  const c2 = await stores.saveClass({ name: 'Class 2' });
  const c10 = await stores.saveClass({ name: 'Class 10' });
  const nursery = await stores.saveClass({ name: 'Nursery' });
  await stores.saveClass({ name: 'Class 1' });
  for (const name of ['Hindi', 'English', 'Maths']) await stores.saveSubject({ name, classId: c2 });
  await stores.saveFee({ classId: c2, ...inst(2500, 2500, 2500, 2500), academicYear: '2025-26' });
  await stores.saveFee({ classId: c2, ...inst(3000, 2000, 2000, 3000), academicYear: '2026-27' });
  await stores.saveFee({ classId: c10, ...inst(4000, 4000, 4000, 4000), lateFeePerInst: 100, academicYear: '2026-27' });
  await stores.saveSimpleFee({ classId: nursery, annualFee: 10000, academicYear: '2026-27' });
  const student = (name, classId, rollNo, day) =>
    stores.saveStudent({ name, classId, rollNo, createdAt: day ? `2026-04-${day}T09:00:00.000Z` : undefined });
  const asha = await student('Asha', c2, '1', '02');
  const other = await student(hostile, c2, '2', '03');
  const bhavna = await student('Bhavna', c10, '', '05');
  const farah = await student('फ़राह', nursery, '6', '07');
  await student('Gita', c10, '7', '06');
  await student('Hari', c10, '8', '08');
  await student('Ira', c10, '9');
  const pay = (studentId, amount, lateFee, academicYear) =>
    stores.savePayment({ studentId, amount, lateFee, academicYear, receiptNo: 'RCP-' + studentId + amount });
  await pay(asha, 10000, 0, '2025-26');
  await pay(asha, 4000, 0, '2026-27');
  await pay(other, 3000, 0, '2026-27');
  await pay(bhavna, 4100, 100, '2026-27');
  await stores.saveFeeDiscount({
    studentId: other,
    academicYear: '2026-27',
    discounts: [{ inst: 2, type: 'percent', value: 50 }],
  });
  await stores.saveFeeDiscount({
    studentId: other,
    academicYear: '2025-26',
    discounts: [{ inst: 1, type: 'percent', value: 100 }],
  });
  await stores.saveSimplePayment({ studentId: farah, amount: 2400, lateFee: 0, academicYear: '2026-27' });
}

// Serves config.js as a build with these settings would write it.
async function useBuildSettings(page, settings) {
  await page.route('**/config.js', async (route) => {
    const response = await route.fetch();
    let text = await response.text();
    for (const [name, value] of Object.entries(settings)) {
      const line = new RegExp(`const ${name} = '[^']*';`);
      assert.match(text, line, `config.js defines ${name}`);
      text = text.replace(line, `const ${name} = ${JSON.stringify(value)};`);
    }
    await route.fulfill({ response, body: text });
  });
}

// The build as released at 1.1.7 with the maker's download page.
const asVersion117 = (page) => useBuildSettings(page, { APP_VERSION: '1.1.7', TARVELO_SUPPORT_WEB: DOWNLOAD_PAGE });

test('the figures of a school in its second year; "Due Fees" is the fee page\'s due figure', async (t) => {
  const dashboard = await DashboardPage.open(env, t, {
    seed: seedSchool,
    seedArg: HOSTILE,
    beforeOpen: (page) => page.clock.setFixedTime(OCT_1),
  });
  assert.equal(await dashboard.date.textContent(), 'Thursday, 01 Oct 2026');
  assert.deepEqual(await dashboard.figures(), {
    students: '7',
    classes: '4',
    subjects: '3',
    // Every fee payment of every year, late fees included.
    collected: '₹21,100',
    // Asha 1000, the discounted student 1000, Bhavna 4000 (late fee not counted), Gita, Hari and
    // Ira 8000 each (30,000 in all, the fee page's figure); the simple-mode defaulter 7600 (2400 of 10000 after 1 September).
    due: '₹37,600',
  });
  assert.deepEqual(await dashboard.recentTable(), [
    ['Hari', 'Class 10', '8', '08 Apr 2026'],
    ['फ़राह', 'Nursery', '6', '07 Apr 2026'],
    ['Gita', 'Class 10', '7', '06 Apr 2026'],
    ['Bhavna', 'Class 10', '—', '05 Apr 2026'],
    [HOSTILE, 'Class 2', '2', '03 Apr 2026'],
    ['Asha', 'Class 2', '1', '02 Apr 2026'],
  ]);
  assert.equal(await dashboard.page.evaluate(() => document.body.dataset.owned), undefined);
  assert.deepEqual(await dashboard.strengthTable(), [
    ['Class 1', '0 students', '0%'],
    ['Class 2', '2 students', '50%'],
    ['Class 10', '4 students', '100%'],
    ['Nursery', '1 students', '25%'],
  ]);
  assert.equal(await dashboard.strengthEmpty.isVisible(), false);
  assert.deepEqual(
    await dashboard.quickLinks.evaluateAll((links) => links.map((a) => [a.textContent, a.getAttribute('href')])),
    [
      ['📝New Student', 'registration.html'],
      ['✏️Enter Marks', 'marks-entry.html'],
      ['🪪Print ID Cards', 'id-card.html'],
      ['💳Collect Fee', 'finance.html'],
      ['📊View Results', 'result.html'],
      ['📋Reports', 'reports.html'],
      ['📅Attendance', 'attendance.html'],
    ],
  );
  assert.equal(await dashboard.viewAll.getAttribute('href'), 'students.html');

  // The fee page on the same day shows the instalment part of the figure as due (overdue and due
  // now); the simple-mode class is not on that page.
  await dashboard.page.goto(env.server.url + '/finance.html?tab=collection');
  await dashboard.page.waitForSelector('body[data-ready="true"]');
  assert.equal(await dashboard.page.textContent('#bar-overdue'), '₹30,000');
});

test('an empty school shows zeros and the two empty states', async (t) => {
  const dashboard = await DashboardPage.open(env, t);
  assert.deepEqual(await dashboard.figures(), {
    students: '0',
    classes: '0',
    subjects: '0',
    collected: '₹0',
    due: '₹0',
  });
  assert.deepEqual(await dashboard.recentTable(), [['No students registered yet.Register first student →']]);
  const register = dashboard.page.getByRole('link', { name: 'Register first student →' });
  assert.equal(await register.getAttribute('href'), 'registration.html');
  assert.equal(await dashboard.strengthEmpty.innerText(), 'No classes yet\nAdd classes from Academic page');
  assert.equal(
    await dashboard.strengthEmpty.getByRole('link', { name: 'Academic' }).getAttribute('href'),
    'academic.html',
  );
  assert.equal(await dashboard.strength.count(), 0);
  assert.match(
    await dashboard.date.textContent(),
    /^(Sun|Mon|Tues|Wednes|Thurs|Fri|Satur)day, \d{2} [A-Z][a-z]{2} \d{4}$/,
  );
});

// The real service offering `version` for the test's duration.
async function serviceOffering(t, version) {
  const service = await startService({ extraArgs: ['--latest-version', version] });
  t.after(() => service.close());
  return service;
}

test('the banner shows for a newer offered version only', async (t) => {
  const cases = [
    ['1.1.7', 'none'],
    ['1.1.8', 'banner'],
    ['1.10', 'banner'],
    ['1.1.7.0', 'none'],
    ['1.1.6', 'none'],
  ];
  for (const [offered, result] of cases) {
    await t.test(offered, async (t) => {
      await serviceOffering(t, offered);
      const dashboard = await DashboardPage.open(env, t, { beforeOpen: asVersion117 });
      assert.equal(await dashboard.updateCheckResult(), result);
      assert.equal(await dashboard.banner.count(), result === 'banner' ? 1 : 0);
      if (result === 'banner') {
        assert.equal(
          await dashboard.banner.locator('.update-banner-text').textContent(),
          `A new version (v${offered}) of Tarvelo is available.`,
        );
        const look = await dashboard.banner.evaluate((b) => {
          const style = getComputedStyle(b);
          return [style.position, style.backgroundColor, style.color, b.getBoundingClientRect().top];
        });
        assert.deepEqual(look, ['fixed', 'rgb(227, 146, 63)', 'rgb(255, 255, 255)', 0]);
        // The frame moves down: the banner covers neither the top bar nor the sidebar.
        const [bannerBottom, topbarTop, sidebarTop] = await dashboard.page.evaluate(() => [
          document.getElementById('update-banner').getBoundingClientRect().bottom,
          document.getElementById('topbar').getBoundingClientRect().top,
          document.getElementById('sidebar').getBoundingClientRect().top,
        ]);
        assert.ok(
          topbarTop >= bannerBottom && sidebarTop >= bannerBottom,
          `${bannerBottom} ${topbarTop} ${sidebarTop}`,
        );
      }
    });
  }
});

test('"Later" hides 1.1.8 for two days on every load; 1.1.9 shows at once', async (t) => {
  const start = new Date(2026, 11, 14, 10, 0);
  let service = await serviceOffering(t, '1.1.8');
  const dashboard = await DashboardPage.open(env, t, {
    beforeOpen: async (page) => {
      await page.clock.setFixedTime(start);
      await asVersion117(page);
    },
  });
  assert.equal(await dashboard.updateCheckResult(), 'banner');
  await dashboard.later.click();
  assert.equal(await dashboard.banner.count(), 0);
  assert.deepEqual(JSON.parse(await dashboard.storedDismissal()), { version: '1.1.8', dismissedAt: start.getTime() });

  for (const later of [0, DAY, 2 * DAY - 60000]) {
    await dashboard.page.clock.setFixedTime(start.getTime() + later);
    await dashboard.reload();
    assert.equal(await dashboard.updateCheckResult(), 'none', `${later / DAY} days later`);
    assert.equal(await dashboard.banner.count(), 0);
  }
  await dashboard.page.clock.setFixedTime(start.getTime() + 2 * DAY);
  await dashboard.reload();
  assert.equal(await dashboard.updateCheckResult(), 'banner');

  // Put off again; the maker then offers 1.1.9, which is not the version put off.
  await dashboard.later.click();
  await service.close();
  service = await serviceOffering(t, '1.1.9');
  await dashboard.reload();
  assert.equal(await dashboard.updateCheckResult(), 'banner');
  assert.equal(
    await dashboard.banner.locator('.update-banner-text').textContent(),
    'A new version (v1.1.9) of Tarvelo is available.',
  );
});

test('a hostile offered version shows no banner and runs nothing', async (t) => {
  for (const offered of [
    '<img src=x onerror="document.body.dataset.owned=1">',
    '9.9.9<img src=x onerror="document.body.dataset.owned=1">',
    '9.9.9 ',
  ]) {
    await t.test(offered, async (t) => {
      await serviceOffering(t, offered);
      const dashboard = await DashboardPage.open(env, t, { beforeOpen: asVersion117 });
      assert.equal(await dashboard.updateCheckResult(), 'failed');
      assert.equal(await dashboard.banner.count(), 0);
      assert.equal(await dashboard.page.evaluate(() => document.body.dataset.owned), undefined);
      assert.equal(await dashboard.toasts.count(), 0);
    });
  }
});

test('with the service stopped there is no banner and no error', async (t) => {
  const service = await serviceOffering(t, '1.1.8');
  await service.stop();
  // The browser itself notes the refused connection (the harness lets that one line pass); the
  // page adds no error of its own.
  const dashboard = await DashboardPage.open(env, t, { beforeOpen: asVersion117 });
  assert.equal(await dashboard.updateCheckResult(), 'failed');
  assert.equal(await dashboard.banner.count(), 0);
  assert.equal(await dashboard.toasts.count(), 0);
  assert.notEqual(await dashboard.figure('students').textContent(), '—');
});

test('"Update" opens the download page outside through the host bridge and the banner stays', async (t) => {
  await serviceOffering(t, '1.1.8');
  const dashboard = await DashboardPage.open(env, t, {
    beforeOpen: async (page) => {
      await asVersion117(page);
      await page.addInitScript(() => {
        window.openedOutside = [];
        window.tarveloHost = {
          openOutside: async (url) => {
            window.openedOutside.push(url);
          },
        };
      });
    },
  });
  assert.equal(await dashboard.updateCheckResult(), 'banner');
  await dashboard.update.click();
  await dashboard.page.waitForFunction(() => window.openedOutside.length > 0);
  assert.deepEqual(await dashboard.page.evaluate(() => window.openedOutside), [DOWNLOAD_PAGE]);
  assert.equal(await dashboard.banner.count(), 1);
});

test('"Update" opens a new window when the host cannot open the address', async (t) => {
  await serviceOffering(t, '1.1.8');
  const dashboard = await DashboardPage.open(env, t, {
    beforeOpen: async (page) => {
      await asVersion117(page);
      await page
        .context()
        .route(DOWNLOAD_PAGE, (route) => route.fulfill({ contentType: 'text/html', body: '<title>Download</title>' }));
      await page.addInitScript(() => {
        window.tarveloHost = {
          openOutside: async () => {
            throw new Error('opening outside is not available');
          },
        };
      });
    },
  });
  assert.equal(await dashboard.updateCheckResult(), 'banner');
  const [popup] = await Promise.all([dashboard.page.context().waitForEvent('page'), dashboard.update.click()]);
  await popup.waitForLoadState();
  assert.equal(popup.url(), DOWNLOAD_PAGE);
  assert.equal(await dashboard.banner.count(), 1);
});
