// A small page model of the dashboard: the five figures by their labels, the quick links, the
// recent students' rows, the class strength list, the date in the top bar and the update banner
// with its two buttons.
'use strict';

const { newPage } = require('../harness');
const { openAsAdmin } = require('../session');

const FIGURES = {
  students: 'Total Students',
  classes: 'Classes',
  subjects: 'Subjects',
  collected: 'Fee Collected',
  due: 'Due Fees',
};

class DashboardPage {
  constructor(page) {
    this.page = page;
    this.title = page.locator('.page-title');
    this.date = page.locator('#topbar-date');
    this.figure = (name) => page.getByLabel(FIGURES[name], { exact: true });
    this.quickLinks = page.getByRole('navigation', { name: '⚡ Quick Links' }).getByRole('link');
    this.recentRows = page.getByRole('table', { name: '📋 Recent Students' }).locator('tbody tr');
    this.viewAll = page.getByRole('link', { name: 'View All' });
    this.strength = page.locator('#strength-list .strength-row');
    this.strengthEmpty = page.locator('#strength-empty');
    this.banner = page.locator('#update-banner');
    this.update = this.banner.getByRole('button', { name: 'Update' });
    this.later = this.banner.getByRole('button', { name: 'Later' });
    this.toasts = page.locator('.toast');
  }

  // Signs in as the administrator and opens the dashboard; `seed` runs in the page first (after
  // sign-in, before the dashboard's own load) with `seedArg`, and `beforeOpen(page)` may route
  // requests or add scripts before the dashboard is loaded.
  static async open(env, t, { seed, seedArg, allowConsole, beforeOpen } = {}) {
    const page = await newPage(env.browser, t, { allowConsole });
    if (beforeOpen) await beforeOpen(page);
    await openAsAdmin(page, env.server.url, '/index.html');
    await page.waitForSelector('body[data-ready="true"]');
    const dashboard = new DashboardPage(page);
    if (seed) {
      dashboard.seeded = await page.evaluate(seed, seedArg);
      await dashboard.reload();
    }
    return dashboard;
  }

  async reload() {
    await this.page.reload();
    await this.page.waitForSelector('body[data-ready="true"]');
  }

  // Waits for the update check of this load to end: "banner", "none" or "failed".
  async updateCheckResult() {
    await this.page.waitForSelector('body[data-update-check]', { timeout: 10000 });
    return this.page.getAttribute('body', 'data-update-check');
  }

  async figures() {
    const result = {};
    for (const name of Object.keys(FIGURES)) result[name] = await this.figure(name).textContent();
    return result;
  }

  recentTable() {
    return this.recentRows.evaluateAll((rows) => rows.map((r) => [...r.cells].map((c) => c.textContent)));
  }

  strengthTable() {
    return this.strength.evaluateAll((rows) =>
      rows.map((r) => [
        r.querySelector('.strength-name').textContent,
        r.querySelector('.strength-count').textContent,
        r.querySelector('.strength-bar').style.width,
      ]),
    );
  }

  storedDismissal() {
    return this.page.evaluate(() => localStorage.getItem('tarvelo_update_dismiss'));
  }
}

module.exports = { DashboardPage };
