// A page model of the backup screen: the summary, the export boxes and buttons, the restore drop
// zone with its file information, mode and log, the student import and the full reset, found by
// role, label and text as a user finds them.
'use strict';

class BackupPage {
  constructor(page) {
    this.page = page;
  }

  // The count shown beside one label of the summary.
  summaryCount(label) {
    return this.page
      .getByRole('list', { name: 'Records per store' })
      .getByRole('listitem')
      .filter({ has: this.page.locator('.summary-label').getByText(label, { exact: true }) })
      .locator('.summary-count');
  }

  // {label: count} of the summary, as shown.
  async summary() {
    const items = await this.page.getByRole('list', { name: 'Records per store' }).getByRole('listitem').all();
    const result = {};
    for (const item of items) {
      const label = await item.locator('.summary-label').innerText();
      result[label] = await item.locator('.summary-count').innerText();
    }
    return result;
  }

  refreshButton() {
    return this.page.getByRole('button', { name: '🔄 Refresh' });
  }

  group(label) {
    return this.page.getByRole('checkbox', { name: label });
  }

  exportButton(format) {
    return this.page.getByRole('button', {
      name: format === 'json' ? /Download JSON Backup|Preparing/ : /Download CSV Backup|Preparing/,
    });
  }

  // Clicks a button and gives the downloaded file's suggested name and text.
  async download(button) {
    const [file] = await Promise.all([this.page.waitForEvent('download'), button.click()]);
    const stream = await file.createReadStream();
    const chunks = [];
    for await (const chunk of stream) chunks.push(chunk);
    return { name: file.suggestedFilename(), bytes: Buffer.concat(chunks) };
  }

  // Chooses a backup file: {name, mimeType, buffer}.
  async chooseBackup(file) {
    await this.page.getByLabel('Backup file', { exact: true }).setInputFiles(file);
  }

  // The file information block as {label: value}.
  async fileInfo() {
    const block = this.page.getByLabel('Backup file information');
    await block.waitFor();
    const terms = await block.locator('dt').allInnerTexts();
    const values = await block.locator('dd').allInnerTexts();
    return Object.fromEntries(terms.map((t, i) => [t, values[i]]));
  }

  restoreMessage() {
    return this.page.locator('#restore-message');
  }

  mode(label) {
    return this.page.getByRole('radio', { name: label });
  }

  restoreButton() {
    return this.page.getByRole('button', { name: '🔄 Restore Data' });
  }

  log() {
    return this.page.getByLabel('Restore log');
  }

  confirmDialog() {
    return this.page.getByRole('dialog');
  }

  async confirm() {
    await this.confirmDialog().getByRole('button', { name: 'Delete' }).click();
  }

  // Restores the chosen file in `mode` ('Merge' or 'Replace All') and waits for the last log line.
  async restore(mode) {
    await this.mode(mode).check();
    await this.restoreButton().click();
    await this.confirm();
    await this.page.waitForFunction(() =>
      /Restore complete!|Restore failed/.test(document.getElementById('restore-log').textContent),
    );
    return this.log().innerText();
  }

  importFile() {
    return this.page.getByLabel('Student CSV file');
  }

  importButton() {
    return this.page.getByRole('button', { name: /Import Students|Processing/ });
  }

  templateButton() {
    return this.page.getByRole('button', { name: '📥 Download Sample CSV Template' });
  }

  importReport() {
    return this.page.getByLabel('Import report');
  }

  resetButton() {
    return this.page.getByRole('button', { name: '⚠️ Delete all the data' });
  }

  toast(text) {
    return this.page.locator('.toast').filter({ hasText: text });
  }
}

// Every record of the given stores (all of the page's stores by default), read in the page.
function readStores(page, stores) {
  return page.evaluate(async (stores) => {
    const { ALL_STORES } = await import('/lib/backup-file.js');
    const { readAllStores } = await import('/lib/restore.js');
    return readAllStores(stores || ALL_STORES);
  }, stores || null);
}

// Writes [store, records] pairs with their own keys, in one transaction.
function putStores(page, stores) {
  return page.evaluate(async (stores) => {
    const { dbTransaction } = await import('/lib/db.js');
    await dbTransaction(
      stores.map(([name]) => name),
      'readwrite',
      async (t) => {
        for (const [name, records] of stores) for (const record of records) t.objectStore(name).put(record);
      },
    );
  }, stores);
}

module.exports = { BackupPage, readStores, putStores };
