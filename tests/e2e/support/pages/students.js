// A page model of the Students screen: its tabs, each tab's filters, table and CSV button, the
// row buttons, the detail dialog and the "Mark as left" dialog, found the way a user finds them
// (by role, label, title and text).
'use strict';

const TAB_NAMES = { all: 'All Students', register: 'Admission Register', left: /^Left Students/ };

// The buttons of a row by the action they run, with the name or title a user sees.
const ROW_BUTTONS = {
  view: (row) => row.getByRole('button', { name: '👁 View' }),
  edit: (row) => row.getByTitle('Edit'),
  print: (row) => row.getByTitle('Print Form'),
  left: (row) => row.getByRole('button', { name: /^🚪/ }),
  delete: (row) => row.getByTitle('Delete'),
  restore: (row) => row.getByRole('button', { name: '↩ Restore' }),
};

class StudentsPage {
  constructor(page) {
    this.page = page;
  }

  tab(tab) {
    return this.page.getByRole('tab', { name: TAB_NAMES[tab] });
  }

  // The tab names as shown (badge included).
  tabNames() {
    return this.page.getByRole('tab').allInnerTexts();
  }

  async openTab(tab) {
    await this.tab(tab).click();
  }

  // The panel of a tab; only the open one is found.
  panel(tab) {
    return this.page.getByRole('tabpanel', { name: TAB_NAMES[tab] });
  }

  search(tab) {
    return this.panel(tab).getByRole('searchbox', { name: 'Search' });
  }

  // A drop-down of a tab's filters: 'Class', 'Gender' or 'Session'.
  filter(tab, label) {
    return this.panel(tab).getByRole('combobox', { name: label });
  }

  // Chooses the option of a filter whose text is `text`.
  async chooseFilter(tab, label, text) {
    await this.filter(tab, label).selectOption({ label: text });
  }

  // The CSV button of a tab (the All Students one sits in the page header).
  exportButton(tab) {
    if (tab === 'all') return this.page.getByRole('button', { name: '📥 Export CSV' });
    return this.panel(tab).getByRole('button', { name: '📥 CSV' });
  }

  // The row of a student (by record id) in a tab's table.
  row(tab, id) {
    return this.panel(tab).locator(`tbody tr[data-id="${id}"]`);
  }

  rowButton(tab, id, action) {
    return ROW_BUTTONS[action](this.row(tab, id));
  }

  async rowAction(tab, id, action) {
    await this.rowButton(tab, id, action).click();
  }

  // The "Mark as left" dialog and its fields.
  leftDialog() {
    return this.page.getByRole('dialog', { name: '🚪 Mark Student as Left' });
  }

  leftDate() {
    return this.leftDialog().getByLabel('Date of Leaving');
  }

  leftReason() {
    return this.leftDialog().getByLabel('Reason for Leaving');
  }

  async confirmLeft() {
    await this.leftDialog().getByRole('button', { name: '✔ Confirm Left' }).click();
  }

  // The student's detail dialog and its buttons.
  detailDialog() {
    return this.page.locator('#detail-modal').getByRole('dialog');
  }

  async closeDetail({ corner = false } = {}) {
    await this.detailDialog()
      .getByRole('button', { name: 'Close', exact: true })
      .nth(corner ? 0 : 1)
      .click();
  }

  async editFromDetail() {
    await this.detailDialog().getByRole('button', { name: '✏️ Edit' }).click();
  }

  // The delete confirmation's buttons.
  async answerDelete(yes) {
    await this.page.getByRole('button', { name: yes ? 'Delete' : 'Cancel', exact: true }).click();
  }
}

module.exports = { StudentsPage };
