// The academic master page: classes, exam patterns, subjects and co-scholastic activities. Each
// action refreshes what it changed before its toast, so a toast announces what the lists already
// show.

import {
  ACTIVITY_MAX_LIMIT,
  EXAM_MAX_LIMIT,
  EXAM_PRESETS,
  EXAM_PRESET_BUTTONS,
  activityFields,
  activityFormOwns,
  activityListGroups,
  activityMax,
  activitySavedText,
  addActivityToClasses,
  addSubjectToClasses,
  classCountText,
  classSummaryText,
  deleteSubjectAndMarks,
  editedSubjectMaxFields,
  examColumnsFor,
  examRowMaxCells,
  examsByClass,
  firstMaxMarksProblem,
  maxMarksProblem,
  patternHeading,
  patternSavedText,
  readExamRows,
  saveEditedRecord,
  saveExamPatternToClasses,
  sortClassesByName,
  sortPatternsForList,
  subjectChipValue,
  subjectFormOwns,
  subjectListGroups,
  subjectMaxLimit,
  subjectSavedText,
} from './academic-logic.js';
import { deleteClassCascade } from './lib/cascades.js';
import { safeHtml } from './lib/escape.js';
import { examsFromPatterns, getExamsForClass } from './lib/exams.js';
import { editPanel, editPanelTexts } from './lib/edit-panel.js';
import { actionButton, byId, el, fillSelect, onRowAction, runAction, startPage } from './lib/page.js';
import {
  deleteExamPattern,
  deleteOASubject,
  getAllClasses,
  getAllExamPatterns,
  getAllOASubjects,
  getAllSubjects,
  saveClass,
} from './lib/stores.js';
import { showConfirm, showToast } from './lib/toast.js';

const ACAD_CONTEXT = 'Academic master error';

// What the page has loaded from the store. `maxMarksRequest` numbers the builds of the subject
// form's maximum-marks table, so that only the newest one fills it.
const acad = {
  classes: [],
  patterns: [],
  subjects: [],
  activities: [],
  maxMarksRequest: 0,
};

// The add/edit panels of classes, subjects and activities; made when the page starts.
let classPanel;
let subjectPanel;
let activityPanel;

function classById(id) {
  return acad.classes.find((c) => c.id === id);
}

// Ticked class ids of a check-box list, in the order of the boxes.
function tickedClassIds(container) {
  return [...container.querySelectorAll('input[type=checkbox]:checked')].map((box) => Number(box.value));
}

function setAllTicks(container, checked) {
  for (const box of container.querySelectorAll('input[type=checkbox]')) box.checked = checked;
}

// The chosen class of a drop-down as a number, or null.
function selectedClassId(select) {
  return select.value === '' ? null : Number(select.value);
}

function acadEmpty(title, line) {
  const box = el('div', 'acad-empty');
  box.append(el('strong', '', title), el('span', '', line));
  return box;
}

function showAcademicTab(name) {
  for (const tab of document.querySelectorAll('.acad-tab')) {
    const active = tab.dataset.tab === name;
    tab.classList.toggle('active', active);
    tab.setAttribute('aria-selected', String(active));
  }
  for (const panel of document.querySelectorAll('.acad-panel')) panel.hidden = panel.id !== 'tab-' + name;
  if (name === 'exams') return refreshExamPatternsList();
}

// ---- Classes ----

async function loadClasses() {
  acad.classes = await getAllClasses();
  renderClassList();
  fillClassPickers();
}

function renderClassList() {
  const list = byId('class-list');
  const classes = sortClassesByName(acad.classes);
  byId('class-count').textContent = classCountText(classes.length);
  if (!classes.length) {
    list.replaceChildren(acadEmpty('No classes added yet', 'Add your first class from the left panel'));
    return;
  }
  list.replaceChildren(
    ...classes.map((cls) => {
      const row = el('div', 'acad-row');
      row.dataset.id = String(cls.id);
      const count = acad.subjects.filter((s) => s.classId === cls.id).length;
      const info = el('div', 'acad-row-main');
      info.append(el('div', 'acad-row-name', cls.name), el('div', 'acad-row-sub', classSummaryText(cls, count)));
      const actions = el('div', 'acad-row-actions');
      actions.append(
        actionButton('✏️ Edit', 'btn btn-sm', 'edit', { id: cls.id }),
        actionButton('🗑', 'btn btn-sm btn-danger', 'delete', { id: cls.id, title: 'Delete' }),
      );
      row.append(info, actions);
      return row;
    }),
  );
}

// The check-box lists (store order) and the drop-downs (by name) of the other tabs, keeping what
// is ticked or chosen.
function fillClassPickers() {
  for (const id of ['exam-class-boxes', 'subj-bulk-boxes', 'oa-bulk-boxes']) {
    const container = byId(id);
    const ticked = new Set(tickedClassIds(container));
    if (!acad.classes.length) {
      container.replaceChildren(el('div', 'acad-hint', 'Please add a class first'));
      continue;
    }
    container.replaceChildren(
      ...acad.classes.map((cls) => {
        const label = el('label', 'acad-check');
        const box = document.createElement('input');
        box.type = 'checkbox';
        box.value = String(cls.id);
        box.checked = ticked.has(cls.id);
        label.append(box, el('span', '', cls.name));
        return label;
      }),
    );
  }
  const sorted = sortClassesByName(acad.classes);
  for (const [id, first] of [
    ['subj-class', '— Select Class —'],
    ['subj-filter', 'All Classes'],
    ['oa-class', '— Select Class —'],
    ['oa-filter', 'All Classes'],
  ]) {
    const select = byId(id);
    const chosen = select.value;
    fillSelect(
      select,
      sorted.map((c) => [c.id, c.name]),
      first,
    );
    select.value = sorted.some((c) => String(c.id) === chosen) ? chosen : '';
  }
}

async function saveClassForm() {
  const name = byId('class-name').value.trim();
  if (!name) {
    showToast('Class name required', 'error');
    byId('class-name').focus();
    return;
  }
  const record = {
    name,
    code: byId('class-code').value.trim().toUpperCase(),
    sections: byId('class-sections').value.trim(),
  };
  const editing = classPanel.id;
  if (editing !== null) await saveEditedRecord('classes', editing, record);
  else await saveClass(record);
  await classPanel.reset();
  await loadClasses();
  renderSubjectList();
  renderActivityList();
  showToast(editing !== null ? 'Class updated!' : 'Class added!');
}

function editClass(id) {
  const cls = classById(id);
  if (!cls) return;
  classPanel.edit(cls.id);
  byId('class-name').value = cls.name || '';
  byId('class-code').value = cls.code || '';
  byId('class-sections').value = cls.sections || '';
  byId('class-name').focus();
}

function clearClassForm() {
  for (const id of ['class-name', 'class-code', 'class-sections']) byId(id).value = '';
}

function deleteClassConfirm(id) {
  const cls = classById(id);
  if (!cls) return;
  const message = safeHtml`<strong>Delete class ${cls.name}?</strong><p class="confirm-warning">⚠️ All students, subjects, marks, fees, and transport records of this class will also be deleted. This action cannot be undone!</p>`;
  showConfirm(message, async () => {
    let failure = null;
    try {
      await deleteClassCascade(cls.id);
      // A form still editing the deleted class would bring it back on saving.
      if (classPanel.isEditing(cls.id)) await classPanel.reset();
    } catch (error) {
      failure = error;
    }
    await runAction(
      null,
      async () => {
        await loadClasses();
        await loadSubjects();
        await loadActivities();
        await refreshExamPatternsList();
      },
      ACAD_CONTEXT,
    );
    if (failure) showToast('error occurred in delete: ' + (failure.message || String(failure)), 'error', 5000);
    else showToast(`Class "${cls.name}" and all linked data have been deleted`);
  });
}

// ---- Exam patterns ----

// A row of the exam form. `key` is the stored key of an exam loaded from a saved pattern, which
// the row keeps on saving; new rows have none.
function addExamRow(label = '', maxMarks = '', key = '') {
  const body = byId('exam-rows');
  const row = document.createElement('tr');
  if (key) row.dataset.key = key;
  const number = el('td', 'exam-row-no');
  const nameCell = document.createElement('td');
  const name = document.createElement('input');
  name.type = 'text';
  name.className = 'exam-name';
  name.placeholder = 'e.g. FA1, PT1, Annual';
  name.setAttribute('aria-label', 'Exam Name');
  name.value = label;
  nameCell.append(name);
  const maxCell = document.createElement('td');
  const max = document.createElement('input');
  max.type = 'number';
  max.className = 'exam-max';
  max.min = '1';
  max.max = String(EXAM_MAX_LIMIT);
  max.placeholder = '100';
  max.setAttribute('aria-label', 'Max Marks');
  max.value = maxMarks === '' ? '' : String(maxMarks);
  maxCell.append(max);
  const removeCell = document.createElement('td');
  removeCell.append(actionButton('✕', 'btn btn-sm exam-row-delete', 'delete-row', { title: 'Delete row' }));
  row.append(number, nameCell, maxCell, removeCell);
  body.append(row);
  renumberExamRows();
  return row;
}

function renumberExamRows() {
  [...byId('exam-rows').rows].forEach((row, i) => {
    row.cells[0].textContent = String(i + 1);
  });
}

function applyExamPreset(name) {
  const rows = EXAM_PRESETS[name];
  if (!rows) return;
  byId('exam-rows').replaceChildren();
  for (const [label, max] of rows) addExamRow(label, max);
}

// The exams of the form's rows (see readExamRows). A problem also names the input to mark: the
// name of a row readExamRows refuses, else the first maximum out of range.
function getExamRowsData() {
  const rows = [...byId('exam-rows').rows].map((row) => ({
    name: row.querySelector('.exam-name').value,
    maxMarks: row.querySelector('.exam-max').value,
    key: row.dataset.key || '',
  }));
  const read = readExamRows(rows);
  if (read.problem) return { exams: [], problem: { ...read.problem, input: '.exam-name' } };
  const refused = firstMaxMarksProblem(examRowMaxCells(rows));
  if (refused) return { exams: [], problem: { row: refused.cell.row, message: refused.message, input: '.exam-max' } };
  return read;
}

async function saveExamForm() {
  for (const input of document.querySelectorAll('#exam-rows .invalid')) input.classList.remove('invalid');
  const classIds = tickedClassIds(byId('exam-class-boxes'));
  if (!classIds.length) return showToast('Select at least one class', 'error');
  const { exams, problem } = getExamRowsData();
  if (problem) {
    const input = byId('exam-rows').rows[problem.row - 1].querySelector(problem.input);
    input.classList.add('invalid');
    input.focus();
    return showToast(problem.message, 'error', 7000);
  }
  if (!exams.length) return showToast('Select at least one exam', 'error');
  let count;
  try {
    count = await saveExamPatternToClasses(classIds, exams);
  } catch (error) {
    showToast('Exam pattern not saved: ' + (error && error.message ? error.message : String(error)), 'error', 5000);
    return;
  }
  resetExamForm();
  await refreshExamPatternsList();
  await loadSubjects();
  showToast(patternSavedText(count));
}

function resetExamForm() {
  applyExamPreset('rbse');
  setAllTicks(byId('exam-class-boxes'), false);
}

async function refreshExamPatternsList() {
  acad.patterns = await getAllExamPatterns();
  const list = byId('pattern-list');
  if (!acad.patterns.length) {
    list.replaceChildren(acadEmpty('No pattern', 'Add the exam pattern for classes'));
    return;
  }
  list.replaceChildren(
    ...sortPatternsForList(acad.patterns).map((pattern) => {
      const card = el('div', 'pattern-card');
      card.dataset.id = String(pattern.id);
      const head = el('div', 'pattern-head');
      const actions = el('div', 'acad-row-actions');
      actions.append(
        actionButton('Edit', 'btn btn-sm', 'edit', { id: pattern.id }),
        actionButton('🗑', 'btn btn-sm btn-danger', 'delete', { id: pattern.id, title: 'Delete' }),
      );
      head.append(el('div', 'pattern-name', '🏫 ' + patternHeading(pattern)), actions);
      const chips = el('div', 'chips');
      for (const exam of Array.isArray(pattern.exams) ? pattern.exams : []) {
        chips.append(el('span', 'chip', `${exam.label} / ${exam.maxMarks}`));
      }
      card.append(head, chips);
      return card;
    }),
  );
}

function editExamPattern(id) {
  const pattern = acad.patterns.find((p) => p.id === id);
  if (!pattern) return;
  const boxes = byId('exam-class-boxes');
  for (const box of boxes.querySelectorAll('input[type=checkbox]')) box.checked = Number(box.value) === pattern.classId;
  byId('exam-rows').replaceChildren();
  for (const exam of examsFromPatterns([pattern])) addExamRow(exam.label, exam.maxMarks, exam.key);
  showAcademicTab('exams');
  byId('exam-rows').scrollIntoView({ block: 'nearest' });
}

function deletePatternConfirm(id) {
  const pattern = acad.patterns.find((p) => p.id === id);
  if (!pattern) return;
  const message = safeHtml`<strong>Do you want to delete this ${pattern.className} exam pattern ?</strong><p class="confirm-warning">Marks entry and Result will affect.</p>`;
  showConfirm(message, () =>
    runAction(
      null,
      async () => {
        await deleteExamPattern(pattern.id);
        await refreshExamPatternsList();
        renderSubjectList();
        showToast('Pattern deleted');
      },
      ACAD_CONTEXT,
    ),
  );
}

// ---- Subjects ----

async function loadSubjects() {
  acad.subjects = await getAllSubjects();
  if (!acad.patterns.length) acad.patterns = await getAllExamPatterns();
  renderSubjectList();
  renderClassList();
}

// Builds the maximum-marks table for the chosen class. Resolves once it is built; a newer call
// made meanwhile (the class changed again) wins.
async function loadDynamicMaxMarks() {
  const area = byId('subj-mm-area');
  const request = ++acad.maxMarksRequest;
  const classId = selectedClassId(byId('subj-class'));
  if (classId === null) {
    area.replaceChildren(el('div', 'acad-hint', '⬆ First Select class'));
    return;
  }
  const exams = await getExamsForClass(classId);
  if (request !== acad.maxMarksRequest) return;
  const table = el('table', 'data-table mm-table');
  const head = document.createElement('tr');
  const row = document.createElement('tr');
  for (const exam of examColumnsFor(exams)) {
    head.append(el('th', '', exam.label));
    const cell = document.createElement('td');
    const input = document.createElement('input');
    input.type = 'number';
    input.name = 'mm_' + exam.key;
    input.min = '0';
    input.max = String(subjectMaxLimit(exam));
    input.dataset.key = exam.key;
    input.setAttribute('aria-label', exam.label);
    input.value = String(Number(exam.maxMarks) || 0);
    cell.append(input);
    row.append(cell);
  }
  const thead = document.createElement('thead');
  thead.append(head);
  const tbody = document.createElement('tbody');
  tbody.append(row);
  table.append(thead, tbody);
  const wrap = el('div', 'table-wrap');
  wrap.append(table);
  area.replaceChildren(wrap, el('div', 'acad-hint', 'ℹ️ Loaded from Exam Master. If you want to change do it here.'));
}

// The cells of the maximum-marks table as key → text typed.
function typedMaxMarks() {
  const typed = new Map();
  for (const input of byId('subj-mm-area').querySelectorAll('input[data-key]')) {
    if (!typed.has(input.dataset.key)) typed.set(input.dataset.key, input.value);
  }
  return typed;
}

// The cells of the maximum-marks table as cells to check, named by their exam.
function subjectMaxCells() {
  return [...byId('subj-mm-area').querySelectorAll('input[data-key]')].map((input) => ({
    field: 'Max marks of ' + input.getAttribute('aria-label'),
    raw: input.value,
    max: Number(input.max),
    input,
  }));
}

// Marks the input of a refused maximum, takes the user to it and says why.
function refuseMaxMarks(input, message) {
  input.classList.add('invalid');
  input.focus();
  showToast(message, 'error', 7000);
}

function subjectType() {
  const checked = document.querySelector('input[name="subj-type"]:checked');
  return checked ? checked.value : '';
}

function onSubjectTypeChange() {
  const optional = subjectType() === 'Optional';
  byId('subj-entry-group').hidden = !optional;
  if (!optional) byId('subj-entry').value = 'marks';
}

async function saveSubjectForm() {
  const name = byId('subj-name').value.trim();
  if (!name) {
    byId('subj-name').focus();
    return showToast('Subject name required', 'error');
  }
  const type = subjectType();
  if (!type) return showToast('Select subject type', 'error');
  for (const input of byId('subj-mm-area').querySelectorAll('.invalid')) input.classList.remove('invalid');
  const refused = firstMaxMarksProblem(subjectMaxCells());
  if (refused) return refuseMaxMarks(refused.cell.input, refused.message);
  const fields = {
    name,
    code: byId('subj-code').value.trim().toUpperCase(),
    type,
    entryType: type === 'Optional' ? byId('subj-entry').value : 'marks',
  };
  const single = selectedClassId(byId('subj-class'));
  if (subjectPanel.id !== null) {
    if (single === null) return showToast('Select class', 'error');
    await saveEditedRecord(
      'subjects',
      subjectPanel.id,
      { classId: single, ...fields, ...editedSubjectMaxFields(typedMaxMarks()) },
      subjectFormOwns,
    );
    await subjectPanel.reset();
    await loadSubjects();
    showToast('Subject updated!');
    return;
  }
  const bulk = tickedClassIds(byId('subj-bulk-boxes'));
  const targets = bulk.length ? bulk : single === null ? [] : [single];
  if (!targets.length) return showToast('Select at least one class', 'error');
  await addSubjectToClasses(targets, fields, typedMaxMarks());
  await clearSubjectForm();
  await loadSubjects();
  byId('subj-name').focus();
  showToast(subjectSavedText(name, targets.length));
}

// Empties the subject form for the next subject; the single class stays chosen.
async function clearSubjectForm() {
  byId('subj-name').value = '';
  byId('subj-code').value = '';
  document.querySelector('input[name="subj-type"][value="Main"]').checked = true;
  onSubjectTypeChange();
  setAllTicks(byId('subj-bulk-boxes'), false);
  await loadDynamicMaxMarks();
}

async function editSubject(id) {
  const subject = acad.subjects.find((s) => s.id === id);
  if (!subject) return;
  subjectPanel.edit(subject.id);
  byId('subj-class').value = String(subject.classId);
  byId('subj-name').value = subject.name || '';
  byId('subj-code').value = subject.code || '';
  const type = subject.type === 'Optional' ? 'Optional' : 'Main';
  document.querySelector(`input[name="subj-type"][value="${type}"]`).checked = true;
  onSubjectTypeChange();
  if (type === 'Optional') byId('subj-entry').value = subject.entryType === 'grade' ? 'grade' : 'marks';
  await loadDynamicMaxMarks();
  for (const input of byId('subj-mm-area').querySelectorAll('input[data-key]')) {
    const stored = subject['mm_' + input.dataset.key];
    if (stored === undefined || stored === null) continue;
    input.value = String(stored);
    input.max = String(subjectMaxLimit({ maxMarks: input.max }, stored));
  }
  byId('subj-name').focus();
}

function renderSubjectList() {
  const list = byId('subj-list');
  const filter = selectedClassId(byId('subj-filter'));
  const groups = subjectListGroups(acad.subjects, acad.classes, filter);
  const examsOf = examsByClass(acad.patterns);
  byId('subj-count').textContent = String(groups.reduce((n, g) => n + g.items.length, 0));
  if (!groups.length) {
    list.replaceChildren(
      acadEmpty(
        'No subjects found',
        filter === null ? 'Add subjects from the left panel.' : 'This class has no subjects yet.',
      ),
    );
    return;
  }
  const nodes = [];
  for (const group of groups) {
    nodes.push(el('div', 'acad-group', group.heading));
    const exams = examsOf.get(group.key) || examsFromPatterns([]);
    for (const subject of group.items) {
      const row = el('div', 'acad-row');
      row.dataset.id = String(subject.id);
      const main = el('div', 'acad-row-main');
      const title = el('div', 'acad-row-name');
      const badgeText =
        (subject.type === 'Optional' ? 'Optional' : 'Main') + (subject.entryType === 'grade' ? ' · Grade' : '');
      title.append(
        el('span', 'badge ' + (subject.type === 'Optional' ? 'badge-optional' : 'badge-main'), badgeText),
        el('span', 'subj-name', subject.name),
      );
      if (subject.code) title.append(el('span', 'subj-code', subject.code));
      const chips = el('div', 'chips');
      for (const exam of exams)
        chips.append(el('span', 'chip', `${exam.label}:${subjectChipValue(subject, exam.key)}`));
      main.append(title, chips);
      const actions = el('div', 'acad-row-actions');
      actions.append(
        actionButton('✏️', 'btn btn-sm', 'edit', { id: subject.id, title: 'Edit' }),
        actionButton('🗑', 'btn btn-sm btn-danger', 'delete', { id: subject.id, title: 'Delete' }),
      );
      row.append(main, actions);
      nodes.push(row);
    }
  }
  list.replaceChildren(...nodes);
}

function deleteSubjectConfirm(id) {
  const subject = acad.subjects.find((s) => s.id === id);
  if (!subject) return;
  const message = safeHtml`<strong>Delete subject ${subject.name}?</strong><p class="confirm-warning">⚠️ All the stored marks of this subject will also be deleted.</p>`;
  showConfirm(message, async () => {
    let failure = null;
    try {
      await deleteSubjectAndMarks(subject.id);
      if (subjectPanel.isEditing(subject.id)) await subjectPanel.reset();
    } catch (error) {
      failure = error;
    }
    await runAction(null, loadSubjects, ACAD_CONTEXT);
    if (failure) showToast('error in delete: ' + (failure.message || String(failure)), 'error', 5000);
    else showToast(`Subject "${subject.name}" and its marks have been deleted`);
  });
}

// ---- Other activities ----

async function loadActivities() {
  acad.activities = await getAllOASubjects();
  renderActivityList();
}

function activityType() {
  const checked = document.querySelector('input[name="oa-type"]:checked');
  return checked ? checked.value : 'grade';
}

function onActivityTypeChange() {
  byId('oa-max-group').hidden = activityType() !== 'marks';
}

// Suggests the next display position of the chosen class when none is typed.
function onOAClassChange() {
  const classId = selectedClassId(byId('oa-class'));
  const order = byId('oa-order');
  if (classId === null || order.value.trim() !== '') return;
  order.value = String(acad.activities.filter((a) => a.classId === classId).length + 1);
}

async function saveActivityForm() {
  const maxInput = byId('oa-max');
  maxInput.classList.remove('invalid');
  if (activityType() === 'marks') {
    const problem = maxMarksProblem(maxInput.value, 'Maximum Marks', ACTIVITY_MAX_LIMIT);
    if (problem) return refuseMaxMarks(maxInput, problem);
  }
  const fields = activityFields({
    name: byId('oa-name').value,
    type: activityType(),
    maxMarks: byId('oa-max').value,
    order: byId('oa-order').value,
  });
  if (!fields.name) {
    byId('oa-name').focus();
    return showToast('Activity name required', 'error');
  }
  const single = selectedClassId(byId('oa-class'));
  if (activityPanel.id !== null) {
    if (single === null) return showToast('Please select a class', 'error');
    await saveEditedRecord('oaSubjects', activityPanel.id, { classId: single, ...fields }, activityFormOwns);
    await activityPanel.reset();
    await loadActivities();
    showToast('Activity updated!');
    return;
  }
  const bulk = tickedClassIds(byId('oa-bulk-boxes'));
  const targets = bulk.length ? bulk : single === null ? [] : [single];
  if (!targets.length) return showToast('Select at least one class', 'error');
  await addActivityToClasses(targets, fields);
  clearActivityForm();
  await loadActivities();
  onOAClassChange();
  showToast(activitySavedText(fields.name, targets.length));
}

function clearActivityForm() {
  for (const id of ['oa-name', 'oa-max', 'oa-order']) byId(id).value = '';
  document.querySelector('input[name="oa-type"][value="grade"]').checked = true;
  onActivityTypeChange();
  setAllTicks(byId('oa-bulk-boxes'), false);
}

function editOASubject(id) {
  const activity = acad.activities.find((a) => a.id === id);
  if (!activity) return;
  activityPanel.edit(activity.id);
  byId('oa-class').value = String(activity.classId);
  byId('oa-name').value = activity.name || '';
  byId('oa-order').value = activity.order === undefined || activity.order === null ? '' : String(activity.order);
  const type = activity.type === 'marks' ? 'marks' : 'grade';
  document.querySelector(`input[name="oa-type"][value="${type}"]`).checked = true;
  onActivityTypeChange();
  const max = activityMax(activity);
  byId('oa-max').value = type === 'marks' && max !== null ? String(max) : '';
  byId('oa-name').focus();
}

function renderActivityList() {
  const list = byId('oa-list');
  const groups = activityListGroups(acad.activities, acad.classes, selectedClassId(byId('oa-filter')));
  byId('oa-count').textContent = `${groups.reduce((n, g) => n + g.items.length, 0)} activities`;
  if (!groups.length) {
    list.replaceChildren(acadEmpty('No activities found', 'Select class and add activities.'));
    return;
  }
  const nodes = [];
  for (const group of groups) {
    nodes.push(el('div', 'acad-group', group.heading));
    group.items.forEach((activity, i) => {
      const row = el('div', 'acad-row');
      row.dataset.id = String(activity.id);
      const hasOrder = activity.order !== undefined && activity.order !== null && activity.order !== '';
      const square = el('div', 'oa-order', hasOrder ? activity.order : i + 1);
      const main = el('div', 'acad-row-main');
      const max = activityMax(activity);
      const badge = activity.type === 'marks' ? `Marks / ${max === null ? '?' : max}` : 'Grade';
      const title = el('div', 'acad-row-name');
      title.append(
        el('span', 'oa-name', activity.name),
        el('span', 'badge ' + (activity.type === 'marks' ? 'badge-main' : 'badge-optional'), badge),
      );
      main.append(title);
      const actions = el('div', 'acad-row-actions');
      actions.append(
        actionButton('✏️', 'btn btn-sm', 'edit', { id: activity.id, title: 'Edit' }),
        actionButton('🗑', 'btn btn-sm btn-danger', 'delete', { id: activity.id, title: 'Delete' }),
      );
      row.append(square, main, actions);
      nodes.push(row);
    });
  }
  list.replaceChildren(...nodes);
}

function deleteOASubjectConfirm(id) {
  const activity = acad.activities.find((a) => a.id === id);
  if (!activity) return;
  const message = safeHtml`<strong>Delete activity ${activity.name}?</strong><p class="confirm-warning">⚠️ Stored marks of this activity can also be affected.</p>`;
  showConfirm(message, () =>
    runAction(
      null,
      async () => {
        await deleteOASubject(activity.id);
        if (activityPanel.isEditing(activity.id)) await activityPanel.reset();
        await loadActivities();
        showToast(`"${activity.name}" deleted`);
      },
      ACAD_CONTEXT,
    ),
  );
}

// ---- Wiring ----

// The add/edit panel whose form, heading and buttons carry the ids `<prefix>-form`,
// `<prefix>-form-title`, `<prefix>-save` and `<prefix>-cancel`.
function acadPanel(prefix, noun, clear, onSave) {
  return editPanel({
    form: byId(prefix + '-form'),
    title: byId(prefix + '-form-title'),
    save: byId(prefix + '-save'),
    cancel: byId(prefix + '-cancel'),
    texts: editPanelTexts(noun),
    clear,
    onSave,
    context: ACAD_CONTEXT,
  });
}

function wireAcademicPage() {
  for (const tab of document.querySelectorAll('.acad-tab')) {
    tab.addEventListener('click', () => runAction(null, () => showAcademicTab(tab.dataset.tab), ACAD_CONTEXT));
  }
  const onClick = (id, work) => {
    const button = byId(id);
    button.addEventListener('click', () => runAction(button, work, ACAD_CONTEXT));
  };
  const rowActions = (id, actions) => onRowAction(byId(id), actions, ACAD_CONTEXT);

  classPanel = acadPanel('class', 'Class', clearClassForm, saveClassForm);
  rowActions('class-list', { edit: editClass, delete: deleteClassConfirm });

  const presets = byId('exam-presets');
  for (const [name, text] of EXAM_PRESET_BUTTONS) {
    const button = actionButton(text, 'btn btn-sm', 'preset');
    button.dataset.preset = name;
    presets.append(button);
  }
  presets.addEventListener('click', (event) => {
    const button = event.target.closest('button[data-preset]');
    if (button) applyExamPreset(button.dataset.preset);
  });
  onClick('exam-add-row', () => addExamRow().querySelector('.exam-name').focus());
  byId('exam-rows').addEventListener('click', (event) => {
    const button = event.target.closest('button[data-action="delete-row"]');
    if (!button) return;
    button.closest('tr').remove();
    renumberExamRows();
  });
  onClick('exam-select-all', () => setAllTicks(byId('exam-class-boxes'), true));
  onClick('exam-clear-classes', () => setAllTicks(byId('exam-class-boxes'), false));
  onClick('exam-save', saveExamForm);
  onClick('exam-reset', resetExamForm);
  rowActions('pattern-list', { edit: editExamPattern, delete: deletePatternConfirm });

  byId('subj-class').addEventListener('change', () => runAction(null, loadDynamicMaxMarks, ACAD_CONTEXT));
  onClick('subj-select-all', () => setAllTicks(byId('subj-bulk-boxes'), true));
  onClick('subj-clear-bulk', () => setAllTicks(byId('subj-bulk-boxes'), false));
  for (const radio of document.querySelectorAll('input[name="subj-type"]'))
    radio.addEventListener('change', onSubjectTypeChange);
  subjectPanel = acadPanel('subj', 'Subject', clearSubjectForm, saveSubjectForm);
  byId('subj-filter').addEventListener('change', renderSubjectList);
  rowActions('subj-list', { edit: editSubject, delete: deleteSubjectConfirm });

  byId('oa-class').addEventListener('change', onOAClassChange);
  onClick('oa-select-all', () => setAllTicks(byId('oa-bulk-boxes'), true));
  onClick('oa-clear-bulk', () => setAllTicks(byId('oa-bulk-boxes'), false));
  for (const radio of document.querySelectorAll('input[name="oa-type"]'))
    radio.addEventListener('change', onActivityTypeChange);
  activityPanel = acadPanel('oa', 'Activity', clearActivityForm, saveActivityForm);
  byId('oa-filter').addEventListener('change', renderActivityList);
  rowActions('oa-list', { edit: editOASubject, delete: deleteOASubjectConfirm });
}

startPage(
  'academic.html',
  async () => {
    wireAcademicPage();
    await loadClasses();
    await refreshExamPatternsList();
    await loadSubjects();
    await loadActivities();
    await loadDynamicMaxMarks();
  },
  { context: ACAD_CONTEXT },
);
