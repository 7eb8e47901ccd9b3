// Every page, and the states a clerk opens on it, in the smallest window the host allows
// (1024 x 650) and in a common one (1280 x 800): the page never scrolls sideways, no control
// sticks out of the box it sits in, the sidebar shows the current page's link, and every
// character on screen has a font. With TARVELO_SCREENSHOTS set to a folder, a picture of each
// state is saved there to look at.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { newPage, usePagesAndBrowser } = require('./support/harness');
const { ADMIN, seedUsers } = require('./support/session');
const { missingGlyphs } = require('./support/glyphs');

const WINDOWS = [
  [1024, 650],
  [1280, 800],
];

const env = usePagesAndBrowser();

// Long Hindi and English names, in the places where the pages show them.
async function seedSchool() {
  const { saveClass, saveExamPattern, saveOASubject, savePromotionHistory, saveSchoolInfo, saveStudent, saveSubject } =
    await import('/lib/stores.js');
  await saveSchoolInfo({
    name: 'सरस्वती विद्या मंदिर उच्च माध्यमिक विद्यालय',
    address: 'Ward 5, Station Road, Jaipur, Rajasthan 302001',
  });
  const c2 = await saveClass({ name: 'Class 2', code: 'C2', sections: 'A, B' });
  const c5 = await saveClass({ name: 'कक्षा 5', code: '', sections: '' });
  await saveExamPattern({
    classId: c5,
    className: 'कक्षा 5',
    exams: [
      { key: 'fa1', label: 'FA1', maxMarks: 10, order: 1 },
      { key: 'sa1', label: 'SA1', maxMarks: 70, order: 2 },
      { key: 'half_yearly', label: 'Half Yearly', maxMarks: 50, order: 3 },
      { key: 'annual', label: 'Annual', maxMarks: 100, order: 4 },
    ],
  });
  await saveSubject({ classId: c5, name: 'हिन्दी', code: 'HIN', type: 'Main', entryType: 'marks', mm_fa1: 10 });
  await saveOASubject({ classId: c2, name: 'Art & Craft', type: 'grade', maxMarks: null, order: 1 });
  const students = [
    ['राहुल शर्मा', 'सुरेश कुमार शर्मा', c2],
    ['Mohammed Abdul Rahman Siddiqui', 'Abdul Siddiqui', c5],
  ];
  for (const [i, [name, fatherName, classId]] of students.entries()) {
    await saveStudent({
      name,
      fatherName,
      classId,
      section: classId === c2 ? 'A' : '',
      rollNo: String(i + 1),
      gender: 'Male',
      dob: '2015-06-01',
      admissionDate: '2026-04-01',
      fatherPhone: '9000000001',
      portalId: `SCH-2026-000${i + 1}`,
      srNo: `SR/${i + 1}`,
    });
  }
  // Fee structures of the current year and a payment, for the fee page.
  const { saveFee, savePayment } = await import('/lib/stores.js');
  const { autoDetectAcademicYear } = await import('/lib/academic-year.js');
  const { splitAnnualFee } = await import('/lib/fees.js');
  const year = autoDetectAcademicYear();
  for (const [classId, tuitionFee] of [
    [c2, 18500],
    [c5, 102],
  ])
    await saveFee({
      classId,
      tuitionFee,
      admissionFee: 1500,
      otherFee: 0,
      ...splitAnnualFee(tuitionFee, 1500, 0),
      lateFeePerInst: 100,
      academicYear: year,
    });
  await savePayment({
    studentId: 1,
    amount: 6000,
    lateFee: 100,
    installment: 1,
    receiptNo: 'RCP-1001',
    date: '2026-04-20',
    academicYear: year,
    mode: 'UPI',
  });
  // A simple-mode structure for Class 2 as well, with a discount and a payment with a late fee.
  const { saveSimpleDiscount, saveSimpleFee, saveSimplePayment } = await import('/lib/stores.js');
  await saveSimpleFee({
    classId: c2,
    tuitionFee: 18500,
    admissionFee: 1500,
    otherFee: 750,
    annualFee: 20750,
    lateFeePerMonth: 50,
    academicYear: year,
  });
  await saveSimpleDiscount({ studentId: 1, type: 'percent', value: 10, academicYear: year });
  await saveSimplePayment({
    studentId: 1,
    amount: 12550,
    lateFee: 50,
    receiptNo: 'SRCP-1001',
    date: '2026-04-20',
    academicYear: year,
    mode: 'UPI',
    remarks: 'पहली किस्त — first part',
    classId: c2,
    snapshot: { annualFee: 18675, prevPaid: 0, paidNow: 12500, balanceAfterThis: 6175, discAmt: 2075 },
  });
  await savePromotionHistory({
    date: '2026-03-30T09:15:00.000Z',
    fromClass: 'कक्षा 4',
    toClass: 'कक्षा 5',
    session: '2026-27',
    students: ['राहुल शर्मा', 'Mohammed Abdul Rahman Siddiqui', 'सुरेश', 'Asha', 'Bina', 'Chand'].map((name, i) => ({
      id: i + 1,
      name,
      rollNo: String(i + 1),
    })),
  });
  const { savePortalNotice } = await import('/lib/stores.js');
  await savePortalNotice({
    noticeType: 'holiday',
    title: 'विद्यालय अवकाश — School closed on 15 August for Independence Day celebrations',
    message: 'प्रिय अभिभावक,\n15 अगस्त को विद्यालय बंद रहेगा। Dear Parent, the school stays closed.',
    targetType: 'class',
    targetIds: ['Class 2', 'कक्षा 5'],
    expiresAt: '2026-08-15 23:59:00',
    synced: 0,
    createdAt: '2026-08-01T04:30:00.000Z',
  });
  await saveStudent({
    name: 'Gone Away',
    fatherName: 'G',
    classId: c2,
    rollNo: '9',
    gender: 'Male',
    admissionDate: '2024-04-02',
    leftDate: '2026-05-02',
    leftReason: 'Financial reasons',
  });
}

// What is wrong with the layout of the page as it stands.
function layoutProblems(page) {
  return page.evaluate(() => {
    const problems = [];
    const root = document.scrollingElement;
    if (root.scrollWidth > root.clientWidth)
      problems.push(`the page scrolls sideways (${root.scrollWidth} > ${root.clientWidth})`);
    const name = (e) =>
      e.tagName.toLowerCase() +
      (e.id ? '#' + e.id : '') +
      (typeof e.className === 'string' && e.className ? '.' + e.className.trim().split(/\s+/).join('.') : '');
    // Each visible control lies within every box around it, up to one that scrolls or clips
    // (a table that scrolls sideways) or one placed on its own (a pop-up panel).
    for (const control of document.querySelectorAll('button, input, select, textarea, a, label')) {
      if (control.getClientRects().length === 0 || getComputedStyle(control).visibility === 'hidden') continue;
      const box = control.getBoundingClientRect();
      for (let outer = control.parentElement; outer && outer !== document.body; outer = outer.parentElement) {
        const style = getComputedStyle(outer);
        const around = outer.getBoundingClientRect();
        if (box.left < around.left - 0.5 || box.right > around.right + 0.5) {
          problems.push(
            `${name(control)} [${Math.round(box.left)}, ${Math.round(box.right)}] sticks out of ${name(outer)} [${Math.round(around.left)}, ${Math.round(around.right)}]`,
          );
          break;
        }
        if (style.overflowX !== 'visible' || ['absolute', 'fixed'].includes(style.position)) break;
      }
    }
    const nav = document.getElementById('sidebar-nav');
    const active = nav && nav.querySelector('a.active:not([hidden])');
    if (active) {
      const around = nav.getBoundingClientRect();
      const box = active.getBoundingClientRect();
      if (box.top < around.top || box.bottom > around.bottom)
        problems.push(`the sidebar hides the link of this page (${active.textContent})`);
    }
    return problems;
  });
}

// The states to look at: a name, the address, and what to do there after the page is ready.
const STATES = [
  ['index', '/index.html'],
  ['index-theme-panel', '/index.html', (page) => page.click('#theme-gear')],
  [
    'index-update-banner',
    '/index.html',
    (page) =>
      page.evaluate(async () => {
        const { showUpdateBanner } = await import('/update-check.js');
        showUpdateBanner('1.10.12');
      }),
  ],
  [
    'index-confirm',
    '/index.html',
    (page) =>
      page.evaluate(async () => {
        const { showConfirm } = await import('/lib/toast.js');
        return showConfirm('Delete student राहुल शर्मा?', () => {});
      }),
  ],
  ['admin-users', '/admin-users.html'],
  ['admin-users-dialog', '/admin-users.html', (page) => page.click('text=+ New User')],
  ['help', '/help.html'],
  ['privacy', '/privacy.html'],
  ['school-setup', '/school-setup.html'],
  ['backup-data', '/backup-data.html'],
  ['students', '/students.html'],
  ['students-register', '/students.html', (page) => page.click('.stu-tab[data-tab="register"]')],
  ['students-left', '/students.html', (page) => page.click('.stu-tab[data-tab="left"]')],
  ['students-detail', '/students.html', (page) => page.click('#all-body tr[data-id] button[data-action="view"]')],
  [
    'students-sync',
    '/students.html',
    async (page) => {
      await page.click('#sync-open');
      await page.waitForFunction(() => document.getElementById('sync-last').textContent === 'Last sync: Never');
    },
  ],
  ['registration', '/registration.html'],
  ['academic-classes', '/academic.html'],
  [
    'academic-exams',
    '/academic.html',
    async (page) => {
      await page.click('.acad-tab:text-is("Exam Master")');
      await page.click('#exam-presets button:text-is("RBSE (FA1–SA2)")');
    },
  ],
  [
    'academic-subjects',
    '/academic.html',
    async (page) => {
      await page.click('.acad-tab:text-is("Subject Master")');
      const value = await page.$eval(
        '#subj-class',
        (s) => [...s.options].find((o) => o.textContent === 'कक्षा 5').value,
      );
      await page.selectOption('#subj-class', value);
      await page.waitForSelector('#subj-mm-area input');
    },
  ],
  ['academic-activities', '/academic.html', (page) => page.click('.acad-tab:text-is("Other Activities")')],
  ['marks-entry', '/marks-entry.html'],
  [
    'marks-entry-grid',
    '/marks-entry.html',
    async (page) => {
      await page.selectOption('#me-class', { label: 'कक्षा 5' });
      await page.waitForSelector('#me-subject:not([disabled])');
      await page.selectOption('#me-subject', { label: 'हिन्दी (Main)' });
      await page.waitForSelector('#tab-exam tbody tr');
    },
  ],
  [
    'marks-entry-activities',
    '/marks-entry.html',
    async (page) => {
      await page.selectOption('#me-class', { label: 'Class 2' });
      await page.waitForSelector('#me-subject:not([disabled])');
      await page.click('.me-tab:text-is("Other Activities")');
      await page.waitForSelector('#tab-oa tbody tr');
    },
  ],
  [
    'marks-entry-working-days',
    '/marks-entry.html',
    async (page) => {
      await page.selectOption('#me-class', { label: 'Class 2' });
      await page.waitForSelector('#me-subject:not([disabled])');
      await page.click('.me-tab:text-is("Working Days")');
      await page.waitForSelector('#tab-wd tbody tr');
    },
  ],
  ['finance', '/finance.html'],
  ['finance-collection', '/finance.html', (page) => page.click('.fee-tab[data-tab="collection"]')],
  [
    'finance-dialog',
    '/finance.html',
    async (page) => {
      await page.click('.fee-tab[data-tab="collection"]');
      await page.click('#col-body tr[data-id] button[data-action="collect"]');
      await page.click('#disc-toggle');
    },
  ],
  [
    'finance-receipt',
    '/finance.html',
    async (page) => {
      await page.click('.fee-tab[data-tab="collection"]');
      await page.click('#col-body tr[data-id] button[data-action="collect"]');
      await page.click('#history-list button[data-action="reprint"]');
    },
  ],
  ['finance-defaulters', '/finance.html', (page) => page.click('.fee-tab[data-tab="defaulters"]')],
  [
    'finance-report',
    '/finance.html',
    async (page) => {
      await page.click('.fee-tab[data-tab="report"]');
      await page.selectOption('#rep-inst', '1');
    },
  ],
  ['simple-finance', '/simple-finance.html'],
  ['simple-finance-collection', '/simple-finance.html', (page) => page.click('.fee-tab[data-tab="collection"]')],
  [
    'simple-finance-dialog',
    '/simple-finance.html',
    async (page) => {
      await page.click('.fee-tab[data-tab="collection"]');
      await page.click('#col-body tr[data-id] button[data-action="collect"]');
    },
  ],
  [
    'simple-finance-receipt',
    '/simple-finance.html',
    async (page) => {
      await page.click('.fee-tab[data-tab="collection"]');
      await page.click('#col-body tr[data-id] button[data-action="collect"]');
      await page.click('#history-list button[data-action="reprint"]');
    },
  ],
  ['simple-finance-defaulters', '/simple-finance.html', (page) => page.click('.fee-tab[data-tab="defaulters"]')],
  ['simple-finance-report', '/simple-finance.html', (page) => page.click('.fee-tab[data-tab="report"]')],
  ['promoted-to', '/promoted-to.html'],
  [
    'promoted-to-loaded',
    '/promoted-to.html',
    async (page) => {
      await page.selectOption('#pr-from', { label: 'Class 2' });
      await page.waitForSelector('#pr-list');
      await page.selectOption('#pr-to', { label: 'कक्षा 5' });
      await page.check('#pr-select-all');
    },
  ],
  [
    'promoted-to-confirm',
    '/promoted-to.html',
    async (page) => {
      await page.selectOption('#pr-from', { label: 'Class 2' });
      await page.waitForSelector('#pr-list');
      await page.selectOption('#pr-to', { label: 'कक्षा 5' });
      await page.check('#pr-select-all');
      await page.click('#pr-promote');
    },
  ],
  ['promoted-to-history', '/promoted-to.html', (page) => page.click('.pr-tab[data-tab="history"]')],
  ['result', '/result.html'],
  [
    'result-single',
    '/result.html',
    async (page) => {
      await page.selectOption('#rs-class', { label: 'कक्षा 5' });
      await page.waitForSelector('#rs-term:not([disabled])');
      await page.selectOption('#rs-term', { label: 'FA1' });
      await page.waitForSelector('#rs-sheet .ss-sheet');
    },
  ],
  [
    'result-annual',
    '/result.html',
    async (page) => {
      await page.selectOption('#rs-class', { label: 'कक्षा 5' });
      await page.waitForSelector('#rs-term:not([disabled])');
      await page.selectOption('#rs-term', { label: 'Annual (All Exams)' });
      await page.waitForSelector('#rs-sheet .marksheet');
    },
  ],
  [
    'result-bulk',
    '/result.html',
    async (page) => {
      await page.selectOption('#rs-class', { label: 'Class 2' });
      await page.waitForSelector('#rs-term:not([disabled])');
      await page.selectOption('#rs-term', { label: 'Annual (All Exams)' });
      await page.click('.rs-tab[data-tab="bulk"]');
      await page.waitForSelector('#rs-bulk-list .rs-bulk-row');
    },
  ],
  ['result-builder', '/result/builder.html'],
  [
    'result-builder-section',
    '/result/builder.html',
    async (page) => {
      await page.click('#be-rows .be-row:nth-child(1) .be-pill-select');
      await page.waitForSelector('#be-panel fieldset');
    },
  ],
  [
    'result-builder-column',
    '/result/builder.html',
    async (page) => {
      await page.click('#be-rows .be-row:nth-child(3) .be-pill:nth-child(3) .be-pill-select');
      await page.waitForSelector('#be-panel .be-sub');
    },
  ],
  ['result-builder-dialog', '/result/builder.html', (page) => page.click('text=+ Landscape')],
  ['admission-register', '/admission-register.html'],
  ['admission-register-left', '/admission-register.html', (page) => page.click('.ar-tab[data-tab="left"]')],
  [
    'admission-register-mark-left',
    '/admission-register.html',
    (page) => page.click('#ar-body tr[data-id] button[data-action="left"]'),
  ],
  ['attendance', '/attendance.html'],
  ['notices', '/notices.html'],
  [
    'notices-compose',
    '/notices.html',
    async (page) => {
      await page.click('#np-new');
      await page.selectOption('#nc-target', 'student');
    },
  ],
  ['notices-leaves', '/notices.html', (page) => page.click('.np-tab[data-tab="leaves"]')],
  [
    'attendance-day',
    '/attendance.html',
    async (page) => {
      await page.selectOption('#at-class', { label: 'Class 2' });
      await page.waitForSelector('#at-body tr');
      await page.click('#at-body button[data-status="late"]');
    },
  ],
  [
    'attendance-month',
    '/attendance.html',
    async (page) => {
      await page.click('.at-tab[data-tab="monthly"]');
      await page.selectOption('#mo-class', { label: 'Class 2' });
      await page.waitForSelector('#mo-body tr');
    },
  ],
];

// The problems of one state; fonts do not depend on the window, so they are checked in the first.
async function look(page, state, [width, height]) {
  await page.evaluate(() => document.fonts.ready);
  const problems = await layoutProblems(page);
  if (width === WINDOWS[0][0] && height === WINDOWS[0][1]) {
    const missing = await missingGlyphs(page, 'body');
    if (missing.length) problems.push(`no font draws ${missing.join(' ')}`);
  }
  if (process.env.TARVELO_SCREENSHOTS) {
    fs.mkdirSync(process.env.TARVELO_SCREENSHOTS, { recursive: true });
    await page.screenshot({ path: path.join(process.env.TARVELO_SCREENSHOTS, `layout-${state}-${width}.png`) });
  }
  return problems;
}

for (const size of WINDOWS) {
  test(`every page at ${size[0]} x ${size[1]}`, async (t) => {
    const page = await newPage(env.browser, t, { contextOptions: { viewport: { width: size[0], height: size[1] } } });
    const found = {};
    // The login page on first run, signing in, and the refusal page of a user without pages.
    await page.goto(env.server.url + '/login.html');
    await page.waitForSelector('#panel-setup:not([hidden])');
    found['login-setup'] = await look(page, 'login-setup', size);
    await seedUsers(page, env.server.url, {
      subUsers: [{ username: 'nobody', role: '', password: 'nobody1', labels: [] }],
    });
    await page.goto(env.server.url + '/login.html');
    await page.waitForSelector('#panel-login:not([hidden])');
    found['login'] = await look(page, 'login', size);
    await page.fill('#login-username', 'nobody');
    await page.fill('#login-password', 'nobody1');
    await page.press('#login-password', 'Enter');
    await page.waitForURL('**/access-denied.html');
    found['access-denied'] = await look(page, 'access-denied', size);

    await page.evaluate(async (name) => {
      const { adminSession, setSession } = await import('/lib/users.js');
      return setSession(adminSession(name));
    }, ADMIN.username);
    await page.evaluate(seedSchool);
    for (const [state, address, act] of STATES) {
      await page.goto(env.server.url + address);
      if (address !== '/privacy.html') await page.waitForSelector('body[data-ready="true"]');
      if (act) await act(page);
      found[state] = await look(page, state, size);
    }
    const faults = Object.entries(found).filter(([, problems]) => problems.length);
    assert.deepEqual(Object.fromEntries(faults), {});
  });
}
