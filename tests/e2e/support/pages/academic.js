// A small page model of the academic master: its tabs and buttons by role, its form fields by
// their labels, the lists with their rows, the confirm dialog and toasts, and what the page stores.
'use strict';

const assert = require('node:assert/strict');
const { newPage } = require('../harness');
const { openAsAdmin } = require('../session');

// The row buttons: edit shows "✏️ Edit", "Edit" or only the pencil; delete only the bin.
const EDIT = /^(✏️|✏️ Edit|Edit)$/u;
const DELETE = '🗑';

class AcademicPage {
  constructor(page) {
    this.page = page;
    const panel = (name) => page.locator('#tab-' + name);
    const rowsOf = (listId) => page.locator(`#${listId} .acad-row`);
    // The rows of a list whose element `nameSelector` shows exactly `name`.
    const rowNamed = (rows, nameSelector) => (name) =>
      rows.filter({ has: page.locator(nameSelector).getByText(name, { exact: true }) });
    // The Save button, heading and Cancel button of an add/edit panel for records called `noun`.
    const editPanel = (p, noun) => ({
      title: p.getByRole('heading', { name: new RegExp(`^(Add New|Edit) ${noun}$`) }),
      save: p.getByRole('button', { name: new RegExp(`^(Save|Update) ${noun}$`) }),
      cancel: p.getByRole('button', { name: 'Cancel', exact: true }),
    });

    const classes = panel('classes');
    this.classes = {
      ...editPanel(classes, 'Class'),
      name: classes.getByLabel('Class Name'),
      code: classes.getByLabel('Class Code'),
      sections: classes.getByLabel('Sections (comma-separated)'),
      count: page.locator('#class-count'),
      list: page.locator('#class-list'),
      rows: rowsOf('class-list'),
      row: rowNamed(rowsOf('class-list'), '.acad-row-name'),
    };

    const exams = panel('exams');
    this.exams = {
      classBoxes: page.locator('#exam-class-boxes'),
      classBox: (name) => exams.getByRole('checkbox', { name, exact: true }),
      checkedBoxes: page.locator('#exam-class-boxes input:checked'),
      selectAll: exams.getByRole('button', { name: 'Select All', exact: true }),
      presets: page.locator('#exam-presets').getByRole('button'),
      preset: (text) => page.locator('#exam-presets').getByRole('button', { name: text, exact: true }),
      rows: page.locator('#exam-rows tr'),
      // Exam rows and their boxes, numbered from 1 as on screen.
      examName: (n) =>
        page
          .locator('#exam-rows tr')
          .nth(n - 1)
          .getByLabel('Exam Name'),
      examMax: (n) =>
        page
          .locator('#exam-rows tr')
          .nth(n - 1)
          .getByLabel('Max Marks'),
      deleteRow: (n) =>
        page
          .locator('#exam-rows tr')
          .nth(n - 1)
          .getByRole('button', { name: '✕' }),
      addRow: exams.getByRole('button', { name: '+ Add Row' }),
      save: exams.getByRole('button', { name: '💾 Save Pattern' }),
      list: page.locator('#pattern-list'),
      patterns: page.locator('#pattern-list .pattern-card'),
    };

    const subjects = panel('subjects');
    this.subjects = {
      ...editPanel(subjects, 'Subject'),
      classSelect: subjects.getByLabel('Select Class', { exact: true }),
      classBoxes: page.locator('#subj-bulk-boxes'),
      classBox: (name) => subjects.getByRole('checkbox', { name, exact: true }),
      checkedBoxes: page.locator('#subj-bulk-boxes input:checked'),
      name: subjects.getByLabel('Subject Name'),
      code: subjects.getByLabel('Subject Code'),
      type: (value) => subjects.getByRole('radio', { name: value, exact: true }),
      entry: subjects.getByLabel('Entry Type'),
      maxArea: page.locator('#subj-mm-area'),
      maxCells: page.locator('#subj-mm-area input'),
      // The maximum of one exam, by the exam's label.
      maxCell: (label) => page.locator('#subj-mm-area').getByRole('spinbutton', { name: label, exact: true }),
      filter: subjects.getByLabel('Filter by class'),
      count: page.locator('#subj-count'),
      list: page.locator('#subj-list'),
      rows: rowsOf('subj-list'),
      row: rowNamed(rowsOf('subj-list'), '.subj-name'),
    };

    const activities = panel('activities');
    this.activities = {
      ...editPanel(activities, 'Activity'),
      classSelect: activities.getByLabel('Select Class', { exact: true }),
      classBox: (name) => activities.getByRole('checkbox', { name, exact: true }),
      checkedBoxes: page.locator('#oa-bulk-boxes input:checked'),
      name: activities.getByLabel('Activity Name'),
      grade: activities.getByRole('radio', { name: 'Grade (A+/A/B…)' }),
      marks: activities.getByRole('radio', { name: 'Marks (Numbers)' }),
      max: activities.getByLabel('Maximum Marks'),
      order: activities.getByLabel('Display Order'),
      filter: activities.getByLabel('Filter by class'),
      count: page.locator('#oa-count'),
      list: page.locator('#oa-list'),
      rows: rowsOf('oa-list'),
      row: rowNamed(rowsOf('oa-list'), '.oa-name'),
    };

    const dialog = page.getByRole('dialog');
    this.confirm = {
      message: dialog.locator('.confirm-message'),
      images: dialog.locator('.confirm-message img'),
      accept: () => dialog.getByRole('button', { name: 'Delete', exact: true }).click(),
      dismiss: () => dialog.getByRole('button', { name: 'Cancel', exact: true }).click(),
    };
  }

  // Opens the page as the administrator, ready for use; `seed` runs in the page first and the
  // page is loaded again to show what it stored.
  static async open(env, t, { seed } = {}) {
    const page = await newPage(env.browser, t);
    await openAsAdmin(page, env.server.url, '/academic.html');
    await page.waitForSelector('body[data-ready="true"]');
    const academic = new AcademicPage(page);
    if (seed) {
      await page.evaluate(seed);
      await academic.reload();
    }
    return academic;
  }

  async reload() {
    await this.page.reload();
    await this.page.waitForSelector('body[data-ready="true"]');
  }

  get title() {
    return this.page.getByRole('heading', { level: 1 });
  }

  get subtitle() {
    return this.page.locator('.page-sub');
  }

  get tabs() {
    return this.page.getByRole('tab');
  }

  async openTab(name) {
    await this.page.getByRole('tab', { name, exact: true }).click();
  }

  editButton(row) {
    return row.getByRole('button', { name: EDIT });
  }

  deleteButton(row) {
    return row.getByRole('button', { name: DELETE, exact: true });
  }

  // Waits for a toast with exactly this text.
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

  // Saves a new class through the form and waits for this save's own toast (the toast of the
  // class before may still show).
  async addClass(name, code = '', sections = '') {
    await this.classes.name.fill(name);
    await this.classes.code.fill(code);
    await this.classes.sections.fill(sections);
    await this.page.$$eval('.toast', (nodes) => nodes.forEach((n) => n.setAttribute('data-seen', '')));
    await this.classes.save.click();
    await this.page.waitForSelector('.toast:not([data-seen]) .toast-text:text-is("Class added!")');
  }

  // Ticks check boxes of one tab's class list by class name (exactly as typed).
  async tick(section, names) {
    for (const name of names) await section.classBox(name).check();
  }

  // Chooses a class in a drop-down by its name (exactly as typed).
  async choose(select, name) {
    await select.selectOption({ label: name });
  }

  // Waits until a box holds this value.
  async waitForValue(locator, value) {
    const handle = await locator.elementHandle();
    await this.page.waitForFunction(([input, expected]) => input.value === expected, [handle, value]);
  }

  stored(store) {
    return this.page.evaluate(async (name) => {
      const { dbGetAll } = await import('/lib/db.js');
      return dbGetAll(name);
    }, store);
  }
}

// The texts of every element a locator finds.
const texts = (locator) => locator.allTextContents();

// Whether an input is marked as refused and holds the focus.
const marked = (locator) =>
  locator.evaluate((input) => input.classList.contains('invalid') && document.activeElement === input);

module.exports = { AcademicPage, texts, marked };
