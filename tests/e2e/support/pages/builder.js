// A small page model of the marksheet builder: the top bar, the layout list with its row
// actions, the structure's row cards and section pills, the settings panel, the live preview and
// the page's own dialog; what the store holds.
'use strict';

const assert = require('node:assert/strict');
const { newPage } = require('../harness');
const { openAsAdmin } = require('../session');

const ADDRESS = '/result/builder.html';

class BuilderPage {
  constructor(page) {
    this.page = page;
    this.unsaved = page.getByText('Unsaved', { exact: true });
    this.save = page.getByRole('button', { name: 'Save', exact: true });
    this.saveClose = page.getByRole('button', { name: 'Save & Close' });
    this.back = page.getByRole('button', { name: 'Back', exact: true });
    this.name = page.getByLabel('Layout name');
    this.mode = page.locator('#be-mode');
    this.newLandscape = page.getByRole('button', { name: '+ Landscape' });
    this.newPortrait = page.getByRole('button', { name: '+ Portrait' });
    this.list = page.getByRole('list', { name: 'Saved layouts' });
    this.addRow = page.getByRole('button', { name: '+ Row' });
    this.rows = page.locator('#be-rows .be-row');
    this.panel = page.getByRole('region', { name: 'Section settings' });
    this.preview = page.locator('#be-canvas');
    this.zoom = page.getByLabel('Zoom');
    const dialog = page.locator('#be-dialog');
    this.dialog = {
      box: dialog,
      message: dialog.locator('#be-dialog-msg'),
      input: dialog.getByRole('textbox'),
      ok: dialog.locator('#be-dialog-ok'),
      cancel: dialog.getByRole('button', { name: 'Cancel' }),
      choice: (text) => dialog.getByRole('button', { name: text, exact: true }),
    };
  }

  static async open(env, t, { seed, seedArg, allowConsole } = {}) {
    const page = await newPage(env.browser, t, { allowConsole });
    await openAsAdmin(page, env.server.url, ADDRESS);
    await page.waitForSelector('body[data-ready="true"]');
    const builder = new BuilderPage(page);
    if (seed) {
      builder.seeded = await page.evaluate(seed, seedArg);
      await builder.reload();
    }
    return builder;
  }

  async reload() {
    await this.page.reload();
    await this.page.waitForSelector('body[data-ready="true"]');
  }

  // Waits until the layout of this name is the open one.
  async opened(name) {
    await this.page.waitForFunction((expected) => document.getElementById('be-name').value === expected, name);
  }

  // The list entry of a layout by its shown name.
  item(name) {
    return this.list
      .getByRole('listitem')
      .filter({ has: this.page.locator('.be-item-name').getByText(name, { exact: true }) });
  }

  itemButton(name, title) {
    return this.item(name).getByRole('button', { name: title, exact: true });
  }

  async listNames() {
    return this.list.locator('.be-item-name').allTextContents();
  }

  // The row card by its place, and a section's pill in it by the pill's type text.
  row(n) {
    return this.rows.nth(n - 1);
  }

  pill(rowNumber, typeLabel) {
    return this.row(rowNumber).locator('.be-pill-select').filter({ hasText: typeLabel });
  }

  field(label) {
    return this.panel.getByLabel(label, { exact: true });
  }

  // Answers the open prompt; resolves once the dialog has closed.
  async answer(text) {
    await this.dialog.input.fill(text);
    await this.dialog.input.press('Enter');
    await this.dialog.box.waitFor({ state: 'hidden' });
  }

  async layouts() {
    return this.page.evaluate(async () => {
      const { getAllMarksheetLayouts } = await import('/lib/stores.js');
      return getAllMarksheetLayouts();
    });
  }

  async stored(name) {
    const found = (await this.layouts()).filter((layout) => layout.name === name);
    assert.equal(found.length, 1, `one stored layout named ${name}`);
    return found[0];
  }

  async toastSays(text) {
    await this.page
      .waitForFunction(
        (expected) => [...document.querySelectorAll('.toast-text')].some((n) => n.textContent === expected),
        text,
      )
      .catch(async () => {
        const seen = await this.page.$$eval('.toast-text', (nodes) => nodes.map((n) => n.textContent));
        assert.fail(`no toast ${JSON.stringify(text)}; toasts: ${JSON.stringify(seen)}`);
      });
  }
}

module.exports = { BuilderPage, ADDRESS };
