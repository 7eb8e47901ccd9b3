// The Students page: the class-wise list of active students, the admission register, the students
// who left, the detail dialog, marking as left and restoring, deleting with everything linked, and
// the CSV exports, and the dialog around the parent-portal sync.
//
// The students are read once; each list is sorted once per change of the data, and each table is
// a list view (lib/list-view.js) that redraws only the rows that differ on every keystroke.

import { sessionFromDate } from './lib/academic-year.js';
import { deleteStudentCascade } from './lib/cascades.js';
import { formatDate, todayISO } from './lib/dates.js';
import { downloadCsv } from './lib/download.js';
import { safeHtml } from './lib/escape.js';
import { photoSrc } from './lib/host.js';
import { metaGet } from './lib/db.js';
import { cachedSearchText } from './lib/list-filter.js';
import { createListView } from './lib/list-view.js';
import { actionButton, byId, el, errorText, fillSelect, onRowAction, runAction, startPage } from './lib/page.js';
import { syncPortalData } from './lib/portal-sync.js';
import { getAllClasses, getAllStudents, saveStudent } from './lib/stores.js';
import { showConfirm, showToast } from './lib/toast.js';
import {
  DELETE_STUDENT_WARNING,
  LEAVING_REASONS,
  admissionSessions,
  allStudentsCsvName,
  allStudentsCsvRows,
  classFilterValue,
  classNameMap,
  classWithSection,
  classesForFilter,
  filterAllStudents,
  filterLeft,
  filterRegister,
  isLeftStudent,
  lastSyncText,
  leftCsvRows,
  markedLeftRecord,
  registerCsvRows,
  restoreQuestion,
  restoredRecord,
  sortAllStudents,
  sortLeft,
  sortRegister,
  studentCountLabel,
  studentNameSearchText,
  studentSearchText,
  studentText,
  syncResultView,
} from './students-logic.js';

const CONTEXT = 'Students page error';

// The page's copy of the store and what it derives from it.
const state = {
  classes: [],
  classNames: new Map(),
  students: [], // every student, in store order
  byId: new Map(),
  ordered: { all: [], register: [], left: [] },
  detailId: null,
  markLeftId: null,
  syncRunning: false,
};

// The search texts, made once per student record.
const allSearchText = cachedSearchText(studentSearchText);
const nameSearchText = cachedSearchText(studentNameSearchText);

// The three tables (list views), made when the page starts.
const views = {};

// After any change of the students: the lookup by id and the three orders again. A changed
// student is a new record, so the tables redraw its rows on their next redraw.
function studentsChanged() {
  state.byId = new Map(state.students.map((s) => [s.id, s]));
  state.ordered.all = sortAllStudents(state.students, state.classNames);
  state.ordered.register = sortRegister(state.students);
  state.ordered.left = sortLeft(state.students);
}

function replaceStudent(record) {
  const index = state.students.findIndex((s) => s.id === record.id);
  if (index >= 0) state.students[index] = record;
  studentsChanged();
}

// ---- Cells ----

// Sets a node's text only when it differs, so a refilled row lays out only what changed.
function setText(node, text) {
  if (node.textContent !== text) node.textContent = text;
}

function cellText(value) {
  const text = studentText(value);
  return text === '' ? '—' : text;
}

// Shows the photo of a student in `img`, or the person symbol in `fallback` when there is none
// or it does not load (a path from older data whose file is gone or that the web view may not
// read), never a broken picture. A row refilled for another student may still wait for the
// host's address of the last one's photo: only the photo asked for last is shown.
function showPhoto(img, fallback, photo) {
  const value = studentText(photo);
  if (img.photoValue === value) return;
  img.photoValue = value;
  img.hidden = true;
  fallback.hidden = false;
  if (!value) {
    img.removeAttribute('src');
    return;
  }
  const show = (src) => {
    if (!src || img.photoValue !== value) return;
    img.src = src;
    img.hidden = false;
    fallback.hidden = true;
  };
  if (/^data:/i.test(value)) show(value);
  else photoSrc(value).then(show);
}

// An <img> and its person symbol; a picture that fails to load gives way to the symbol.
function photoPair(className, { lazy = false } = {}) {
  const img = el('img', className);
  img.alt = '';
  if (lazy) img.loading = 'lazy';
  const symbol = el('span', `${className} ${className}-none`, '👤');
  img.addEventListener('error', () => {
    img.hidden = true;
    symbol.hidden = false;
  });
  return [img, symbol];
}

// A table row of plain cells after any special ones: `columns` are [class name, text of a
// student] pairs; fillColumns sets them for another student. The list view gives each row its
// student's id.
function rowWithColumns(leading, columns, trailing) {
  const row = el('tr');
  row.append(...leading, ...columns.map(([className]) => el('td', className)), ...trailing);
  return row;
}

function fillColumns(row, student, columns, first) {
  const cells = row.cells;
  columns.forEach(([, textOf], i) => setText(cells[first + i], cellText(textOf(student))));
}

function rowActions(...buttons) {
  const cell = el('td', 'stu-actions');
  cell.append(...buttons);
  return cell;
}

function emptyRow(title, line, withLink) {
  const row = el('tr');
  const cell = el('td', 'stu-empty');
  cell.append(el('div', 'stu-empty-title', title));
  const text = el('div', 'stu-empty-line', line);
  if (withLink) {
    const link = el('a', '', 'register a new student');
    link.href = 'registration.html';
    text.append(' ', link);
  }
  cell.append(text);
  row.append(cell);
  return row;
}

// ---- All Students ----

const ALL_COLUMNS = [
  ['', (s) => s.fatherName],
  ['', (s) => classWithSection(s, state.classNames)],
  ['', (s) => s.gender],
  ['stu-nowrap', (s) => formatDate(s.dob)],
  ['stu-nowrap', (s) => s.fatherPhone],
];

// Each part under the name is kept on one line; the line breaks only between parts, so a narrow
// window never splits a portal identifier or an SR number.
function nameParts(student) {
  const parts = [`Roll: ${studentText(student.rollNo) || '—'}`];
  if (studentText(student.srNo)) parts.push(`SR: ${student.srNo}`);
  if (studentText(student.portalId)) parts.push(studentText(student.portalId));
  return parts;
}

function buildAllRow(student) {
  const photoCell = el('td', 'stu-photo-cell');
  photoCell.append(...photoPair('stu-photo', { lazy: true }));
  const nameCell = el('td', 'stu-name-cell');
  nameCell.append(el('div', 'stu-name'), el('div', 'stu-sub'));
  const row = rowWithColumns([photoCell, nameCell], ALL_COLUMNS, [
    rowActions(
      actionButton('👁 View', 'btn btn-sm', 'view'),
      actionButton('✏️', 'btn btn-sm', 'edit', { title: 'Edit' }),
      actionButton('🖨️', 'btn btn-sm', 'print', { title: 'Print Form' }),
      actionButton('🚪', 'btn btn-sm', 'left', { title: 'Mark as Left' }),
      actionButton('🗑', 'btn btn-sm btn-danger', 'delete', { title: 'Delete' }),
    ),
  ]);
  fillAllRow(row, student);
  return row;
}

function fillAllRow(row, student) {
  const [photoCell, nameCell] = row.cells;
  showPhoto(photoCell.firstChild, photoCell.lastChild, student.photo);
  const [name, sub] = nameCell.children;
  setText(name, studentText(student.name));
  const parts = nameParts(student);
  if (sub.textContent !== parts.join(' · ')) {
    sub.replaceChildren();
    parts.forEach((part, i) => sub.append(i ? ' · ' : '', el('span', 'stu-sub-part', part)));
  }
  fillColumns(row, student, ALL_COLUMNS, 2);
}

function allStudentsShown() {
  return filterAllStudents(
    state.ordered.all,
    {
      classId: classFilterValue(byId('all-class').value),
      gender: byId('all-gender').value,
      search: byId('all-search').value,
    },
    allSearchText,
  );
}

// ---- Admission Register ----

const REGISTER_COLUMNS = [
  ['', (s) => s.fatherName],
  ['stu-nowrap', (s) => state.classNames.get(s.classId) || ''],
  ['', (s) => s.gender],
  ['stu-nowrap', (s) => formatDate(s.admissionDate)],
  ['stu-nowrap', (s) => formatDate(s.dob)],
  ['stu-nowrap', (s) => s.fatherPhone || s.phone],
  ['stu-nowrap', (s) => sessionFromDate(s.admissionDate)],
];

function buildRegisterRow(student) {
  const nameCell = el('td', 'stu-name-cell');
  nameCell.append(el('div', 'stu-name'));
  const row = rowWithColumns([el('td', 'stu-num', ''), nameCell], REGISTER_COLUMNS, [
    rowActions(actionButton('🚪 Mark Left', 'btn btn-sm', 'left')),
  ]);
  fillRegisterRow(row, student);
  return row;
}

function fillRegisterRow(row, student) {
  const nameCell = row.cells[1];
  setText(nameCell.firstChild, studentText(student.name));
  const mother = studentText(student.motherName);
  let sub = nameCell.children[1];
  if (mother && !sub) nameCell.append((sub = el('div', 'stu-sub')));
  if (mother) setText(sub, mother);
  else if (sub) sub.remove();
  fillColumns(row, student, REGISTER_COLUMNS, 2);
}

function registerFilters() {
  return {
    session: byId('reg-session').value,
    classId: classFilterValue(byId('reg-class').value),
    gender: byId('reg-gender').value,
  };
}

function registerShown() {
  return filterRegister(
    state.ordered.register,
    { ...registerFilters(), search: byId('reg-search').value },
    nameSearchText,
  );
}

// ---- Left Students ----

const LEFT_COLUMNS = [
  ['', (s) => s.fatherName],
  ['stu-nowrap', (s) => state.classNames.get(s.classId) || ''],
  ['stu-nowrap', (s) => formatDate(s.admissionDate)],
  ['stu-nowrap', (s) => formatDate(s.leftDate)],
  ['', (s) => s.leftReason],
];

function buildLeftRow(student) {
  const row = rowWithColumns([el('td', 'stu-num', ''), el('td', 'stu-name')], LEFT_COLUMNS, [
    rowActions(actionButton('↩ Restore', 'btn btn-sm', 'restore')),
  ]);
  fillLeftRow(row, student);
  return row;
}

function fillLeftRow(row, student) {
  setText(row.cells[1], studentText(student.name));
  fillColumns(row, student, LEFT_COLUMNS, 2);
}

function leftShown() {
  return filterLeft(
    state.ordered.left,
    { classId: classFilterValue(byId('left-class').value), search: byId('left-search').value },
    nameSearchText,
  );
}

function makeViews() {
  views.all = createListView({
    body: byId('all-body'),
    records: allStudentsShown,
    buildRow: buildAllRow,
    fillRow: fillAllRow,
    emptyRow: () => emptyRow('No students found', 'Try changing filters or', true),
    count: (n) => (byId('student-count').textContent = String(n)),
    search: byId('all-search'),
    filters: [byId('all-class'), byId('all-gender')],
    moreClass: 'stu-more',
  });
  views.register = createListView({
    body: byId('reg-body'),
    records: registerShown,
    buildRow: buildRegisterRow,
    fillRow: fillRegisterRow,
    numbered: true,
    emptyRow: () => emptyRow('No students found', 'Try changing the filters'),
    count: (n) => (byId('reg-count').textContent = studentCountLabel(n)),
    search: byId('reg-search'),
    filters: [byId('reg-session'), byId('reg-class'), byId('reg-gender')],
    moreClass: 'stu-more',
  });
  views.left = createListView({
    body: byId('left-body'),
    records: leftShown,
    buildRow: buildLeftRow,
    fillRow: fillLeftRow,
    numbered: true,
    emptyRow: () => emptyRow('No students have left yet', 'When you mark a student as left, they appear here'),
    count: (n) => (byId('left-count').textContent = studentCountLabel(n)),
    search: byId('left-search'),
    filters: [byId('left-class')],
    moreClass: 'stu-more',
  });
}

function updateLeftBadge() {
  const badge = byId('left-badge');
  const n = state.ordered.left.length;
  badge.textContent = String(n);
  badge.hidden = n === 0;
}

function fillSessionFilter() {
  const select = byId('reg-session');
  const current = select.value;
  const sessions = admissionSessions(state.students);
  fillSelect(
    select,
    sessions.map((session) => [session, session]),
    'All Sessions',
  );
  if (sessions.includes(current)) select.value = current;
}

function renderAllTabs() {
  fillSessionFilter();
  views.all.redraw();
  views.register.redraw();
  views.left.redraw();
  updateLeftBadge();
}

function switchTab(tab) {
  if (!['all', 'register', 'left'].includes(tab)) return;
  for (const button of document.querySelectorAll('.stu-tab')) {
    const active = button.dataset.tab === tab;
    button.classList.toggle('active', active);
    button.setAttribute('aria-selected', String(active));
  }
  for (const panel of document.querySelectorAll('.stu-panel')) panel.hidden = panel.id !== 'tab-' + tab;
  byId('export-all').hidden = tab !== 'all';
}

// ---- Detail dialog ----

function detailSection(title, cells) {
  const section = el('section', 'detail-section');
  section.append(el('h3', 'detail-title', title));
  const grid = el('div', 'detail-grid');
  for (const [label, value, wide] of cells) {
    const cell = el('div', 'detail-cell' + (wide ? ' detail-wide' : ''));
    const text = studentText(value);
    cell.append(el('div', 'detail-label', label), el('div', 'detail-value', text === '' ? '—' : text));
    grid.append(cell);
  }
  section.append(grid);
  return section;
}

function viewDetail(id) {
  const s = state.byId.get(id);
  if (!s) return;
  state.detailId = id;
  const head = byId('detail-head');
  const [img, symbol] = photoPair('detail-photo');
  showPhoto(img, symbol, s.photo);
  const words = el('div', 'detail-head-text');
  words.append(
    el('div', 'detail-name', s.name),
    el(
      'div',
      'detail-head-sub',
      `Roll: ${studentText(s.rollNo) || '—'} · ${classWithSection(s, state.classNames) || '—'} · ${studentText(s.gender) || '—'}`,
    ),
  );
  head.replaceChildren(img, symbol, words);

  const portal = el('div', 'detail-portal');
  if (studentText(s.portalId)) {
    portal.append(
      el('div', 'detail-label', '🪪 Portal ID (Parent App Login)'),
      el('div', 'detail-portal-id', s.portalId),
    );
  } else {
    portal.classList.add('detail-portal-missing');
    portal.textContent =
      '⚠️ Portal ID not assigned — this student was registered before the portal system. ' +
      'Edit and save this student again to get one.';
  }
  const basic = detailSection('📋 Basic Information', [
    ['SR No.', s.srNo],
    ['APAAR ID', s.apaarId],
    ['NIC ID', s.nicId],
    ['Date of Birth', formatDate(s.dob)],
    ['Nationality', s.nationality],
    ['Mother Tongue', s.motherTongue],
    ['Caste Category', s.casteCategory],
    ['Blood Group', s.bloodGroup],
    ['Aadhar No.', s.aadhar],
    ['Admission Date', formatDate(s.admissionDate)],
    ['Medium', s.medium],
  ]);
  basic.querySelector('.detail-title').after(portal);
  const sections = [
    basic,
    detailSection('🏫 Previous School', [
      ['Last Class', s.lastClass],
      ['Last School', s.lastSchool],
      ['TC Number', s.tcNo],
    ]),
    detailSection('📞 Contact', [
      ['Phone', s.phone],
      ['Email', s.email],
      ['Religion', s.religion],
      ['Address', s.address, true],
    ]),
    detailSection("👨 Father's Details", [
      ['Name', s.fatherName],
      ['Education', s.fatherEdu],
      ['Occupation', s.fatherOccupation],
      ['Phone', s.fatherPhone],
    ]),
    detailSection("👩 Mother's Details", [
      ['Name', s.motherName],
      ['Education', s.motherEdu],
      ['Occupation', s.motherOccupation],
      ['Phone', s.motherPhone],
    ]),
    detailSection('🏥 Health', [
      ['Health Condition', s.healthCondition],
      ['Special Attention', s.specialAttention],
      ['Special Details', s.specialDetails, true],
      ['Medical Remarks', s.medicalRemarks, true],
    ]),
  ];
  if (isLeftStudent(s))
    sections.push(
      detailSection('🚪 Left School', [
        ['Left Date', formatDate(s.leftDate)],
        ['Reason', s.leftReason],
      ]),
    );
  byId('detail-body').replaceChildren(...sections);
  byId('detail-modal').hidden = false;
}

function closeDetail() {
  byId('detail-modal').hidden = true;
  state.detailId = null;
}

function editFromDetail() {
  if (state.detailId !== null && state.detailId !== undefined) editStudent(state.detailId);
}

function editStudent(id) {
  if (!state.byId.has(id)) return;
  location.href = 'registration.html?edit=' + encodeURIComponent(id);
}

function printStudentForm(id) {
  if (!state.byId.has(id)) return;
  location.href = 'forms.html?student=' + encodeURIComponent(id);
}

// ---- Mark as left, restore, delete ----

// Rows carry only the id; the name is looked up here and always shown as text.
function openMarkLeft(id) {
  const s = state.byId.get(id);
  if (!s) return;
  state.markLeftId = id;
  byId('left-student-name').textContent = studentText(s.name);
  byId('left-date').value = todayISO();
  byId('left-reason').value = LEAVING_REASONS[0];
  byId('left-modal').hidden = false;
  byId('left-date').focus();
}

function closeMarkLeft() {
  byId('left-modal').hidden = true;
  state.markLeftId = null;
}

async function saveMarkLeft() {
  const s = state.byId.get(state.markLeftId);
  if (!s) return closeMarkLeft();
  const date = byId('left-date').value;
  if (!date) return showToast('Please select the date of leaving.', 'error');
  const record = markedLeftRecord(s, date, byId('left-reason').value);
  await saveStudent(record);
  replaceStudent(record);
  closeMarkLeft();
  renderAllTabs();
  showToast(`${studentText(s.name)} marked as left.`);
}

async function restoreStudent(id) {
  const s = state.byId.get(id);
  if (!s) return;
  if (!window.confirm(restoreQuestion(s.name))) return;
  const record = restoredRecord(s);
  await saveStudent(record);
  replaceStudent(record);
  renderAllTabs();
  showToast(`${studentText(s.name)} restored as active student.`);
}

function deleteStudentConfirm(id) {
  const s = state.byId.get(id);
  if (!s) return;
  const message = safeHtml`<strong>Delete student ${studentText(s.name)}?</strong><p class="confirm-warning">${DELETE_STUDENT_WARNING}</p>`;
  showConfirm(message, async () => {
    try {
      await deleteStudentCascade(id);
    } catch (error) {
      showToast('Delete error: ' + (error && error.message ? error.message : String(error)), 'error', 5000);
      return;
    }
    state.students = state.students.filter((x) => x.id !== id);
    studentsChanged();
    renderAllTabs();
    showToast(`${studentText(s.name)} and all linked data deleted`);
  });
}

// ---- CSV ----

function exportCSV() {
  downloadCsv(allStudentsCsvRows(state.students, state.classNames), allStudentsCsvName());
  showToast('CSV exported!');
}

function exportRegCSV() {
  const list = filterRegister(state.ordered.register, registerFilters());
  downloadCsv(registerCsvRows(list, state.classNames), 'Admission_Register.csv');
  showToast('Admission Register exported!');
}

function exportLeftCSV() {
  downloadCsv(leftCsvRows(state.students, state.classNames), 'Left_Students.csv');
  showToast('Left students exported!');
}

// ---- Portal sync dialog ----

// Shows one of the dialog's three views (intro, progress, result) with its buttons.
function showSyncView(view) {
  byId('sync-intro').hidden = view !== 'intro';
  byId('sync-progress').hidden = view !== 'progress';
  byId('sync-result').hidden = view !== 'result';
  byId('sync-start').hidden = view !== 'intro';
  byId('sync-cancel').hidden = view === 'result';
  byId('sync-done').hidden = view !== 'result';
}

// Opens the dialog; while a sync runs it shows that sync's progress.
async function openSyncModal() {
  byId('sync-modal').hidden = false;
  if (state.syncRunning) return;
  showSyncView('intro');
  const line = byId('sync-last');
  line.textContent = 'Last sync: Checking...';
  line.textContent = lastSyncText(await metaGet('lastPortalSync'));
}

// Closing only hides the dialog: a sync that runs goes on, and reopening shows it.
function closeSyncModal() {
  byId('sync-modal').hidden = true;
}

async function startSync() {
  if (state.syncRunning) return;
  state.syncRunning = true;
  const line = byId('sync-progress-text');
  line.textContent = 'Preparing...';
  showSyncView('progress');
  let result;
  try {
    result = await syncPortalData((text) => (line.textContent = text));
  } catch (error) {
    console.error(CONTEXT + ':', error);
    result = { success: false, message: errorText(error) };
  } finally {
    state.syncRunning = false;
  }
  const view = syncResultView(result);
  byId('sync-result-icon').textContent = view.icon;
  byId('sync-result-title').textContent = view.title;
  byId('sync-result-message').textContent = view.message;
  byId('sync-result-errors').textContent = view.errors;
  byId('sync-result-errors').hidden = !view.errors;
  showSyncView('result');
}

// ---- Wiring ----

function fillClassFilter(select, placeholder) {
  fillSelect(
    select,
    classesForFilter(state.classes).map((c) => [c.id, studentText(c.name)]),
    placeholder,
  );
}

function wireStudentsPage() {
  makeViews();
  for (const tab of document.querySelectorAll('.stu-tab'))
    tab.addEventListener('click', () => switchTab(tab.dataset.tab));

  onRowAction(
    byId('all-body'),
    {
      view: viewDetail,
      edit: editStudent,
      print: printStudentForm,
      left: openMarkLeft,
      delete: deleteStudentConfirm,
    },
    CONTEXT,
  );
  onRowAction(byId('reg-body'), { left: openMarkLeft }, CONTEXT);
  onRowAction(byId('left-body'), { restore: restoreStudent }, CONTEXT);

  for (const [id, exporter] of [
    ['export-all', exportCSV],
    ['export-reg', exportRegCSV],
    ['export-left', exportLeftCSV],
  ]) {
    const button = byId(id);
    button.addEventListener('click', () => runAction(button, exporter, CONTEXT));
  }

  byId('detail-close').addEventListener('click', closeDetail);
  byId('detail-close-x').addEventListener('click', closeDetail);
  byId('detail-edit').addEventListener('click', editFromDetail);
  byId('left-cancel').addEventListener('click', closeMarkLeft);
  byId('left-close-x').addEventListener('click', closeMarkLeft);
  const confirm = byId('left-confirm');
  confirm.addEventListener('click', () => runAction(confirm, saveMarkLeft, CONTEXT));
  byId('sync-open').addEventListener('click', () => runAction(null, openSyncModal, CONTEXT));
  byId('sync-start').addEventListener('click', () => runAction(null, startSync, CONTEXT));
  for (const id of ['sync-cancel', 'sync-close-x', 'sync-done']) byId(id).addEventListener('click', closeSyncModal);
  for (const [id, close] of [
    ['detail-modal', closeDetail],
    ['left-modal', closeMarkLeft],
    ['sync-modal', closeSyncModal],
  ]) {
    const modal = byId(id);
    modal.addEventListener('click', (event) => {
      if (event.target === modal) close();
    });
  }
  document.addEventListener('keydown', (event) => {
    if (event.key !== 'Escape') return;
    if (!byId('sync-modal').hidden) closeSyncModal();
    else if (!byId('left-modal').hidden) closeMarkLeft();
    else if (!byId('detail-modal').hidden) closeDetail();
  });
  fillSelect(
    byId('left-reason'),
    LEAVING_REASONS.map((r) => [r, r]),
  );
}

async function loadStudentsPage() {
  state.classes = await getAllClasses();
  state.classNames = classNameMap(state.classes);
  for (const id of ['all-class', 'reg-class', 'left-class']) fillClassFilter(byId(id), 'All Classes');
  state.students = await getAllStudents();
  studentsChanged();
  renderAllTabs();
}

startPage(
  'students.html',
  async () => {
    wireStudentsPage();
    await loadStudentsPage();
  },
  { context: CONTEXT },
);
