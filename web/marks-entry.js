// The marks entry page: the marks of one subject and exam for a class (or a section), the
// class's other activities, and the working days. A class is read once, in one transaction; each
// tab's table is built when its data or the selection changes, and a keystroke touches only its
// own cell, its row's status and the counts above the table, never the rest of the grid.

import {
  GRADES,
  activitiesBarText,
  activitiesForEntry,
  activitiesSavedText,
  activityRecordSaved,
  batchFailedText,
  classDaysSaved,
  classSections,
  clearExamEntries,
  examBarText,
  examComplete,
  examStats,
  isGradeSubject,
  markOverMax,
  marksSavedText,
  parseMarkInput,
  readActivityEntries,
  readExamEntries,
  readWorkingDays,
  rollText,
  saveActivityEntries,
  saveExamEntries,
  saveWorkingDays,
  statusText,
  studentsShown,
  subjectChoices,
} from './marks-entry-logic.js';
import { classDataSet } from './result-core.js';
import { loadClassRecords } from './lib/class-data.js';
import { activityMax, getEffectiveMM } from './lib/exam-rules.js';
import { photoSrc } from './lib/host.js';
import { byId, el, fillSelect, onKey, populateClassSelect, runAction, startPage } from './lib/page.js';
import { showConfirm, showToast } from './lib/toast.js';

const ME_CONTEXT = 'Marks entry error';
const SWITCH_EXAM_QUESTION = 'You have filled in marks that have not been saved. Do you want to switch the exam?';

// The page's state. `load` numbers the class loads, so that only the newest one is drawn.
const me = {
  load: 0,
  classId: null,
  data: null,
  subjectId: null,
  examKey: null,
  section: '',
  tab: 'exam',
  // Examination: stored records of the subject by student, the cells as typed, the row elements.
  examRecords: new Map(),
  examCells: new Map(),
  examRows: new Map(),
  examDirty: false,
  // Other activities: stored records by student, typed cells (student -> activity -> text), rows.
  oaRecords: new Map(),
  oaCells: new Map(),
  oaRows: new Map(),
  // Working days: the class's record and the students' records by student, typed days, rows.
  wdClass: null,
  wdRecords: new Map(),
  wdPresent: new Map(),
  wdRows: new Map(),
  wdBuilt: false,
};

// ---- Small builders ----

function emptyState(title, line) {
  const box = el('div', 'me-empty');
  box.append(el('strong', '', title));
  if (line instanceof Node) box.append(line);
  else if (line) box.append(el('span', '', line));
  return box;
}

// "Go to "Academic Master" and add subjects", with the page name as a link.
function academicLink(before, linkText, after) {
  const line = el('span', '');
  const link = el('a', '', linkText);
  link.href = 'academic.html';
  line.append(before, link, after);
  return line;
}

function photoCell(student) {
  const cell = el('td', '');
  const none = el('div', 'me-photo me-photo-none', '👤');
  none.setAttribute('aria-hidden', 'true');
  cell.append(none);
  photoSrc(student.photo).then((src) => {
    if (!src) return;
    const img = el('img', 'me-photo');
    img.alt = '';
    img.src = src;
    none.replaceWith(img);
  });
  return cell;
}

function studentCells(student) {
  return [photoCell(student), el('td', 'me-name', student.name ?? ''), el('td', '', rollText(student))];
}

function setStatus(node, saved, changed) {
  node.textContent = statusText(saved, changed);
  node.classList.toggle('saved', !changed && saved);
  node.classList.toggle('unsaved', changed);
}

function gradeSelect(value, label) {
  const select = el('select', '');
  select.setAttribute('aria-label', label);
  fillSelect(
    select,
    GRADES.map((g) => [g, g]),
    '—',
  );
  const text = value === null || value === undefined ? '' : String(value);
  if (text && !GRADES.includes(text)) select.append(new Option(text, text));
  select.value = text;
  return select;
}

function numberInput(value, max, label) {
  const input = el('input', '');
  input.type = 'number';
  input.min = '0';
  input.step = 'any';
  if (max !== null && max !== undefined) input.max = String(max);
  input.value = value === null || value === undefined ? '' : String(value);
  input.setAttribute('aria-label', label);
  return input;
}

function chip(label, value, id) {
  const node = el('span', 'me-chip', label + ':');
  const number = el('b', '', value);
  if (id) number.id = id;
  node.append(number);
  return node;
}

// A save button's busy state: disabled with "⏳ Saving..." until done.
async function whileSaving(button, work) {
  if (button.disabled) return;
  const text = button.textContent;
  button.disabled = true;
  button.textContent = '⏳ Saving...';
  try {
    await work();
  } catch (error) {
    console.error(ME_CONTEXT + ':', error);
    showToast(batchFailedText(error), 'error', 6000);
  } finally {
    button.disabled = false;
    button.textContent = text;
  }
}

function markRefused(input, message) {
  showToast(message, 'error', 5000);
  if (!input) return;
  input.classList.add('me-over');
  input.focus();
}

// ---- Selection ----

function shownStudents() {
  return me.data ? studentsShown(me.data.students, me.section) : [];
}

function currentSubject() {
  return me.data ? me.data.subjects.find((s) => s.id === me.subjectId) || null : null;
}

function currentExam() {
  return me.data ? me.data.exams.find((e) => e.key === me.examKey) || null : null;
}

function examMax(subject, exam) {
  return Number(getEffectiveMM(subject, exam.key, exam)) || 0;
}

function showFirstEmptyStates() {
  byId('exam-area').replaceChildren(
    emptyState(
      'Select class and subject',
      'After selecting the class and subject, the marks entry form will be displayed',
    ),
  );
  byId('oa-area').replaceChildren(emptyState('Select class'));
  byId('wd-area').replaceChildren(emptyState('Select class'));
}

async function onClassSelect() {
  const value = byId('me-class').value;
  const load = ++me.load;
  resetClassState();
  const subjectSelect = byId('me-subject');
  const sectionSelect = byId('me-section');
  fillSelect(subjectSelect, [], '— Select Subject —');
  fillSelect(sectionSelect, [], 'All Sections');
  subjectSelect.disabled = true;
  sectionSelect.disabled = true;
  if (!value) {
    showFirstEmptyStates();
    return;
  }
  const records = await loadClassRecords(value);
  if (load !== me.load) return;
  me.classId = Number(value);
  me.data = classDataSet(records);
  fillSelect(subjectSelect, subjectChoices(me.data.subjects), '— Select Subject —');
  subjectSelect.disabled = false;
  const sections = classSections(me.data.cls);
  fillSelect(
    sectionSelect,
    sections.map((s) => [s, 'Section ' + s]),
    'All Sections',
  );
  sectionSelect.disabled = sections.length === 0;
  if (!me.data.subjects.length) {
    byId('exam-area').replaceChildren(
      emptyState('There is no subject in this class', academicLink('Go to "', 'Academic Master', '" and add subjects')),
    );
  } else {
    byId('exam-area').replaceChildren(emptyState('Now select the subject'));
  }
  loadOtherActivitiesData();
  renderOtherActivitiesUI();
  loadWorkingDaysData();
  if (me.tab === 'wd') renderWorkingDaysUI();
  else byId('wd-area').replaceChildren(emptyState('Class selected', 'Working days data entry is ready'));
}

function resetClassState() {
  me.classId = null;
  me.data = null;
  me.subjectId = null;
  me.examKey = null;
  me.section = '';
  me.examDirty = false;
  me.examRecords = new Map();
  me.examCells = new Map();
  me.examRows = new Map();
  me.oaRecords = new Map();
  me.oaCells = new Map();
  me.oaRows = new Map();
  me.wdClass = null;
  me.wdRecords = new Map();
  me.wdPresent = new Map();
  me.wdRows = new Map();
  me.wdBuilt = false;
}

function onSubjectSelect() {
  const value = byId('me-subject').value;
  me.subjectId = value ? Number(value) : null;
  me.examDirty = false;
  if (!me.subjectId) {
    byId('exam-area').replaceChildren(emptyState('Now select the subject'));
    return;
  }
  const ofSubject = me.data.marksBySubject.get(me.subjectId);
  me.examRecords = new Map(ofSubject || []);
  me.examKey = me.data.exams.length ? me.data.exams[0].key : null;
  loadExamCells();
  renderMarksUI();
}

function applyFilters() {
  me.section = byId('me-section').value;
  if (me.subjectId) {
    loadExamCells();
    renderMarksUI();
  }
  renderOtherActivitiesUI();
  if (me.wdBuilt || me.tab === 'wd') renderWorkingDaysUI();
}

function clearSelection() {
  me.load++;
  resetClassState();
  byId('me-class').value = '';
  fillSelect(byId('me-subject'), [], '— Select Subject —');
  fillSelect(byId('me-section'), [], 'All Sections');
  byId('me-subject').disabled = true;
  byId('me-section').disabled = true;
  showFirstEmptyStates();
}

function switchTab(name) {
  me.tab = name;
  for (const tab of document.querySelectorAll('.me-tab')) {
    const active = tab.dataset.tab === name;
    tab.classList.toggle('active', active);
    tab.setAttribute('aria-selected', String(active));
  }
  for (const panel of document.querySelectorAll('.me-panel')) panel.hidden = panel.id !== 'tab-' + name;
  if (name === 'wd' && me.data) renderWorkingDaysUI();
}

// ---- Examination ----

// The cells as stored, for the students shown and the chosen exam.
function loadExamCells() {
  me.examCells = new Map();
  for (const student of shownStudents()) {
    const record = me.examRecords.get(student.id);
    const value = record ? record[me.examKey] : null;
    me.examCells.set(student.id, {
      text: value === null || value === undefined ? '' : String(value),
      absent: !!record && record[me.examKey + '_ab'] === true,
      changed: false,
    });
  }
  me.examDirty = false;
}

function examSaved(studentId) {
  const record = me.examRecords.get(studentId);
  if (!record) return false;
  const value = record[me.examKey];
  return (value !== null && value !== undefined && value !== '') || record[me.examKey + '_ab'] === true;
}

function renderExamPills(subject, students) {
  const pills = el('div', 'me-pills');
  pills.setAttribute('role', 'group');
  pills.setAttribute('aria-label', 'Exams');
  const ids = students.map((s) => s.id);
  for (const exam of me.data.exams) {
    const done = examComplete(me.examRecords, exam.key, ids);
    const pill = el('button', 'me-pill' + (exam.key === me.examKey ? ' active' : ''));
    pill.type = 'button';
    pill.dataset.exam = exam.key;
    pill.setAttribute('aria-pressed', String(exam.key === me.examKey));
    pill.append(
      el('span', 'me-pill-label', (done ? '✓ ' : '') + (exam.label ?? '')),
      el('span', 'me-pill-sub', isGradeSubject(subject) ? 'Grade' : `MM: ${examMax(subject, exam)}`),
    );
    pills.append(pill);
  }
  return pills;
}

function renderMarksUI() {
  const area = byId('exam-area');
  const subject = currentSubject();
  const exam = currentExam();
  const students = shownStudents();
  me.examRows = new Map();
  if (!subject) return;
  if (!exam) {
    area.replaceChildren(emptyState('No exam is defined', academicLink('Add exams in "', 'Academic Master', '"')));
    return;
  }
  if (!students.length) {
    area.replaceChildren(emptyState('No students found', 'There is no student in this class'));
    return;
  }
  const grade = isGradeSubject(subject);
  const max = examMax(subject, exam);

  const chips = el('div', 'me-chips');
  chips.append(
    chip('Students', students.length, 'exam-stat-students'),
    chip('Marks filled', 0, 'exam-stat-filled'),
    chip('Absent', 0, 'exam-stat-absent'),
    chip('Class avg', '—', 'exam-stat-avg'),
  );

  const bar = el('div', 'me-actions');
  const barText = el('span', 'me-bar-text');
  barText.id = 'exam-bar-text';
  const clear = el('button', 'btn', 'Clear this exam');
  clear.type = 'button';
  clear.id = 'exam-clear';
  const save = el('button', 'btn btn-primary', 'Save All Marks');
  save.type = 'button';
  save.id = 'exam-save';
  bar.append(barText, clear, save);

  const table = el('table', 'data-table me-table');
  const head = el('tr', '');
  const marksHead = el('th', '', 'Marks');
  if (!grade) marksHead.append(el('span', 'me-badge', `MM: ${max}`));
  head.append(el('th', '', ''), el('th', '', 'Student Name'), el('th', '', 'Roll No.'), marksHead);
  if (!grade) head.append(el('th', '', 'Absent'));
  head.append(el('th', '', 'Status'));
  const thead = el('thead', '');
  thead.append(head);
  const body = el('tbody', '');
  for (const student of students) body.append(examRow(student, grade, max));
  table.append(thead, body);
  const wrap = el('div', 'table-wrap');
  wrap.append(table);

  area.replaceChildren(renderExamPills(subject, students), chips, bar, wrap);
  updateLiveStats();
}

function examRow(student, grade, max) {
  const cell = me.examCells.get(student.id);
  const row = el('tr', '');
  row.dataset.id = String(student.id);
  const label = `Marks of ${student.name ?? ''}`;
  const field = grade ? gradeSelect(cell.text, label) : numberInput(cell.text, max, label);
  field.classList.add('me-mark');
  const marks = el('td', '');
  marks.append(field);
  row.append(...studentCells(student), marks);
  let absentButton = null;
  if (!grade) {
    absentButton = el('button', 'me-absent', cell.absent ? 'AB' : '—');
    absentButton.type = 'button';
    absentButton.setAttribute('aria-label', `Absent: ${student.name ?? ''}`);
    absentButton.setAttribute('aria-pressed', String(cell.absent));
    const absentCell = el('td', '');
    absentCell.append(absentButton);
    row.append(absentCell);
    if (cell.absent) {
      field.value = '';
      field.disabled = true;
      row.classList.add('me-row-absent');
    }
    field.classList.toggle('me-over', markOverMax(parseMarkInput(field.value).value, max));
  }
  const status = el('td', 'me-status');
  setStatus(status, examSaved(student.id), false);
  row.append(status);
  me.examRows.set(student.id, { row, field, absentButton, status, max });
  return row;
}

// One keystroke: the cell's value, its red mark, its row's status and the counts.
function onMarkInput(studentId) {
  const parts = me.examRows.get(studentId);
  const cell = me.examCells.get(studentId);
  if (!parts || !cell) return;
  cell.text = parts.field.value;
  cell.changed = true;
  me.examDirty = true;
  if (parts.absentButton)
    parts.field.classList.toggle('me-over', markOverMax(parseMarkInput(cell.text).value, parts.max));
  setStatus(parts.status, examSaved(studentId), true);
  updateLiveStats();
}

function toggleAbsent(studentId) {
  const parts = me.examRows.get(studentId);
  const cell = me.examCells.get(studentId);
  if (!parts || !cell || !parts.absentButton) return;
  cell.absent = !cell.absent;
  cell.changed = true;
  me.examDirty = true;
  parts.absentButton.textContent = cell.absent ? 'AB' : '—';
  parts.absentButton.setAttribute('aria-pressed', String(cell.absent));
  parts.row.classList.toggle('me-row-absent', cell.absent);
  parts.field.disabled = cell.absent;
  if (cell.absent) {
    parts.field.value = '';
    cell.text = '';
    parts.field.classList.remove('me-over');
  }
  setStatus(parts.status, examSaved(studentId), true);
  updateLiveStats();
}

function updateLiveStats() {
  const ids = shownStudents().map((s) => s.id);
  const stats = examStats(me.examCells, ids);
  const set = (id, text) => {
    const node = byId(id);
    if (node) node.textContent = String(text);
  };
  set('exam-stat-students', stats.students);
  set('exam-stat-filled', stats.filled);
  set('exam-stat-absent', stats.absent);
  set('exam-stat-avg', stats.average);
  set('exam-bar-text', examBarText(stats));
}

// Enter or Down to the next row's field, Up to the previous; never past the ends or onto a
// disabled (absent) field.
function moveToNext(studentId, step) {
  const ids = [...me.examRows.keys()];
  const at = ids.indexOf(studentId);
  const target = me.examRows.get(ids[at + step]);
  if (!target || target.field.disabled) return;
  target.field.focus();
  if (target.field.select) target.field.select();
}

function switchExam(key) {
  if (key === me.examKey) return;
  if (me.examDirty && !window.confirm(SWITCH_EXAM_QUESTION)) return;
  me.examKey = key;
  loadExamCells();
  renderMarksUI();
}

async function saveAll() {
  const save = byId('exam-save');
  const subject = currentSubject();
  const exam = currentExam();
  if (!save || !subject || !exam) return;
  const students = shownStudents();
  const { entries, problem } = readExamEntries({
    students,
    cells: me.examCells,
    subject,
    max: examMax(subject, exam),
  });
  if (problem) {
    markRefused((me.examRows.get(problem.studentId) || {}).field, problem.message);
    return;
  }
  await whileSaving(save, async () => {
    const saved = await saveExamEntries({ classId: me.classId, subjectId: subject.id, examKey: exam.key, entries });
    rememberMarks(subject.id, saved);
    loadExamCells();
    renderMarksUI();
    showToast(marksSavedText(saved.length), 'success');
  });
}

// Saved records replace the loaded ones, so the next save replaces rather than inserts.
function rememberMarks(subjectId, records) {
  if (!me.data.marksBySubject.has(subjectId)) me.data.marksBySubject.set(subjectId, new Map());
  const ofSubject = me.data.marksBySubject.get(subjectId);
  for (const record of records) {
    ofSubject.set(record.studentId, record);
    me.examRecords.set(record.studentId, record);
  }
}

function clearExamMarks() {
  const subject = currentSubject();
  const exam = currentExam();
  if (!subject || !exam) return;
  showConfirm(`${String(exam.key).toUpperCase()} Do you want to clear all the marks?`, () =>
    runAction(
      byId('exam-clear'),
      async () => {
        const changed = await clearExamEntries({
          subjectId: subject.id,
          examKey: exam.key,
          studentIds: shownStudents().map((s) => s.id),
        });
        rememberMarks(subject.id, changed);
        loadExamCells();
        renderMarksUI();
        showToast('Marks cleared!', 'success');
      },
      ME_CONTEXT,
    ),
  );
}

function wireExamArea() {
  const area = byId('exam-area');
  area.addEventListener('input', (event) => {
    const row = event.target.closest('tr[data-id]');
    if (row && event.target.classList.contains('me-mark')) onMarkInput(Number(row.dataset.id));
  });
  area.addEventListener('change', (event) => {
    const row = event.target.closest('tr[data-id]');
    if (row && event.target.tagName === 'SELECT') onMarkInput(Number(row.dataset.id));
  });
  area.addEventListener('click', (event) => {
    const target = event.target;
    const pill = target.closest('.me-pill');
    if (pill) return switchExam(pill.dataset.exam);
    if (target.closest('.me-absent')) return toggleAbsent(Number(target.closest('tr[data-id]').dataset.id));
    if (target.closest('#exam-save')) return saveAll();
    if (target.closest('#exam-clear')) return clearExamMarks();
  });
  area.addEventListener('keydown', (event) => {
    const field = event.target;
    if (!(field instanceof HTMLInputElement) || field.type !== 'number') return;
    const row = field.closest('tr[data-id]');
    if (!row) return;
    const step = event.key === 'Enter' || event.key === 'ArrowDown' ? 1 : event.key === 'ArrowUp' ? -1 : 0;
    if (!step) return;
    event.preventDefault();
    moveToNext(Number(row.dataset.id), step);
  });
}

// ---- Other activities ----

function loadOtherActivitiesData() {
  me.oaRecords = new Map(me.data.activityMarks);
}

function oaActivities() {
  return me.data ? activitiesForEntry(me.data.activities) : [];
}

function loadOaCells(students, activities) {
  me.oaCells = new Map();
  for (const student of students) {
    const record = me.oaRecords.get(student.id);
    const row = new Map();
    for (const activity of activities) {
      const value = record ? record['act_' + activity.id] : null;
      row.set(activity.id, value === null || value === undefined ? '' : String(value));
    }
    me.oaCells.set(student.id, row);
  }
}

function renderOtherActivitiesUI() {
  const area = byId('oa-area');
  me.oaRows = new Map();
  if (!me.data) return;
  const students = shownStudents();
  const activities = oaActivities();
  if (!students.length) {
    area.replaceChildren(emptyState('No students found', 'There is no student in this class'));
    return;
  }
  if (!activities.length) {
    area.replaceChildren(
      emptyState(
        'No activity is defined',
        academicLink('Add other activities ', 'Academic Master → Other Activities', ''),
      ),
    );
    return;
  }
  loadOaCells(students, activities);
  const chips = el('div', 'me-chips');
  chips.append(
    chip('Students', students.length),
    chip('Records saved', students.filter((s) => me.oaRecords.has(s.id)).length),
  );
  const bar = el('div', 'me-actions');
  const barText = el('span', 'me-bar-text');
  barText.id = 'oa-bar-text';
  const save = el('button', 'btn btn-primary', 'Save All Marks');
  save.type = 'button';
  save.id = 'oa-save';
  bar.append(barText, save);

  const head = el('tr', '');
  head.append(el('th', '', ''), el('th', '', 'Student Name'), el('th', '', 'Roll No.'));
  for (const activity of activities) {
    const th = el('th', '', activity.name ?? '');
    const max = activityMax(activity);
    th.append(el('span', 'me-badge', activity.type === 'marks' ? `MM: ${max ?? '—'}` : 'Grade'));
    head.append(th);
  }
  head.append(el('th', '', 'Status'));
  const thead = el('thead', '');
  thead.append(head);
  const body = el('tbody', '');
  for (const student of students) body.append(oaRow(student, activities));
  const table = el('table', 'data-table me-table');
  table.append(thead, body);
  const wrap = el('div', 'table-wrap');
  wrap.append(table);
  area.replaceChildren(chips, bar, wrap);
  updateOaBar();
}

function oaRow(student, activities) {
  const row = el('tr', '');
  row.dataset.id = String(student.id);
  row.append(...studentCells(student));
  const cells = me.oaCells.get(student.id);
  const fields = new Map();
  for (const activity of activities) {
    const label = `${activity.name ?? ''} of ${student.name ?? ''}`;
    const max = activityMax(activity);
    const field =
      activity.type === 'marks'
        ? numberInput(cells.get(activity.id), max, label)
        : gradeSelect(cells.get(activity.id), label);
    field.dataset.act = String(activity.id);
    if (activity.type === 'marks' && max !== null)
      field.classList.toggle('me-over', markOverMax(parseMarkInput(field.value).value, max));
    const td = el('td', '');
    td.append(field);
    row.append(td);
    fields.set(activity.id, field);
  }
  const status = el('td', 'me-status');
  setStatus(status, activityRecordSaved(me.oaRecords.get(student.id), activities), false);
  row.append(status);
  me.oaRows.set(student.id, { row, fields, status });
  return row;
}

function onOAInput(studentId, field) {
  const parts = me.oaRows.get(studentId);
  const cells = me.oaCells.get(studentId);
  if (!parts || !cells) return;
  const activityId = Number(field.dataset.act);
  cells.set(activityId, field.value);
  const activity = me.data.activities.find((a) => a.id === activityId);
  const max = activity ? activityMax(activity) : null;
  if (activity && activity.type === 'marks' && max !== null)
    field.classList.toggle('me-over', markOverMax(parseMarkInput(field.value).value, max));
  setStatus(parts.status, false, true);
  updateOaBar();
}

function updateOaBar() {
  let filled = 0;
  for (const row of me.oaCells.values()) for (const text of row.values()) if (String(text).trim() !== '') filled++;
  const node = byId('oa-bar-text');
  if (node) node.textContent = activitiesBarText(filled);
}

// Enter/Down and Up move to the same activity in the next or previous row, Right and Left to the
// next or previous activity of the row; all wrap at the ends.
function moveToNextOA(studentId, activityId, rowStep, colStep) {
  const ids = [...me.oaRows.keys()];
  const activities = oaActivities().map((a) => a.id);
  const row = (ids.indexOf(studentId) + rowStep + ids.length) % ids.length;
  const col = (activities.indexOf(activityId) + colStep + activities.length) % activities.length;
  const target = me.oaRows.get(ids[row]).fields.get(activities[col]);
  if (target) target.focus();
}

async function saveAllOA() {
  const save = byId('oa-save');
  if (!save || !me.data) return;
  const activities = oaActivities();
  const { entries, problem } = readActivityEntries({ students: shownStudents(), activities, cells: me.oaCells });
  if (problem) {
    const parts = me.oaRows.get(problem.studentId);
    markRefused(parts && parts.fields.get(problem.activityId), problem.message);
    return;
  }
  await whileSaving(save, async () => {
    const saved = await saveActivityEntries({ classId: me.classId, entries });
    for (const record of saved) {
      me.oaRecords.set(record.studentId, record);
      me.data.activityMarks.set(record.studentId, record);
    }
    renderOtherActivitiesUI();
    showToast(activitiesSavedText(saved.length), 'success');
  });
}

function wireOaArea() {
  const area = byId('oa-area');
  const changed = (event) => {
    const row = event.target.closest('tr[data-id]');
    if (row && event.target.dataset.act) onOAInput(Number(row.dataset.id), event.target);
  };
  area.addEventListener('input', changed);
  area.addEventListener('change', (event) => event.target.tagName === 'SELECT' && changed(event));
  area.addEventListener('click', (event) => {
    if (event.target.closest('#oa-save')) saveAllOA();
  });
  area.addEventListener('keydown', (event) => {
    const field = event.target;
    if (!(field instanceof HTMLInputElement) || field.type !== 'number' || !field.dataset.act) return;
    const moves = { Enter: [1, 0], ArrowDown: [1, 0], ArrowUp: [-1, 0], ArrowRight: [0, 1], ArrowLeft: [0, -1] };
    const move = moves[event.key];
    if (!move) return;
    event.preventDefault();
    moveToNextOA(Number(field.closest('tr[data-id]').dataset.id), Number(field.dataset.act), ...move);
  });
}

// ---- Working days ----

function loadWorkingDaysData() {
  me.wdClass = me.data.classWorkingDays;
  me.wdRecords = new Map(me.data.studentWorkingDays);
}

function wdField(id, type, label, value, placeholder) {
  const group = el('div', 'form-group');
  const labelNode = el('label', '', label);
  labelNode.htmlFor = id;
  const input = el('input', '');
  input.id = id;
  input.type = type;
  if (type === 'number') input.min = '0';
  if (placeholder) input.placeholder = placeholder;
  input.value = value === null || value === undefined ? '' : String(value);
  group.append(labelNode, input);
  return group;
}

function renderWorkingDaysUI() {
  const area = byId('wd-area');
  me.wdRows = new Map();
  me.wdPresent = new Map();
  if (!me.data) return;
  me.wdBuilt = true;
  const students = shownStudents();
  const stored = me.wdClass || {};
  const block = el('div', 'me-class-block');
  const status = el('span', 'me-status');
  status.id = 'wd-class-status';
  setStatus(status, classDaysSaved(me.wdClass), false);
  block.append(
    wdField('wd-total', 'number', 'Total Working Days', stored.totalWorkingDays),
    wdField('wd-promoted', 'text', 'Promoted To', stored.promotedTo, 'e.g. Class 6'),
    wdField('wd-date', 'date', 'Result Date (Class)', stored.resultDate),
    status,
  );
  const heading = el('h2', 'card-title', 'Class-Level Details (same for all)');

  const bar = el('div', 'me-actions');
  const barText = el('span', 'me-bar-text');
  barText.id = 'wd-bar-text';
  const save = el('button', 'btn btn-primary', 'Save All');
  save.type = 'button';
  save.id = 'wd-save';
  bar.append(barText, save);

  const parts = [heading, block, bar];
  if (students.length) {
    const head = el('tr', '');
    head.append(
      el('th', '', ''),
      el('th', '', 'Student Name'),
      el('th', '', 'Roll No.'),
      el('th', '', 'Total Present'),
      el('th', '', 'Status'),
    );
    const thead = el('thead', '');
    thead.append(head);
    const body = el('tbody', '');
    for (const student of students) body.append(wdRow(student));
    const table = el('table', 'data-table me-table');
    table.append(thead, body);
    const wrap = el('div', 'table-wrap');
    wrap.append(table);
    parts.push(wrap);
  } else {
    parts.push(emptyState('No students found', 'There is no student in this class'));
  }
  area.replaceChildren(...parts);
  updateWdBar();
}

function wdRow(student) {
  const record = me.wdRecords.get(student.id);
  const value = record ? record.totalPresent : null;
  const text = value === null || value === undefined ? '' : String(value);
  me.wdPresent.set(student.id, text);
  const row = el('tr', '');
  row.dataset.id = String(student.id);
  const input = numberInput(text, null, `Total Present of ${student.name ?? ''}`);
  const td = el('td', '');
  td.append(input);
  const status = el('td', 'me-status');
  setStatus(status, text !== '', false);
  row.append(...studentCells(student), td, status);
  me.wdRows.set(student.id, { row, field: input, status });
  return row;
}

function onWDInput(studentId, field) {
  const parts = me.wdRows.get(studentId);
  if (!parts) return;
  me.wdPresent.set(studentId, field.value);
  setStatus(parts.status, false, true);
  updateWdBar();
}

function updateWdBar() {
  const filled = [...me.wdPresent.values()].filter((text) => String(text).trim() !== '').length;
  const node = byId('wd-bar-text');
  if (node) node.textContent = activitiesBarText(filled);
}

function moveToNextWD(studentId, step) {
  const ids = [...me.wdRows.keys()];
  const target = me.wdRows.get(ids[ids.indexOf(studentId) + step]);
  if (target) target.field.focus();
}

async function saveAllWD() {
  const save = byId('wd-save');
  if (!save || !me.data) return;
  const { classFields, entries, problem } = readWorkingDays({
    totalWorkingDays: byId('wd-total').value,
    promotedTo: byId('wd-promoted').value,
    resultDate: byId('wd-date').value,
    students: shownStudents(),
    present: me.wdPresent,
  });
  if (problem) {
    const parts = problem.studentId ? me.wdRows.get(problem.studentId) : null;
    markRefused(parts ? parts.field : byId('wd-total'), problem.message);
    return;
  }
  await whileSaving(save, async () => {
    const saved = await saveWorkingDays({ classId: me.classId, classFields, entries });
    me.wdClass = saved.classRecord;
    me.data.classWorkingDays = saved.classRecord;
    for (const record of saved.students) {
      me.wdRecords.set(record.studentId, record);
      me.data.studentWorkingDays.set(record.studentId, record);
    }
    renderWorkingDaysUI();
    showToast('Working days data has been saved!', 'success');
  });
}

function wireWdArea() {
  const area = byId('wd-area');
  area.addEventListener('input', (event) => {
    const row = event.target.closest('tr[data-id]');
    if (row) onWDInput(Number(row.dataset.id), event.target);
    else if (event.target.closest('.me-class-block')) setStatus(byId('wd-class-status'), false, true);
  });
  area.addEventListener('click', (event) => {
    if (event.target.closest('#wd-save')) saveAllWD();
  });
  area.addEventListener('keydown', (event) => {
    const row = event.target.closest('tr[data-id]');
    if (!row || event.target.type !== 'number') return;
    const step = event.key === 'Enter' || event.key === 'ArrowDown' ? 1 : event.key === 'ArrowUp' ? -1 : 0;
    if (!step) return;
    event.preventDefault();
    moveToNextWD(Number(row.dataset.id), step);
  });
}

// ---- Start ----

function saveOpenTab() {
  if (me.tab === 'exam') return saveAll();
  if (me.tab === 'oa') return saveAllOA();
  return saveAllWD();
}

async function start() {
  await populateClassSelect(byId('me-class'));
  const run = (work) => () => runAction(null, work, ME_CONTEXT);
  byId('me-class').addEventListener('change', run(onClassSelect));
  byId('me-subject').addEventListener('change', run(onSubjectSelect));
  byId('me-section').addEventListener('change', run(applyFilters));
  byId('me-clear').addEventListener('click', run(clearSelection));
  for (const tab of document.querySelectorAll('.me-tab'))
    tab.addEventListener(
      'click',
      run(() => switchTab(tab.dataset.tab)),
    );
  wireExamArea();
  wireOaArea();
  wireWdArea();
  onKey('s', () => runAction(null, saveOpenTab, ME_CONTEXT));
  showFirstEmptyStates();
}

startPage('marks-entry.html', start, { context: ME_CONTEXT });
