// The fee page in Chromium: fee structures, collecting with the proposal and late fee, the
// receipt (screen and print document), reprint from the frozen figures, editing and deleting a
// payment, receipt numbers per year, refusals, reminders, the CSV files byte for byte, and
// hostile names shown as text.
//
// The data sit in a past academic year (2024-25): its calendar is that of the year shown, so
// every instalment is overdue whatever day the tests run.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { newPage, usePagesAndBrowser } = require('./support/harness');
const { openAsAdmin } = require('./support/session');
const { FinancePage } = require('./support/pages/finance');

const env = usePagesAndBrowser();

const HOSTILE = '<img src=x onerror=window.__pwned=1>';
const YEAR = '2024-25';

// Two classes, one with a structure of 1000 a year (250 x 4) and a late fee of 50; a hostile
// name, a Hindi name, and a student whose class has no structure.
async function seedFees(year) {
  const { saveClass, saveFee, saveStudent, saveSchoolInfo } = await import('/lib/stores.js');
  const { metaSet } = await import('/lib/db.js');
  const { splitAnnualFee } = await import('/lib/fees.js');
  await saveSchoolInfo({ name: 'सरस्वती विद्या मंदिर', address: 'Station Road, Jaipur', contact1: '9000000000' });
  const c1 = await saveClass({ name: 'Class 1', sections: 'A' });
  const c2 = await saveClass({ name: 'Class 2', sections: '' });
  await saveFee({
    classId: c1,
    tuitionFee: 1000,
    admissionFee: 0,
    otherFee: 0,
    ...splitAnnualFee(1000, 0, 0),
    miscFee: 0,
    lateFeePerInst: 50,
    academicYear: year,
  });
  const ids = {};
  ids.hostile = await saveStudent({
    name: '<img src=x onerror=window.__pwned=1>',
    fatherName: '"Father" & <b>Sons</b>',
    classId: c1,
    section: 'A',
    rollNo: '2',
    srNo: 'SR<1>',
    fatherPhone: '90000-00001',
    portalId: 'SCH-2024-0001',
  });
  ids.hindi = await saveStudent({ name: 'राहुल शर्मा', fatherName: 'सुरेश', classId: c1, section: 'A', rollNo: '10' });
  ids.none = await saveStudent({ name: 'No Structure Kid', classId: c2, rollNo: '1' });
  await metaSet('activeAcademicYear', year);
  return ids;
}

async function openFinance(t, { allowConsole } = {}) {
  const page = await newPage(env.browser, t, { allowConsole });
  page.dialogs = [];
  page.on('dialog', async (dialog) => {
    page.dialogs.push(dialog.message());
    await dialog.dismiss();
  });
  await openAsAdmin(page, env.server.url, '/finance.html');
  await page.waitForSelector('body[data-ready="true"]');
  const ids = await page.evaluate(seedFees, YEAR);
  await page.reload();
  await page.waitForSelector('body[data-ready="true"]');
  const fin = new FinancePage(page);
  await fin.openTab('collection');
  return { page, ids, fin };
}

async function toastSays(page, text) {
  await page
    .waitForFunction(
      (expected) => [...document.querySelectorAll('.toast-text')].some((n) => n.textContent === expected),
      text,
      { timeout: 5000 },
    )
    .catch(async () => {
      const seen = await page.$$eval('.toast-text', (nodes) => nodes.map((n) => n.textContent));
      assert.fail(`no toast ${JSON.stringify(text)}; toasts: ${JSON.stringify(seen)}`);
    });
}

// Waits until the element shows exactly `text` (the dialog reopens after a change, a moment after
// its toast).
async function showsText(page, selector, text) {
  await page
    .waitForFunction(([s, expected]) => document.querySelector(s)?.textContent === expected, [selector, text], {
      timeout: 5000,
    })
    .catch(async () =>
      assert.fail(`${selector} shows ${JSON.stringify(await page.textContent(selector))}, not ${JSON.stringify(text)}`),
    );
}

async function showsValue(page, selector, value) {
  await page
    .waitForFunction(([s, expected]) => document.querySelector(s)?.value === expected, [selector, value], {
      timeout: 5000,
    })
    .catch(async () =>
      assert.fail(`${selector} holds ${JSON.stringify(await page.inputValue(selector))}, not ${value}`),
    );
}

const payments = (page) =>
  page.evaluate(async () => {
    const { getAllPayments } = await import('/lib/stores.js');
    return getAllPayments();
  });

async function download(page, button) {
  const [file] = await Promise.all([page.waitForEvent('download'), button.click()]);
  return { name: file.suggestedFilename(), text: fs.readFileSync(await file.path(), 'utf8') };
}

const today = () => {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
};

test('Fee Master: the split, the table, refusals, and a second save replacing the first', async (t) => {
  const { page, fin } = await openFinance(t);
  await fin.openTab('master');
  await page.getByRole('button', { name: '💾 Save Fee Structure' }).click();
  await toastSays(page, 'Please select a class');
  await fin.saveStructure({ className: 'Class 2' });
  await toastSays(page, 'Please enter at least one fee amount');

  await fin.saveStructure({ className: 'Class 2', tuition: 100, other: 2, lateFee: 0 });
  await toastSays(page, 'Fee structure saved!');
  assert.equal(await page.textContent('#fm-insts [data-part="4"]'), '₹24');
  const row = page.locator('#fm-body tr', { hasText: 'Class 2' });
  await row.waitFor(); // the table is redrawn after the toast
  assert.deepEqual(await row.locator('td').allTextContents(), [
    'Class 2',
    '🎓 ₹100🎯 ₹2',
    '₹102',
    '₹26 ×3 + ₹24',
    'None',
    '✏️🗑',
  ]);

  await fin.saveStructure({ className: 'Class 2', tuition: 2, other: 0 });
  await page.waitForFunction(() => document.querySelector('#fm-body').textContent.includes('₹0 ×3 + ₹2'));
  const fees = await page.evaluate(async () => (await import('/lib/stores.js')).getAllFees());
  assert.equal(fees.filter((f) => f.classId === 2).length, 1, 'the save replaced the structure of the year');

  // Another year without structures.
  await page.evaluate(async () => {
    const { metaSet } = await import('/lib/db.js');
    await metaSet('activeAcademicYear', '2030-31');
  });
  await page.reload();
  await page.waitForSelector('body[data-ready="true"]');
  assert.equal(await page.textContent('#fm-body'), 'No fee structures for 2030-31');
});

test('collect with the proposal, reprint from the frozen figures, edit and delete', async (t) => {
  const { page, fin, ids } = await openFinance(t);
  const row = fin.collectionRow('राहुल शर्मा');
  assert.deepEqual(await row.locator('.chip').allTextContents(), ['⚠ ₹250', '⚠ ₹250', '⚠ ₹250', '⚠ ₹250']);
  assert.equal(await row.getAttribute('class'), 'tint-overdue');
  assert.equal(await fin.collectionRow('No Structure Kid').locator('td').nth(2).textContent(), 'Fee structure not set');

  await fin.openCollect('राहुल शर्मा');
  assert.equal(await fin.field('Receipt No.').inputValue(), 'RCP-1001');
  assert.equal(await fin.field('Inst. Amount (₹)').inputValue(), '250');
  assert.equal(await fin.field('Late Fee (₹)').inputValue(), '50');
  assert.equal(await fin.field('Net Amount to Collect (₹) *').inputValue(), '300');
  assert.equal(await page.textContent('#collect-hint'), 'Inst ₹250 + Late Fee ₹50 = ₹300');

  // Below the late fee: refused, nothing saved.
  await fin.field('Net Amount to Collect (₹) *').fill('30');
  await fin.collect();
  await toastSays(page, 'Amount cannot be less than the late fee (₹50)');
  assert.deepEqual(await payments(page), []);

  // 300 plus the late fee: instalment 1 and 50 of instalment 2.
  await fin.field('Net Amount to Collect (₹) *').fill('350');
  await fin.collect();
  await toastSays(page, 'Fee collected!');
  await fin.receipt().waitFor();
  const receiptText = await page.textContent('#receipt-view');
  for (const part of [
    'FEE RECEIPT',
    'Receipt No. RCP-1001',
    'Installment 1 Total',
    'Rs.250',
    'Late Fee: Rs.50',
    'Received now: Rs.250',
  ])
    assert.ok(receiptText.includes(part), `${part} in ${receiptText}`);
  assert.ok(receiptText.includes('Payment applied as: Installment 1: Rs.250'));
  assert.ok(receiptText.includes('Installment 2: Rs.50Inst 2 remaining: Rs.200'));
  assert.ok(receiptText.includes('Amount ReceivedRs.350'));
  let [stored] = await payments(page);
  assert.deepEqual(
    { ...stored, date: stored.date === today() },
    {
      id: stored.id,
      studentId: ids.hindi,
      amount: 350,
      date: true,
      receiptNo: 'RCP-1001',
      installment: 1,
      lateFee: 50,
      mode: 'Cash',
      remarks: '',
      classId: 1,
      academicYear: YEAR,
      snapshot: {
        instTotal: 250,
        prevPaidThisInst: 0,
        paidNow: 250,
        balanceAfterThis: 0,
        lateFeeWaived: false,
        autoLF: 50,
      },
      breakdown: [
        {
          inst: 1,
          instTotal: 250,
          prevPaidForInst: 0,
          appliedAmount: 250,
          balanceAfterThis: 0,
          label: 'Installment 1',
        },
        {
          inst: 2,
          instTotal: 250,
          prevPaidForInst: 0,
          appliedAmount: 50,
          balanceAfterThis: 200,
          label: 'Installment 2',
        },
      ],
    },
  );
  await fin.receipt().getByRole('button', { name: 'Close' }).click();
  assert.deepEqual(await row.locator('.chip').allTextContents(), ['✓ Paid', '⚠ ₹200', '⚠ ₹250', '⚠ ₹250']);

  // A discount on instalment 1 now changes today's figures, not the reprinted snapshot.
  await page.evaluate(async (studentId) => {
    const { saveFeeDiscount } = await import('/lib/stores.js');
    await saveFeeDiscount({ studentId, academicYear: '2024-25', discounts: [{ inst: 1, type: 'amount', value: 100 }] });
  }, ids.hindi);
  await page.reload();
  await page.waitForSelector('body[data-ready="true"]');
  await fin.openTab('collection');
  await fin.openCollect('राहुल शर्मा');
  assert.equal(await fin.field('Receipt No.').inputValue(), 'RCP-1002');
  // Instalment 1 is 150 now and paid; 100 of the payment goes on to instalment 2.
  assert.equal(await fin.field('Installment (auto-detected)').inputValue(), '2');
  assert.equal(await fin.field('Inst. Amount (₹)').inputValue(), '100');
  await fin.historyButton('RCP-1001', 'Reprint').click();
  await fin.receipt().waitFor();
  const reprint = await page.textContent('#receipt-view');
  assert.ok(reprint.includes('Installment 1 TotalRs.250'), reprint);
  assert.ok(reprint.includes('Discount (Inst 1)- Rs.100'), 'the discount line is read afresh');
  await fin.receipt().getByRole('button', { name: 'Close' }).click();

  // Edit: below the late fee refused; then 150 (100 for the instalments) recomputes the figures.
  await fin.openCollect('राहुल शर्मा');
  await fin.historyButton('RCP-1001', 'Edit Amount').click();
  assert.equal(await page.textContent('#ask-message'), 'Current: ₹350\nNew amount:');
  await page.locator('#ask-value').fill('40');
  await page.getByRole('button', { name: 'OK' }).click();
  await toastSays(page, 'Amount cannot be less than the late fee (₹50)');
  assert.equal(await fin.ask().isVisible(), true);
  assert.equal((await payments(page))[0].amount, 350);
  await page.locator('#ask-value').fill('150');
  await page.getByRole('button', { name: 'OK' }).click();
  await toastSays(page, 'Updated!');
  [stored] = await payments(page);
  assert.equal(stored.amount, 150);
  assert.equal(stored.lateFee, 50);
  // Instalment 1 is now 150 after the discount: 100 of it paid, 50 left.
  assert.deepEqual(stored.snapshot, {
    instTotal: 150,
    prevPaidThisInst: 0,
    paidNow: 100,
    balanceAfterThis: 50,
    lateFeeWaived: false,
    autoLF: 50,
  });
  assert.equal(stored.breakdown, null);

  // Delete.
  await fin.dialog().waitFor();
  await fin.historyButton('RCP-1001', 'Delete').click();
  assert.equal(await page.textContent('#ask-message'), 'Is record will be permanently deleted. Are you sure?');
  await page.getByRole('button', { name: 'OK' }).click();
  await toastSays(page, 'Deleted!');
  assert.deepEqual(await payments(page), []);
  await showsText(page, '#history-list', 'No payments yet');
});

test('receipt numbers: a closed dialog and a deleted payment leave gaps; a new year starts at 1001', async (t) => {
  const { page, fin } = await openFinance(t);
  await fin.openCollect('राहुल शर्मा');
  assert.equal(await fin.field('Receipt No.').inputValue(), 'RCP-1001');
  await page.getByRole('button', { name: 'Cancel' }).click();
  await fin.openCollect('राहुल शर्मा');
  assert.equal(await fin.field('Receipt No.').inputValue(), 'RCP-1002');
  await fin.collect();
  await toastSays(page, 'Fee collected!');
  await fin.receipt().getByRole('button', { name: 'Close' }).click();

  // A counter set back (an older backup's) draws a number already on a payment: refused.
  await page.evaluate(async () => (await import('/lib/db.js')).metaSet('receiptCounter_2024-25', 1001));
  await fin.openCollect('राहुल शर्मा');
  assert.equal(await fin.field('Receipt No.').inputValue(), 'RCP-1002');
  await fin.collect();
  await toastSays(page, 'Receipt RCP-1002 is already used; open the dialog again for a new number');
  assert.equal((await payments(page)).length, 1);
  await page.getByRole('button', { name: 'Cancel' }).click();

  await fin.openCollect('राहुल शर्मा');
  assert.equal(await fin.field('Receipt No.').inputValue(), 'RCP-1003');
  await fin.historyButton('RCP-1002', 'Delete').click();
  await page.getByRole('button', { name: 'OK' }).click();
  await toastSays(page, 'Deleted!');
  await showsValue(page, '#collect-receipt', 'RCP-1004'); // reopening after the delete drew a new number
  await page.getByRole('button', { name: 'Cancel' }).click();

  // The next year: its own series, with a structure of its own.
  await page.evaluate(async () => {
    const { saveFee } = await import('/lib/stores.js');
    const { splitAnnualFee } = await import('/lib/fees.js');
    await saveFee({
      classId: 1,
      tuitionFee: 400,
      ...splitAnnualFee(400, 0, 0),
      lateFeePerInst: 0,
      academicYear: '2025-26',
    });
  });
  await page.reload();
  await page.waitForSelector('body[data-ready="true"]');
  await fin.yearSelect().selectOption('2025-26');
  await page.waitForFunction(() => document.querySelector('#fm-body').textContent.includes('₹100 ×3 + ₹100'));
  await fin.openTab('collection');
  await fin.openCollect('राहुल शर्मा');
  assert.equal(await fin.field('Receipt No.').inputValue(), 'RCP-1001');
  await fin.collect();
  await toastSays(page, 'Fee collected!');
  const numbers = (await payments(page)).map((p) => [p.academicYear, p.receiptNo]);
  assert.deepEqual(numbers, [['2025-26', 'RCP-1001']]);
  const counters = await page.evaluate(async () => {
    const { metaGet } = await import('/lib/db.js');
    return [await metaGet('receiptCounter_2024-25'), await metaGet('receiptCounter_2025-26')];
  });
  assert.deepEqual(counters, [1004, 1001]);
});

test('waiver, misc fee, another instalment, and the fully paid refusal', async (t) => {
  const { page, fin } = await openFinance(t);
  await fin.openCollect('राहुल शर्मा');
  await fin.field("Waive late fee — it’s the school's choice.").check();
  assert.equal(await fin.field('Late Fee (₹)').inputValue(), '0');
  assert.equal(await page.textContent('#collect-hint'), 'Inst ₹250 (late fee waived by school)');
  await fin.field('Misc Fee (₹)').fill('20');
  assert.equal(await fin.field('Net Amount to Collect (₹) *').inputValue(), '270');
  await fin.field('Installment (auto-detected)').selectOption('3');
  assert.equal(await fin.field('Late Fee (₹)').inputValue(), '50');
  assert.equal(await page.textContent('#collect-hint'), 'Bal ₹250 + LF ₹50 = ₹300');
  await fin.field('Installment (auto-detected)').selectOption('1');
  await fin.field("Waive late fee — it’s the school's choice.").check();
  await fin.field('Net Amount to Collect (₹) *').fill('1000');
  await fin.collect();
  await toastSays(page, 'Fee collected!');
  const [p] = await payments(page);
  assert.deepEqual([p.lateFee, p.snapshot.lateFeeWaived, p.snapshot.autoLF], [0, true, 50]);
  await fin.receipt().waitFor();
  assert.ok((await page.textContent('#receipt-view')).includes('Late Fee: Waived'));
  await fin.receipt().getByRole('button', { name: 'Close' }).click();

  await fin.openCollect('राहुल शर्मा');
  await fin.field('Net Amount to Collect (₹) *').fill('10');
  await fin.collect();
  await toastSays(page, 'Main fee already paid! Only late fee can be accepted.');
  assert.equal((await payments(page)).length, 1);
});

test('hostile names stay text: rows, dialog, receipt, print document, message and notices', async (t) => {
  const { page, fin } = await openFinance(t);
  await fin.openCollect(HOSTILE);
  assert.equal(await page.textContent('#collect-title'), '💳 Fee Collection — ' + HOSTILE);
  await fin.collect();
  await toastSays(page, 'Fee collected!');
  await fin.receipt().waitFor();
  const view = await page.textContent('#receipt-view');
  assert.ok(view.includes(`Student: ${HOSTILE}`));
  assert.ok(view.includes('Father: "Father" & <b>Sons</b>'));
  assert.ok(view.includes('SR No.: SR<1>'));
  assert.equal(await page.locator('#receipt-view img, #receipt-view b').count(), 0);

  // The print document: two copies, Rs. amounts, amount in words, the names escaped.
  await page.evaluate(() => {
    window.open = () => {
      const doc = document.implementation.createHTMLDocument('');
      const popup = {
        document: { open() {}, write: (html) => (window.__printed = html), close() {} },
        focus() {},
        print() {},
      };
      void doc;
      return popup;
    };
  });
  await fin.receipt().getByRole('button', { name: '🖨️ Print' }).click();
  await page.waitForFunction(() => window.__printed);
  const printed = await page.evaluate(() => window.__printed);
  assert.equal(printed.split('class="receipt').length - 1, 2, 'two copies');
  assert.match(printed, /FEE RECEIPT&nbsp;\(School Copy\)/);
  assert.match(printed, /Receipt No\.: RCP-1001/);
  assert.match(printed, /Rs\.300/);
  assert.match(printed, /Rupees Three Hundred Only/);
  assert.match(printed, /size: A4 portrait; margin: 0/);
  assert.ok(printed.includes('&lt;img src=x onerror=window.__pwned=1&gt;'));
  assert.ok(!printed.includes(HOSTILE));
  assert.ok(!printed.includes('₹'));

  // The parent's message through the outside-link bridge.
  await page.evaluate(() => {
    window.tarveloHost = { openOutside: async (url) => (window.__opened = url) };
  });
  await fin.receipt().getByRole('button', { name: '📤 WhatsApp' }).click();
  await page.waitForFunction(() => window.__opened);
  const url = new URL(await page.evaluate(() => window.__opened));
  assert.equal(url.origin + url.pathname, 'https://wa.me/919000000001');
  assert.equal(
    url.searchParams.get('text'),
    [
      '*सरस्वती विद्या मंदिर*',
      '*Fee Receipt*',
      '',
      'Receipt No: RCP-1001',
      `Student: *${HOSTILE}*`,
      'Father: "Father" & <b>Sons</b>',
      '',
      'Class: Class 1 - A',
      'SR NO. : *SR<1>*',
      '',
      'Installment: 1',
      'Amount Received: *Rs.300*',
      `Date: ${await page.evaluate(async () => (await import('/lib/dates.js')).formatDate(new Date()))}`,
    ].join('\n'),
  );
  await fin.receipt().getByRole('button', { name: 'Close' }).click();
  assert.equal(await page.evaluate(() => window.__pwned), undefined);

  // A reminder: the hostile student has a portal ID, the Hindi one does not.
  await fin.collectionRow(HOSTILE).getByRole('button', { name: '📢 Remind' }).click();
  await toastSays(page, `Reminder queued for ${HOSTILE} — will send on next Sync`);
  await fin.collectionRow('राहुल शर्मा').getByRole('button', { name: '📢 Remind' }).click();
  await toastSays(page, 'Student has no Portal ID — sync first');
  const notices = await page.evaluate(async () => (await import('/lib/stores.js')).getAllPortalNotices());
  assert.equal(notices.length, 1);
  assert.deepEqual(
    { ...notices[0], createdAt: typeof notices[0].createdAt },
    {
      id: notices[0].id,
      noticeType: 'fee_reminder',
      title: 'Fee Due Reminder',
      message: `Dear Parent, fee of ₹750 is overdue for ${HOSTILE}. Please clear the dues at the earliest. Thank you.`,
      targetType: 'student',
      targetIds: ['SCH-2024-0001'],
      synced: 0,
      createdAt: 'string',
    },
  );
});

test('Defaulters and Report tabs and the three CSV files', async (t) => {
  const { page, fin } = await openFinance(t);
  await page.evaluate(async () => {
    const { savePayment } = await import('/lib/stores.js');
    await savePayment({
      studentId: 2,
      amount: 300,
      lateFee: 0,
      installment: 1,
      academicYear: '2024-25',
      receiptNo: 'RCP-0900',
    });
  });
  await page.reload();
  await page.waitForSelector('body[data-ready="true"]');
  await fin.openTab('defaulters');
  const rows = await page.$$eval('#def-body tr[data-id]', (trs) =>
    trs.map((tr) => [...tr.cells].slice(0, 9).map((c) => c.textContent)),
  );
  assert.equal(rows.length, 7);
  assert.deepEqual(rows[0], [
    `${HOSTILE}Roll: 2`,
    'Class 1 - A',
    'Inst 1',
    '₹250',
    '₹0',
    '₹250',
    '16 Apr 2024',
    rows[0][7],
    '₹50',
  ]);
  assert.deepEqual(rows[4], [
    'राहुल शर्माRoll: 10',
    'Class 1 - A',
    'Inst 2',
    '₹250',
    '₹50',
    '₹200',
    '16 Aug 2024',
    rows[4][7],
    '₹50',
  ]);
  assert.match(
    await page.textContent('#def-stats'),
    /Defaulter entries7Students2Total due₹1,700Late fee applicable₹350/,
  );
  await page.getByRole('combobox', { name: 'Installment' }).first().selectOption('1');
  assert.equal(await page.locator('#def-body tr[data-id]').count(), 1);

  let file = await download(page, fin.panel('defaulters').getByRole('button', { name: '📥 Export CSV' }));
  assert.equal(file.name, `Defaulters_${YEAR}_${today()}.csv`);
  const lines = file.text.split('\n');
  assert.equal(
    lines[0],
    '\uFEFF"Student","Roll No","Class","Inst","Inst Amount","Paid","Balance","Due Date","Overdue Days","Late Fee"',
  );
  assert.equal(lines.length, 8, 'the filters of the tab do not apply');
  assert.match(
    lines[1],
    /^"<img src=x onerror=window.__pwned=1>","2","Class 1 - A","Inst 1","250","0","250","16\/4\/2024","\d+","50"$/,
  );

  await fin.openTab('report');
  assert.deepEqual(
    await page.$$eval('#rep-body tr[data-id]', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent))),
    [
      [`${HOSTILE}Roll: 2`, 'Class 1 - A', '₹1,000', '₹0', '₹1,000'],
      ['राहुल शर्माRoll: 10', 'Class 1 - A', '₹1,000', '₹300', '₹700'],
    ],
  );
  await fin.panel('report').getByRole('combobox', { name: 'Installment' }).selectOption('2');
  assert.deepEqual(await page.$$eval('#rep-head th', (ths) => ths.map((th) => th.textContent)), [
    'Student',
    'Class',
    'Annual',
    'Paid',
    'Balance',
    'Inst 2 Status',
  ]);
  file = await download(page, fin.panel('report').getByRole('button', { name: '📥 Export' }));
  assert.equal(file.name, `FeeReport_${today()}.csv`);
  assert.equal(
    file.text,
    '\uFEFF"Student","Roll No","Class","Annual","Paid","Balance"\n' +
      '"<img src=x onerror=window.__pwned=1>","2","Class 1 - A","1000","0","1000"\n' +
      '"राहुल शर्मा","10","Class 1 - A","1000","300","700"',
  );

  await fin.openTab('collection');
  file = await download(page, fin.panel('collection').getByRole('button', { name: '📥 Export CSV' }));
  assert.equal(file.name, `FeeCollection_${YEAR}_${today()}.csv`);
  assert.equal(
    file.text,
    '\uFEFF"Student","Roll No","Class","Annual Fee","Paid","Balance","Status","Academic Year"\n' +
      '"<img src=x onerror=window.__pwned=1>","2","Class 1 - A","1000","0","1000","Due","2024-25"\n' +
      '"राहुल शर्मा","10","Class 1 - A","1000","300","700","Due","2024-25"\n' +
      '"No Structure Kid","1","Class 2","No Structure","","","","2024-25"',
  );
});

test('discounts in the dialog: preview, refusals, saving and removing', async (t) => {
  const { page, fin } = await openFinance(t);
  await fin.openCollect('राहुल शर्मा');
  assert.equal(await page.textContent('#disc-list'), 'No discount applied');
  await fin.dialog().getByRole('button', { name: '+ Add' }).click();
  assert.deepEqual(await page.$$eval('#disc-inst option', (options) => options.map((o) => o.textContent)), [
    'Inst 1 (₹250)',
    'Inst 2 (₹250)',
    'Inst 3 (₹250)',
    'Inst 4 (₹250)',
  ]);
  await fin.field('Installment').selectOption('2');
  await fin.field('Value').fill('300');
  await page.getByTitle('Save discount').click();
  await toastSays(page, 'Discount cannot exceed the installment amount');
  await fin.field('Type').selectOption('percent');
  await fin.field('Value').fill('10');
  assert.equal(await page.textContent('#disc-preview'), 'Discount on Inst 2: ₹25 → Net: ₹225');
  await fin.field('Reason (optional)').fill(HOSTILE);
  await page.getByTitle('Save discount').click();
  await toastSays(page, 'Discount saved!');
  await showsText(page, '#disc-list', `✅ Inst 2: 10% (₹25) — ${HOSTILE}✕`);
  assert.equal(await page.locator('#disc-list img').count(), 0);
  assert.match(await page.textContent('#collect-breakdown'), /🏷 Discount-₹25Net Annual₹975/);
  await page.getByRole('button', { name: 'Cancel' }).click();
  assert.match(await fin.collectionRow('राहुल शर्मा').textContent(), /🏷 Disc: ₹25/);

  await fin.openCollect('राहुल शर्मा');
  await fin.dialog().getByTitle('Remove').click();
  await toastSays(page, 'Discount removed');
  await showsText(page, '#disc-list', 'No discount applied');
  const records = await page.evaluate(async () => (await import('/lib/stores.js')).getAllFeeDiscounts());
  assert.deepEqual(
    records.map((r) => [r.academicYear, r.discounts]),
    [[YEAR, []]],
  );
});
