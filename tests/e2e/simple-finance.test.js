// The simple fee page in Chromium: fee structures, collecting with a typed late fee, the receipt
// (screen and print document), editing with the late-fee check and a consistent reprint,
// receipt numbers per year, the discount read and written as one record (older data with several
// records too), a class with structures in both fee modes, Defaulters and Report with their CSV
// files, and hostile names shown as text.
//
// The data sit in a past academic year (2024-25): its deadlines have all passed, so a student
// who has not paid in full is a defaulter whatever day the tests run.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { newPage, usePagesAndBrowser } = require('./support/harness');
const { openAsAdmin } = require('./support/session');
const { SimpleFinancePage } = require('./support/pages/simple-finance');

const env = usePagesAndBrowser();

const HOSTILE = '<img src=x onerror=window.__pwned=1>';
const YEAR = '2024-25';

// Two classes: Class 1 with a simple structure of 10000 a year (late fee 50 a month), Class 2
// with none; a hostile name with a portal ID, a Hindi name, and a student without a structure.
async function seedSimpleFees(year) {
  const { saveClass, saveSimpleFee, saveStudent, saveSchoolInfo } = await import('/lib/stores.js');
  const { metaSet } = await import('/lib/db.js');
  await saveSchoolInfo({ name: 'सरस्वती विद्या मंदिर', address: 'Station Road, Jaipur', contact1: '9000000000' });
  const c1 = await saveClass({ name: 'Class 1', sections: 'A' });
  const c2 = await saveClass({ name: 'Class 2', sections: '' });
  await saveSimpleFee({
    classId: c1,
    tuitionFee: 8000,
    admissionFee: 1000,
    otherFee: 1000,
    annualFee: 10000,
    lateFeePerMonth: 50,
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

async function openSimple(t, { allowConsole } = {}) {
  const page = await newPage(env.browser, t, { allowConsole });
  page.dialogs = [];
  page.on('dialog', async (dialog) => {
    page.dialogs.push(dialog.message());
    await dialog.dismiss();
  });
  await openAsAdmin(page, env.server.url, '/simple-finance.html');
  await page.waitForSelector('body[data-ready="true"]');
  const ids = await page.evaluate(seedSimpleFees, YEAR);
  await page.reload();
  await page.waitForSelector('body[data-ready="true"]');
  const fin = new SimpleFinancePage(page);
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

async function showsText(page, selector, text) {
  await page
    .waitForFunction(([s, expected]) => document.querySelector(s)?.textContent === expected, [selector, text], {
      timeout: 5000,
    })
    .catch(async () =>
      assert.fail(`${selector} shows ${JSON.stringify(await page.textContent(selector))}, not ${JSON.stringify(text)}`),
    );
}

const storeRecords = (page, store) => page.evaluate(async (name) => (await import('/lib/db.js')).dbGetAll(name), store);

async function download(page, button) {
  const [file] = await Promise.all([page.waitForEvent('download'), button.click()]);
  return { name: file.suggestedFilename(), text: fs.readFileSync(await file.path(), 'utf8') };
}

const cellTexts = (page, selector) =>
  page.$$eval(selector, (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));

test('Fee Master: refusals, the total box, the table, and a second save replacing the first', async (t) => {
  const { page, fin } = await openSimple(t);
  await fin.openTab('master');
  assert.equal(await page.locator('#fm-total').isHidden(), true);
  await page.getByRole('button', { name: '💾 Save Fee Structure' }).click();
  await toastSays(page, 'Please select a class');
  await fin.saveStructure({ className: 'Class 2' });
  await toastSays(page, 'Please enter at least one fee amount');

  await fin.saveStructure({ className: 'Class 2', tuition: 5000, other: 250 });
  await toastSays(page, 'Fee structure saved!');
  assert.equal(await page.locator('#fm-total').isVisible(), true);
  assert.equal(await page.textContent('#fm-total [data-part="annual"]'), '₹5,250');
  const row = page.locator('#fm-body tr', { hasText: 'Class 2' });
  await row.waitFor();
  assert.deepEqual(await row.locator('td').allTextContents(), [
    'Class 2',
    'Tuition ₹5,000Other ₹250',
    '₹5,250',
    'None',
    '✏️🗑',
  ]);
  await fin.saveStructure({ className: 'Class 2', tuition: 6000, lateFee: 20 });
  await toastSays(page, 'Fee structure saved!');
  await page.waitForFunction(() => document.querySelector('#fm-body').textContent.includes('₹20/mo'));
  const stored = (await storeRecords(page, 'simpleFees')).filter((f) => f.classId === 2);
  assert.deepEqual(
    stored.map((f) => [f.annualFee, f.lateFeePerMonth, f.academicYear]),
    [[6000, 20, YEAR]],
  );
  // The instalment-mode stores are never written by this page.
  assert.deepEqual(await storeRecords(page, 'fees'), []);
});

test('collect with a typed late fee, the receipt, edit below the late fee refused, reprint and delete', async (t) => {
  const { page, fin, ids } = await openSimple(t);
  assert.deepEqual(
    (await cellTexts(page, '#col-body tr[data-id]')).map((r) => r.slice(2, 6)),
    [
      ['₹10,000', '₹0', '₹10,000', '⚠ Defaulter'],
      ['₹10,000', '₹0', '₹10,000', '⚠ Defaulter'],
      ['Fee structure not set', 'No Fee Set', '—'],
    ],
  );
  assert.equal(
    (await page.textContent('#due-bar')).replace(/\s+/g, ''),
    '📋AnnualFee₹20,000✅Collected₹0⚠️Balance₹20,000👤StudentsDue2📢BulkRemind',
  );

  await fin.openCollect('राहुल शर्मा');
  assert.equal(await page.textContent('#collect-summary'), 'Annual Fee₹10,000✅ Paid₹0Balance₹10,000');
  assert.equal((await page.textContent('#collect-late-warn')).trim(), '⚠️ Late fee applicable: ₹50/month');
  assert.equal(await fin.field('Late Fee (₹) — edit if needed').inputValue(), '0');
  assert.equal(await fin.field('Amount to Collect (₹) *').inputValue(), '10000');
  assert.equal(await page.textContent('#history-list'), 'No payments yet');
  await fin.field('Late Fee (₹) — edit if needed').fill('600');
  await fin.field('Amount to Collect (₹) *').fill('550');
  await fin.collect();
  await toastSays(page, 'Amount cannot be less than the late fee (₹600)');
  await fin.field('Late Fee (₹) — edit if needed').fill('50');
  await fin.field('Remarks').fill('  first part  ');
  await fin.collect();
  await toastSays(page, 'Fee collected!');
  await fin.receipt().waitFor();
  const [p] = await storeRecords(page, 'simplePayments');
  assert.deepEqual(
    { ...p, date: typeof p.date },
    {
      id: p.id,
      studentId: ids.hindi,
      amount: 550,
      date: 'string',
      receiptNo: 'SRCP-1001',
      lateFee: 50,
      mode: 'Cash',
      remarks: 'first part',
      classId: 1,
      academicYear: YEAR,
      snapshot: {
        annualFee: 10000,
        prevPaid: 0,
        paidNow: 500,
        balanceAfterThis: 9500,
        lateFeeWaived: false,
        discAmt: 0,
      },
    },
  );
  const view = await page.textContent('#receipt-view');
  for (const line of [
    'Receipt No.: SRCP-1001',
    'Student: राहुल शर्मा',
    'Class: Class 1 - A',
    'Father: सुरेश',
    'SR No.: —',
    'Annual FeeRs.10,000',
    'Late FeeRs.50',
    'Received nowRs.500',
    'Payment ModeCash',
    'Remarksfirst part',
    'BalanceRs.9,500',
    'Amount ReceivedRs.550',
    'Rupees Five Hundred Fifty Only',
  ])
    assert.ok(view.includes(line), `${line} in ${view}`);
  assert.ok(!view.includes('Discount'));
  await fin.receipt().getByRole('button', { name: 'Close' }).click();
  assert.deepEqual((await cellTexts(page, '#col-body tr[data-id]'))[1].slice(2, 6), [
    '₹10,000',
    '₹500',
    '₹9,500',
    '⚠ Defaulter',
  ]);

  // An edited amount below the late fee is refused; a valid one freezes consistent figures.
  await fin.openCollect('राहुल शर्मा');
  assert.match(await page.textContent('#history-list'), /SRCP-1001.*LF ₹50₹550/);
  await fin.historyButton('SRCP-1001', 'Edit Amount').click();
  await page.getByLabel('New amount').fill('40');
  await fin.ask().getByRole('button', { name: 'OK' }).click();
  await toastSays(page, 'Amount cannot be less than the late fee (₹50)');
  await page.getByLabel('New amount').fill('2550');
  await fin.ask().getByRole('button', { name: 'OK' }).click();
  await toastSays(page, 'Updated!');
  await showsText(page, '#collect-summary', 'Annual Fee₹10,000✅ Paid₹2,500Balance₹7,500');
  const [edited] = await storeRecords(page, 'simplePayments');
  assert.deepEqual(
    [edited.amount, edited.lateFee, edited.receiptNo, edited.snapshot.paidNow, edited.snapshot.balanceAfterThis],
    [2550, 50, 'SRCP-1001', 2500, 7500],
  );
  await fin.historyButton('SRCP-1001', 'Reprint').click();
  await fin.receipt().waitFor();
  const reprinted = await page.textContent('#receipt-view');
  assert.ok(reprinted.includes('Received nowRs.2,500') && reprinted.includes('BalanceRs.7,500'), reprinted);
  await fin.receipt().getByRole('button', { name: 'Close' }).click();

  // Paid in full, then only a late fee may be taken.
  await fin.openCollect('राहुल शर्मा');
  await fin.collect();
  await toastSays(page, 'Fee collected!');
  await fin.receipt().getByRole('button', { name: 'Close' }).click();
  assert.deepEqual((await cellTexts(page, '#col-body tr[data-id]'))[1].slice(2, 6), [
    '₹10,000',
    '₹10,000',
    '₹0',
    '✓ Paid',
  ]);
  await fin.openCollect('राहुल शर्मा');
  await fin.field('Amount to Collect (₹) *').fill('100');
  await fin.collect();
  await toastSays(page, 'Fee already paid! Only late fee can be accepted.');
  await fin.field('Late Fee (₹) — edit if needed').fill('100');
  await fin.collect();
  await toastSays(page, 'Fee collected!');
  await fin.receipt().getByRole('button', { name: 'Close' }).click();
  assert.equal((await storeRecords(page, 'simplePayments')).length, 3);

  await fin.openCollect('राहुल शर्मा');
  await fin.historyButton('SRCP-1001', 'Delete').click();
  assert.equal(await page.textContent('#ask-message'), 'This record will be permanently deleted. Are you sure?');
  await fin.ask().getByRole('button', { name: 'OK' }).click();
  await toastSays(page, 'Deleted!');
  await showsText(page, '#history-title', '📋 Payment History (2)');
  assert.deepEqual(
    (await storeRecords(page, 'simplePayments')).map((x) => x.receiptNo),
    ['SRCP-1004', 'SRCP-1005'], // each opening of the dialog drew a number
  );
});

test('receipt numbers: SRCP-1001, SRCP-1002 in a year; a new year starts again; a used number is refused', async (t) => {
  const { page, fin } = await openSimple(t);
  await fin.openCollect('राहुल शर्मा');
  assert.equal(await fin.field('Receipt No.').inputValue(), 'SRCP-1001');
  await fin.field('Amount to Collect (₹) *').fill('1000');
  await fin.collect();
  await toastSays(page, 'Fee collected!');
  await fin.receipt().getByRole('button', { name: 'Close' }).click();
  await fin.openCollect(HOSTILE);
  assert.equal(await fin.field('Receipt No.').inputValue(), 'SRCP-1002');
  await fin.field('Amount to Collect (₹) *').fill('1000');
  await fin.collect();
  await toastSays(page, 'Fee collected!');
  await fin.receipt().getByRole('button', { name: 'Close' }).click();

  // A counter set back (an older backup's) draws a number already on a payment: refused, and the
  // counter moves past it.
  await page.evaluate(async () => (await import('/lib/db.js')).metaSet('simpleReceiptCounter_2024-25', 1001));
  await fin.openCollect('राहुल शर्मा');
  assert.equal(await fin.field('Receipt No.').inputValue(), 'SRCP-1002');
  await fin.collect();
  await toastSays(page, 'Receipt SRCP-1002 is already used; open the dialog again for a new number');
  await page.getByRole('button', { name: 'Cancel' }).click();
  await fin.openCollect('राहुल शर्मा');
  assert.equal(await fin.field('Receipt No.').inputValue(), 'SRCP-1003');
  await page.getByRole('button', { name: 'Cancel' }).click();

  // The next year, its own structure and series.
  await page.evaluate(async () => {
    const { saveSimpleFee } = await import('/lib/stores.js');
    await saveSimpleFee({ classId: 1, tuitionFee: 400, annualFee: 400, lateFeePerMonth: 0, academicYear: '2025-26' });
  });
  await page.reload();
  await page.waitForSelector('body[data-ready="true"]');
  assert.deepEqual(
    await fin.yearSelect().locator('option').allTextContents(),
    [
      ...new Set([
        await page.evaluate(async () => (await import('/lib/academic-year.js')).autoDetectAcademicYear()),
        '2025-26',
        '2024-25',
      ]),
    ]
      .sort()
      .reverse(),
  );
  await fin.yearSelect().selectOption('2025-26');
  await page.waitForFunction(() => document.querySelector('#fm-body').textContent.includes('₹400'));
  await fin.openTab('collection');
  await fin.openCollect('राहुल शर्मा');
  assert.equal(await fin.field('Receipt No.').inputValue(), 'SRCP-1001');
  await fin.collect();
  await toastSays(page, 'Fee collected!');
  assert.deepEqual(
    (await storeRecords(page, 'simplePayments')).map((p) => [p.academicYear, p.receiptNo]),
    [
      [YEAR, 'SRCP-1001'],
      [YEAR, 'SRCP-1002'],
      ['2025-26', 'SRCP-1001'],
    ],
  );
  const counters = await page.evaluate(async () => {
    const { metaGet } = await import('/lib/db.js');
    return [
      await metaGet('simpleReceiptCounter_2024-25'),
      await metaGet('simpleReceiptCounter_2025-26'),
      await metaGet('receiptCounter_2025-26'),
    ];
  });
  assert.deepEqual(counters, [1003, 1001, null]);
});

test('the discount: refusals, saved then read back, one record written, older data with several', async (t) => {
  const { page, fin, ids } = await openSimple(t);
  await fin.openCollect('राहुल शर्मा');
  assert.equal(await page.textContent('#disc-list'), 'No discount applied');
  await fin.dialog().getByRole('button', { name: '+ Add' }).click();
  await fin.field('Value').fill('0');
  await page.getByTitle('Save discount').click();
  await toastSays(page, 'Please enter a valid value');
  await fin.field('Value').fill('10001');
  await page.getByTitle('Save discount').click();
  await toastSays(page, 'Discount cannot exceed annual fee');
  await fin.field('Type').selectOption('percent');
  await fin.field('Value').fill('101');
  await page.getByTitle('Save discount').click();
  await toastSays(page, 'Percentage cannot exceed 100%');
  await fin.field('Value').fill('12.5');
  assert.equal(await page.textContent('#disc-preview'), 'Discount: ₹1,250 → Net: ₹8,750');
  await page.getByTitle('Save discount').click();
  await toastSays(page, 'Discount saved!');
  await showsText(page, '#disc-list', '✅ Active: 12.5% off annual🗑');
  assert.equal(await page.textContent('#collect-summary'), 'Annual Fee₹10,000🏷 Discount-₹1,250✅ Paid₹0Balance₹8,750');
  // Reopened, the form is open and filled with the saved discount.
  assert.equal(await fin.dialog().getByRole('button', { name: '✏️ Edit' }).isVisible(), true);
  assert.equal(await fin.field('Value').inputValue(), '12.5');
  await fin.field('Type').selectOption('amount');
  await fin.field('Value').fill('2000');
  await page.getByTitle('Save discount').click();
  await toastSays(page, 'Discount saved!');
  await showsText(page, '#disc-list', '✅ Active: ₹2,000 off annual🗑');
  let records = await storeRecords(page, 'simpleDiscounts');
  assert.deepEqual(
    records.map((r) => [r.studentId, r.type, r.value, r.academicYear, typeof r.addedOn]),
    [[ids.hindi, 'amount', 2000, YEAR, 'string']],
  );
  await page.getByRole('button', { name: 'Cancel' }).click();
  assert.match(await fin.row('राहुल शर्मा').textContent(), /🏷 Disc: ₹2,000/);

  // Older data with several records: the last one in key order counts, and a save writes that
  // same record, so what is saved is what is shown.
  await page.evaluate(async (studentId) => {
    const { saveSimpleDiscount } = await import('/lib/stores.js');
    await saveSimpleDiscount({ studentId, type: 'amount', value: 300, academicYear: '2024-25', note: 'kept' });
  }, ids.hindi);
  await page.reload();
  await page.waitForSelector('body[data-ready="true"]');
  await fin.openTab('collection');
  assert.match(await fin.row('राहुल शर्मा').textContent(), /🏷 Disc: ₹300/);
  await fin.openCollect('राहुल शर्मा');
  await fin.field('Value').fill('700');
  await page.getByTitle('Save discount').click();
  await toastSays(page, 'Discount saved!');
  await showsText(page, '#disc-list', '✅ Active: ₹700 off annual🗑');
  records = await storeRecords(page, 'simpleDiscounts');
  assert.deepEqual(
    records.map((r) => [r.value, r.note]),
    [
      [2000, undefined],
      [700, 'kept'],
    ],
  );
  await fin.dialog().getByTitle('Remove discount').click();
  await toastSays(page, 'Discount removed');
  await showsText(page, '#disc-list', '✅ Active: ₹2,000 off annual🗑');

  // A receipt reprinted after the discount is gone keeps the discount frozen at collection.
  // Every opening of the dialog draws a number, so this one is well past SRCP-1001.
  const receiptNo = await fin.field('Receipt No.').inputValue();
  await fin.field('Amount to Collect (₹) *').fill('1000');
  await fin.collect();
  await toastSays(page, 'Fee collected!');
  await fin.receipt().getByRole('button', { name: 'Close' }).click();
  await fin.openCollect('राहुल शर्मा');
  await fin.dialog().getByTitle('Remove discount').click();
  await toastSays(page, 'Discount removed');
  await showsText(page, '#disc-list', 'No discount applied');
  await fin.historyButton(receiptNo, 'Reprint').click();
  await fin.receipt().waitFor();
  const view = await page.textContent('#receipt-view');
  assert.ok(view.includes('Discount- Rs.2,000'), view);
  assert.ok(view.includes('Net FeeRs.8,000') && view.includes('BalanceRs.7,000'), view);
});

test('a class with structures in both modes: each page its own figures, the portal the instalment ones', async (t) => {
  const { page, fin, ids } = await openSimple(t);
  await page.evaluate(async (year) => {
    const { saveFee, savePayment } = await import('/lib/stores.js');
    const { splitAnnualFee } = await import('/lib/fees.js');
    await saveFee({
      classId: 1,
      tuitionFee: 4000,
      ...splitAnnualFee(4000, 0, 0),
      lateFeePerInst: 0,
      academicYear: year,
    });
    await savePayment({
      studentId: 2,
      amount: 1000,
      lateFee: 0,
      installment: 1,
      academicYear: year,
      receiptNo: 'RCP-1001',
    });
  }, YEAR);
  await page.reload();
  await page.waitForSelector('body[data-ready="true"]');
  await fin.openTab('collection');
  assert.deepEqual((await cellTexts(page, '#col-body tr[data-id]'))[1].slice(2, 5), ['₹10,000', '₹0', '₹10,000']);
  await fin.openCollect('राहुल शर्मा');
  assert.equal(await fin.field('Receipt No.').inputValue(), 'SRCP-1001');
  await fin.field('Amount to Collect (₹) *').fill('3000');
  await fin.collect();
  await toastSays(page, 'Fee collected!');
  const figures = await page.evaluate(
    async ([studentId, year]) => {
      const { dbGetAll, dbGet } = await import('/lib/db.js');
      const { studentFeeFigures } = await import('/lib/fee-figures.js');
      const stores = ['fees', 'feeDiscounts', 'feePayments', 'simpleFees', 'simpleDiscounts', 'simplePayments'];
      const records = Object.fromEntries(await Promise.all(stores.map(async (s) => [s, await dbGetAll(s)])));
      const student = await dbGet('students', studentId);
      const withoutInstalment = { ...records, fees: [] };
      return [studentFeeFigures(student, year, records), studentFeeFigures(student, year, withoutInstalment)];
    },
    [ids.hindi, YEAR],
  );
  assert.deepEqual(figures, [
    { mode: 'installment', total: 4000, discount: 0, paid: 1000, due: 3000 },
    { mode: 'simple', total: 10000, discount: 0, paid: 3000, due: 7000 },
  ]);
  assert.deepEqual(
    (await storeRecords(page, 'feePayments')).map((p) => p.receiptNo),
    ['RCP-1001'],
  );
});

test('hostile names stay text: rows, dialog, receipt, print document, message and notices', async (t) => {
  const { page, fin } = await openSimple(t);
  await fin.openCollect(HOSTILE);
  assert.equal(await page.textContent('#collect-title'), '💳 Fee Collection — ' + HOSTILE);
  await fin.field('Amount to Collect (₹) *').fill('3000');
  await fin.field('Remarks').fill('<b>cheque</b> "12"');
  await fin.collect();
  await toastSays(page, 'Fee collected!');
  await fin.receipt().waitFor();
  const view = await page.textContent('#receipt-view');
  assert.ok(view.includes(`Student: ${HOSTILE}`));
  assert.ok(view.includes('Father: "Father" & <b>Sons</b>'));
  assert.ok(view.includes('SR No.: SR<1>'));
  assert.ok(view.includes('Remarks<b>cheque</b> "12"'));
  assert.equal(await page.locator('#receipt-view img, #receipt-view b').count(), 0);

  await page.evaluate(() => {
    window.open = () => ({
      document: { open() {}, write: (html) => (window.__printed = html), close() {} },
      focus() {},
      print() {},
    });
  });
  await fin.receipt().getByRole('button', { name: '🖨️ Print' }).click();
  await page.waitForFunction(() => window.__printed);
  const printed = await page.evaluate(() => window.__printed);
  assert.equal(printed.split('class="receipt').length - 1, 2, 'two copies');
  assert.equal(printed.split('FEE RECEIPT&nbsp;(School Copy)').length - 1, 1);
  assert.equal(printed.split('Authorised Signature').length - 1, 1, 'only the parent copy is signed');
  assert.match(printed, /Receipt No\.: SRCP-1001/);
  assert.match(printed, /Rs\.3,000/);
  assert.match(printed, /Rupees Three Thousand Only/);
  assert.match(printed, /size: A4 portrait; margin: 0/);
  assert.ok(printed.includes('&lt;img src=x onerror=window.__pwned=1&gt;'));
  assert.ok(printed.includes('&lt;b&gt;cheque&lt;/b&gt; &quot;12&quot;'));
  assert.ok(!printed.includes(HOSTILE));
  assert.ok(!printed.includes('₹'));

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
      'Receipt No: SRCP-1001',
      `Student: *${HOSTILE}*`,
      'Father: "Father" & <b>Sons</b>',
      'Class: Class 1 - A',
      '',
      'SR NO. : *SR<1>*',
      'Amount Received: *Rs.3,000*',
      `Date: ${await page.evaluate(async () => (await import('/lib/dates.js')).formatDate(new Date()))}`,
    ].join('\n'),
  );
  await fin.receipt().getByRole('button', { name: 'Close' }).click();

  // The Hindi student has no father's number: the alert, and nothing opened.
  await page.evaluate(() => (window.__opened = null));
  await fin.openCollect('राहुल शर्मा');
  await fin.field('Amount to Collect (₹) *').fill('100');
  await fin.collect();
  await fin.receipt().waitFor();
  await fin.receipt().getByRole('button', { name: '📤 WhatsApp' }).click();
  await page.waitForFunction(() => document.querySelector('#receipt-whatsapp').disabled === false);
  assert.deepEqual(page.dialogs, ['Father ka valid 10-digit mobile number record me nahi hai.']);
  assert.equal(await page.evaluate(() => window.__opened), null);
  await fin.receipt().getByRole('button', { name: 'Close' }).click();

  // Reminders: the hostile student has a portal ID, the Hindi one does not.
  await fin.row(HOSTILE).getByRole('button', { name: '📢 Remind' }).click();
  await toastSays(page, `Reminder queued for ${HOSTILE} — will send on next Sync`);
  await fin.row('राहुल शर्मा').getByRole('button', { name: '📢 Remind' }).click();
  await toastSays(page, 'Student has no Portal ID — sync first');
  await page.getByRole('button', { name: 'Bulk Remind' }).click();
  await toastSays(page, '1 reminders queued — will send on next Sync');
  const notices = await storeRecords(page, 'portalNotices');
  assert.equal(notices.length, 2);
  assert.deepEqual(
    { ...notices[0], createdAt: typeof notices[0].createdAt },
    {
      id: notices[0].id,
      noticeType: 'fee_reminder',
      title: 'Fee Due Reminder',
      message: `Dear Parent, fee of ₹7,000 is due for ${HOSTILE}. Please clear the dues at the earliest. Thank you.`,
      targetType: 'student',
      targetIds: ['SCH-2024-0001'],
      synced: 0,
      createdAt: 'string',
    },
  );
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
});

test('Defaulters and Report tabs, filters, and the two CSV files', async (t) => {
  const { page, fin } = await openSimple(t);
  await page.evaluate(async () => {
    const { saveSimplePayment, saveSimpleDiscount } = await import('/lib/stores.js');
    await saveSimplePayment({
      studentId: 2,
      amount: 2500,
      lateFee: 0,
      academicYear: '2024-25',
      receiptNo: 'SRCP-0900',
    });
    await saveSimpleDiscount({ studentId: 2, type: 'percent', value: 50, academicYear: '2024-25' });
  });
  await page.reload();
  await page.waitForSelector('body[data-ready="true"]');
  await fin.openTab('defaulters');
  assert.match(await fin.panel('defaulters').textContent(), /Defaulter Rules:.*1 Jun : <25% → Defaulter \| 1 Sep/);
  assert.deepEqual(await cellTexts(page, '#def-body tr[data-id]'), [
    [`${HOSTILE}Roll: 2`, 'Class 1 - A', '₹10,000', '₹0', '₹10,000', '0%', '⚠ Defaulter', '💳 Collect'],
    ['राहुल शर्माRoll: 10', 'Class 1 - A', '₹5,000', '₹2,500', '₹2,500', '50%', '⚠ Defaulter', '💳 Collect'],
  ]);
  assert.deepEqual(await page.$$eval('#def-body tr[data-id] td:nth-child(6)', (tds) => tds.map((td) => td.className)), [
    'text-red',
    '',
  ]);
  assert.match(
    await page.textContent('#def-stats'),
    /Defaulter entries2Students2Total balance due₹12,500Critical defaulters2/,
  );
  await fin.panel('defaulters').getByRole('combobox', { name: 'Class' }).selectOption({ label: 'Class 2' });
  await showsText(page, '#def-body', 'No defaulters!All students are up to date.');

  let file = await download(page, fin.panel('defaulters').getByRole('button', { name: '📥 Export CSV' }));
  assert.equal(file.name, `SimpleDefaulters_${YEAR}.csv`);
  assert.equal(
    file.text,
    '\uFEFF"Student","Roll No","Class","Annual Fee","Paid","Balance","Paid %","Status","Session"\n' +
      '"<img src=x onerror=window.__pwned=1>","2","Class 1 - A","10000","0","10000","0%","defaulter","2024-25"\n' +
      '"राहुल शर्मा","10","Class 1 - A","5000","2500","2500","50%","defaulter","2024-25"',
  );

  await fin.panel('defaulters').getByRole('combobox', { name: 'Class' }).selectOption('');
  await fin.row('राहुल शर्मा', 'defaulters').getByRole('button', { name: '💳 Collect' }).click();
  await fin.dialog().waitFor();
  assert.equal(await fin.field('Amount to Collect (₹) *').inputValue(), '2500');
  await fin.collect();
  await toastSays(page, 'Fee collected!');
  await fin.receipt().getByRole('button', { name: 'Close' }).click();

  await fin.openTab('report');
  assert.deepEqual(await cellTexts(page, '#rep-body tr[data-id]'), [
    [HOSTILE, 'Class 1 - A', '₹10,000', '—', '₹0', '₹10,000', '⚠ Defaulter'],
    ['राहुल शर्मा', 'Class 1 - A', '₹5,000', '₹5,000', '₹5,000', '₹0', '✓ Paid'],
  ]);
  assert.match(
    await page.textContent('#rep-totals'),
    /Total Annual Fee₹15,000Collected₹5,000Balance₹10,000Fully Paid1/,
  );
  file = await download(page, fin.panel('report').getByRole('button', { name: '📥 Export' }));
  assert.equal(file.name, `SimpleFeeCollection_${YEAR}.csv`);
  const expected =
    '\uFEFF"Student","Roll No","Class","Annual Fee","Discount","Paid","Balance","Status","Session"\n' +
    '"<img src=x onerror=window.__pwned=1>","2","Class 1 - A","10000","0","0","10000","defaulter","2024-25"\n' +
    '"राहुल शर्मा","10","Class 1 - A","5000","5000","5000","0","paid","2024-25"';
  assert.equal(file.text, expected);
  await fin.openTab('collection');
  file = await download(page, fin.panel('collection').getByRole('button', { name: '📥 Export CSV' }));
  assert.equal(file.text, expected);

  // The filters of the Collection tab.
  const shown = async (filter) => {
    await fin.panel('collection').getByRole('combobox', { name: 'Filter' }).selectOption({ label: filter });
    return page.$$eval('#col-body tr[data-id] .fee-name', (nodes) => nodes.map((n) => n.textContent));
  };
  assert.deepEqual(await shown('⚠️ Defaulter'), [HOSTILE]);
  assert.deepEqual(await shown('⏰ Due'), [HOSTILE]);
  assert.deepEqual(await shown('✅ Paid'), ['राहुल शर्मा']);
  assert.deepEqual(await shown('🔸 Partial'), []);
  assert.deepEqual(await shown('All Students'), [HOSTILE, 'राहुल शर्मा', 'No Structure Kid']);
});
