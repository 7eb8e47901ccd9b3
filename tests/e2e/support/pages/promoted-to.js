// A small page model of the promotion page: the class lists and session by label, the tabs, the
// student boxes by the student's name, the confirmation and progress dialogs, the history items,
// toasts and what the page stored.
'use strict';

const assert = require('node:assert/strict');
const { newPage } = require('../harness');
const { openAsAdmin } = require('../session');

class PromotedToPage {
  constructor(page) {
    this.page = page;
    this.title = page.locator('.page-title');
    this.subtitle = page.locator('.page-sub');
    this.tab = (name) => page.getByRole('tab', { name, exact: true });
    this.from = page.getByLabel('From Class');
    this.to = page.getByLabel('To Class');
    this.session = page.getByLabel('New Session');
    this.load = page.getByRole('button', { name: '🔄 Load Students' });
    this.area = page.locator('#pr-area');
    this.selectAll = page.getByLabel('Select All');
    this.student = (name) => page.getByLabel('Select ' + name, { exact: true });
    this.names = page.locator('#pr-list .pr-name');
    this.rollLines = page.locator('#pr-list .pr-roll');
    this.selected = page.locator('#pr-selected');
    this.willMove = page.locator('#pr-will-move');
    this.targetTitle = page.locator('#pr-target-title');
    this.deselect = page.getByRole('button', { name: 'Deselect All' });
    this.promote = page.getByRole('button', { name: '⬆️ Promote Selected Students' });
    this.failure = page.getByRole('alert');

    const confirm = page.getByRole('dialog', { name: /^Promote \d+ Students$/ });
    this.confirm = {
      dialog: confirm,
      question: page.locator('#pr-confirm-question'),
      warnings: page.locator('#pr-confirm-warnings li'),
      cancel: confirm.getByRole('button', { name: '❌ Cancel' }),
      go: confirm.getByRole('button', { name: '✅ Promote Now' }),
    };
    this.progress = page.getByRole('dialog', { name: 'Promoting Students' });

    const history = page.getByRole('tabpanel', { name: 'Promotion History' });
    this.history = {
      panel: history,
      items: page.locator('#pr-history .pr-history-item'),
      empty: page.locator('#pr-history .pr-empty'),
      clear: page.getByRole('button', { name: '🗑 Clear History' }),
    };
  }

  static async open(env, t, { seed, seedArg, allowConsole } = {}) {
    const page = await newPage(env.browser, t, { allowConsole });
    await openAsAdmin(page, env.server.url, '/promoted-to.html');
    await page.waitForSelector('body[data-ready="true"]');
    const promo = new PromotedToPage(page);
    if (seed) {
      promo.seeded = await page.evaluate(seed, seedArg);
      await promo.reload();
    }
    return promo;
  }

  async reload() {
    await this.page.reload();
    await this.page.waitForSelector('body[data-ready="true"]');
  }

  // Chooses the source class and waits for its students (or its empty line).
  async chooseFrom(name) {
    await this.from.selectOption({ label: name });
    await this.page.waitForSelector('#pr-list, #pr-area .pr-empty');
  }

  // The texts of each history item: [heading with badge, meta line, names line, count].
  historyTexts() {
    return this.history.items.evaluateAll((items) =>
      items.map((item) => [
        item.querySelector('.pr-history-head').textContent,
        item.querySelector('.pr-history-meta').textContent,
        item.querySelector('.pr-history-names').textContent,
        item.querySelector('.pr-history-count').textContent,
      ]),
    );
  }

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

module.exports = { PromotedToPage };
