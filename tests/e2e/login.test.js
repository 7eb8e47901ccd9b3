// Login, first-time setup, password reset, sub-users and the page gate, in Chromium.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { newPage, usePagesAndBrowser } = require('./support/harness');
const { ADMIN, seedUsers } = require('./support/session');
const loginPage = require('./support/pages/login');
const { adminUsersPage } = require('./support/pages/admin-users');

const { box, errorLine, loginButton, setupButton, resetButton, forgotLink, recoveryKey } = loginPage;

const env = usePagesAndBrowser();

async function seed(page, options) {
  await seedUsers(page, env.server.url, options);
}

function login(page, username, password) {
  return loginPage.login(page, env.server.url, username, password);
}

test('a fresh database on any page leads to the setup panel, and setup logs in', async (t) => {
  const page = await newPage(env.browser, t);
  for (const address of ['/index.html', '/admin-users.html', '/students.html?id=5']) {
    await page.goto(env.server.url + address);
    await page.waitForURL('**/login.html');
    await page.waitForSelector('#panel-setup:not([hidden])');
    assert.equal(await page.isVisible('#panel-login'), false, address);
  }
  await box(page, 'setup', 'Admin Username').fill('principal');
  await box(page, 'setup', 'Admin Password').fill('12345');
  await box(page, 'setup', 'Confirm Password').fill('12345');
  await setupButton(page).click();
  assert.equal(await errorLine(page, 'setup').textContent(), 'Password must be at least 6 characters');
  await box(page, 'setup', 'Admin Password').fill('admin123');
  await box(page, 'setup', 'Confirm Password').fill('admin124');
  await setupButton(page).click();
  assert.equal(await errorLine(page, 'setup').textContent(), 'Passwords do not match');
  await box(page, 'setup', 'Confirm Password').fill('admin123');
  await setupButton(page).click();
  const key = await recoveryKey(page).textContent();
  assert.match(key, /^[A-HJ-NP-Z2-9]{6}(-[A-HJ-NP-Z2-9]{6}){3}$/);
  assert.equal(await setupButton(page).textContent(), '✅ Complete Setup');
  await setupButton(page).click();
  await page.waitForURL('**/index.html');
  await page.waitForSelector('body[data-ready="true"]');
  assert.equal(await page.textContent('#hdr-username'), 'principal');
});

function startSetup(page, username, password) {
  return loginPage.startSetup(page, env.server.url, username, password);
}

test('a second window left on the setup panel cannot replace the administrator and key', async (t) => {
  const first = await newPage(env.browser, t);
  // The second window shares the first one's database, as two windows of the program do.
  const second = await first.context().newPage();
  second.on('console', (message) => {
    if (message.type() === 'error') first.problems.push(`second window: ${message.text()}`);
  });
  second.on('pageerror', (error) => first.problems.push(`second window: ${error.message}`));

  const firstKey = await startSetup(first, 'principal', 'admin123');
  const secondKey = await startSetup(second, 'intruder', 'other456');
  await setupButton(first).click();
  await first.waitForURL('**/index.html');

  await setupButton(second).click();
  await second.waitForSelector('#panel-login:not([hidden])');
  assert.equal(
    await errorLine(second, 'login').textContent(),
    '❌ An administrator account already exists. Please log in.',
  );
  assert.equal(await second.isVisible('#recovery-box'), false, 'the key that was never stored is gone');
  assert.equal(second.url(), env.server.url + '/login.html');
  assert.equal(
    await second.evaluate(async () => {
      const { getSession } = await import('/lib/users.js');
      return getSession();
    }),
    null,
  );

  const outcome = await second.evaluate(
    async ([firstKey, secondKey]) => {
      const { metaGet } = await import('/lib/db.js');
      const { verifyAdmin, verifySecretHash } = await import('/lib/users.js');
      return {
        username: (await metaGet('admin_credentials')).username,
        intruder: await verifyAdmin('intruder', 'other456'),
        secondKey: await verifySecretHash(secondKey, await metaGet('admin_credentials'), 'recoveryKey'),
        firstKey: await verifySecretHash(firstKey, await metaGet('admin_credentials'), 'recoveryKey'),
      };
    },
    [firstKey, secondKey],
  );
  assert.deepEqual(outcome, {
    username: 'principal',
    intruder: false,
    secondKey: { ok: false, legacy: false },
    firstKey: { ok: true, legacy: false },
  });

  await box(second, 'login', 'Username').fill('principal');
  await box(second, 'login', 'Password').fill('admin123');
  await loginButton(second).click();
  await second.waitForURL('**/index.html');
});

test('password reset: key in lower case with blanks passes, without hyphens it is refused', async (t) => {
  const page = await newPage(env.browser, t);
  await seed(page);
  await page.goto(env.server.url + '/login.html');
  await forgotLink(page).click();
  await box(page, 'reset', 'Recovery Key').fill('  abcdefghjklmnpqrstuvwxyz  ');
  await box(page, 'reset', 'New Password').fill('newpass1');
  await box(page, 'reset', 'Confirm Password').fill('newpass1');
  await box(page, 'reset', 'Confirm Password').press('Enter');
  await page.waitForFunction(() => document.getElementById('reset-error').textContent !== '');
  assert.equal(await errorLine(page, 'reset').textContent(), '❌ Recovery key galat hai');

  await box(page, 'reset', 'Recovery Key').fill('  abcdef-ghjklm-npqrst-uvwxyz  ');
  await box(page, 'reset', 'New Password').fill('12345');
  await box(page, 'reset', 'Confirm Password').fill('12345');
  await resetButton(page).click();
  assert.equal(await errorLine(page, 'reset').textContent(), 'Password must be at least 6 characters');

  await box(page, 'reset', 'New Password').fill('newpass1');
  await box(page, 'reset', 'Confirm Password').fill('newpass1');
  await resetButton(page).click();
  await page.waitForSelector('text=Password reset successful! Please login.');
  await page.waitForSelector('#panel-login:not([hidden])');
  assert.equal(await errorLine(page, 'reset').textContent(), '', 'switching panels clears errors');

  await box(page, 'login', 'Username').fill(ADMIN.username);
  await box(page, 'login', 'Password').fill(ADMIN.password);
  await loginButton(page).click();
  await page.waitForFunction(() => document.getElementById('login-error').textContent !== '');
  assert.equal(await errorLine(page, 'login').textContent(), '❌ Incorrect username or password');
  await box(page, 'login', 'Password').fill('newpass1');
  await loginButton(page).click();
  await page.waitForURL('**/index.html');
});

test('a TC / Docs sub-user, even labelled "admin", lands on tc.html and opens nothing else', async (t) => {
  const page = await newPage(env.browser, t);
  await seed(page, { subUsers: [{ username: 'clerk', role: 'admin', password: 'clerk123', labels: ['TC / Docs'] }] });
  await login(page, 'clerk', 'clerk123');
  await page.waitForURL('**/tc.html', { waitUntil: 'commit' });

  for (const address of ['/finance.html', '/school-setup.html', '/admin-users.html', '/index.html']) {
    await page.goto(env.server.url + address);
    await page.waitForURL('**/access-denied.html');
    assert.equal(await page.textContent('h1'), 'Access Denied', address);
  }

  // The sidebar of a frame page shows only that group's links, its label and the logout button.
  await page.goto(env.server.url + '/help.html');
  await page.waitForSelector('.nav-logout');
  const visible = await page.$$eval('#sidebar-nav a[data-page]', (links) =>
    links.filter((a) => !a.hidden).map((a) => a.getAttribute('data-page')),
  );
  assert.deepEqual(visible, ['id-card.html', 'tc.html', 'permission-letter.html']);
  const labels = await page.$$eval('#sidebar-nav .nav-label', (ls) =>
    ls.filter((l) => !l.hidden).map((l) => l.textContent),
  );
  assert.deepEqual(labels, ['Academic', 'Reports']);
});

test('a sub-user with no group goes to access-denied.html right after login', async (t) => {
  const page = await newPage(env.browser, t);
  await seed(page, { subUsers: [{ username: 'nobody', role: '', password: 'nobody1', labels: [] }] });
  await login(page, 'nobody', 'nobody1');
  await page.waitForURL('**/access-denied.html');
});

test('a sub-user with no page logs out from access denied and another user signs in', async (t) => {
  const page = await newPage(env.browser, t);
  await seed(page, { subUsers: [{ username: 'nobody', role: '', password: 'nobody1', labels: [] }] });
  // Without a session the page offers only the way back.
  await page.goto(env.server.url + '/access-denied.html');
  assert.equal(await page.getByRole('button', { name: '🚪 Logout' }).isVisible(), false);

  await login(page, 'nobody', 'nobody1');
  await page.waitForURL('**/access-denied.html');
  // The login page and every other page lead back here while the session lasts.
  for (const address of ['/login.html', '/index.html']) {
    await page.goto(env.server.url + address);
    await page.waitForURL('**/access-denied.html');
  }
  await page.getByRole('button', { name: '🚪 Logout' }).click();
  await page.waitForURL('**/login.html');
  await page.waitForSelector('#panel-login:not([hidden])');
  assert.equal(
    await page.evaluate(async () => {
      const { getSession } = await import('/lib/users.js');
      return getSession();
    }),
    null,
  );
  await box(page, 'login', 'Username').fill(ADMIN.username);
  await box(page, 'login', 'Password').fill(ADMIN.password);
  await loginButton(page).click();
  await page.waitForURL('**/index.html');
  await page.waitForSelector('body[data-ready="true"]');
  assert.equal(await page.textContent('#hdr-username'), ADMIN.username);
});

test('user management: limits, password rules and hostile names shown as text', async (t) => {
  const page = await newPage(env.browser, t);
  await seed(page);
  await login(page, ADMIN.username, ADMIN.password);
  await page.waitForURL('**/index.html');
  await page.goto(env.server.url + '/admin-users.html');
  await page.waitForSelector('text=No sub-users found');
  const users = adminUsersPage(page);

  // The administrator's password change refuses five characters and a wrong current password.
  await users.password.current.fill(ADMIN.password);
  await users.password.next.fill('12345');
  await users.password.confirm.fill('12345');
  await users.password.update.click();
  await page.waitForSelector('.toast >> text=New password must be at least 6 characters');
  await users.password.current.fill('wrong-one');
  await users.password.next.fill('admin456');
  await users.password.confirm.fill('admin456');
  await users.password.update.click();
  await page.waitForSelector('.toast >> text=Current password is incorrect');

  const hostile = [`<img src=x onerror="window.pwned=1">`, `Tom & "Jerry"`, `O'Brien`];
  for (const [i, name] of hostile.entries()) {
    await users.newUser.click();
    await users.dialog.username.fill(name);
    await users.dialog.password.fill('12345');
    await users.dialog.confirm.fill('12345');
    await users.dialog.save.click();
    if (i === 0) {
      assert.equal(await page.textContent('#user-error'), 'Password must be at least 6 characters');
    }
    await users.dialog.password.fill('secret1');
    await users.dialog.confirm.fill('secret1');
    if (i === 1) await users.dialog.pageAccess('Finance').check();
    await users.dialog.save.click();
    await page.waitForSelector(`.user-card >> nth=${i}`);
  }
  const cards = await page.$$eval('.user-card', (cs) =>
    cs.map((c) => [
      c.querySelector('.user-name').textContent,
      c.querySelector('.user-role').textContent,
      c.querySelector('.user-pages').textContent,
    ]),
  );
  assert.deepEqual(cards, [
    [hostile[0], 'Custom User', 'No page access assigned'],
    [hostile[1], 'Custom User', '📄 Finance'],
    [hostile[2], 'Custom User', 'No page access assigned'],
  ]);

  // Three is the limit.
  assert.equal(await users.newUser.isDisabled(), true);
  assert.equal(await users.newUser.getAttribute('title'), 'Maximum 3 sub-users allowed');
  // A button left enabled (as by another window's change) still opens no fourth user's dialog.
  await page.evaluate(() => {
    document.getElementById('new-user').disabled = false;
  });
  await users.newUser.click();
  await page.waitForSelector('.toast >> text=❌ Maximum 3 sub-users allowed. Please delete one first.');
  assert.equal(await users.dialog.box.isVisible(), false);

  // The delete question names the user in bold, as text.
  await users.cardButton(0, '🗑 Delete').click();
  assert.equal(await page.textContent('.confirm-message b'), hostile[0]);
  assert.equal(await page.textContent('.confirm-message'), `${hostile[0]} will be permanently deleted. Are you sure?`);
  await page.click('.confirm-delete');
  await page.waitForSelector('.toast >> text=User deleted successfully');
  assert.equal(await users.cards.count(), 2);
  assert.equal(await page.evaluate(() => window.pwned), undefined);

  // Editing keeps the password unless a new one is given.
  await users.cardButton(1, '✏️ Edit').click();
  assert.equal(await users.dialog.title.textContent(), 'Edit User');
  assert.equal(await page.isVisible('#user-edit-note'), true);
  await users.dialog.role.fill('Accountant');
  await users.dialog.save.click();
  await page.waitForSelector('.toast >> text=User updated successfully');
  assert.equal(
    await page.evaluate(async () => {
      const { verifySubUser } = await import('/lib/users.js');
      return !!(await verifySubUser(`O'Brien`, 'secret1'));
    }),
    true,
  );
});
