// The academic master's logic without the DOM: exam keys and reading the exam rows, the maxima of
// a subject and their limits, sorting and grouping the lists, the texts of counts and toasts, and
// the stored changes that take more than one write, each in one transaction. The page's module
// (academic.js) and the node tests import these.

import { deleteByIndexIn } from './lib/cascades.js';
import { dbTransaction, promisify, recordKey } from './lib/db.js';
import { activityOrder, examsFromPatterns } from './lib/exam-rules.js';

export { activityMax } from './lib/exam-rules.js';

// ---------------------------------------------------------------------------------------------
// Exam patterns: presets, keys and the rows of the exam form.

// Rows the exam form can be filled with. Only label and maximum reach the saved pattern: the keys
// of new rows are derived from their labels when the pattern is saved.
export const EXAM_PRESETS = {
  rbse: [
    ['FA1', 10],
    ['FA2', 10],
    ['SA1', 70],
    ['FA3', 10],
    ['SA2', 100],
  ],
  cbse_low: [
    ['Quarterly', 50],
    ['Half Yearly', 50],
    ['Annual', 100],
  ],
  cbse_high: [
    ['PT1', 10],
    ['PT2', 10],
    ['Half Yearly', 80],
    ['PT3', 10],
    ['Annual', 90],
  ],
  tri: [
    ['Term 1', 50],
    ['Term 2', 50],
    ['Annual', 100],
  ],
};

// The preset buttons, in the order they are shown.
export const EXAM_PRESET_BUTTONS = [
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
export const EXAM_KEYS_RESERVED = [...MARKS_RECORD_FIELDS, 'annual', '__proto__'];
const EXAM_KEY_SUFFIX = '_exam';

// The key of a label by the plain rule: lower case, each run of white space one underscore, every
// character other than a–z, 0–9 and underscore dropped (Half Yearly → half_yearly,
// half-yearly → halfyearly). A label without such characters gives ''.
export function deriveExamKey(label) {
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
export function examKeyForLabel(label) {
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
export function readExamRows(rows) {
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
export function bringSubjectUpToExams(subject, exams) {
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
export function examColumnsFor(exams) {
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
export function newSubjectMaxFields(exams, typed) {
  const fields = {};
  for (const exam of exams) {
    const value = typed.has(exam.key) ? typedNumber(typed.get(exam.key)) : NaN;
    fields['mm_' + exam.key] = Number.isFinite(value) && value !== 0 ? value : Number(exam.maxMarks) || 0;
  }
  return fields;
}

// The mm_ fields of an edited subject: one per cell shown, an empty or non-numeric cell giving 0.
export function editedSubjectMaxFields(typed) {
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

export const EXAM_MAX_LIMIT = 1000;
export const SUBJECT_MAX_LIMIT = 500;
export const ACTIVITY_MAX_LIMIT = 1000;

// Why a typed maximum cannot be stored, or '' when it can: an empty cell (each form says what
// empty means) or a whole number from 0 to `max`. 0 is accepted where the input asks for at least
// 1: the forms store an empty cell as 0 or as "no maximum", and older records hold 0.
export function maxMarksProblem(raw, field, max) {
  const text = raw === undefined || raw === null ? '' : String(raw).trim();
  if (text === '') return '';
  // Digits only: Number() would also read "0x10" and "1e2".
  if (/^\d+$/.test(text) && Number(text) <= max) return '';
  return `${field} must be a whole number from 0 to ${max}`;
}

// The first cell ({field, raw, max, ...}) whose maximum cannot be stored, as {cell, message}, or
// null when every cell can be stored.
export function firstMaxMarksProblem(cells) {
  for (const cell of cells) {
    const message = maxMarksProblem(cell.raw, cell.field, cell.max);
    if (message) return { cell, message };
  }
  return null;
}

// The named rows of the exam form as cells to check ("Row 2 (Half Yearly): Max Marks"); `row`
// numbers the rows as on screen.
export function examRowMaxCells(rows) {
  const cells = [];
  rows.forEach((r, i) => {
    const label = rowLabel(r);
    if (label)
      cells.push({ row: i + 1, field: `Row ${i + 1} (${label}): Max Marks`, raw: r.maxMarks, max: EXAM_MAX_LIMIT });
  });
  return cells;
}

// The highest maximum the subject table takes for an exam: the table's own limit, or more when
// the exam's default or the subject's stored maximum is higher, so that what the form fills in
// can always be saved unchanged.
export function subjectMaxLimit(exam, stored) {
  const known = [Number(exam && exam.maxMarks), Number(stored)].filter((n) => Number.isInteger(n));
  return Math.max(SUBJECT_MAX_LIMIT, ...known);
}

// ---------------------------------------------------------------------------------------------
// Activities.

// The fields of an activity as the form gives them: the maximum only for a marks activity (null
// when empty or 0), the order 99 when empty or 0.
export function activityFields({ name, type, maxMarks, order }) {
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

export function sortClassesByName(classes) {
  return [...classes].sort((a, b) => compareLocaleText(a.name, b.name));
}

const plural = (n, one, many) => `${n} ${n === 1 ? one : many}`;

export function classCountText(n) {
  return plural(n, 'class', 'classes');
}

// "Code: VIII · 3 subjects · Sections: A, B"
export function classSummaryText(cls, subjectCount) {
  let text = cls.code ? `Code: ${cls.code} · ` : '';
  text += plural(subjectCount, 'subject', 'subjects');
  if (cls.sections) text += ` · Sections: ${cls.sections}`;
  return text;
}

// Patterns sorted by their saved class name, as the saved-patterns list shows them.
export function sortPatternsForList(patterns) {
  return [...patterns].sort((a, b) => compareLocaleText(a.className, b.className));
}

export function patternHeading(pattern) {
  return pattern.className ? pattern.className : `Class ${pattern.classId}`;
}

// The exams of every class, from all stored patterns (the first pattern of a class counts).
export function examsByClass(patterns) {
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
export function subjectListGroups(subjects, classes, classId) {
  const names = new Map(classes.map((c) => [c.id, c.name]));
  const heading = (s) => (names.has(s.classId) ? String(names.get(s.classId) ?? '') : 'Unknown');
  const typeRank = (s) => (s.type === 'Main' ? 0 : 1);
  const shown = classId === undefined || classId === null ? subjects : subjects.filter((s) => s.classId === classId);
  const sorted = [...shown].sort(
    (a, b) =>
      compareLocaleText(heading(a), heading(b)) ||
      (Number(a.classId) || 0) - (Number(b.classId) || 0) ||
      typeRank(a) - typeRank(b) ||
      compareLocaleText(a.name, b.name),
  );
  return groupConsecutive(sorted, (s) => s.classId, heading);
}

// The activity list: by order, then by name, grouped under one heading per class name ("Class
// {classId}" when the class is gone), groups in the order their first activity appears.
export function activityListGroups(activities, classes, classId) {
  const names = new Map(classes.map((c) => [c.id, c.name]));
  const heading = (a) => (names.has(a.classId) ? String(names.get(a.classId) ?? '') : `Class ${a.classId}`);
  const shown =
    classId === undefined || classId === null ? activities : activities.filter((a) => a.classId === classId);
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
export function subjectChipValue(subject, key) {
  const value = subject['mm_' + key];
  return value === undefined || value === null ? 0 : value;
}

export function patternSavedText(n) {
  return n === 1 ? `${n} class of exam pattern saved!` : `${n} classin of exam pattern saved!`;
}

export function subjectSavedText(name, n) {
  return `Subject "${name}" — ${plural(n, 'class', 'classes')} saved successfully!`;
}

export function activitySavedText(name, n) {
  return n === 1 ? `"${name}" — ${n} class in saved!` : `"${name}" — ${n} classin in saved!`;
}

// ---------------------------------------------------------------------------------------------
// Editing a stored record. Records restored from older backups, or written by other versions and
// pages, hold fields that the forms of this page know nothing of; an edit keeps them.

// The stored record with the form's fields laid over it. `ownsField(name)` names the stored fields
// that belong to the form although it may not write them this time; those are dropped: a
// subject's maxima of exams no longer shown, and an activity's `max`, the older name of its
// `maxMarks` (kept, it would be read again once the form stores no maximum).
export function editedRecord(stored, fields, ownsField = () => false) {
  const kept = {};
  for (const [name, value] of Object.entries(stored || {})) {
    if (!ownsField(name)) kept[name] = value;
  }
  return { ...kept, ...fields };
}

export const subjectFormOwns = (name) => name.startsWith('mm_');
export const activityFormOwns = (name) => name === 'max';

// Saves the form's fields over the stored record `id` of a store (see editedRecord), reading and
// writing in one transaction so that no other change falls between. A record deleted meanwhile
// is stored again from the form's fields.
export async function saveEditedRecord(storeName, id, fields, ownsField) {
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
export async function saveExamPatternToClasses(classIds, exams, now = new Date()) {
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
export async function addSubjectToClasses(classIds, fields, typed) {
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
export async function addActivityToClasses(classIds, fields) {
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
export async function deleteSubjectAndMarks(subjectId) {
  const id = recordKey(subjectId, 'delete the subject');
  await dbTransaction(['marks', 'subjects'], 'readwrite', async (t) => {
    await deleteByIndexIn(t, 'marks', 'by_subject', id);
    await promisify(t.objectStore('subjects').delete(id));
  });
}
