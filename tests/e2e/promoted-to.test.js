// The promotion page in Chromium: a class loaded in roll order, students ticked, confirmed and
// promoted with their marks and discounts cleared and payments kept; the history; the same class
// refused as target; a failure part-way named in a message with the history of those promoted;
// names shown as text.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { usePagesAndBrowser } = require('./support/harness');
const { PromotedToPage } = require('./support/pages/promoted-to');

const env = usePagesAndBrowser();

const HOSTILE = `<img src=x onerror="document.body.dataset.owned=1">O'Brien & "Sons"`;

// Runs in the page: Class 4 with seven students (roll numbers out of order, one who has left, one
// with a hostile name), each with a mark, a discount and a payment; Class 5 empty.
async function seedSchool(hostile) {
  const { saveClass, saveFeeDiscount, saveMark, savePayment, saveStudent } = await import('/lib/stores.js');
  const from = await saveClass({ name: 'Class 4' });
  const to = await saveClass({ name: 'Class 5' });
  const ids = {};
  const rows = [
    ['Asha', '10', 'A', {}],
    ['Bina', '2', 'B', {}],
    [hostile, '1', '', {}],
    ['Chand', '3', 'A', { leftDate: '2026-10-01', leftReason: 'Other' }],
    ['Dev', '4', 'A', {}],
    ['Esha', '5', 'A', {}],
    ['Farid', '6', '', {}],
  ];
  for (const [name, rollNo, section, extra] of rows) {
    const id = await saveStudent({ name, rollNo, section, classId: from, gender: 'Male', ...extra });
    ids[name] = id;
    await saveMark({ studentId: id, classId: from, subjectId: 1, fa1: 8 });
    await saveFeeDiscount({ studentId: id, academicYear: '2026-27', amount: 100 });
    await savePayment({ studentId: id, academicYear: '2026-27', amount: 500, receiptNo: 'RCP-' + rollNo });
  }
  return { from, to, ids };
}

const open = (t, options = {}) => PromotedToPage.open(env, t, { seed: seedSchool, seedArg: HOSTILE, ...options });

test('a class is loaded in roll order, six are promoted, the history shows five names and " +more"', async (t) => {
  const promo = await open(t);
  const { ids, to, from } = promo.seeded;
  assert.equal(await promo.title.textContent(), '⬆️ Promote Students');
  assert.equal(await promo.subtitle.textContent(), 'Promote students from lower class to upper class');
  assert.match(await promo.session.inputValue(), /^\d{4}-\d{2}$/);
  assert.equal(
    await promo.history.empty.textContent(),
    'No promotions done yetGo to the Promote tab and promote the students',
  );

  await promo.chooseFrom('Class 4');
  assert.deepEqual(await promo.names.allTextContents(), [HOSTILE, 'Bina', 'Chand', 'Dev', 'Esha', 'Farid', 'Asha']);
  assert.deepEqual((await promo.rollLines.allTextContents()).slice(0, 3), [
    'Roll: 1',
    'Roll: 2 · Sec: B',
    'Roll: 3 · Sec: A',
  ]);
  assert.equal(await promo.targetTitle.textContent(), '📥 TO: —');
  await promo.to.selectOption({ label: 'Class 5' });
  assert.equal(await promo.targetTitle.textContent(), '📥 TO: Class 5');

  await promo.selectAll.check();
  assert.equal(await promo.selected.textContent(), '7 selected');
  await promo.student('Asha').uncheck();
  assert.equal(await promo.selected.textContent(), '6 selected');
  assert.equal(await promo.willMove.textContent(), '6 students will move');
  assert.equal(await promo.selectAll.isChecked(), false);
  await promo.session.fill('2027-28');

  await promo.promote.click();
  assert.equal(
    await promo.confirm.question.textContent(),
    'Do you want to promote 6 students from "Class 4" class to "Class 5" class? Session: 2027-28',
  );
  assert.equal(await promo.confirm.warnings.count(), 5);
  await promo.confirm.go.click();
  await promo.toastSays('✅ 6 students were promoted to Class 5 class!');
  await promo.history.panel.waitFor();
  assert.deepEqual(await promo.historyTexts(), [
    [
      'Class 4 → Class 52027-28',
      (await promo.historyTexts())[0][1],
      `Students: ${HOSTILE}, Bina, Chand, Dev, Esha +more`,
      '6students',
    ],
  ]);
  assert.match((await promo.historyTexts())[0][1], /^\d{2} \w{3} \d{4} · 6 students promoted$/);

  // The source class now lists only Asha; the promoted students keep roll number and payments.
  await promo.tab('⬆️ Promote').click();
  assert.deepEqual(await promo.names.allTextContents(), ['Asha']);
  const students = await promo.stored('students');
  const bina = students.find((s) => s.id === ids.Bina);
  assert.deepEqual(
    [bina.classId, bina.rollNo, bina.section, bina.prevClassId, bina.session],
    [to, '2', 'B', from, '2027-28'],
  );
  assert.equal(students.find((s) => s.id === ids.Chand).leftDate, '2026-10-01');
  assert.deepEqual(
    (await promo.stored('marks')).map((m) => m.studentId),
    [ids.Asha],
  );
  assert.deepEqual(
    (await promo.stored('feeDiscounts')).map((m) => m.studentId),
    [ids.Asha],
  );
  assert.equal((await promo.stored('feePayments')).length, 7);
  assert.equal(await promo.page.evaluate(() => document.body.dataset.owned), undefined);

  // Clearing the history asks first.
  await promo.tab('📋 Promotion History').click();
  await promo.history.clear.click();
  await promo.page.getByRole('button', { name: 'Delete' }).click();
  await promo.toastSays('History cleared');
  assert.equal(await promo.history.items.count(), 0);
  assert.deepEqual(await promo.stored('promotionHistory'), []);
});

test('the source class is refused as target when loading and when promoting; nothing changes', async (t) => {
  const promo = await open(t);
  await promo.load.click();
  await promo.toastSays('Select from class');
  await promo.chooseFrom('Class 4');
  await promo.student('Bina').check();
  await promo.promote.click();
  await promo.toastSays('Select the class');
  await promo.to.selectOption({ label: 'Class 4' });
  await promo.promote.click();
  await promo.toastSays('From and To class cannot be the same');
  assert.equal(await promo.confirm.dialog.isVisible(), false);
  await promo.load.click();
  await promo.page.waitForFunction(
    () =>
      [...document.querySelectorAll('.toast-text')].filter((n) => n.textContent.includes('cannot be the same'))
        .length === 2,
  );
  await promo.to.selectOption({ label: 'Class 5' });
  await promo.deselect.click();
  await promo.promote.click();
  await promo.toastSays('No student is selected');
  // Cancel in the confirmation changes nothing either.
  await promo.student('Dev').check();
  await promo.promote.click();
  await promo.confirm.cancel.click();
  assert.equal(await promo.confirm.dialog.isVisible(), false);
  const students = await promo.stored('students');
  assert.ok(students.every((s) => s.classId === promo.seeded.from));
  assert.deepEqual(await promo.stored('promotionHistory'), []);
});

test('a failure at the fourth student: three promoted, the rest not moved, a message and a history of three', async (t) => {
  const promo = await open(t, { allowConsole: [/Promotion error/] });
  await promo.chooseFrom('Class 4');
  await promo.to.selectOption({ label: 'Class 5' });
  await promo.selectAll.check();
  // The fourth student record written by the batch fails.
  await promo.page.evaluate(() => {
    const put = IDBObjectStore.prototype.put;
    let writes = 0;
    IDBObjectStore.prototype.put = function (...args) {
      if (this.name === 'students' && ++writes === 4) throw new DOMException('disk full', 'QuotaExceededError');
      return put.apply(this, args);
    };
  });
  await promo.promote.click();
  await promo.confirm.go.click();
  const message = 'Could not promote Dev: disk full. 3 students were promoted before it; the rest were not moved.';
  await promo.toastSays(message);
  assert.equal(await promo.failure.textContent(), message);
  assert.equal(await promo.progress.isVisible(), false);
  assert.deepEqual(await promo.names.allTextContents(), ['Dev', 'Esha', 'Farid', 'Asha']);
  assert.equal((await promo.stored('marks')).length, 4);
  const [entry] = await promo.stored('promotionHistory');
  assert.deepEqual(
    entry.students.map((s) => s.name),
    [HOSTILE, 'Bina', 'Chand'],
  );
});
