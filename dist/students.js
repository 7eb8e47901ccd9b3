// The Students page: the class-wise list of active students, the admission register, the students
// who left, the detail dialog, marking as left and restoring, deleting with everything linked, and
// the CSV exports.
//
// The first part is logic without the DOM (filters, sort orders, counts, the rows of the CSV
// files, the texts of confirmations and toasts). Node tests load this file after database.js and
// utils.js and call these directly. The second part wires the page; it runs only in a browser.
//
// A large school has thousands of students, and the list is filtered on every keystroke. So the
// students are read once, each student's search text is made once, the order of each list is
// sorted once per change of the data (a filter keeps that order), and every table row is built
// once and kept: a redraw only puts the kept rows of the students shown back into the table.

// ---------------------------------------------------------------------------------------------
// Students, classes and the texts shown for them.

const LEAVING_REASONS = [
  'For studies elsewhere',
  'Shifted to another city',
  'Financial reasons',
  'Completed schooling',
  'Transfer of parents',
  'Other',
];

const DELETE_STUDENT_WARNING = '⚠️ All marks, fee payments, and transport records will also be deleted. Cannot be undone!';

function studentText(value) {
  return value === null || value === undefined ? '' : String(value);
}

// A student has left when leftDate holds anything; left students keep all their data.
function isLeftStudent(student) {
  return studentText(student && student.leftDate) !== '';
}

// Class id to class name, for every class record.
function classNameMap(classes) {
  const names = new Map();
  for (const c of classes || []) names.set(c.id, studentText(c.name));
  return names;
}

// The classes of the filters: by name, numbers by value (Class 2 before Class 10).
function classesForFilter(classes) {
  return [...(classes || [])].sort((a, b) => compareNatural(a.name, b.name));
}

// "Class 5 - A", or the class name alone when the student has no section.
function classWithSection(student, classNames) {
  const name = classNames.get(student.classId) || '';
  const section = studentText(student.section);
  return section ? `${name} - ${section}` : name;
}

// "1 student", "2 students", "0 students".
function studentCountLabel(n) {
  return `${n} ${n === 1 ? 'student' : 'students'}`;
}

// The filter value of a class drop-down as a class id, or null for "all classes".
function classFilterValue(value) {
  if (value === null || value === undefined || value === '') return null;
  const id = Number(value);
  return Number.isFinite(id) ? id : null;
}

// ---------------------------------------------------------------------------------------------
// The three lists. Each has an order that does not depend on the filters: `sort*` gives it once,
// and `filter*` keeps those of an ordered list that pass, in that order.

// The lower-case text the All Students search looks in: name, roll number, portal identifier and
// SR number. A roll number stored as a number is searched as its digits.
function allSearchText(student) {
  return [student.name, student.rollNo, student.portalId, student.srNo].map((v) => studentText(v).toLowerCase()).join('\u0000');
}

// Active students by class name (plain text order, students without a class first), then by roll
// number with numbers by value ("2" before "10").
function sortAllStudents(students, classNames) {
  return students
    .filter((s) => !isLeftStudent(s))
    .map((s) => ({ s, cls: classNames.get(s.classId) || '', roll: studentText(s.rollNo) }))
    .sort((a, b) => (a.cls < b.cls ? -1 : a.cls > b.cls ? 1 : compareNatural(a.roll, b.roll)))
    .map((entry) => entry.s);
}

// filters: {classId (number or null), gender ('' for all), search (as typed)}. `searchTextOf`
// lets the page pass its kept search texts; by default they are made here.
function filterAllStudents(ordered, { classId = null, gender = '', search = '' } = {}, searchTextOf = allSearchText) {
  const term = String(search || '').trim().toLowerCase();
  const rawTerm = String(search || '').trim();
  return ordered.filter((s) => {
    if (classId !== null && s.classId !== classId) return false;
    if (gender && s.gender !== gender) return false;
    if (!term) return true;
    return searchTextOf(s).includes(term) || studentText(s.fatherPhone).includes(rawTerm);
  });
}

// The lower-case text of the register and left-student searches: name and father's name.
function nameSearchText(student) {
  return studentText(student.name).toLowerCase() + '\u0000' + studentText(student.fatherName).toLowerCase();
}

// Active students by admission date, oldest first (students without one first; text order of the
// stored dates).
function sortRegister(students) {
  return students
    .filter((s) => !isLeftStudent(s))
    .map((s, i) => ({ s, i, date: studentText(s.admissionDate) }))
    .sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : a.i - b.i))
    .map((entry) => entry.s);
}

// filters: {session ('' for all), classId, gender, search}. The register export passes no search.
function filterRegister(ordered, { session = '', classId = null, gender = '', search = '' } = {}, searchTextOf = nameSearchText) {
  const term = String(search || '').trim().toLowerCase();
  return ordered.filter((s) => {
    if (session && sessionFromDate(s.admissionDate) !== session) return false;
    if (classId !== null && s.classId !== classId) return false;
    if (gender && s.gender !== gender) return false;
    return !term || searchTextOf(s).includes(term);
  });
}

// Left students, newest leaving date first.
function sortLeft(students) {
  return students
    .filter(isLeftStudent)
    .map((s, i) => ({ s, i, date: studentText(s.leftDate) }))
    .sort((a, b) => (a.date > b.date ? -1 : a.date < b.date ? 1 : a.i - b.i))
    .map((entry) => entry.s);
}

function filterLeft(ordered, { classId = null, search = '' } = {}, searchTextOf = nameSearchText) {
  const term = String(search || '').trim().toLowerCase();
  return ordered.filter((s) => (classId === null || s.classId === classId) && (!term || searchTextOf(s).includes(term)));
}

// The sessions of the register's filter: those of every student's admission date, newest first.
function admissionSessions(students) {
  const sessions = new Set();
  for (const s of students) {
    const session = sessionFromDate(s.admissionDate);
    if (session) sessions.add(session);
  }
  return [...sessions].sort().reverse();
}

// ---------------------------------------------------------------------------------------------
// CSV files: rows of values, written by toCsv.

// Every active student in store order, whatever the filters.
function allStudentsCsvRows(students, classNames) {
  const rows = [['Roll No', 'Name', 'Class', 'Section', 'Gender', 'DOB', 'Phone', 'Email', 'Father', 'Mother', 'Address',
    'Admission Date', 'Medium', 'Religion']];
  for (const s of students) {
    if (isLeftStudent(s)) continue;
    rows.push([s.rollNo, s.name, classNames.get(s.classId) || '', s.section, s.gender, formatDate(s.dob), s.phone, s.email,
      s.fatherName, s.motherName, studentText(s.address).replace(/,/g, ' '), formatDate(s.admissionDate), s.medium, s.religion]);
  }
  return rows;
}

// The register's rows as filtered and ordered (see filterRegister, without the search).
function registerCsvRows(list, classNames) {
  const rows = [['#', 'Name', 'Father', 'Class', 'Gender', 'Admission Date', 'DOB', 'Phone', 'Session']];
  list.forEach((s, i) => {
    rows.push([i + 1, s.name, s.fatherName, classNames.get(s.classId) || '', s.gender, formatDate(s.admissionDate),
      formatDate(s.dob), s.fatherPhone || s.phone, sessionFromDate(s.admissionDate)]);
  });
  return rows;
}

// Every left student, newest leaving date first.
function leftCsvRows(students, classNames) {
  const rows = [['#', 'Name', 'Father', 'Class', 'Admission Date', 'Left Date', 'Reason']];
  sortLeft(students).forEach((s, i) => {
    rows.push([i + 1, s.name, s.fatherName, classNames.get(s.classId) || '', formatDate(s.admissionDate),
      formatDate(s.leftDate), s.leftReason]);
  });
  return rows;
}

function allStudentsCsvName(now = new Date()) {
  return `students_${todayISO(now)}.csv`;
}

// ---------------------------------------------------------------------------------------------
// Leaving and restoring, as records.

// The record saved when a student is marked as left: the whole record with the two fields set.
function markedLeftRecord(student, leftDate, leftReason) {
  return { ...student, leftDate, leftReason };
}

// The record saved on restore: leftDate and leftReason removed, leftRemarks (if any) kept.
function restoredRecord(student) {
  const record = { ...student };
  delete record.leftDate;
  delete record.leftReason;
  return record;
}

function restoreQuestion(name) {
  return `Restore "${studentText(name)}" as active student?\nThis will remove the left record.`;
}

// ---------------------------------------------------------------------------------------------
// The page. Everything below runs only in a browser.

const studentsPage = {
  classes: [],
  classNames: new Map(),
  students: [], // every student, in store order: the page's copy of the store
  byId: new Map(),
  ordered: { all: [], register: [], left: [] },
  searchText: new Map(), // student → [All Students search text, name/father search text]
  rows: { all: new Map(), register: new Map(), left: new Map() }, // student id → kept <tr>
  tab: 'all',
  markLeftId: null,
  batchSize: 50, // rows a table shows at once, and adds each time the user scrolls to its end
  moreObserver: null,
};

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

function stuSearchTexts(student) {
  let texts = studentsPage.searchText.get(student);
  if (!texts) {
    texts = [allSearchText(student), nameSearchText(student)];
    studentsPage.searchText.set(student, texts);
  }
  return texts;
}

// After any change of the students: the three orders again, and the kept rows of `changedIds`
// (or of everyone) dropped so they are built again from the new record.
function stuDataChanged(changedIds) {
  const page = studentsPage;
  page.byId = new Map(page.students.map((s) => [s.id, s]));
  page.ordered.all = sortAllStudents(page.students, page.classNames);
  page.ordered.register = sortRegister(page.students);
  page.ordered.left = sortLeft(page.students);
  for (const rows of Object.values(page.rows)) {
    if (!changedIds) rows.clear();
    else for (const id of changedIds) rows.delete(id);
  }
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

// Shows the photo of a student in `img`, or the person symbol in `fallback` when there is none
// or it does not load (a path from older data whose file is gone or that the web view may not
// read), never a broken picture.
function stuShowPhoto(img, fallback, photo) {
  img.hidden = true;
  fallback.hidden = false;
  const value = studentText(photo);
  if (!value) return;
  img.addEventListener('error', () => {
    img.hidden = true;
    fallback.hidden = false;
  }, { once: true });
  const show = (src) => {
    if (!src) return;
    img.src = src;
    img.hidden = false;
    fallback.hidden = true;
  };
  if (/^data:/i.test(value)) show(value);
  else photoSrc(value).then(show);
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
    studentsPage.moreObserver = new IntersectionObserver((entries) => {
      for (const entry of entries) {
        if (entry.isIntersecting && entry.target.isConnected) stuShowMore(entry.target.parentNode);
      }
    }, { rootMargin: '400px 0px' });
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
  const list = filterAllStudents(studentsPage.ordered.all, {
    classId: classFilterValue(stuById('all-class').value),
    gender: stuById('all-gender').value,
    search: stuById('all-search').value,
  }, (s) => stuSearchTexts(s)[0]);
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
  const list = filterRegister(studentsPage.ordered.register, { ...registerFilters(), search: stuById('reg-search').value },
    (s) => stuSearchTexts(s)[1]);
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
  const list = filterLeft(studentsPage.ordered.left, {
    classId: classFilterValue(stuById('left-class').value),
    search: stuById('left-search').value,
  }, (s) => stuSearchTexts(s)[1]);
  stuById('left-count').textContent = studentCountLabel(list.length);
  const body = stuById('left-body');
  if (!list.length) {
    stuShowEmpty(body, stuEmptyRow(8, 'No students have left yet', 'When you mark a student as left, they appear here'));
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
    stuNode('div', 'detail-head-sub', `Roll: ${studentText(s.rollNo) || '—'} · ${classWithSection(s, studentsPage.classNames) || '—'} · ${studentText(s.gender) || '—'}`),
  );
  head.replaceChildren(img, symbol, words);

  const portal = stuNode('div', 'detail-portal');
  if (studentText(s.portalId)) {
    portal.append(stuNode('div', 'detail-label', '🪪 Portal ID (Parent App Login)'), stuNode('div', 'detail-portal-id', s.portalId));
  } else {
    portal.classList.add('detail-portal-missing');
    portal.textContent = '⚠️ Portal ID not assigned — this student was registered before the portal system. ' +
      'Edit and save this student again to get one.';
  }
  const basic = detailSection('📋 Basic Information', [
    ['SR No.', s.srNo], ['APAAR ID', s.apaarId], ['NIC ID', s.nicId], ['Date of Birth', formatDate(s.dob)],
    ['Nationality', s.nationality], ['Mother Tongue', s.motherTongue], ['Caste Category', s.casteCategory],
    ['Blood Group', s.bloodGroup], ['Aadhar No.', s.aadhar], ['Admission Date', formatDate(s.admissionDate)], ['Medium', s.medium],
  ]);
  basic.querySelector('.detail-title').after(portal);
  const sections = [
    basic,
    detailSection('🏫 Previous School', [['Last Class', s.lastClass], ['Last School', s.lastSchool], ['TC Number', s.tcNo]]),
    detailSection('📞 Contact', [['Phone', s.phone], ['Email', s.email], ['Religion', s.religion], ['Address', s.address, true]]),
    detailSection("👨 Father's Details", [['Name', s.fatherName], ['Education', s.fatherEdu], ['Occupation', s.fatherOccupation], ['Phone', s.fatherPhone]]),
    detailSection("👩 Mother's Details", [['Name', s.motherName], ['Education', s.motherEdu], ['Occupation', s.motherOccupation], ['Phone', s.motherPhone]]),
    detailSection('🏥 Health', [['Health Condition', s.healthCondition], ['Special Attention', s.specialAttention],
      ['Special Details', s.specialDetails, true], ['Medical Remarks', s.medicalRemarks, true]]),
  ];
  if (isLeftStudent(s)) sections.push(detailSection('🚪 Left School', [['Left Date', formatDate(s.leftDate)], ['Reason', s.leftReason]]));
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

function stuReplaceStudent(record) {
  const page = studentsPage;
  const index = page.students.findIndex((s) => s.id === record.id);
  if (index >= 0) page.students[index] = record;
  stuDataChanged([record.id]);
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

// ---- Wiring ----

function fillClassFilter(select, placeholder) {
  const options = [new Option(placeholder, '')];
  for (const c of classesForFilter(studentsPage.classes)) options.push(new Option(studentText(c.name), String(c.id)));
  select.replaceChildren(...options);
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
  for (const tab of document.querySelectorAll('.stu-tab')) tab.addEventListener('click', () => switchTab(tab.dataset.tab));
  for (const id of ['all-class', 'all-gender']) stuById(id).addEventListener('change', applyFilters);
  stuById('all-search').addEventListener('input', applyFilters);
  for (const id of ['reg-session', 'reg-class', 'reg-gender']) stuById(id).addEventListener('change', renderRegister);
  stuById('reg-search').addEventListener('input', renderRegister);
  stuById('left-class').addEventListener('change', renderLeft);
  stuById('left-search').addEventListener('input', renderLeft);

  onStudentRowAction('all-body', { view: viewDetail, edit: editStudent, print: printStudentForm, left: openMarkLeft, delete: deleteStudentConfirm });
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
  for (const [id, text] of [['all-class', 'All Classes'], ['reg-class', 'All Classes'], ['left-class', 'All Classes']]) {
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
