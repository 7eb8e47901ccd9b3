// A small page model of the login page's three panels (sign-in, first setup, password reset):
// boxes by their labels within their panel, buttons by role, and each panel's error line.
'use strict';

const panel = (page, name) => page.locator('#panel-' + name);

// The panel's box with this label: login 'Username', 'Password'; setup 'Admin Username',
// 'Admin Password', 'Confirm Password'; reset 'Recovery Key', 'New Password', 'Confirm Password'.
const box = (page, name, label) => panel(page, name).getByLabel(label, { exact: true });

// The panel's error line (empty when there is none).
const errorLine = (page, name) => page.locator(`#${name}-error`);

const loginButton = (page) => page.getByRole('button', { name: '🔐 Login' });
const setupButton = (page) => page.getByRole('button', { name: /Generate Recovery Key|Complete Setup/ });
const resetButton = (page) => page.getByRole('button', { name: '✅ Reset Password' });
const forgotLink = (page) => page.getByRole('button', { name: 'Forgot admin password?' });
const recoveryKey = (page) => page.locator('#recovery-key');

// Opens the login page and waits for the panel it shows first ('login' or 'setup').
async function openLogin(page, baseUrl, shown = 'login') {
  await page.goto(baseUrl + '/login.html');
  await page.waitForSelector(`#panel-${shown}:not([hidden])`);
}

// Signs in through the form, pressing Enter in the password box.
async function login(page, baseUrl, username, password) {
  await openLogin(page, baseUrl);
  await box(page, 'login', 'Username').fill(username);
  await box(page, 'login', 'Password').fill(password);
  await box(page, 'login', 'Password').press('Enter');
}

// Fills the setup panel and asks for the recovery key; resolves with the key shown.
async function startSetup(page, baseUrl, username, password) {
  await openLogin(page, baseUrl, 'setup');
  await box(page, 'setup', 'Admin Username').fill(username);
  await box(page, 'setup', 'Admin Password').fill(password);
  await box(page, 'setup', 'Confirm Password').fill(password);
  await setupButton(page).click();
  await page.waitForSelector('#recovery-box:not([hidden])');
  return recoveryKey(page).textContent();
}

module.exports = {
  panel,
  box,
  errorLine,
  loginButton,
  setupButton,
  resetButton,
  forgotLink,
  recoveryKey,
  openLogin,
  login,
  startSetup,
};
