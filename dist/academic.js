// The academic master page: classes, exam patterns, subjects and co-scholastic activities.
//
// The first part is logic without the DOM (exam keys, reading the exam rows, sorting and grouping
// the lists, the maxima of a subject, the texts of counts and toasts) and the stored changes that
// take more than one write, each in one transaction. Node tests load this file after database.js
// and utils.js and call these directly. The second part wires the page; it runs only in a browser.

// ---------------------------------------------------------------------------------------------
// Exam patterns: presets, keys and the rows of the exam form.

// Rows the exam form can be filled with. Only label and maximum reach the saved pattern: the keys
// of new rows are derived from their labels when the pattern is saved.
const EXAM_PRESETS = {
  rbse: [['FA1', 10], ['FA2', 10], ['SA1', 70], ['FA3', 10], ['SA2', 100]],
  cbse_low: [['Quarterly', 50], ['Half Yearly', 50], ['Annual', 100]],
  cbse_high: [['PT1', 10], ['PT2', 10], ['Half Yearly', 80], ['PT3', 10], ['Annual', 90]],
  tri: [['Term 1', 50], ['Term 2', 50], ['Annual', 100]],
};

// The preset buttons, in the order they are shown.
const EXAM_PRESET_BUTTONS = [
  ['rbse', 'RBSE (FA1–SA2)'],
  ['cbse_low', 'CBSE ≤Cl2'],
  ['cbse_high', 'CBSE Cl3+'],
  ['tri', '3 Exams'],
];

// An exam key names the marks field of its exam in the marks record and "<key>_ab" its absence
// flag; the record's own fields sit beside them. `annual` is the result pages' word for the whole
// year, and `__proto__` cannot be an ordinary field of a record. A key that would be one of these,
// or would end in "_ab" (and so be another exam's absence flag), gets EXAM_KEY_SUFFIX instead of
// being refused: the presets themselves contain an exam called Annual.
const MARKS_RECORD_FIELDS = ['id', 'studentId', 'subjectId', 'classId'];
const EXAM_KEYS_RESERVED = [...MARKS_RECORD_FIELDS, 'annual', '__proto__'];
const EXAM_KEY_SUFFIX = '_exam';

// The key of a label by the plain rule: lower case, each run of white space one underscore, every
// character other than a–z, 0–9 and underscore dropped (Half Yearly → half_yearly,
// half-yearly → halfyearly). A label without such characters gives ''.
function deriveExamKey(label) {
  return String(label === null || label === undefined ? '' : label)
    .trim()
    .toLowerCase()
    .replace(/\s+/g, '_')
    .replace(/[^a-z0-9_]/g, '');
}

function examKeyNeedsSuffix(key) {
  return EXAM_KEYS_RESERVED.includes(key) || key.endsWith('_ab');
}

// The key an exam of this label is saved under: the plain key, or the plain key with
// EXAM_KEY_SUFFIX when the plain key is reserved (ID → id_exam, Maths AB → maths_ab_exam,
// Annual → annual_exam). '' when the label has no letter or digit a–z, 0–9 at all.
function examKeyForLabel(label) {
  const plain = deriveExamKey(label);
  if (!plain) return '';
  return examKeyNeedsSuffix(plain) ? plain + EXAM_KEY_SUFFIX : plain;
}

// The key a row loaded from a stored pattern keeps: its stored key as it is, whatever rule made
// it (marks and subject maxima are stored under it; an older version saved an exam called Annual
// as `annual`). '' for a new row, and for a stored key that is one of the marks record's own
// fields or `__proto__`, which never held marks of their own.
function keptExamKey(storedKey) {
  if (typeof storedKey !== 'string' || storedKey === '') return '';
  return MARKS_RECORD_FIELDS.includes(storedKey) || storedKey === '__proto__' ? '' : storedKey;
}

function rowLabel(row) {
  return String(row.name === null || row.name === undefined ? '' : row.name).trim();
}

// The exams of the exam form's rows ({name, maxMarks, key} top to bottom: name and maximum as
// typed, key only on rows loaded from a stored pattern). A row without a name is skipped; `order`
// counts the rows kept. A stored exam keeps its key, also when its label is edited; a new row
// gets the key of its label, or the key of a stored exam labelled the same but for case and
// spacing. Gives {exams, problem}: problem is null, or {row, message} for the first row (numbered
// as on screen) that cannot be saved. Labels that differ only in case or spacing share one key on
// purpose; two different labels that would share one only through the suffix, or a new label that
// would take a stored exam's key, are refused.
function readExamRows(rows) {
  const storedKeyOfLabel = new Map();
  for (const r of rows) {
    const kept = keptExamKey(r.key);
    const plain = deriveExamKey(rowLabel(r));
    if (kept && plain && !storedKeyOfLabel.has(plain)) storedKeyOfLabel.set(plain, kept);
  }
  const exams = [];
  const byKey = new Map();
  for (let i = 0; i < rows.length; i++) {
    const label = rowLabel(rows[i]);
    if (!label) continue;
    const row = i + 1;
    const plain = deriveExamKey(label);
    const kept = keptExamKey(rows[i].key);
    const key = kept || storedKeyOfLabel.get(plain) || examKeyForLabel(label);
    if (!key) {
      return {
        exams: [],
        problem: {
          row,
          message: `Row ${row}: exam name "${label}" needs at least one English letter or digit (a–z, 0–9); its marks are stored under a name made of them`,
        },
      };
    }
    const earlier = byKey.get(key);
    if (earlier && earlier.plain !== plain && !(earlier.kept && kept)) {
      return {
        exams: [],
        problem: {
          row,
          message: `Rows ${earlier.row} and ${row}: "${earlier.label}" and "${label}" would share one set of marks; rename one of them`,
        },
      };
    }
    if (!earlier) byKey.set(key, { row, label, plain, kept: !!kept });
    const maxMarks = parseInt(rows[i].maxMarks, 10);
    exams.push({ key, label, maxMarks: Number.isNaN(maxMarks) ? 0 : maxMarks, order: exams.length + 1 });
  }
  return { exams, problem: null };
}

// The pattern record of one class; `existingId` keeps the class's first stored pattern.
function examPatternRecord(classId, cls, exams, now = new Date(), existingId) {
  const record = {
    classId,
    className: cls && cls.name ? String(cls.name) : '',
    exams: exams.map((exam) => ({ ...exam })),
    updatedAt: now.toISOString(),
  };
  if (existingId) record.id = existingId;
  return record;
}

// The subject with a maximum for every exam of the list that it lacks (absent or null): the
// exam's maximum, 0 when none. Its other mm_ fields stay, also those of exams no longer in the
// list. Null when nothing is missing.
function bringSubjectUpToExams(subject, exams) {
  let updated = null;
  for (const exam of exams) {
    const field = 'mm_' + exam.key;
    if (subject[field] !== undefined && subject[field] !== null) continue;
    if (!updated) updated = { ...subject };
    updated[field] = Number(exam.maxMarks) || 0;
  }
  return updated;
}

// ---------------------------------------------------------------------------------------------
// Subjects: the maximum-marks table and the maxima stored.

// One column per key: two exams whose labels share a key share one maximum, so the table shows
// that maximum once, under the first of their labels.
function examColumnsFor(exams) {
  const seen = new Set();
  return exams.filter((exam) => {
    if (seen.has(exam.key)) return false;
    seen.add(exam.key);
    return true;
  });
}

// A number typed into a cell, or NaN when the cell is empty or holds no number.
function typedNumber(raw) {
  if (raw === undefined || raw === null || String(raw).trim() === '') return NaN;
  return Number(raw);
}

// The mm_ fields of a new subject in a class with these exams. `typed` maps exam keys to the
// cells shown (for the single class chosen); a cell that holds a number other than 0 gives the
// maximum, any other exam takes its default. So a class of a bulk add whose exams differ from
// the table shown gets its own keys, with its own defaults for the exams not shown.
function newSubjectMaxFields(exams, typed) {
  const fields = {};
  for (const exam of exams) {
    const value = typed.has(exam.key) ? typedNumber(typed.get(exam.key)) : NaN;
    fields['mm_' + exam.key] = Number.isFinite(value) && value !== 0 ? value : Number(exam.maxMarks) || 0;
  }
  return fields;
}

// The mm_ fields of an edited subject: one per cell shown, an empty or non-numeric cell giving 0.
function editedSubjectMaxFields(typed) {
  const fields = {};
  for (const [key, raw] of typed) {
    const value = typedNumber(raw);
    fields['mm_' + key] = Number.isFinite(value) ? value : 0;
  }
  return fields;
}

// ---------------------------------------------------------------------------------------------
// Limits of the maxima typed into the exam rows, the subject table and the activity form. The
// inputs carry them too, but a number input only marks what is out of range: it hands over -5,
// 12.5 and 1e9 as they are, so the forms check them here before anything is stored.

const EXAM_MAX_LIMIT = 1000;
const SUBJECT_MAX_LIMIT = 500;
const ACTIVITY_MAX_LIMIT = 1000;

// Why a typed maximum cannot be stored, or '' when it can: an empty cell (each form says what
// empty means) or a whole number from 0 to `max`. 0 is accepted where the input asks for at least
// 1: the forms store an empty cell as 0 or as "no maximum", and older records hold 0.
function maxMarksProblem(raw, field, max) {
  const text = raw === undefined || raw === null ? '' : String(raw).trim();
  if (text === '') return '';
  // Digits only: Number() would also read "0x10" and "1e2".
  if (/^\d+$/.test(text) && Number(text) <= max) return '';
  return `${field} must be a whole number from 0 to ${max}`;
}

// The first cell ({field, raw, max, ...}) whose maximum cannot be stored, as {cell, message}, or
// null when every cell can be stored.
function firstMaxMarksProblem(cells) {
  for (const cell of cells) {
    const message = maxMarksProblem(cell.raw, cell.field, cell.max);
    if (message) return { cell, message };
  }
  return null;
}

// The named rows of the exam form as cells to check ("Row 2 (Half Yearly): Max Marks"); `row`
// numbers the rows as on screen.
function examRowMaxCells(rows) {
  const cells = [];
  rows.forEach((r, i) => {
    const label = rowLabel(r);
    if (label) cells.push({ row: i + 1, field: `Row ${i + 1} (${label}): Max Marks`, raw: r.maxMarks, max: EXAM_MAX_LIMIT });
  });
  return cells;
}

// The highest maximum the subject table takes for an exam: the table's own limit, or more when
// the exam's default or the subject's stored maximum is higher, so that what the form fills in
// can always be saved unchanged.
function subjectMaxLimit(exam, stored) {
  const known = [Number(exam && exam.maxMarks), Number(stored)].filter((n) => Number.isInteger(n));
  return Math.max(SUBJECT_MAX_LIMIT, ...known);
}

// ---------------------------------------------------------------------------------------------
// Activities.

// The maximum of an activity: `maxMarks`, or `max` in records of older versions; null for none.
function activityMax(activity) {
  if (activity.maxMarks !== undefined && activity.maxMarks !== null) return activity.maxMarks;
  if (activity.max !== undefined && activity.max !== null) return activity.max;
  return null;
}

// Display position; an activity without one comes after those that have one.
function activityOrder(activity) {
  const order = activity.order;
  if (order === undefined || order === null || order === '') return 99;
  const n = Number(order);
  return Number.isFinite(n) ? n : 99;
}

// The fields of an activity as the form gives them: the maximum only for a marks activity (null
// when empty or 0), the order 99 when empty or 0.
function activityFields({ name, type, maxMarks, order }) {
  const max = typedNumber(maxMarks);
  const position = parseInt(order, 10);
  return {
    name: String(name || '').trim(),
    type: type === 'marks' ? 'marks' : 'grade',
    maxMarks: type === 'marks' && Number.isFinite(max) && max !== 0 ? max : null,
    order: Number.isFinite(position) && position !== 0 ? position : 99,
  };
}

// ---------------------------------------------------------------------------------------------
// Sorting, grouping and texts of the lists.

// Locale-aware text order without numeric ordering: Class 10 comes before Class 2.
const academicCollator = new Intl.Collator('en');

function compareLocaleText(a, b) {
  const text = (v) => (v === null || v === undefined ? '' : String(v));
  return academicCollator.compare(text(a), text(b));
}

function sortClassesByName(classes) {
  return [...classes].sort((a, b) => compareLocaleText(a.name, b.name));
}

function sectionsList(sections) {
  return String(sections || '')
    .split(',')
    .map((s) => s.trim())
    .filter(Boolean);
}

const plural = (n, one, many) => `${n} ${n === 1 ? one : many}`;

function classCountText(n) {
  return plural(n, 'class', 'classes');
}

// "Code: VIII · 3 subjects · Sections: A, B"
function classSummaryText(cls, subjectCount) {
  let text = cls.code ? `Code: ${cls.code} · ` : '';
  text += plural(subjectCount, 'subject', 'subjects');
  if (cls.sections) text += ` · Sections: ${cls.sections}`;
  return text;
}

// Patterns sorted by their saved class name, as the saved-patterns list shows them.
function sortPatternsForList(patterns) {
  return [...patterns].sort((a, b) => compareLocaleText(a.className, b.className));
}

function patternHeading(pattern) {
  return pattern.className ? pattern.className : `Class ${pattern.classId}`;
}

// The exams of every class, from all stored patterns (the first pattern of a class counts).
function examsByClass(patterns) {
  const byClass = new Map();
  for (const pattern of patterns) {
    if (!byClass.has(pattern.classId)) byClass.set(pattern.classId, [pattern]);
  }
  const result = new Map();
  for (const [classId, list] of byClass) result.set(classId, examsFromPatterns(list));
  return result;
}

// The subject list: grouped by class (sorted by class name, "Unknown" for a class that no longer
// exists), Main before Optional, then by name. `classId` filters to one class.
function subjectListGroups(subjects, classes, classId) {
  const names = new Map(classes.map((c) => [c.id, c.name]));
  const heading = (s) => (names.has(s.classId) ? String(names.get(s.classId) ?? '') : 'Unknown');
  const typeRank = (s) => (s.type === 'Main' ? 0 : 1);
  const shown = classId === undefined || classId === null ? subjects : subjects.filter((s) => s.classId === classId);
  const sorted = [...shown].sort(
    (a, b) =>
      compareLocaleText(heading(a), heading(b)) ||
      (Number(a.classId) || 0) - (Number(b.classId) || 0) ||
      typeRank(a) - typeRank(b) ||
      compareLocaleText(a.name, b.name));
  return groupConsecutive(sorted, (s) => s.classId, heading);
}

// The activity list: by order, then by name, grouped under one heading per class name ("Class
// {classId}" when the class is gone), groups in the order their first activity appears.
function activityListGroups(activities, classes, classId) {
  const names = new Map(classes.map((c) => [c.id, c.name]));
  const heading = (a) => (names.has(a.classId) ? String(names.get(a.classId) ?? '') : `Class ${a.classId}`);
  const shown = classId === undefined || classId === null ? activities : activities.filter((a) => a.classId === classId);
  const sorted = [...shown].sort((a, b) => activityOrder(a) - activityOrder(b) || compareLocaleText(a.name, b.name));
  const groups = new Map();
  for (const activity of sorted) {
    const title = heading(activity);
    if (!groups.has(title)) groups.set(title, { heading: title, items: [] });
    groups.get(title).items.push(activity);
  }
  return [...groups.values()];
}

function groupConsecutive(items, keyOf, headingOf) {
  const groups = [];
  for (const item of items) {
    const last = groups[groups.length - 1];
    if (last && last.key === keyOf(item)) last.items.push(item);
    else groups.push({ key: keyOf(item), heading: headingOf(item), items: [item] });
  }
  return groups;
}

// The value a subject's chip shows for an exam: its stored maximum, 0 when it has none.
function subjectChipValue(subject, key) {
  const value = subject['mm_' + key];
  return value === undefined || value === null ? 0 : value;
}

function patternSavedText(n) {
  return n === 1 ? `${n} class of exam pattern saved!` : `${n} classin of exam pattern saved!`;
}

function subjectSavedText(name, n) {
  return `Subject "${name}" — ${plural(n, 'class', 'classes')} saved successfully!`;
}

function activitySavedText(name, n) {
  return n === 1 ? `"${name}" — ${n} class in saved!` : `"${name}" — ${n} classin in saved!`;
}

// ---------------------------------------------------------------------------------------------
// Editing a stored record. Records restored from older backups, or written by other versions and
// pages, hold fields that the forms of this page know nothing of; an edit keeps them.

// The stored record with the form's fields laid over it. `ownsField(name)` names the stored fields
// that belong to the form although it may not write them this time; those are dropped: a
// subject's maxima of exams no longer shown, and an activity's `max`, the older name of its
// `maxMarks` (kept, it would be read again once the form stores no maximum).
function editedRecord(stored, fields, ownsField = () => false) {
  const kept = {};
  for (const [name, value] of Object.entries(stored || {})) {
    if (!ownsField(name)) kept[name] = value;
  }
  return { ...kept, ...fields };
}

const subjectFormOwns = (name) => name.startsWith('mm_');
const activityFormOwns = (name) => name === 'max';

// Saves the form's fields over the stored record `id` of a store (see editedRecord), reading and
// writing in one transaction so that no other change falls between. A record deleted meanwhile
// is stored again from the form's fields.
async function saveEditedRecord(storeName, id, fields, ownsField) {
  const key = recordKey(id, 'save the edited record');
  return dbTransaction(storeName, 'readwrite', async (t) => {
    const store = t.objectStore(storeName);
    const stored = await promisify(store.get(key));
    return promisify(store.put({ ...editedRecord(stored, fields, ownsField), id: key }));
  });
}

// ---------------------------------------------------------------------------------------------
// Stored changes of more than one write, each in one transaction: all of it is stored, or none.

// Saves one exam list as the pattern of each class (over the class's first pattern, or as a new
// one) and brings the subjects of those classes up to it. Resolves with the number of classes.
async function saveExamPatternToClasses(classIds, exams, now = new Date()) {
  return dbTransaction(['classes', 'examPatterns', 'subjects'], 'readwrite', async (t) => {
    const patterns = t.objectStore('examPatterns');
    const subjects = t.objectStore('subjects');
    for (const classId of classIds) {
      const cls = await promisify(t.objectStore('classes').get(classId));
      const existing = await promisify(patterns.index('by_class').getAll(classId));
      const record = examPatternRecord(classId, cls, exams, now, existing.length ? existing[0].id : undefined);
      await promisify(record.id ? patterns.put(record) : patterns.add(record));
      for (const subject of await promisify(subjects.index('by_class').getAll(classId))) {
        const updated = bringSubjectUpToExams(subject, exams);
        if (updated) await promisify(subjects.put(updated));
      }
    }
    return classIds.length;
  });
}

// Adds one subject to each class, each with the mm_ fields of that class's own exams (see
// newSubjectMaxFields). Resolves with the new keys.
async function addSubjectToClasses(classIds, fields, typed) {
  return dbTransaction(['examPatterns', 'subjects'], 'readwrite', async (t) => {
    const ids = [];
    for (const classId of classIds) {
      const patterns = await promisify(t.objectStore('examPatterns').index('by_class').getAll(classId));
      const record = { classId, ...fields, ...newSubjectMaxFields(examsFromPatterns(patterns), typed) };
      delete record.id;
      ids.push(await promisify(t.objectStore('subjects').add(record)));
    }
    return ids;
  });
}

// Adds one activity to each class. Resolves with the new keys.
async function addActivityToClasses(classIds, fields) {
  return dbTransaction('oaSubjects', 'readwrite', async (t) => {
    const ids = [];
    for (const classId of classIds) {
      const record = { classId, ...fields };
      delete record.id;
      ids.push(await promisify(t.objectStore('oaSubjects').add(record)));
    }
    return ids;
  });
}

// Deletes a subject with every marks record of it. A missing id is refused (recordKey): as an
// index key it would name the marks of every subject.
async function deleteSubjectAndMarks(subjectId) {
  const id = recordKey(subjectId, 'delete the subject');
  await dbTransaction(['marks', 'subjects'], 'readwrite', async (t) => {
    await deleteByIndexIn(t, 'marks', 'by_subject', id);
    await promisify(t.objectStore('subjects').delete(id));
  });
}

// ---------------------------------------------------------------------------------------------
// The page. Each action refreshes what it changed before its toast, so a toast announces what the
// lists already show.

const acad = {
  classes: [],
  patterns: [],
  subjects: [],
  activities: [],
  editingClassId: null,
  editingSubjectId: null,
  editingActivityId: null,
  maxMarksRequest: 0,
};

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
  list.replaceChildren(...classes.map((cls) => {
    const row = acadNode('div', 'acad-row');
    row.dataset.id = String(cls.id);
    const count = acad.subjects.filter((s) => s.classId === cls.id).length;
    const info = acadNode('div', 'acad-row-main');
    info.append(acadNode('div', 'acad-row-name', cls.name), acadNode('div', 'acad-row-sub', classSummaryText(cls, count)));
    const actions = acadNode('div', 'acad-row-actions');
    actions.append(acadButton('✏️ Edit', 'btn btn-sm', 'edit', cls.id), acadButton('🗑', 'btn btn-sm btn-danger', 'delete', cls.id));
    actions.lastChild.title = 'Delete';
    row.append(info, actions);
    return row;
  }));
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
    container.replaceChildren(...acad.classes.map((cls) => {
      const label = acadNode('label', 'acad-check');
      const box = document.createElement('input');
      box.type = 'checkbox';
      box.value = String(cls.id);
      box.checked = ticked.has(cls.id);
      label.append(box, acadNode('span', '', cls.name));
      return label;
    }));
  }
  const sorted = sortClassesByName(acad.classes);
  for (const [id, first] of [['subj-class', '— Select Class —'], ['subj-filter', 'All Classes'], ['oa-class', '— Select Class —'], ['oa-filter', 'All Classes']]) {
    const select = acadById(id);
    const chosen = select.value;
    select.replaceChildren(new Option(first, ''), ...sorted.map((c) => new Option(c.name === undefined ? '' : String(c.name), String(c.id))));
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
  list.replaceChildren(...sortPatternsForList(acad.patterns).map((pattern) => {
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
  }));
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
  showConfirm(message, () => acadRun(null, async () => {
    await deleteExamPattern(pattern.id);
    await refreshExamPatternsList();
    renderSubjectList();
    showToast('Pattern deleted');
  }));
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
  area.replaceChildren(wrap, acadNode('div', 'acad-hint', 'ℹ️ Loaded from Exam Master. If you want to change do it here.'));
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
    await saveEditedRecord('subjects', acad.editingSubjectId, { classId: single, ...fields, ...editedSubjectMaxFields(typedMaxMarks()) }, subjectFormOwns);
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
    list.replaceChildren(acadEmpty('No subjects found', filter === null ? 'Add subjects from the left panel.' : 'This class has no subjects yet.'));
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
      const badgeText = (subject.type === 'Optional' ? 'Optional' : 'Main') + (subject.entryType === 'grade' ? ' · Grade' : '');
      title.append(acadNode('span', 'badge ' + (subject.type === 'Optional' ? 'badge-optional' : 'badge-main'), badgeText), acadNode('span', 'subj-name', subject.name));
      if (subject.code) title.append(acadNode('span', 'subj-code', subject.code));
      const chips = acadNode('div', 'chips');
      for (const exam of exams) chips.append(acadNode('span', 'chip', `${exam.label}:${subjectChipValue(subject, exam.key)}`));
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
      title.append(acadNode('span', 'oa-name', activity.name), acadNode('span', 'badge ' + (activity.type === 'marks' ? 'badge-main' : 'badge-optional'), badge));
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
  showConfirm(message, () => acadRun(null, async () => {
    await deleteOASubject(activity.id);
    if (acad.editingActivityId === activity.id) cancelOAEdit();
    await loadActivities();
    showToast(`"${activity.name}" deleted`);
  }));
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
  for (const radio of document.querySelectorAll('input[name="subj-type"]')) radio.addEventListener('change', onSubjectTypeChange);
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
  for (const radio of document.querySelectorAll('input[name="oa-type"]')) radio.addEventListener('change', onActivityTypeChange);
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
