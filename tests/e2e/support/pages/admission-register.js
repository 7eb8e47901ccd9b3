// A small page model of the school register: the tabs, the filters of each register by label, the
// rows and their buttons by the student's name, the leaving dialog by its labels, the system's
// questions and alerts (recorded and answered), downloads and the printed pop-up.
'use strict';

const fs = require('node:fs');
const { newPage } = require('../harness');
const { openAsAdmin } = require('../session');

class AdmissionRegisterPage {
  constructor(page) {
    this.page = page;
    this.title = page.locator('.page-title');
    this.tab = (name) => page.getByRole('tab', { name, exact: true });
    this.print = page.getByRole('button', { name: '🖨️ Print' });
    this.csv = page.getByRole('button', { name: '📥 Export CSV' });

    const admission = page.getByRole('tabpanel', { name: 'Admission Register' });
    this.admission = {
      panel: admission,
      session: admission.getByLabel('Session'),
      className: admission.getByLabel('Class'),
      gender: admission.getByLabel('Gender'),
      search: admission.getByLabel('Search'),
      count: page.locator('#ar-count'),
      rows: page.locator('#ar-body tr'),
      empty: page.locator('#ar-empty'),
      markLeft: (name) =>
        page
          .locator('#ar-body tr', { has: page.getByText(name, { exact: true }) })
          .getByRole('button', { name: '🚪 Mark Left' }),
    };
    const left = page.getByRole('tabpanel', { name: 'Students Who Left' });
    this.left = {
      panel: left,
      className: left.getByLabel('Class'),
      search: left.getByLabel('Search'),
      count: page.locator('#left-count'),
      rows: page.locator('#left-body tr'),
      empty: page.locator('#left-empty'),
      restore: (name) =>
        page
          .locator('#left-body tr', { has: page.getByText(name, { exact: true }) })
          .getByRole('button', { name: '↩ Restore' }),
    };
    const dialog = page.getByRole('dialog', { name: '🚪 Mark Student as Left' });
    this.dialog = {
      box: dialog,
      who: page.locator('#left-student-name'),
      date: dialog.getByLabel('Date of Leaving'),
      reason: dialog.getByLabel('Reason for Leaving'),
      remarks: dialog.getByLabel('Remarks (optional)'),
      cancel: dialog.getByRole('button', { name: 'Cancel' }),
      save: dialog.getByRole('button', { name: 'Mark as Left' }),
    };
    // The system's questions and alerts: recorded; a question is answered with `answer`.
    this.dialogs = [];
    this.answer = true;
    page.on('dialog', async (d) => {
      this.dialogs.push({ type: d.type(), message: d.message() });
      if (d.type() === 'confirm' && this.answer) await d.accept();
      else await d.dismiss();
    });
  }

  static async open(env, t, { seed, seedArg, allowConsole } = {}) {
    const page = await newPage(env.browser, t, { allowConsole });
    const register = new AdmissionRegisterPage(page);
    await openAsAdmin(page, env.server.url, '/admission-register.html');
    await page.waitForSelector('body[data-ready="true"]');
    if (seed) {
      register.seeded = await page.evaluate(seed, seedArg);
      await page.reload();
      await page.waitForSelector('body[data-ready="true"]');
    }
    return register;
  }

  // The cells' texts of each row of a register body ('ar-body' or 'left-body'), without the action.
  rowTexts(body) {
    return this.page.$$eval(`#${body} tr`, (rows) =>
      rows.map((row) => [...row.cells].slice(0, -1).map((cell) => cell.innerText.replace(/\n/g, ' | '))),
    );
  }

  // Clicks the CSV button and gives the file's name and text (byte-order mark included).
  async download() {
    const [file] = await Promise.all([this.page.waitForEvent('download'), this.csv.click()]);
    return { name: file.suggestedFilename(), text: fs.readFileSync(await file.path(), 'utf8') };
  }

  // Clicks Print and gives the printed pop-up; its print call is recorded in its title.
  async printed() {
    await this.page.evaluate(() => {
      const open = window.open;
      window.open = (...args) => {
        const popup = open.apply(window, args);
        if (popup) popup.print = () => (popup.document.title = 'printed');
        return popup;
      };
    });
    const [popup] = await Promise.all([this.page.waitForEvent('popup'), this.print.click()]);
    await popup.waitForFunction(() => document.title === 'printed');
    return popup;
  }

  stored(store) {
    return this.page.evaluate(async (name) => {
      const { dbGetAll } = await import('/lib/db.js');
      return dbGetAll(name);
    }, store);
  }
}

module.exports = { AdmissionRegisterPage };
