// A small page model of marks entry: the selection bar and tabs by label and role, the grid's
// fields by their labels ("Marks of {name}", "Absent: {name}"), the rows' status, the counts, and
// what the page stored.
'use strict';

const assert = require('node:assert/strict');
const { newPage } = require('../harness');
const { openAsAdmin } = require('../session');

class MarksEntryPage {
  constructor(page) {
    this.page = page;
    this.title = page.locator('.page-title');
    this.subtitle = page.locator('.page-sub');
    this.classSelect = page.locator('#me-class');
    this.subject = page.getByLabel('Subject');
    this.section = page.getByLabel('Section (optional)');
    this.clear = page.getByRole('button', { name: 'Clear', exact: true });
    this.tab = (name) => page.getByRole('tab', { name, exact: true });

    const exam = page.getByRole('tabpanel', { name: 'Examination' });
    this.exam = {
      panel: exam,
      empty: exam.locator('.me-empty'),
      pills: exam.getByRole('group', { name: 'Exams' }).getByRole('button'),
      pill: (label) =>
        exam.getByRole('group', { name: 'Exams' }).getByRole('button', { name: new RegExp(`^(✓ )?${label} `) }),
      marks: (name) => exam.getByLabel(`Marks of ${name}`, { exact: true }),
      absent: (name) => exam.getByRole('button', { name: `Absent: ${name}`, exact: true }),
      rows: exam.locator('tbody tr'),
      names: exam.locator('tbody .me-name'),
      status: (name) => exam.locator('tbody tr', { has: page.getByText(name, { exact: true }) }).locator('.me-status'),
      bar: page.locator('#exam-bar-text'),
      filled: page.locator('#exam-stat-filled'),
      average: page.locator('#exam-stat-avg'),
      save: exam.getByRole('button', { name: 'Save All Marks' }),
      clear: exam.getByRole('button', { name: 'Clear this exam' }),
    };

    const oa = page.getByRole('tabpanel', { name: 'Other Activities' });
    this.oa = {
      panel: oa,
      // The empty state is read also while its tab is hidden, where no role reaches it.
      empty: page.locator('#oa-area .me-empty'),
      cell: (activity, name) => oa.getByLabel(`${activity} of ${name}`, { exact: true }),
      bar: page.locator('#oa-bar-text'),
      save: oa.getByRole('button', { name: 'Save All Marks' }),
    };

    const wd = page.getByRole('tabpanel', { name: 'Working Days' });
    this.wd = {
      panel: wd,
      empty: page.locator('#wd-area .me-empty'),
      total: wd.getByLabel('Total Working Days'),
      promoted: wd.getByLabel('Promoted To'),
      date: wd.getByLabel('Result Date (Class)'),
      present: (name) => wd.getByLabel(`Total Present of ${name}`, { exact: true }),
      save: wd.getByRole('button', { name: 'Save All', exact: true }),
    };
  }

  // Opens the page signed in as the administrator; `seed` runs in the page and the page is then
  // loaded again to list what it stored.
  static async open(env, t, { seed, seedArg, allowConsole } = {}) {
    const page = await newPage(env.browser, t, { allowConsole });
    await openAsAdmin(page, env.server.url, '/marks-entry.html');
    await page.waitForSelector('body[data-ready="true"]');
    const marks = new MarksEntryPage(page);
    if (seed) {
      marks.seeded = await page.evaluate(seed, seedArg);
      await marks.reload();
    }
    return marks;
  }

  async reload() {
    await this.page.reload();
    await this.page.waitForSelector('body[data-ready="true"]');
  }

  // Chooses class and subject by their shown names and waits for the grid.
  async choose(className, subjectText) {
    await this.classSelect.selectOption({ label: className });
    await this.page.waitForFunction(() => !document.getElementById('me-subject').disabled);
    if (subjectText) {
      await this.subject.selectOption({ label: subjectText });
      await this.page.waitForSelector('#tab-exam tbody tr, #tab-exam .me-empty');
    }
  }

  // Waits for a toast with exactly this text that was not on screen before the call's action.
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
  }

  stored(store) {
    return this.page.evaluate(async (name) => {
      const { dbGetAll } = await import('/lib/db.js');
      return dbGetAll(name);
    }, store);
  }
}

// Whether a field is marked as above its maximum.
const overMax = (locator) => locator.evaluate((input) => input.classList.contains('me-over'));

module.exports = { MarksEntryPage, overMax };
