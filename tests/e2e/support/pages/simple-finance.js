// A page model of the simple fee screen: its session select, tabs, the Fee Master form, the
// Collection rows, the collection dialog with its discount box and payment history, the page's
// small question dialog and the receipt window, found the way a user finds them.
'use strict';

const TAB_NAMES = {
  master: '⚙️ Fee Master',
  collection: '💳 Collection',
  defaulters: '⚠️ Defaulters',
  report: '📊 Report',
};

class SimpleFinancePage {
  constructor(page) {
    this.page = page;
  }

  async openTab(tab) {
    await this.page.getByRole('tab', { name: TAB_NAMES[tab] }).click();
  }

  panel(tab) {
    return this.page.getByRole('tabpanel', { name: TAB_NAMES[tab].replace(/^\S+ /, '') });
  }

  yearSelect() {
    return this.page.getByLabel('Session:');
  }

  async saveStructure({ className, tuition = 0, admission = 0, other = 0, lateFee = 0 }) {
    if (className)
      await this.panel('master')
        .getByRole('combobox', { name: /^Class/ })
        .selectOption({ label: className });
    await this.page.getByLabel('Tuition Fee (₹)').fill(String(tuition));
    await this.page.getByLabel('Admission Fee (₹) — one time').fill(String(admission));
    await this.page.getByLabel('Other Fee (₹)').fill(String(other));
    await this.page.getByLabel('Late Fee (₹/month) — optional').fill(String(lateFee));
    await this.page.getByRole('button', { name: '💾 Save Fee Structure' }).click();
  }

  // The row of a student, by the name shown, in the Collection or another tab.
  row(name, tab = 'collection') {
    return this.panel(tab)
      .locator('tbody tr[data-id]')
      .filter({ has: this.page.locator('.fee-name', { hasText: name }) });
  }

  dialog() {
    return this.page.getByRole('dialog', { name: /^💳 Fee Collection — / });
  }

  async openCollect(name) {
    await this.row(name)
      .getByRole('button', { name: /💳 Collect|📋 History/ })
      .click();
    await this.dialog().waitFor();
  }

  field(label) {
    return this.dialog().getByLabel(label, { exact: true });
  }

  async collect() {
    await this.dialog().getByRole('button', { name: '💾 Collect & Print Receipt' }).click();
  }

  historyButton(receiptNo, title) {
    return this.dialog().locator('.history-row', { hasText: receiptNo }).getByTitle(title);
  }

  ask() {
    return this.page.locator('#ask-modal');
  }

  receipt() {
    return this.page.getByRole('dialog', { name: '🧾 Fee Receipt' });
  }
}

module.exports = { SimpleFinancePage };
