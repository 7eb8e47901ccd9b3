import {
  ACTIVITY_MAX_LIMIT,
  EXAM_MAX_LIMIT,
  EXAM_PRESETS,
  EXAM_PRESET_BUTTONS,
  acad,
  activityFields,
  activityFormOwns,
  activityListGroups,
  activityMax,
  activitySavedText,
  addActivityToClasses,
  addSubjectToClasses,
  classById,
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
  selectedClassId,
  setAllTicks,
  sortClassesByName,
  sortPatternsForList,
  subjectChipValue,
  subjectFormOwns,
  subjectListGroups,
  subjectMaxLimit,
  subjectSavedText,
  tickedClassIds,
} from './academic-logic.js';
import { deleteClassCascade } from './lib/cascades.js';
import { safeHtml } from './lib/escape.js';
import { examsFromPatterns, getExamsForClass } from './lib/exams.js';
import { injectSchoolHeader } from './lib/frame.js';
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
import { requireLogin } from './lib/users.js';

const acadById = (id) => document.getElementById(id);

function acadNode(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined && text !== null) node.textContent = String(text);
  return node;
}

function acadButton(text, className, action, id) {
  const button = acadNode('button', className, text);
  button.type = 'button';
  button.dataset.action = action;
  if (id !== undefined) button.dataset.id = String(id);
  return button;
}

function acadEmpty(title, line) {
  const box = acadNode('div', 'acad-empty');
  box.append(acadNode('strong', '', title), acadNode('span', '', line));
  return box;
}

// Runs a page action with its button disabled; shows any error it throws.
async function acadRun(button, work) {
  if (button && button.disabled) return;
  if (button) button.disabled = true;
  try {
    await work();
  } catch (error) {
    console.error('Academic master error:', error);
    showToast('Error: ' + (error && error.message ? error.message : String(error)), 'error', 5000);
  } finally {
    if (button) button.disabled = false;
  }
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
  const list = acadById('class-list');
  const classes = sortClassesByName(acad.classes);
  acadById('class-count').textContent = classCountText(classes.length);
  if (!classes.length) {
    list.replaceChildren(acadEmpty('No classes added yet', 'Add your first class from the left panel'));
    return;
  }
  list.replaceChildren(
    ...classes.map((cls) => {
      const row = acadNode('div', 'acad-row');
      row.dataset.id = String(cls.id);
      const count = acad.subjects.filter((s) => s.classId === cls.id).length;
      const info = acadNode('div', 'acad-row-main');
      info.append(
        acadNode('div', 'acad-row-name', cls.name),
        acadNode('div', 'acad-row-sub', classSummaryText(cls, count)),
      );
      const actions = acadNode('div', 'acad-row-actions');
      actions.append(
        acadButton('✏️ Edit', 'btn btn-sm', 'edit', cls.id),
        acadButton('🗑', 'btn btn-sm btn-danger', 'delete', cls.id),
      );
      actions.lastChild.title = 'Delete';
      row.append(info, actions);
      return row;
    }),
  );
}

// The check-box lists (store order) and the drop-downs (by name) of the other tabs, keeping what
// is ticked or chosen.
function fillClassPickers() {
  for (const id of ['exam-class-boxes', 'subj-bulk-boxes', 'oa-bulk-boxes']) {
    const container = acadById(id);
    const ticked = new Set(tickedClassIds(container));
    if (!acad.classes.length) {
      container.replaceChildren(acadNode('div', 'acad-hint', 'Please add a class first'));
      continue;
    }
    container.replaceChildren(
      ...acad.classes.map((cls) => {
        const label = acadNode('label', 'acad-check');
        const box = document.createElement('input');
        box.type = 'checkbox';
        box.value = String(cls.id);
        box.checked = ticked.has(cls.id);
        label.append(box, acadNode('span', '', cls.name));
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
    const select = acadById(id);
    const chosen = select.value;
    select.replaceChildren(
      new Option(first, ''),
      ...sorted.map((c) => new Option(c.name === undefined ? '' : String(c.name), String(c.id))),
    );
    select.value = sorted.some((c) => String(c.id) === chosen) ? chosen : '';
  }
}

async function saveClass_() {
  const name = acadById('class-name').value.trim();
  if (!name) {
    showToast('Class name required', 'error');
    acadById('class-name').focus();
    return;
  }
  const record = {
    name,
    code: acadById('class-code').value.trim().toUpperCase(),
    sections: acadById('class-sections').value.trim(),
  };
  const editing = acad.editingClassId;
  if (editing) await saveEditedRecord('classes', editing, record);
  else await saveClass(record);
  cancelClassEdit();
  await loadClasses();
  renderSubjectList();
  renderActivityList();
  showToast(editing ? 'Class updated!' : 'Class added!');
}

function editClass(id) {
  const cls = classById(id);
  if (!cls) return;
  acad.editingClassId = cls.id;
  acadById('class-name').value = cls.name || '';
  acadById('class-code').value = cls.code || '';
  acadById('class-sections').value = cls.sections || '';
  acadById('class-form-title').textContent = 'Edit Class';
  acadById('class-save').textContent = 'Update Class';
  acadById('class-cancel').hidden = false;
  acadById('class-name').focus();
}

function cancelClassEdit() {
  acad.editingClassId = null;
  for (const id of ['class-name', 'class-code', 'class-sections']) acadById(id).value = '';
  acadById('class-form-title').textContent = 'Add New Class';
  acadById('class-save').textContent = 'Save Class';
  acadById('class-cancel').hidden = true;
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
      if (acad.editingClassId === cls.id) cancelClassEdit();
    } catch (error) {
      failure = error;
    }
    await acadRun(null, async () => {
      await loadClasses();
      await loadSubjects();
      await loadActivities();
      await refreshExamPatternsList();
    });
    if (failure) showToast('error occurred in delete: ' + (failure.message || String(failure)), 'error', 5000);
    else showToast(`Class "${cls.name}" and all linked data have been deleted`);
  });
}

// ---- Exam patterns ----

// A row of the exam form. `key` is the stored key of an exam loaded from a saved pattern, which
// the row keeps on saving; new rows have none.
function addExamRow(label = '', maxMarks = '', key = '') {
  const body = acadById('exam-rows');
  const row = document.createElement('tr');
  if (key) row.dataset.key = key;
  const number = acadNode('td', 'exam-row-no');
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
  const remove = acadButton('✕', 'btn btn-sm exam-row-delete', 'delete-row');
  remove.title = 'Delete row';
  removeCell.append(remove);
  row.append(number, nameCell, maxCell, removeCell);
  body.append(row);
  renumberExamRows();
  return row;
}

function renumberExamRows() {
  [...acadById('exam-rows').rows].forEach((row, i) => {
    row.cells[0].textContent = String(i + 1);
  });
}

function applyExamPreset(name) {
  const rows = EXAM_PRESETS[name];
  if (!rows) return;
  acadById('exam-rows').replaceChildren();
  for (const [label, max] of rows) addExamRow(label, max);
}

// The exams of the form's rows (see readExamRows). A problem also names the input to mark: the
// name of a row readExamRows refuses, else the first maximum out of range.
function getExamRowsData() {
  const rows = [...acadById('exam-rows').rows].map((row) => ({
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

async function saveExamPattern_() {
  for (const input of document.querySelectorAll('#exam-rows .invalid')) input.classList.remove('invalid');
  const classIds = tickedClassIds(acadById('exam-class-boxes'));
  if (!classIds.length) return showToast('Select at least one class', 'error');
  const { exams, problem } = getExamRowsData();
  if (problem) {
    const input = acadById('exam-rows').rows[problem.row - 1].querySelector(problem.input);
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
  setAllTicks(acadById('exam-class-boxes'), false);
}

async function refreshExamPatternsList() {
  acad.patterns = await getAllExamPatterns();
  const list = acadById('pattern-list');
  if (!acad.patterns.length) {
    list.replaceChildren(acadEmpty('No pattern', 'Add the exam pattern for classes'));
    return;
  }
  list.replaceChildren(
    ...sortPatternsForList(acad.patterns).map((pattern) => {
      const card = acadNode('div', 'pattern-card');
      card.dataset.id = String(pattern.id);
      const head = acadNode('div', 'pattern-head');
      const actions = acadNode('div', 'acad-row-actions');
      const remove = acadButton('🗑', 'btn btn-sm btn-danger', 'delete', pattern.id);
      remove.title = 'Delete';
      actions.append(acadButton('Edit', 'btn btn-sm', 'edit', pattern.id), remove);
      head.append(acadNode('div', 'pattern-name', '🏫 ' + patternHeading(pattern)), actions);
      const chips = acadNode('div', 'chips');
      for (const exam of Array.isArray(pattern.exams) ? pattern.exams : []) {
        chips.append(acadNode('span', 'chip', `${exam.label} / ${exam.maxMarks}`));
      }
      card.append(head, chips);
      return card;
    }),
  );
}

function editExamPattern(id) {
  const pattern = acad.patterns.find((p) => p.id === id);
  if (!pattern) return;
  const boxes = acadById('exam-class-boxes');
  for (const box of boxes.querySelectorAll('input[type=checkbox]')) box.checked = Number(box.value) === pattern.classId;
  acadById('exam-rows').replaceChildren();
  for (const exam of examsFromPatterns([pattern])) addExamRow(exam.label, exam.maxMarks, exam.key);
  showAcademicTab('exams');
  acadById('exam-rows').scrollIntoView({ block: 'nearest' });
}

function deleteExamPattern_(id) {
  const pattern = acad.patterns.find((p) => p.id === id);
  if (!pattern) return;
  const message = safeHtml`<strong>Do you want to delete this ${pattern.className} exam pattern ?</strong><p class="confirm-warning">Marks entry and Result will affect.</p>`;
  showConfirm(message, () =>
    acadRun(null, async () => {
      await deleteExamPattern(pattern.id);
      await refreshExamPatternsList();
      renderSubjectList();
      showToast('Pattern deleted');
    }),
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
  const area = acadById('subj-mm-area');
  const request = ++acad.maxMarksRequest;
  const classId = selectedClassId(acadById('subj-class'));
  if (classId === null) {
    area.replaceChildren(acadNode('div', 'acad-hint', '⬆ First Select class'));
    return;
  }
  const exams = await getExamsForClass(classId);
  if (request !== acad.maxMarksRequest) return;
  const table = acadNode('table', 'data-table mm-table');
  const head = document.createElement('tr');
  const row = document.createElement('tr');
  for (const exam of examColumnsFor(exams)) {
    head.append(acadNode('th', '', exam.label));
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
  const wrap = acadNode('div', 'table-wrap');
  wrap.append(table);
  area.replaceChildren(
    wrap,
    acadNode('div', 'acad-hint', 'ℹ️ Loaded from Exam Master. If you want to change do it here.'),
  );
}

// The cells of the maximum-marks table as key → text typed.
function typedMaxMarks() {
  const typed = new Map();
  for (const input of acadById('subj-mm-area').querySelectorAll('input[data-key]')) {
    if (!typed.has(input.dataset.key)) typed.set(input.dataset.key, input.value);
  }
  return typed;
}

// The cells of the maximum-marks table as cells to check, named by their exam.
function subjectMaxCells() {
  return [...acadById('subj-mm-area').querySelectorAll('input[data-key]')].map((input) => ({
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
  acadById('subj-entry-group').hidden = !optional;
  if (!optional) acadById('subj-entry').value = 'marks';
}

async function saveSubject_() {
  const name = acadById('subj-name').value.trim();
  if (!name) {
    acadById('subj-name').focus();
    return showToast('Subject name required', 'error');
  }
  const type = subjectType();
  if (!type) return showToast('Select subject type', 'error');
  for (const input of acadById('subj-mm-area').querySelectorAll('.invalid')) input.classList.remove('invalid');
  const refused = firstMaxMarksProblem(subjectMaxCells());
  if (refused) return refuseMaxMarks(refused.cell.input, refused.message);
  const fields = {
    name,
    code: acadById('subj-code').value.trim().toUpperCase(),
    type,
    entryType: type === 'Optional' ? acadById('subj-entry').value : 'marks',
  };
  const single = selectedClassId(acadById('subj-class'));
  if (acad.editingSubjectId) {
    if (single === null) return showToast('Select class', 'error');
    await saveEditedRecord(
      'subjects',
      acad.editingSubjectId,
      { classId: single, ...fields, ...editedSubjectMaxFields(typedMaxMarks()) },
      subjectFormOwns,
    );
    await cancelSubjEdit();
    await loadSubjects();
    showToast('Subject updated!');
    return;
  }
  const bulk = tickedClassIds(acadById('subj-bulk-boxes'));
  const targets = bulk.length ? bulk : single === null ? [] : [single];
  if (!targets.length) return showToast('Select at least one class', 'error');
  await addSubjectToClasses(targets, fields, typedMaxMarks());
  await clearSubjectForm();
  await loadSubjects();
  acadById('subj-name').focus();
  showToast(subjectSavedText(name, targets.length));
}

// Empties the subject form for the next subject; the single class stays chosen.
async function clearSubjectForm() {
  acadById('subj-name').value = '';
  acadById('subj-code').value = '';
  document.querySelector('input[name="subj-type"][value="Main"]').checked = true;
  onSubjectTypeChange();
  setAllTicks(acadById('subj-bulk-boxes'), false);
  await loadDynamicMaxMarks();
}

async function editSubject(id) {
  const subject = acad.subjects.find((s) => s.id === id);
  if (!subject) return;
  acad.editingSubjectId = subject.id;
  acadById('subj-class').value = String(subject.classId);
  acadById('subj-name').value = subject.name || '';
  acadById('subj-code').value = subject.code || '';
  const type = subject.type === 'Optional' ? 'Optional' : 'Main';
  document.querySelector(`input[name="subj-type"][value="${type}"]`).checked = true;
  onSubjectTypeChange();
  if (type === 'Optional') acadById('subj-entry').value = subject.entryType === 'grade' ? 'grade' : 'marks';
  acadById('subj-form-title').textContent = 'Edit Subject';
  acadById('subj-save').textContent = 'Update Subject';
  acadById('subj-cancel').hidden = false;
  await loadDynamicMaxMarks();
  for (const input of acadById('subj-mm-area').querySelectorAll('input[data-key]')) {
    const stored = subject['mm_' + input.dataset.key];
    if (stored === undefined || stored === null) continue;
    input.value = String(stored);
    input.max = String(subjectMaxLimit({ maxMarks: input.max }, stored));
  }
  acadById('subj-name').focus();
}

async function cancelSubjEdit() {
  acad.editingSubjectId = null;
  acadById('subj-form-title').textContent = 'Add New Subject';
  acadById('subj-save').textContent = 'Save Subject';
  acadById('subj-cancel').hidden = true;
  await clearSubjectForm();
}

function renderSubjectList() {
  const list = acadById('subj-list');
  const filter = selectedClassId(acadById('subj-filter'));
  const groups = subjectListGroups(acad.subjects, acad.classes, filter);
  const examsOf = examsByClass(acad.patterns);
  acadById('subj-count').textContent = String(groups.reduce((n, g) => n + g.items.length, 0));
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
    nodes.push(acadNode('div', 'acad-group', group.heading));
    const exams = examsOf.get(group.key) || examsFromPatterns([]);
    for (const subject of group.items) {
      const row = acadNode('div', 'acad-row');
      row.dataset.id = String(subject.id);
      const main = acadNode('div', 'acad-row-main');
      const title = acadNode('div', 'acad-row-name');
      const badgeText =
        (subject.type === 'Optional' ? 'Optional' : 'Main') + (subject.entryType === 'grade' ? ' · Grade' : '');
      title.append(
        acadNode('span', 'badge ' + (subject.type === 'Optional' ? 'badge-optional' : 'badge-main'), badgeText),
        acadNode('span', 'subj-name', subject.name),
      );
      if (subject.code) title.append(acadNode('span', 'subj-code', subject.code));
      const chips = acadNode('div', 'chips');
      for (const exam of exams)
        chips.append(acadNode('span', 'chip', `${exam.label}:${subjectChipValue(subject, exam.key)}`));
      main.append(title, chips);
      const actions = acadNode('div', 'acad-row-actions');
      const remove = acadButton('🗑', 'btn btn-sm btn-danger', 'delete', subject.id);
      remove.title = 'Delete';
      actions.append(acadButton('✏️', 'btn btn-sm', 'edit', subject.id), remove);
      actions.firstChild.title = 'Edit';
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
      if (acad.editingSubjectId === subject.id) await cancelSubjEdit();
    } catch (error) {
      failure = error;
    }
    await acadRun(null, loadSubjects);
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
  acadById('oa-max-group').hidden = activityType() !== 'marks';
}

// Suggests the next display position of the chosen class when none is typed.
function onOAClassChange() {
  const classId = selectedClassId(acadById('oa-class'));
  const order = acadById('oa-order');
  if (classId === null || order.value.trim() !== '') return;
  order.value = String(acad.activities.filter((a) => a.classId === classId).length + 1);
}

async function saveOASubject_() {
  const maxInput = acadById('oa-max');
  maxInput.classList.remove('invalid');
  if (activityType() === 'marks') {
    const problem = maxMarksProblem(maxInput.value, 'Maximum Marks', ACTIVITY_MAX_LIMIT);
    if (problem) return refuseMaxMarks(maxInput, problem);
  }
  const fields = activityFields({
    name: acadById('oa-name').value,
    type: activityType(),
    maxMarks: acadById('oa-max').value,
    order: acadById('oa-order').value,
  });
  if (!fields.name) {
    acadById('oa-name').focus();
    return showToast('Activity name required', 'error');
  }
  const single = selectedClassId(acadById('oa-class'));
  if (acad.editingActivityId) {
    if (single === null) return showToast('Please select a class', 'error');
    await saveEditedRecord('oaSubjects', acad.editingActivityId, { classId: single, ...fields }, activityFormOwns);
    cancelOAEdit();
    await loadActivities();
    showToast('Activity updated!');
    return;
  }
  const bulk = tickedClassIds(acadById('oa-bulk-boxes'));
  const targets = bulk.length ? bulk : single === null ? [] : [single];
  if (!targets.length) return showToast('Select at least one class', 'error');
  await addActivityToClasses(targets, fields);
  clearActivityForm();
  await loadActivities();
  onOAClassChange();
  showToast(activitySavedText(fields.name, targets.length));
}

function clearActivityForm() {
  for (const id of ['oa-name', 'oa-max', 'oa-order']) acadById(id).value = '';
  document.querySelector('input[name="oa-type"][value="grade"]').checked = true;
  onActivityTypeChange();
  setAllTicks(acadById('oa-bulk-boxes'), false);
}

function editOASubject(id) {
  const activity = acad.activities.find((a) => a.id === id);
  if (!activity) return;
  acad.editingActivityId = activity.id;
  acadById('oa-class').value = String(activity.classId);
  acadById('oa-name').value = activity.name || '';
  acadById('oa-order').value = activity.order === undefined || activity.order === null ? '' : String(activity.order);
  const type = activity.type === 'marks' ? 'marks' : 'grade';
  document.querySelector(`input[name="oa-type"][value="${type}"]`).checked = true;
  onActivityTypeChange();
  const max = activityMax(activity);
  acadById('oa-max').value = type === 'marks' && max !== null ? String(max) : '';
  acadById('oa-form-title').textContent = 'Edit Activity';
  acadById('oa-save').textContent = 'Update Activity';
  acadById('oa-cancel').hidden = false;
  acadById('oa-name').focus();
}

function cancelOAEdit() {
  acad.editingActivityId = null;
  clearActivityForm();
  acadById('oa-form-title').textContent = 'Add New Activity';
  acadById('oa-save').textContent = 'Save Activity';
  acadById('oa-cancel').hidden = true;
}

function renderActivityList() {
  const list = acadById('oa-list');
  const groups = activityListGroups(acad.activities, acad.classes, selectedClassId(acadById('oa-filter')));
  acadById('oa-count').textContent = `${groups.reduce((n, g) => n + g.items.length, 0)} activities`;
  if (!groups.length) {
    list.replaceChildren(acadEmpty('No activities found', 'Select class and add activities.'));
    return;
  }
  const nodes = [];
  for (const group of groups) {
    nodes.push(acadNode('div', 'acad-group', group.heading));
    group.items.forEach((activity, i) => {
      const row = acadNode('div', 'acad-row');
      row.dataset.id = String(activity.id);
      const hasOrder = activity.order !== undefined && activity.order !== null && activity.order !== '';
      const square = acadNode('div', 'oa-order', hasOrder ? activity.order : i + 1);
      const main = acadNode('div', 'acad-row-main');
      const max = activityMax(activity);
      const badge = activity.type === 'marks' ? `Marks / ${max === null ? '?' : max}` : 'Grade';
      const title = acadNode('div', 'acad-row-name');
      title.append(
        acadNode('span', 'oa-name', activity.name),
        acadNode('span', 'badge ' + (activity.type === 'marks' ? 'badge-main' : 'badge-optional'), badge),
      );
      main.append(title);
      const actions = acadNode('div', 'acad-row-actions');
      const remove = acadButton('🗑', 'btn btn-sm btn-danger', 'delete', activity.id);
      remove.title = 'Delete';
      actions.append(acadButton('✏️', 'btn btn-sm', 'edit', activity.id), remove);
      actions.firstChild.title = 'Edit';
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
    acadRun(null, async () => {
      await deleteOASubject(activity.id);
      if (acad.editingActivityId === activity.id) cancelOAEdit();
      await loadActivities();
      showToast(`"${activity.name}" deleted`);
    }),
  );
}

// ---- Wiring ----

// One listener per list: rows carry the record's id, buttons the action.
function onRowAction(listId, actions) {
  acadById(listId).addEventListener('click', (event) => {
    const button = event.target.closest('button[data-action]');
    if (!button || !actions[button.dataset.action]) return;
    const id = Number(button.dataset.id);
    acadRun(null, () => actions[button.dataset.action](id));
  });
}

function wireAcademicPage() {
  for (const tab of document.querySelectorAll('.acad-tab')) {
    tab.addEventListener('click', () => acadRun(null, () => showAcademicTab(tab.dataset.tab)));
  }
  const onClick = (id, work) => {
    const button = acadById(id);
    button.addEventListener('click', () => acadRun(button, work));
  };

  onClick('class-save', saveClass_);
  onClick('class-cancel', cancelClassEdit);
  acadById('class-form').addEventListener('submit', (event) => {
    event.preventDefault();
    acadRun(acadById('class-save'), saveClass_);
  });
  onRowAction('class-list', { edit: editClass, delete: deleteClassConfirm });

  const presets = acadById('exam-presets');
  for (const [name, text] of EXAM_PRESET_BUTTONS) {
    const button = acadButton(text, 'btn btn-sm', 'preset');
    button.dataset.preset = name;
    presets.append(button);
  }
  presets.addEventListener('click', (event) => {
    const button = event.target.closest('button[data-preset]');
    if (button) applyExamPreset(button.dataset.preset);
  });
  onClick('exam-add-row', () => addExamRow().querySelector('.exam-name').focus());
  acadById('exam-rows').addEventListener('click', (event) => {
    const button = event.target.closest('button[data-action="delete-row"]');
    if (!button) return;
    button.closest('tr').remove();
    renumberExamRows();
  });
  onClick('exam-select-all', () => setAllTicks(acadById('exam-class-boxes'), true));
  onClick('exam-clear-classes', () => setAllTicks(acadById('exam-class-boxes'), false));
  onClick('exam-save', saveExamPattern_);
  onClick('exam-reset', resetExamForm);
  onRowAction('pattern-list', { edit: editExamPattern, delete: deleteExamPattern_ });

  acadById('subj-class').addEventListener('change', () => acadRun(null, loadDynamicMaxMarks));
  onClick('subj-select-all', () => setAllTicks(acadById('subj-bulk-boxes'), true));
  onClick('subj-clear-bulk', () => setAllTicks(acadById('subj-bulk-boxes'), false));
  for (const radio of document.querySelectorAll('input[name="subj-type"]'))
    radio.addEventListener('change', onSubjectTypeChange);
  onClick('subj-save', saveSubject_);
  onClick('subj-cancel', cancelSubjEdit);
  acadById('subj-form').addEventListener('submit', (event) => {
    event.preventDefault();
    acadRun(acadById('subj-save'), saveSubject_);
  });
  acadById('subj-filter').addEventListener('change', renderSubjectList);
  onRowAction('subj-list', { edit: editSubject, delete: deleteSubjectConfirm });

  acadById('oa-class').addEventListener('change', onOAClassChange);
  onClick('oa-select-all', () => setAllTicks(acadById('oa-bulk-boxes'), true));
  onClick('oa-clear-bulk', () => setAllTicks(acadById('oa-bulk-boxes'), false));
  for (const radio of document.querySelectorAll('input[name="oa-type"]'))
    radio.addEventListener('change', onActivityTypeChange);
  onClick('oa-save', saveOASubject_);
  onClick('oa-cancel', cancelOAEdit);
  acadById('oa-form').addEventListener('submit', (event) => {
    event.preventDefault();
    acadRun(acadById('oa-save'), saveOASubject_);
  });
  acadById('oa-filter').addEventListener('change', renderActivityList);
  onRowAction('oa-list', { edit: editOASubject, delete: deleteOASubjectConfirm });
}

async function startAcademicPage() {
  const session = await requireLogin('academic.html');
  if (!session) return;
  await injectSchoolHeader();
  wireAcademicPage();
  await loadClasses();
  await refreshExamPatternsList();
  await loadSubjects();
  await loadActivities();
  await loadDynamicMaxMarks();
  document.body.dataset.ready = 'true';
}

if (typeof window !== 'undefined' && typeof document !== 'undefined') {
  window.addEventListener('load', () => acadRun(null, startAcademicPage));
}
