// A small page model of the attendance page: the two tabs with their controls by label, a
// student's status buttons by the student's name, the Mark All buttons, the chips, the save bar,
// the month's grid as texts, toasts, the printed pop-up and what the page stored.
'use strict';

const assert = require('node:assert/strict');
const { newPage } = require('../harness');
const { openAsAdmin } = require('../session');

class AttendancePage {
  constructor(page) {
    this.page = page;
    this.title = page.locator('.page-title');
    this.tab = (name) => page.getByRole('tab', { name, exact: true });

    const daily = page.getByRole('tabpanel', { name: 'Mark Attendance' });
    this.daily = {
      panel: daily,
      className: daily.getByLabel('Class', { exact: true }),
      section: daily.getByLabel('Section', { exact: true }),
      date: daily.getByLabel('Date', { exact: true }),
      empty: page.locator('#at-empty'),
      weekday: page.locator('#at-weekday'),
      rows: page.locator('#at-body tr'),
      markAll: (name) => daily.getByRole('button', { name, exact: true }),
      status: (student, status) =>
        daily.getByRole('group', { name: `Status of ${student}`, exact: true }).getByRole('button', { name: status }),
      saveBar: page.locator('#at-savebar'),
      saveStatus: page.locator('#at-save-status'),
      reset: daily.getByRole('button', { name: 'Reset' }),
      save: page.locator('#at-save'),
    };
    const monthly = page.getByRole('tabpanel', { name: 'Monthly Summary' });
    this.monthly = {
      panel: monthly,
      className: monthly.getByLabel('Class', { exact: true }),
      section: monthly.getByLabel('Section', { exact: true }),
      month: monthly.getByLabel('Month', { exact: true }),
      print: monthly.getByRole('button', { name: '🖨️ Print' }),
      empty: page.locator('#mo-empty'),
      grid: page.getByRole('table', { name: 'Monthly attendance' }),
    };
  }

  // Opens the page signed in; `seed` runs in the page (with `seedArg`) before it is opened again.
  // `now` fixes the clock (the page's today) in Indian time.
  static async open(env, t, { seed, seedArg, allowConsole, now, path = '/attendance.html' } = {}) {
    const page = await newPage(env.browser, t, { allowConsole, contextOptions: { timezoneId: 'Asia/Kolkata' } });
    if (now) await page.clock.setFixedTime(now);
    const attendance = new AttendancePage(page);
    await openAsAdmin(page, env.server.url, '/attendance.html');
    await page.waitForSelector('body[data-ready="true"]');
    if (seed) attendance.seeded = await page.evaluate(seed, seedArg);
    if (seed || path !== '/attendance.html') {
      await page.goto(env.server.url + path);
      await page.waitForSelector('body[data-ready="true"]');
    }
    return attendance;
  }

  async reload() {
    await this.page.reload();
    await this.page.waitForSelector('body[data-ready="true"]');
  }

  // Chooses the class (by name) and date on the daily tab and waits for the day to show.
  async openDay(className, date) {
    if (date) await this.daily.date.fill(date);
    await this.daily.className.selectOption({ label: className });
    await this.page.waitForSelector('#at-sheet:not([hidden]), #at-empty:not([hidden])');
  }

  // Each listed student's name (without its portal badge) and the status highlighted, or ''.
  dayStatuses() {
    return this.page.$$eval('#at-body tr', (rows) =>
      rows.map((row) => {
        const name = row.querySelector('.at-name').firstChild.textContent;
        const pressed = row.querySelector('button[aria-pressed="true"]');
        return [name, pressed ? pressed.textContent : ''];
      }),
    );
  }

  // The rows of the daily table as their cells' texts (the status buttons left out).
  dayRows() {
    return this.page.$$eval('#at-body tr', (rows) =>
      rows.map((row) => [...row.cells].slice(0, 3).map((cell) => cell.innerText.replace(/\n/g, ' | '))),
    );
  }

  chips() {
    return this.page.$$eval('#at-chips .at-chip', (chips) => chips.map((chip) => chip.textContent));
  }

  // The month's grid: the header row and each row's texts.
  monthTable() {
    return this.page.$$eval('#mo-sheet table tr', (rows) =>
      rows.map((row) => [...row.cells].map((cell) => cell.textContent)),
    );
  }

  // Saves and waits for the save to finish (the button reads its own text again).
  async saveDay() {
    await this.daily.save.click();
    await this.page.waitForFunction(() => {
      const button = document.getElementById('at-save');
      return !button.disabled && button.textContent === '💾 Save & Send to Server';
    });
  }

  // Waits for a toast with exactly this text and gives its kind.
  async toastSays(text) {
    await this.page
      .waitForFunction(
        (expected) => [...document.querySelectorAll('.toast-text')].some((n) => n.textContent === expected),
        text,
        { timeout: 5000 },
      )
      .catch(async () => {
        const seen = await this.page.$$eval('.toast-text', (nodes) => nodes.map((n) => n.textContent));
        assert.fail(`no toast ${JSON.stringify(text)}; toasts: ${JSON.stringify(seen)}`);
      });
    return this.page.$$eval(
      '.toast',
      (nodes, expected) => {
        const toast = nodes.find((n) => n.querySelector('.toast-text').textContent === expected);
        return [...toast.classList].find((c) => c.startsWith('toast-') && c !== 'toast-out').slice(6);
      },
      text,
    );
  }

  async clearToasts() {
    await this.page.$$eval('.toast', (nodes) => nodes.forEach((n) => n.remove()));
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
    const [popup] = await Promise.all([this.page.waitForEvent('popup'), this.monthly.print.click()]);
    await popup.waitForFunction(() => document.title === 'printed');
    return popup;
  }

  // The stored attendance records as [id, studentId, classId, date, status], in key order.
  async stored() {
    const records = await this.page.evaluate(async () => {
      const { dbGetAll } = await import('/lib/db.js');
      return dbGetAll('attendance');
    });
    return records.map((r) => [r.id, r.studentId, r.classId, r.date, r.status]);
  }
}

module.exports = { AttendancePage };
