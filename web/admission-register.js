// The school register page: the admission register and the register of students who left, with
// their filters, marking a student as left and restoring one, the print-out of both registers and
// the CSV of the open one. The students are read once; a change is saved and made to the page's
// copy together. Rows, orders and files come from admission-register-logic.js.

import {
  ADMISSION_CSV_NAME,
  LEFT_CSV_NAME,
  admissionCells,
  admissionCsvRows,
  admissionHeading,
  admissionList,
  countText,
  leftCells,
  leftCsvRowsWithRemarks,
  leftList,
  leftRecord,
  markLeftRefusal,
  registerPrintDocument,
  restoreRegisterQuestion,
  restoredFromRegister,
} from './admission-register-logic.js';
import {
  LEAVING_REASONS,
  admissionSessions,
  classFilterValue,
  classNameMap,
  classesForFilter,
} from './students-logic.js';
import { todayISO } from './lib/dates.js';
import { downloadCsv } from './lib/download.js';
import { createListView } from './lib/list-view.js';
import { actionButton, byId, el, fillSelect, onRowAction, runAction, startPage } from './lib/page.js';
import { openPrintHtml, printFontCss } from './lib/print.js';
import { getAllClasses, getAllStudents, saveStudent } from './lib/stores.js';

const CONTEXT = 'School register error';

const reg = {
  tab: 'admission',
  students: [],
  byId: new Map(),
  classNames: new Map(),
  markLeftId: null,
};

function switchTab(name) {
  reg.tab = name;
  for (const tab of document.querySelectorAll('.ar-tab')) {
    const active = tab.dataset.tab === name;
    tab.classList.toggle('active', active);
    tab.setAttribute('aria-selected', String(active));
  }
  byId('tab-admission').hidden = name !== 'admission';
  byId('tab-left').hidden = name !== 'left';
}

function populateFilters(classes) {
  fillSelect(
    byId('ar-session'),
    admissionSessions(reg.students).map((s) => [s, s]),
    'All Sessions',
  );
  const classPairs = classesForFilter(classes).map((c) => [c.id, c.name]);
  fillSelect(byId('ar-class'), classPairs, 'All Classes');
  fillSelect(byId('left-class'), classPairs, 'All Classes');
  fillSelect(
    byId('left-reason'),
    LEAVING_REASONS.map((r) => [r, r]),
  );
}

function admissionFilters() {
  return {
    session: byId('ar-session').value,
    classId: classFilterValue(byId('ar-class').value),
    gender: byId('ar-gender').value,
  };
}

function leftFilters() {
  return { classId: classFilterValue(byId('left-class').value), search: byId('left-search').value };
}

function nameCell(cells) {
  const cell = el('td', '');
  cell.append(el('div', 'ar-name', cells.name));
  if (cells.mother) cell.append(el('div', 'ar-sub', 'M: ' + cells.mother));
  return cell;
}

function textCells(values, nowrap = []) {
  return values.map((value, i) => el('td', nowrap.includes(i) ? 'ar-nowrap' : '', value));
}

function admissionRow(student, index) {
  const c = admissionCells(student, index, reg.classNames);
  const row = el('tr', '');
  row.dataset.id = String(student.id);
  const action = el('td', '');
  action.append(actionButton('🚪 Mark Left', 'btn btn-sm', 'left', { id: student.id }));
  row.append(
    el('td', '', c.number),
    nameCell(c),
    ...textCells([c.father, c.className, c.gender, c.admissionDate, c.dob, c.phone, c.session], [3, 4, 5, 6]),
    action,
  );
  return row;
}

function leftRow(student, index) {
  const c = leftCells(student, index, reg.classNames);
  const row = el('tr', '');
  row.dataset.id = String(student.id);
  const action = el('td', '');
  action.append(actionButton('↩ Restore', 'btn btn-sm', 'restore', { id: student.id }));
  row.append(
    el('td', '', c.number),
    nameCell(c),
    ...textCells([c.father, c.className, c.admissionDate, c.leftDate, c.reason], [2, 3]),
    action,
  );
  return row;
}

// The registers draw in batches as the user scrolls (a school has thousands of students); the
// views redraw themselves on every keystroke of their search box and change of their filters.
const views = {};

// The view's own empty row stays hidden: the register shows its empty note under the table.
function hiddenEmptyRow() {
  const row = el('tr', '');
  row.hidden = true;
  row.append(el('td', ''));
  return row;
}

function registerView(prefix, records, buildRow, filters) {
  return createListView({
    body: byId(`${prefix}-body`),
    records,
    buildRow,
    numbered: true,
    emptyRow: hiddenEmptyRow,
    count: (n) => {
      byId(`${prefix}-count`).textContent = countText(n);
      byId(`${prefix}-empty`).hidden = n > 0;
    },
    search: byId(`${prefix}-search`),
    filters: filters.map(byId),
  });
}

function createViews() {
  views.admission = registerView(
    'ar',
    () => admissionList(reg.students, { ...admissionFilters(), search: byId('ar-search').value }),
    (student) => admissionRow(student, 0),
    ['ar-session', 'ar-class', 'ar-gender'],
  );
  views.left = registerView(
    'left',
    () => leftList(reg.students, leftFilters()),
    (student) => leftRow(student, 0),
    ['left-class'],
  );
}

function renderBoth() {
  views.admission.redraw();
  views.left.redraw();
}

// Replaces the page's copy of a student after a save.
function keep(record) {
  reg.byId.set(record.id, record);
  reg.students = reg.students.map((s) => (s.id === record.id ? record : s));
}

// ---- Mark as left, restore ----

function openMarkLeft(id) {
  const student = reg.byId.get(id);
  if (!student) return;
  reg.markLeftId = id;
  byId('left-student-name').textContent = student.name ?? '';
  byId('left-date').value = todayISO();
  byId('left-reason').value = LEAVING_REASONS[0];
  byId('left-remarks').value = '';
  byId('left-modal').hidden = false;
  byId('left-date').focus();
}

function closeMarkLeft() {
  byId('left-modal').hidden = true;
  reg.markLeftId = null;
}

async function saveMarkLeft() {
  const student = reg.byId.get(reg.markLeftId);
  if (!student) return;
  const leftDate = byId('left-date').value;
  const refusal = markLeftRefusal(leftDate);
  if (refusal) {
    window.alert(refusal);
    return;
  }
  const record = leftRecord(student, {
    leftDate,
    leftReason: byId('left-reason').value,
    leftRemarks: byId('left-remarks').value,
  });
  await saveStudent(record);
  keep(record);
  closeMarkLeft();
  renderBoth();
}

async function restoreStudent(id) {
  const student = reg.byId.get(id);
  if (!student) return;
  if (!window.confirm(restoreRegisterQuestion(student.name))) return;
  const record = restoredFromRegister(student);
  await saveStudent(record);
  keep(record);
  renderBoth();
}

// ---- Print and CSV ----

async function printRegister() {
  const admission = admissionList(reg.students, { ...admissionFilters(), search: byId('ar-search').value }).map(
    (s, i) => admissionCells(s, i, reg.classNames),
  );
  const left = leftList(reg.students, leftFilters()).map((s, i) => leftCells(s, i, reg.classNames));
  const html = registerPrintDocument({
    admissionTitle: admissionHeading(byId('ar-session').value),
    admission,
    left,
    fontCss: await printFontCss(),
  });
  await openPrintHtml(html);
}

function exportCSV() {
  if (reg.tab === 'left') downloadCsv(leftCsvRowsWithRemarks(reg.students, reg.classNames), LEFT_CSV_NAME);
  else downloadCsv(admissionCsvRows(reg.students, admissionFilters(), reg.classNames), ADMISSION_CSV_NAME);
}

// ---- Wiring ----

function wire() {
  for (const tab of document.querySelectorAll('.ar-tab'))
    tab.addEventListener('click', () => switchTab(tab.dataset.tab));
  onRowAction(byId('ar-body'), { left: openMarkLeft }, CONTEXT);
  onRowAction(byId('left-body'), { restore: restoreStudent }, CONTEXT);
  byId('left-cancel').addEventListener('click', closeMarkLeft);
  byId('left-save').addEventListener('click', (e) => runAction(e.currentTarget, saveMarkLeft, CONTEXT));
  byId('left-modal').addEventListener('click', (event) => {
    if (event.target === byId('left-modal')) closeMarkLeft();
  });
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && !byId('left-modal').hidden) closeMarkLeft();
  });
  byId('ar-print').addEventListener('click', (e) => runAction(e.currentTarget, printRegister, CONTEXT));
  byId('ar-csv').addEventListener('click', (e) => runAction(e.currentTarget, exportCSV, CONTEXT));
}

startPage('admission-register.html', async () => {
  wire();
  const [students, classes] = await Promise.all([getAllStudents(), getAllClasses()]);
  reg.students = students;
  reg.byId = new Map(students.map((s) => [s.id, s]));
  reg.classNames = classNameMap(classes);
  populateFilters(classes);
  createViews();
  renderBoth();
});
