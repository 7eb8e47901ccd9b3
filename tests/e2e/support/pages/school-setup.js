// A small page model of the school setup screen: its boxes by their labels, its buttons by role,
// and what the page holds and stores.
'use strict';

const assert = require('node:assert/strict');
const { newPage } = require('../harness');
const { openAsAdmin } = require('../session');

const HINDI_NAME = 'सरस्वती विद्या मंदिर, जयपुर';
const ADDRESS = 'गांधी नगर, Jaipur 302015';

// Opens the setup page as the administrator, ready for use.
async function openSetup(env, t, options) {
  const page = await newPage(env.browser, t, options);
  await openAsAdmin(page, env.server.url, '/school-setup.html');
  await page.waitForSelector('body[data-ready="true"]');
  return page;
}

// Opens the setup page again in the same window (after a save, or to see what it reloads).
async function reopenSetup(env, page) {
  await page.goto(env.server.url + '/school-setup.html');
  await page.waitForSelector('body[data-ready="true"]');
}

async function fillRequired(page, { name = HINDI_NAME, address = ADDRESS, contact = '9876543210' } = {}) {
  await page.getByLabel('School Name').fill(name);
  await page.getByLabel('Full Address').fill(address);
  await page.getByLabel('Primary Contact').fill(contact);
}

const saveButton = (page) => page.getByRole('button', { name: /Save & Continue|Update & Continue/ });
const activateButton = (page) => page.getByRole('button', { name: /Activate Parent Portal|Re-activate Portal/ });

// Saves and waits for the page to move on to the dashboard.
async function saveAndLeave(page) {
  await saveButton(page).click();
  await page.waitForFunction(() => document.getElementById('setup-message').textContent.startsWith('✅'));
  assert.equal(await page.textContent('#setup-message'), '✅ Setup saved successfully! Redirecting...');
  await page.waitForURL('**/index.html');
  await page.waitForSelector('body[data-ready="true"]');
}

// The logo ('logo') or signature ('sign') a save would store now, read from the page's module.
function heldPicture(page, which) {
  return page.evaluate(async (which) => {
    const { heldPictures } = await import('/school-setup.js');
    return heldPictures()[which];
  }, which);
}

async function storedSchools(page) {
  return page.evaluate(async () => {
    const { dbGetAll } = await import('/lib/db.js');
    return dbGetAll('school');
  });
}

module.exports = {
  HINDI_NAME,
  ADDRESS,
  openSetup,
  reopenSetup,
  fillRequired,
  saveButton,
  activateButton,
  saveAndLeave,
  heldPicture,
  storedSchools,
};
