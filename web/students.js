import { sessionFromDate } from './lib/academic-year.js';
import { deleteStudentCascade } from './lib/cascades.js';
import { toCsv } from './lib/csv.js';
import { formatDate, todayISO } from './lib/dates.js';
import { downloadText } from './lib/download.js';
import { safeHtml } from './lib/escape.js';
import { injectSchoolHeader } from './lib/frame.js';
import { getAllClasses, getAllStudents, saveStudent } from './lib/stores.js';
import { showConfirm, showToast } from './lib/toast.js';
import { requireLogin } from './lib/users.js';
import {
  DELETE_STUDENT_WARNING,
  LEAVING_REASONS,
  admissionSessions,
  allStudentsCsvName,
  allStudentsCsvRows,
  classFilterValue,
  classNameMap,
  classWithSection,
  fillClassFilter,
  filterAllStudents,
  filterLeft,
  filterRegister,
  isLeftStudent,
  leftCsvRows,
  markedLeftRecord,
  registerCsvRows,
  restoreQuestion,
  restoredRecord,
  stuDataChanged,
  stuReplaceStudent,
  stuSearchTexts,
  stuShowPhoto,
  studentCountLabel,
  studentText,
  studentsPage,
} from './students-logic.js';

function stuById(id) {
  return document.getElementById(id);
}

function stuNode(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined && text !== null) node.textContent = String(text);
  return node;
}

function stuButton(text, className, action, title) {
  const button = stuNode('button', className, text);
  button.type = 'button';
  button.dataset.action = action;
  if (title) button.title = title;
  return button;
}

// Runs an action; a failure is shown, never lost.
async function stuRun(work) {
  try {
    await work();
  } catch (error) {
    console.error('Students page error:', error);
    showToast('Error: ' + (error && error.message ? error.message : String(error)), 'error', 5000);
  }
}

function stuPhotoCell(student, className) {
  const cell = stuNode('td', 'stu-photo-cell');
  const img = stuNode('img', className);
  img.alt = '';
  img.loading = 'lazy';
  const symbol = stuNode('span', className + ' stu-photo-none', '👤');
  cell.append(img, symbol);
  stuShowPhoto(img, symbol, student.photo);
  return cell;
}

function stuCell(text, className) {
  return stuNode('td', className, text === '' || text === null || text === undefined ? '—' : text);
}

// ---- All Students ----

function stuAllRow(student) {
  const names = studentsPage.classNames;
  const row = document.createElement('tr');
  row.dataset.id = String(student.id);
  const nameCell = stuNode('td', 'stu-name-cell');
  nameCell.append(stuNode('div', 'stu-name', student.name));
  // Each part is kept on one line; the line breaks only between parts, so a narrow window never
  // splits a portal identifier or an SR number.
  const parts = [`Roll: ${studentText(student.rollNo) || '—'}`];
  if (studentText(student.srNo)) parts.push(`SR: ${student.srNo}`);
  if (studentText(student.portalId)) parts.push(studentText(student.portalId));
  const sub = stuNode('div', 'stu-sub');
  parts.forEach((part, i) => sub.append(i ? ' · ' : '', stuNode('span', 'stu-sub-part', part)));
  nameCell.append(sub);
  const actions = stuNode('td', 'stu-actions');
  actions.append(
    stuButton('👁 View', 'btn btn-sm', 'view'),
    stuButton('✏️', 'btn btn-sm', 'edit', 'Edit'),
    stuButton('🖨️', 'btn btn-sm', 'print', 'Print Form'),
    stuButton('🚪', 'btn btn-sm', 'left', 'Mark as Left'),
    stuButton('🗑', 'btn btn-sm btn-danger', 'delete', 'Delete'),
  );
  row.append(
    stuPhotoCell(student, 'stu-photo'),
    nameCell,
    stuCell(student.fatherName),
    stuCell(classWithSection(student, names)),
    stuCell(student.gender),
    stuCell(formatDate(student.dob), 'stu-nowrap'),
    stuCell(student.fatherPhone, 'stu-nowrap'),
    actions,
  );
  return row;
}

// A table shows its rows in batches (studentsPage.batchSize): the first batch at once, the next whenever the user scrolls
// near the end of the table (or presses "Show more"). Laying out a table of thousands of rows
// takes longer than a keystroke may, so a redraw lays out one batch, whatever the school's size.
// Puts the first batch of `list` into the table body, from the kept rows (building those not yet
// kept), with a "Show more" row after it when the list is longer.
function stuFillBody(body, list, kept, build, numbered) {
  stuClearBody(body);
  body.stuTable = { list, kept, build, numbered, shown: 0 };
  body.replaceChildren(stuNextRows(body));
}

// Forgets the body's list and stops watching its "Show more" row.
function stuClearBody(body) {
  const more = body.querySelector('tr.stu-more');
  if (more) stuMoreObserver().unobserve(more);
  body.stuTable = null;
}

// An empty list: the message row alone.
function stuShowEmpty(body, row) {
  stuClearBody(body);
  body.replaceChildren(row);
}

// The next batch of the body's list as a fragment, with the "Show more" row when rows remain.
function stuNextRows(body) {
  const table = body.stuTable;
  const fragment = document.createDocumentFragment();
  const end = Math.min(table.list.length, table.shown + studentsPage.batchSize);
  for (let i = table.shown; i < end; i++) {
    const student = table.list[i];
    let row = table.kept.get(student.id);
    if (!row) {
      row = table.build(student);
      table.kept.set(student.id, row);
    }
    if (table.numbered) {
      const number = String(i + 1);
      if (row.firstChild.textContent !== number) row.firstChild.textContent = number;
    }
    fragment.append(row);
  }
  table.shown = end;
  if (end < table.list.length) fragment.append(stuMoreRow(body, end, table.list.length));
  return fragment;
}

function stuMoreRow(body, shown, total) {
  const row = stuNode('tr', 'stu-more');
  const cell = stuNode('td', '', `Showing ${shown} of ${total} `);
  cell.colSpan = body.closest('table').tHead.rows[0].cells.length;
  cell.append(stuButton('Show more', 'btn btn-sm', 'more'));
  row.append(cell);
  stuMoreObserver().observe(row);
  return row;
}

function stuShowMore(body) {
  const more = body.querySelector('tr.stu-more');
  if (!more || !body.stuTable) return;
  stuMoreObserver().unobserve(more);
  more.replaceWith(stuNextRows(body));
}

// One observer for every "Show more" row: it shows the next batch once the row comes near view.
function stuMoreObserver() {
  if (!studentsPage.moreObserver) {
    studentsPage.moreObserver = new IntersectionObserver(
      (entries) => {
        for (const entry of entries) {
          if (entry.isIntersecting && entry.target.isConnected) stuShowMore(entry.target.parentNode);
        }
      },
      { rootMargin: '400px 0px' },
    );
  }
  return studentsPage.moreObserver;
}

function stuEmptyRow(columns, title, line, withLink) {
  const row = document.createElement('tr');
  const cell = stuNode('td', 'stu-empty');
  cell.colSpan = columns;
  cell.append(stuNode('div', 'stu-empty-title', title));
  const text = stuNode('div', 'stu-empty-line', line);
  if (withLink) {
    text.append(' ');
    const link = stuNode('a', '', 'register a new student');
    link.href = 'registration.html';
    text.append(link);
  }
  cell.append(text);
  row.append(cell);
  return row;
}

function renderTable(list) {
  const body = stuById('all-body');
  stuById('student-count').textContent = String(list.length);
  if (!list.length) {
    stuShowEmpty(body, stuEmptyRow(8, 'No students found', 'Try changing filters or', true));
    return;
  }
  stuFillBody(body, list, studentsPage.rows.all, stuAllRow, false);
}

function applyFilters() {
  const list = filterAllStudents(
    studentsPage.ordered.all,
    {
      classId: classFilterValue(stuById('all-class').value),
      gender: stuById('all-gender').value,
      search: stuById('all-search').value,
    },
    (s) => stuSearchTexts(s)[0],
  );
  renderTable(list);
}

// ---- Admission Register ----

function stuRegisterRow(student) {
  const row = document.createElement('tr');
  row.dataset.id = String(student.id);
  const nameCell = stuNode('td', 'stu-name-cell');
  nameCell.append(stuNode('div', 'stu-name', student.name));
  if (studentText(student.motherName)) nameCell.append(stuNode('div', 'stu-sub', student.motherName));
  const action = stuNode('td', 'stu-actions');
  action.append(stuButton('🚪 Mark Left', 'btn btn-sm', 'left'));
  row.append(
    stuNode('td', 'stu-num', ''),
    nameCell,
    stuCell(student.fatherName),
    stuCell(studentsPage.classNames.get(student.classId) || '', 'stu-nowrap'),
    stuCell(student.gender),
    stuCell(formatDate(student.admissionDate), 'stu-nowrap'),
    stuCell(formatDate(student.dob), 'stu-nowrap'),
    stuCell(student.fatherPhone || student.phone, 'stu-nowrap'),
    stuCell(sessionFromDate(student.admissionDate), 'stu-nowrap'),
    action,
  );
  return row;
}

function registerFilters() {
  return {
    session: stuById('reg-session').value,
    classId: classFilterValue(stuById('reg-class').value),
    gender: stuById('reg-gender').value,
  };
}

function renderRegister() {
  const list = filterRegister(
    studentsPage.ordered.register,
    { ...registerFilters(), search: stuById('reg-search').value },
    (s) => stuSearchTexts(s)[1],
  );
  stuById('reg-count').textContent = studentCountLabel(list.length);
  const body = stuById('reg-body');
  if (!list.length) stuShowEmpty(body, stuEmptyRow(10, 'No students found', 'Try changing the filters'));
  else stuFillBody(body, list, studentsPage.rows.register, stuRegisterRow, true);
}

// ---- Left Students ----

function stuLeftRow(student) {
  const row = document.createElement('tr');
  row.dataset.id = String(student.id);
  const action = stuNode('td', 'stu-actions');
  action.append(stuButton('↩ Restore', 'btn btn-sm', 'restore'));
  row.append(
    stuNode('td', 'stu-num', ''),
    stuNode('td', 'stu-name', student.name),
    stuCell(student.fatherName),
    stuCell(studentsPage.classNames.get(student.classId) || '', 'stu-nowrap'),
    stuCell(formatDate(student.admissionDate), 'stu-nowrap'),
    stuCell(formatDate(student.leftDate), 'stu-nowrap'),
    stuCell(student.leftReason),
    action,
  );
  return row;
}

function renderLeft() {
  const list = filterLeft(
    studentsPage.ordered.left,
    {
      classId: classFilterValue(stuById('left-class').value),
      search: stuById('left-search').value,
    },
    (s) => stuSearchTexts(s)[1],
  );
  stuById('left-count').textContent = studentCountLabel(list.length);
  const body = stuById('left-body');
  if (!list.length) {
    stuShowEmpty(
      body,
      stuEmptyRow(8, 'No students have left yet', 'When you mark a student as left, they appear here'),
    );
  } else {
    stuFillBody(body, list, studentsPage.rows.left, stuLeftRow, true);
  }
}

function updateLeftBadge() {
  const badge = stuById('left-badge');
  const n = studentsPage.ordered.left.length;
  badge.textContent = String(n);
  badge.hidden = n === 0;
}

function fillSessionFilter() {
  const select = stuById('reg-session');
  const current = select.value;
  const options = [new Option('All Sessions', '')];
  for (const session of admissionSessions(studentsPage.students)) options.push(new Option(session, session));
  select.replaceChildren(...options);
  if ([...select.options].some((o) => o.value === current)) select.value = current;
}

function renderAllTabs() {
  fillSessionFilter();
  applyFilters();
  renderRegister();
  renderLeft();
  updateLeftBadge();
}

function switchTab(tab) {
  if (!['all', 'register', 'left'].includes(tab)) return;
  studentsPage.tab = tab;
  for (const button of document.querySelectorAll('.stu-tab')) {
    const active = button.dataset.tab === tab;
    button.classList.toggle('active', active);
    button.setAttribute('aria-selected', String(active));
  }
  for (const panel of document.querySelectorAll('.stu-panel')) panel.hidden = panel.id !== 'tab-' + tab;
  stuById('export-all').hidden = tab !== 'all';
}

// ---- Detail dialog ----

function detailSection(title, cells) {
  const section = stuNode('section', 'detail-section');
  section.append(stuNode('h3', 'detail-title', title));
  const grid = stuNode('div', 'detail-grid');
  for (const [label, value, wide] of cells) {
    const cell = stuNode('div', 'detail-cell' + (wide ? ' detail-wide' : ''));
    const text = studentText(value);
    cell.append(stuNode('div', 'detail-label', label), stuNode('div', 'detail-value', text === '' ? '—' : text));
    grid.append(cell);
  }
  section.append(grid);
  return section;
}

function viewDetail(id) {
  const s = studentsPage.byId.get(id);
  if (!s) return;
  studentsPage.detailId = id;
  const head = stuById('detail-head');
  const img = stuNode('img', 'detail-photo');
  img.alt = '';
  const symbol = stuNode('span', 'detail-photo detail-photo-none', '👤');
  stuShowPhoto(img, symbol, s.photo);
  const words = stuNode('div', 'detail-head-text');
  words.append(
    stuNode('div', 'detail-name', s.name),
    stuNode(
      'div',
      'detail-head-sub',
      `Roll: ${studentText(s.rollNo) || '—'} · ${classWithSection(s, studentsPage.classNames) || '—'} · ${studentText(s.gender) || '—'}`,
    ),
  );
  head.replaceChildren(img, symbol, words);

  const portal = stuNode('div', 'detail-portal');
  if (studentText(s.portalId)) {
    portal.append(
      stuNode('div', 'detail-label', '🪪 Portal ID (Parent App Login)'),
      stuNode('div', 'detail-portal-id', s.portalId),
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
  stuById('detail-body').replaceChildren(...sections);
  stuById('detail-modal').hidden = false;
}

function closeDetail() {
  stuById('detail-modal').hidden = true;
  studentsPage.detailId = null;
}

function editFromDetail() {
  if (studentsPage.detailId !== null && studentsPage.detailId !== undefined) editStudent(studentsPage.detailId);
}

function editStudent(id) {
  if (!studentsPage.byId.has(id)) return;
  location.href = 'registration.html?edit=' + encodeURIComponent(id);
}

function printStudentForm(id) {
  if (!studentsPage.byId.has(id)) return;
  location.href = 'forms.html?student=' + encodeURIComponent(id);
}

// ---- Mark as left, restore, delete ----

// Rows carry only the id; the name is looked up here and always shown as text.
function openMarkLeft(id) {
  const s = studentsPage.byId.get(id);
  if (!s) return;
  studentsPage.markLeftId = id;
  stuById('left-student-name').textContent = studentText(s.name);
  stuById('left-date').value = todayISO();
  stuById('left-reason').value = LEAVING_REASONS[0];
  stuById('left-modal').hidden = false;
  stuById('left-date').focus();
}

function closeMarkLeft() {
  stuById('left-modal').hidden = true;
  studentsPage.markLeftId = null;
}

async function saveMarkLeft() {
  const s = studentsPage.byId.get(studentsPage.markLeftId);
  if (!s) return closeMarkLeft();
  const date = stuById('left-date').value;
  if (!date) return showToast('Please select the date of leaving.', 'error');
  const record = markedLeftRecord(s, date, stuById('left-reason').value);
  await saveStudent(record);
  stuReplaceStudent(record);
  closeMarkLeft();
  renderAllTabs();
  showToast(`${studentText(s.name)} marked as left.`);
}

async function restoreStudent(id) {
  const s = studentsPage.byId.get(id);
  if (!s) return;
  if (!window.confirm(restoreQuestion(s.name))) return;
  const record = restoredRecord(s);
  await saveStudent(record);
  stuReplaceStudent(record);
  renderAllTabs();
  showToast(`${studentText(s.name)} restored as active student.`);
}

function deleteStudentConfirm(id) {
  const s = studentsPage.byId.get(id);
  if (!s) return;
  const message = safeHtml`<strong>Delete student ${studentText(s.name)}?</strong><p class="confirm-warning">${DELETE_STUDENT_WARNING}</p>`;
  showConfirm(message, async () => {
    try {
      await deleteStudentCascade(id);
    } catch (error) {
      showToast('Delete error: ' + (error && error.message ? error.message : String(error)), 'error', 5000);
      return;
    }
    const page = studentsPage;
    page.students = page.students.filter((x) => x.id !== id);
    stuDataChanged([id]);
    renderAllTabs();
    showToast(`${studentText(s.name)} and all linked data deleted`);
  });
}

// ---- CSV ----

function downloadCSV(rows, fileName) {
  downloadText(toCsv(rows), fileName, 'text/csv;charset=utf-8');
}

function exportCSV() {
  downloadCSV(allStudentsCsvRows(studentsPage.students, studentsPage.classNames), allStudentsCsvName());
  showToast('CSV exported!');
}

function exportRegCSV() {
  const list = filterRegister(studentsPage.ordered.register, registerFilters());
  downloadCSV(registerCsvRows(list, studentsPage.classNames), 'Admission_Register.csv');
  showToast('Admission Register exported!');
}

function exportLeftCSV() {
  downloadCSV(leftCsvRows(studentsPage.students, studentsPage.classNames), 'Left_Students.csv');
  showToast('Left students exported!');
}

// One listener per table: rows carry the student's id, buttons the action.
function onStudentRowAction(bodyId, actions) {
  stuById(bodyId).addEventListener('click', (event) => {
    const button = event.target.closest('button[data-action]');
    if (button && button.dataset.action === 'more') return stuShowMore(stuById(bodyId));
    const row = button && button.closest('tr[data-id]');
    if (!row || !actions[button.dataset.action]) return;
    const id = Number(row.dataset.id);
    stuRun(() => actions[button.dataset.action](id));
  });
}

function wireStudentsPage() {
  for (const tab of document.querySelectorAll('.stu-tab'))
    tab.addEventListener('click', () => switchTab(tab.dataset.tab));
  for (const id of ['all-class', 'all-gender']) stuById(id).addEventListener('change', applyFilters);
  stuById('all-search').addEventListener('input', applyFilters);
  for (const id of ['reg-session', 'reg-class', 'reg-gender']) stuById(id).addEventListener('change', renderRegister);
  stuById('reg-search').addEventListener('input', renderRegister);
  stuById('left-class').addEventListener('change', renderLeft);
  stuById('left-search').addEventListener('input', renderLeft);

  onStudentRowAction('all-body', {
    view: viewDetail,
    edit: editStudent,
    print: printStudentForm,
    left: openMarkLeft,
    delete: deleteStudentConfirm,
  });
  onStudentRowAction('reg-body', { left: openMarkLeft });
  onStudentRowAction('left-body', { restore: restoreStudent });

  stuById('export-all').addEventListener('click', () => stuRun(exportCSV));
  stuById('export-reg').addEventListener('click', () => stuRun(exportRegCSV));
  stuById('export-left').addEventListener('click', () => stuRun(exportLeftCSV));

  stuById('detail-close').addEventListener('click', closeDetail);
  stuById('detail-close-x').addEventListener('click', closeDetail);
  stuById('detail-edit').addEventListener('click', editFromDetail);
  stuById('left-cancel').addEventListener('click', closeMarkLeft);
  stuById('left-close-x').addEventListener('click', closeMarkLeft);
  const confirm = stuById('left-confirm');
  confirm.addEventListener('click', async () => {
    if (confirm.disabled) return;
    confirm.disabled = true;
    try {
      await stuRun(saveMarkLeft);
    } finally {
      confirm.disabled = false;
    }
  });
  for (const id of ['detail-modal', 'left-modal']) {
    const modal = stuById(id);
    modal.addEventListener('click', (event) => {
      if (event.target === modal) (id === 'detail-modal' ? closeDetail : closeMarkLeft)();
    });
  }
  document.addEventListener('keydown', (event) => {
    if (event.key !== 'Escape') return;
    if (!stuById('left-modal').hidden) closeMarkLeft();
    else if (!stuById('detail-modal').hidden) closeDetail();
  });
  const reasons = stuById('left-reason');
  reasons.replaceChildren(...LEAVING_REASONS.map((r) => new Option(r, r)));
}

async function loadStudentsPage() {
  const page = studentsPage;
  page.classes = await getAllClasses();
  page.classNames = classNameMap(page.classes);
  for (const [id, text] of [
    ['all-class', 'All Classes'],
    ['reg-class', 'All Classes'],
    ['left-class', 'All Classes'],
  ]) {
    fillClassFilter(stuById(id), text);
  }
  page.students = await getAllStudents();
  stuDataChanged(null);
  renderAllTabs();
}

async function startStudentsPage() {
  const session = await requireLogin('students.html');
  if (!session) return;
  await injectSchoolHeader();
  wireStudentsPage();
  await loadStudentsPage();
  document.body.dataset.ready = 'true';
}

if (typeof window !== 'undefined' && typeof document !== 'undefined') {
  window.addEventListener('load', () => stuRun(startStudentsPage));
}
