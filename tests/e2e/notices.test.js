// The notices page in Chromium: the cards newest first with hostile and Hindi texts shown as text,
// composing with a template that keeps a typed title, class and student targets chosen by pill
// (class names and portal identifiers stored, in the order chosen, a choice that survives the
// search), the expiry's end of day, the filters, deleting one and deleting the synced ones; the
// leave tab of a school without a token, and of one whose portal cannot be reached.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { usePagesAndBrowser } = require('./support/harness');
const { NoticesPage } = require('./support/pages/notices');

const env = usePagesAndBrowser();

const HOSTILE = `<img src=x onerror="document.body.dataset.owned=1">O'Brien`;
const HINDI = 'आरव शर्मा';

async function seed({ hostile, hindi }) {
  const { saveClass, savePortalNotice, saveStudent } = await import('/lib/stores.js');
  const c5 = await saveClass({ name: 'Class 5' });
  const c6 = await saveClass({ name: 'कक्षा 6' });
  await saveStudent({ name: hindi, classId: c6, portalId: 'SCH-2026-0001' });
  await saveStudent({ name: hostile, classId: c5, portalId: 'SCH-2026-0002' });
  await saveStudent({ name: 'Gone', classId: c5, portalId: 'SCH-2026-0003', leftDate: '2026-01-31' });
  await saveStudent({ name: 'No portal', classId: c5 });
  await savePortalNotice({
    noticeType: 'general',
    title: 'Sent already',
    message: 'old',
    targetType: 'all',
    targetIds: null,
    expiresAt: null,
    synced: 1,
    createdAt: '2026-02-01T04:30:00.000Z',
  });
  await savePortalNotice({
    noticeType: 'holiday',
    title: hostile,
    message: `${hindi}\n<b>कल छुट्टी</b>`,
    targetType: 'all',
    targetIds: null,
    expiresAt: null,
    synced: 0,
    createdAt: '2026-02-10T04:30:00.000Z',
  });
}

const open = (t, options = {}) =>
  NoticesPage.open(env, t, {
    seed,
    seedArg: { hostile: HOSTILE, hindi: HINDI },
    now: new Date('2026-02-27T04:30:00Z'),
    ...options,
  });

test('composing, listing, filtering and deleting notices', async (t) => {
  const np = await open(t);
  const { compose } = np;
  assert.deepEqual(await np.cardTexts(), [
    {
      title: HOSTILE,
      type: '🏖️ Holiday',
      target: '🏫 All Parents',
      state: '🕐 Pending Sync',
      message: `${HINDI}\n<b>कल छुट्टी</b>`,
    },
    { title: 'Sent already', type: '📋 General', target: '🏫 All Parents', state: '✅ Synced', message: 'old' },
  ]);

  // A template keeps the typed title and fills the empty message.
  await np.newNotice.click();
  await compose.dialog.waitFor();
  assert.equal(await np.page.evaluate(() => document.activeElement.id), 'nc-title');
  await compose.title.fill('Fees for March');
  await compose.type.selectOption('fee_reminder');
  assert.equal(await compose.title.inputValue(), 'Fees for March');
  assert.match(
    await compose.message.inputValue(),
    /^Dear Parent,\n\nThis is a reminder that your child's fee is due\./,
  );

  // Two classes, in the order chosen; a save without any is refused.
  await compose.sendTo.selectOption('class');
  await compose.save.click();
  assert.equal(await np.toastSays('Please select at least one target'), 'error');
  await compose.classes.getByRole('button', { name: 'कक्षा 6' }).click();
  await compose.classes.getByRole('button', { name: 'Class 5' }).click();
  await compose.expiry.fill('2026-08-15');
  await compose.save.click();
  assert.equal(await np.toastSays('Notice saved — will upload on next Sync'), 'success');
  await compose.dialog.waitFor({ state: 'hidden' });

  // Students: only active ones with a portal identifier; a choice survives the search.
  await np.newNotice.click();
  assert.equal(await compose.type.inputValue(), 'general');
  assert.equal(await compose.title.inputValue(), '');
  await compose.title.fill('Meeting');
  await compose.message.fill('Please come on Saturday.');
  await compose.sendTo.selectOption('student');
  assert.deepEqual(await compose.students.getByRole('button').allTextContents(), [
    `${HOSTILE} (SCH-2026-0002)`,
    `${HINDI} (SCH-2026-0001)`,
  ]);
  await compose.search.fill('आरव');
  assert.deepEqual(await compose.students.getByRole('button').allTextContents(), [`${HINDI} (SCH-2026-0001)`]);
  await compose.students.getByRole('button').click();
  await compose.search.fill('');
  assert.equal(
    await compose.students.getByRole('button', { name: `${HINDI} (SCH-2026-0001)` }).getAttribute('aria-pressed'),
    'true',
  );
  await compose.students.getByRole('button', { name: `${HOSTILE} (SCH-2026-0002)` }).click();
  await compose.save.click();
  assert.equal(await np.toastSays('Notice saved — will upload on next Sync'), 'success');

  assert.deepEqual((await np.stored()).slice(2), [
    ['Fees for March', 0, 'class', ['कक्षा 6', 'Class 5'], '2026-08-15 23:59:00'],
    ['Meeting', 0, 'student', ['SCH-2026-0001', 'SCH-2026-0002'], null],
  ]);
  const cards = await np.cardTexts();
  assert.deepEqual(
    cards.map((c) => [c.title, c.target]),
    [
      ['Meeting', '👤 2 student(s)'],
      ['Fees for March', '📚 कक्षा 6, Class 5'],
      [HOSTILE, '🏫 All Parents'],
      ['Sent already', '🏫 All Parents'],
    ],
  );
  assert.equal(await np.card('Fees for March').locator('.np-expiry').textContent(), '⏳ Expires: 15 Aug 2026');
  assert.equal(await np.card('Fees for March').locator('.np-created').textContent(), '27 Feb 2026, 10:00 AM');

  // Filters.
  await np.stateFilter.selectOption('1');
  assert.deepEqual(
    (await np.cardTexts()).map((c) => c.title),
    ['Sent already'],
  );
  await np.stateFilter.selectOption('0');
  await np.typeFilter.selectOption('fee_reminder');
  assert.deepEqual(
    (await np.cardTexts()).map((c) => c.title),
    ['Fees for March'],
  );
  await np.typeFilter.selectOption('result');
  assert.equal(await np.page.textContent('#np-list'), 'No notices foundClick "✏️ New Notice" to write one.');
  await np.typeFilter.selectOption('');
  await np.stateFilter.selectOption('');

  // Deleting the synced ones leaves every pending one; then there are none to delete.
  await np.deleteSynced.click();
  assert.equal(await np.page.textContent('.confirm-message'), 'Delete 1 synced notice(s)?');
  await np.confirm();
  assert.equal(await np.toastSays('1 synced notice(s) deleted'), 'success');
  assert.deepEqual(
    (await np.stored()).map((r) => r[0]),
    [HOSTILE, 'Fees for March', 'Meeting'],
  );
  await np.clearToasts();
  await np.deleteSynced.click();
  assert.equal(await np.toastSays('No synced notices to delete'), 'error');

  await np.card('Meeting').getByRole('button', { name: '🗑 Delete' }).click();
  assert.equal(await np.page.textContent('.confirm-message'), 'Delete this notice?');
  await np.confirm();
  assert.equal(await np.toastSays('Notice deleted'), 'success');
  assert.deepEqual(
    (await np.stored()).map((r) => r[0]),
    [HOSTILE, 'Fees for March'],
  );
  assert.equal(await np.page.evaluate(() => document.body.dataset.owned), undefined);
});

test('the leave tab without a token, and with a portal that cannot be reached', async (t) => {
  const np = await open(t, { allowConsole: [/ERR_CONNECTION_REFUSED/] });
  await np.tab('🏖️ Leave Requests').click();
  assert.deepEqual(await np.leaveTexts(), ['School not registered with Portal yet.']);
  assert.equal(await np.newNotice.isVisible(), false, 'the head button belongs to the notices tab');
  assert.equal(await np.pendingBadge.isVisible(), false);
  await np.tab('📢 Notices').click();
  assert.equal(await np.newNotice.isVisible(), true);

  // Nothing listens on the service's address in this test.
  await np.page.evaluate(async () => {
    const { saveSchoolProfile, setSchoolSyncToken } = await import('/lib/stores.js');
    await saveSchoolProfile({ name: 'School' });
    await setSchoolSyncToken('a'.repeat(64));
  });
  await np.reload();
  await np.tab('🏖️ Leave Requests').click();
  assert.deepEqual(await np.leaveTexts(), ['Network error. Check internet connection.']);
  assert.equal((await np.cardTexts()).length, 2, 'the notices tab is not held up');
});
