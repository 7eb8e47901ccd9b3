// A small page model of the notices page: its two tabs, the filters and the notice cards by title,
// the compose dialog by its labels with its pills, the leave cards by student name with their
// buttons, the pending badge and toasts.
'use strict';

const assert = require('node:assert/strict');
const { newPage } = require('../harness');
const { openAsAdmin } = require('../session');

class NoticesPage {
  constructor(page) {
    this.page = page;
    this.tab = (name) => page.getByRole('tab', { name });
    this.newNotice = page.getByRole('button', { name: '✏️ New Notice' });
    this.typeFilter = page.getByLabel('Notice type', { exact: true });
    this.stateFilter = page.getByLabel('Sync state', { exact: true });
    this.deleteSynced = page.getByRole('button', { name: '🗑 Delete Synced' });
    this.cards = page.locator('#np-list .np-card');
    this.card = (title) => this.cards.filter({ has: page.locator('.np-title', { hasText: title }) });
    const dialog = page.getByRole('dialog', { name: '✏️ New Notice' });
    this.compose = {
      dialog,
      type: dialog.getByLabel('Notice Type', { exact: true }),
      title: dialog.getByLabel('Title'),
      message: dialog.getByLabel('Message'),
      sendTo: dialog.getByLabel('Send To'),
      expiry: dialog.getByLabel('Expires On (optional)'),
      classes: dialog.getByRole('group', { name: 'Select Class(es)' }),
      students: dialog.getByRole('group', { name: 'Select Student(s)' }),
      search: dialog.getByPlaceholder('Search student name...'),
      save: dialog.getByRole('button', { name: '💾 Save Notice' }),
      cancel: dialog.getByRole('button', { name: 'Cancel' }),
    };
    this.leaves = {
      status: page.getByLabel('Status:', { exact: true }),
      refresh: page.getByRole('button', { name: '🔄 Refresh' }),
      list: page.locator('#lv-list'),
      cards: page.locator('#lv-list .np-card'),
      card: (name) => page.locator('#lv-list .np-card').filter({ has: page.locator('.lv-name', { hasText: name }) }),
    };
    this.pendingBadge = page.locator('#np-pending-badge');
  }

  static async open(env, t, { seed, seedArg, allowConsole, now } = {}) {
    const page = await newPage(env.browser, t, { allowConsole, contextOptions: { timezoneId: 'Asia/Kolkata' } });
    if (now) await page.clock.setFixedTime(now);
    const notices = new NoticesPage(page);
    await openAsAdmin(page, env.server.url, '/notices.html');
    await page.waitForSelector('body[data-ready="true"]');
    if (seed) {
      notices.seeded = await page.evaluate(seed, seedArg);
      await notices.reload();
    }
    return notices;
  }

  async reload() {
    await this.page.reload();
    await this.page.waitForSelector('body[data-ready="true"]');
  }

  // Each card's title, type badge, target, state and message, newest first.
  cardTexts() {
    return this.page.$$eval('#np-list .np-card', (cards) =>
      cards.map((card) => ({
        title: card.querySelector('.np-title').textContent,
        type: card.querySelector('.np-type').textContent,
        target: card.querySelector('.np-target').textContent,
        state: card.querySelector('.np-state').textContent,
        message: card.querySelector('.np-message').textContent,
      })),
    );
  }

  // Waits until the leave list shows no "Loading..." and gives each card's texts, or the message.
  async leaveTexts() {
    await this.page.waitForFunction(() => document.getElementById('lv-list').textContent !== 'Loading...');
    return this.page.$$eval('#lv-list > *', (nodes) =>
      nodes.map((node) =>
        node.classList.contains('np-card')
          ? {
              name: node.querySelector('.lv-name').textContent,
              status: node.querySelector('.lv-status').textContent,
              dates: node.querySelector('.lv-dates').textContent,
              reason: node.querySelector('.np-message').textContent,
              line: node.querySelector('.lv-portal').textContent,
              buttons: [...node.querySelectorAll('button')].map((b) => b.textContent),
            }
          : node.textContent,
      ),
    );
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

  // Confirms the shared confirm dialog.
  async confirm() {
    await this.page.locator('#confirm-overlay').getByRole('button', { name: 'Delete' }).click();
  }

  // The stored notices as [title, synced, targetType, targetIds, expiresAt], in key order.
  async stored() {
    const records = await this.page.evaluate(async () => {
      const { getAllPortalNotices } = await import('/lib/stores.js');
      return getAllPortalNotices();
    });
    return records.map((r) => [r.title, r.synced, r.targetType, r.targetIds, r.expiresAt]);
  }
}

module.exports = { NoticesPage };
