// A small page model of the result page: the selection bar, the annual format bar, the two tabs,
// the preview and bulk lists by label and role; what a click on Print hands to the print
// pop-up, and the PDF a download button saves.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const { newPage } = require('../harness');
const { openAsAdmin } = require('../session');

class ResultPage {
  constructor(page) {
    this.page = page;
    this.title = page.locator('.page-title');
    this.subtitle = page.locator('.page-sub');
    this.classSelect = page.getByLabel('Class', { exact: true });
    this.term = page.getByLabel('Exam Term');
    this.session = page.getByLabel('Session');
    this.layout = page.getByLabel('Layout', { exact: true });
    this.orientation = (name) => page.getByRole('radio', { name });
    this.tab = (name) => page.getByRole('tab', { name, exact: true });
    const preview = page.getByRole('tabpanel', { name: 'Preview' });
    this.preview = {
      panel: preview,
      student: preview.getByLabel('Preview student'),
      sheet: preview.locator('#rs-sheet'),
      empty: preview.getByText('No students in this class'),
      print: preview.getByRole('button', { name: 'Print', exact: true }),
      single: preview.getByRole('button', { name: 'Download Single' }),
      all: preview.getByRole('button', { name: 'Download Bulk (All)' }),
    };
    const bulk = page.getByRole('tabpanel', { name: 'Bulk Print / PDF' });
    this.bulk = {
      panel: bulk,
      rows: bulk.locator('.rs-bulk-row'),
      box: (text) => bulk.getByRole('checkbox', { name: text }),
      empty: bulk.getByText('No students', { exact: true }),
      selectAll: bulk.getByRole('button', { name: 'Select All' }),
      deselectAll: bulk.getByRole('button', { name: 'Deselect All' }),
      print: bulk.getByRole('button', { name: 'Print', exact: true }),
      pdf: bulk.getByRole('button', { name: 'Download Bulk PDF' }),
    };
    this.overlay = page.locator('#rs-overlay');
  }

  // Opens the page signed in as the administrator; `seed` runs in the page, which is then loaded
  // again to show what it stored.
  static async open(env, t, { seed, seedArg, allowConsole } = {}) {
    const page = await newPage(env.browser, t, { allowConsole });
    await openAsAdmin(page, env.server.url, '/result.html');
    await page.waitForSelector('body[data-ready="true"]');
    const result = new ResultPage(page);
    if (seed) {
      result.seeded = await page.evaluate(seed, seedArg);
      await result.reload();
    }
    return result;
  }

  async reload() {
    await this.page.reload();
    await this.page.waitForSelector('body[data-ready="true"]');
  }

  // Chooses a class and a term by their shown names and waits for the sheet.
  async choose(className, termText) {
    await this.classSelect.selectOption({ label: className });
    await this.page.waitForFunction(() => !document.getElementById('rs-term').disabled);
    if (termText) {
      await this.term.selectOption({ label: termText });
      await this.page.waitForSelector('#rs-sheet > *, #rs-preview-empty:not([hidden])');
    }
  }

  async toastSays(text) {
    await this.page
      .waitForFunction(
        (expected) => [...document.querySelectorAll('.toast-text')].some((n) => n.textContent === expected),
        text,
        { timeout: 20000 },
      )
      .catch(async () => {
        const seen = await this.page.$$eval('.toast-text', (nodes) => nodes.map((n) => n.textContent));
        assert.fail(`no toast ${JSON.stringify(text)}; toasts: ${JSON.stringify(seen)}`);
      });
  }

  // Clicks a Print button and gives the document handed to the print pop-up.
  async printed(button) {
    await this.page.evaluate(() => {
      window.__printed = null;
      window.open = () => ({
        document: { open() {}, write: (html) => (window.__printed = html), close() {} },
        focus() {},
        print() {},
      });
    });
    await button.click();
    await this.page.waitForFunction(() => window.__printed);
    return this.page.evaluate(() => window.__printed);
  }

  // Clicks a PDF button and gives the saved file's name, bytes and page count.
  async pdf(button) {
    const [file] = await Promise.all([this.page.waitForEvent('download', { timeout: 120000 }), button.click()]);
    const bytes = fs.readFileSync(await file.path());
    const pages = (bytes.toString('latin1').match(/\/Type \/Page\b(?!s)/g) || []).length;
    return { name: file.suggestedFilename(), bytes, pages };
  }
}

module.exports = { ResultPage };
