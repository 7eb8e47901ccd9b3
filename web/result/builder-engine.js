// The marksheet builder's editing rules, without the page: new, copied and renamed layouts, rows
// and sections added, moved, removed and resized, templates and settings changed, the stacked
// column's subsections, ids, the preview student and session. Every operation works on the open
// copy of a layout (a plain record of result/layouts.js) and changes it in place; an operation the
// rules refuse returns {error} with the message the user reads and leaves the copy as it was.
// "Now" is a parameter (milliseconds or a Date) so tests pin the clock.
//
// API
//   MAX_LAYOUTS, MAX_SECTIONS_PER_ROW, MIN_WIDTH, MAX_WIDTH, MESSAGES
//   copyLayout(layout)                         a deep copy (the open copy of a stored layout).
//   layoutIds(layout)                          every row, section id the layout holds.
//   uniqueId(layout, prefix, nowMs)            prefix + milliseconds, with a suffix when taken.
//   repairDuplicateIds(layout, nowMs)          a fresh id for a repeated (or missing) one only.
//   newLayout(mode, name, now)                 the built-in default of the mode under a name.
//   duplicateLayout(layout, now)               a whole copy as a new user layout.
//   canAddLayout(count)                        {error} at the limit, else {}.
//   deleteProblem(layout)                      {error} for the default layout, else {}.
//   renamedName(answer, oldName)               the trimmed new name, or '' for no change.
//   findRow / findSection(layout, rowId, secId)
//   addRow(layout, afterRowId, nowMs)          a new empty row after that row (else at the end).
//   deleteRow(layout, rowId)                   refused for the only row.
//   moveRow(layout, rowId, dir)                dir -1 up, +1 down; false at the ends.
//   addSection(layout, rowId, type, templateId, nowMs)
//   removeSection(layout, rowId, secId)        the row goes with its only section if others exist.
//   moveSection(layout, rowId, secId, dir)
//   redistributeWidths(row)                    100 / n each, the remainder to the first.
//   sectionWidth(row, section)                 its share in percent (an equal share when unset).
//   resizeSection(layout, rowId, secId, delta) / setSectionWidth(layout, rowId, secId, percent)
//   changeTemplate(layout, rowId, secId, templateId)
//   updateConfig(layout, rowId, secId, key, value)
//   addSubsection / removeSubsection / moveSubsection / changeSubTemplate / updateSubConfig
//   previewClass(classes), previewStudent(students)  the first class by name, its first student.
//   previewSession(now)                         the academic year of that day (YYYY-YY).
//   clampZoom(value)                            20 to 100 percent.

import { academicYearOfDate } from '../lib/academic-year.js';
import { compareNatural } from '../lib/sort.js';
import { getBuiltinDefaultLayout, getTemplateConfig, getTemplatesForType, newSection } from './layouts.js';

export const MAX_LAYOUTS = 24;
export const MAX_SECTIONS_PER_ROW = 4;
export const MIN_WIDTH = 15;
export const MAX_WIDTH = 85;

export const MESSAGES = Object.freeze({
  tooManyLayouts: 'Maximum 24 layouts ho gaye hain. Pehle koi ek delete karein.',
  deleteDefault: 'Default layout delete nahi ho sakta.\nPehle kisi aur layout ko default banayein.',
  lastRow: 'Kam se kam ek row zaroori hai.',
  rowFull: 'Ek row mein maximum 4 sections ho sakte hain.',
});

// Ids are compared as text: the page reads them back from data attributes, and a layout from an
// older backup may hold a number.
const same = (id, wanted) => id !== undefined && id !== null && String(id) === String(wanted);
const millis = (now) => (now instanceof Date ? now.getTime() : Number(now));
const rowsOf = (layout) => {
  if (!Array.isArray(layout.rows)) layout.rows = [];
  return layout.rows;
};
const sectionsOf = (row) => {
  if (!Array.isArray(row.sections)) row.sections = [];
  return row.sections;
};

export function copyLayout(layout) {
  return structuredClone(layout);
}

export function layoutIds(layout) {
  const ids = new Set();
  for (const row of Array.isArray(layout.rows) ? layout.rows : []) {
    if (row && row.id !== undefined) ids.add(String(row.id));
    for (const section of row && Array.isArray(row.sections) ? row.sections : [])
      if (section && section.id !== undefined) ids.add(String(section.id));
  }
  return ids;
}

// Ids were the prefix and the time in milliseconds alone, so two made in one millisecond (a quick
// double click, or a row and its first section) were the same. The time stays as the readable
// part; a taken id gets "_2", "_3" ... Stored ids are read as they are and never rewritten.
export function uniqueId(layout, prefix, nowMs) {
  const taken = layoutIds(layout);
  const base = `${prefix}${millis(nowMs)}`;
  if (!taken.has(base)) return base;
  let n = 2;
  while (taken.has(`${base}_${n}`)) n++;
  return `${base}_${n}`;
}

// Layouts stored before ids were made unique may hold the same id twice. The open copy keeps
// every id as stored and gives a fresh one only to a repeat, so the editor can tell the two
// apart; returns how many ids it changed.
export function repairDuplicateIds(layout, nowMs) {
  const seen = new Set();
  const repeats = [];
  for (const row of Array.isArray(layout.rows) ? layout.rows : []) {
    if (!row || typeof row !== 'object') continue;
    for (const [item, prefix] of [
      [row, 'row_'],
      ...(Array.isArray(row.sections) ? row.sections : []).map((s) => [s, 'sec_']),
    ]) {
      if (!item || typeof item !== 'object') continue;
      const id = String(item.id ?? '');
      if (id && !seen.has(id)) seen.add(id);
      else repeats.push([item, prefix]);
    }
  }
  for (const [item, prefix] of repeats) item.id = uniqueId(layout, prefix, nowMs);
  return repeats.length;
}

// ---------------------------------------------------------------------------------------------
// Layouts.

export function newLayout(mode, name, now = new Date()) {
  const layout = getBuiltinDefaultLayout(mode === 'portrait' ? 'portrait' : 'landscape', now);
  layout.name = name;
  layout.isDefault = false;
  return layout;
}

// A copy is the user's own layout: it drops the factory key and version, or seeding would take
// it for the factory layout and one day replace it with the factory design.
export function duplicateLayout(layout, now = new Date()) {
  const copy = copyLayout(layout);
  delete copy.id;
  delete copy.presetKey;
  delete copy.factoryVersion;
  const stamp = new Date(millis(now)).toISOString();
  copy.name = `${layout.name ?? ''} (Copy)`;
  copy.isDefault = false;
  copy.createdAt = stamp;
  copy.updatedAt = stamp;
  return copy;
}

export function canAddLayout(count) {
  return count >= MAX_LAYOUTS ? { error: MESSAGES.tooManyLayouts } : {};
}

export function deleteProblem(layout) {
  return layout && layout.isDefault === true ? { error: MESSAGES.deleteDefault } : {};
}

export function renamedName(answer, oldName) {
  const name = typeof answer === 'string' ? answer.trim() : '';
  return name && name !== oldName ? name : '';
}

// ---------------------------------------------------------------------------------------------
// Rows.

export function findRow(layout, rowId) {
  return rowsOf(layout).find((row) => row && same(row.id, rowId)) || null;
}

export function findSection(layout, rowId, secId) {
  const row = findRow(layout, rowId);
  return (row && sectionsOf(row).find((section) => section && same(section.id, secId))) || null;
}

export function addRow(layout, afterRowId, nowMs) {
  const rows = rowsOf(layout);
  const row = { id: uniqueId(layout, 'row_', nowMs), sections: [] };
  const at = rows.findIndex((r) => r && same(r.id, afterRowId));
  rows.splice(at < 0 ? rows.length : at + 1, 0, row);
  return row;
}

export function deleteRow(layout, rowId) {
  const rows = rowsOf(layout);
  const at = rows.findIndex((row) => row && same(row.id, rowId));
  if (at < 0) return {};
  if (rows.length <= 1) return { error: MESSAGES.lastRow };
  rows.splice(at, 1);
  return {};
}

function moveIn(list, at, dir) {
  const to = at + dir;
  if (at < 0 || to < 0 || to >= list.length) return false;
  [list[at], list[to]] = [list[to], list[at]];
  return true;
}

export function moveRow(layout, rowId, dir) {
  const rows = rowsOf(layout);
  return moveIn(
    rows,
    rows.findIndex((row) => row && same(row.id, rowId)),
    Math.sign(dir),
  );
}

// ---------------------------------------------------------------------------------------------
// Sections and widths.

export function redistributeWidths(row) {
  const sections = sectionsOf(row);
  if (!sections.length) return;
  const share = Math.floor(100 / sections.length);
  sections.forEach((section, i) => {
    section.colPercent = i === 0 ? share + (100 - share * sections.length) : share;
  });
}

export function sectionWidth(row, section) {
  const n = Number(section && section.colPercent);
  return Number.isFinite(n) && n > 0 ? n : Math.round(100 / Math.max(1, sectionsOf(row).length));
}

export function addSection(layout, rowId, type, templateId, nowMs) {
  const row = findRow(layout, rowId);
  if (!row) return { error: 'That row is no longer in the layout.' };
  if (sectionsOf(row).length >= MAX_SECTIONS_PER_ROW) return { error: MESSAGES.rowFull };
  const section = newSection(type, templateId, uniqueId(layout, 'sec_', nowMs));
  row.sections.push(section);
  redistributeWidths(row);
  return { section };
}

export function removeSection(layout, rowId, secId) {
  const row = findRow(layout, rowId);
  if (!row) return {};
  const sections = sectionsOf(row);
  const at = sections.findIndex((section) => section && same(section.id, secId));
  if (at < 0) return {};
  if (sections.length === 1 && rowsOf(layout).length > 1) {
    layout.rows.splice(layout.rows.indexOf(row), 1);
    return { rowRemoved: true };
  }
  sections.splice(at, 1);
  redistributeWidths(row);
  return {};
}

export function moveSection(layout, rowId, secId, dir) {
  const row = findRow(layout, rowId);
  if (!row) return false;
  const sections = sectionsOf(row);
  return moveIn(
    sections,
    sections.findIndex((section) => section && same(section.id, secId)),
    Math.sign(dir),
  );
}

// The section's width changes by delta within 15..85; its right neighbour gives or takes the
// difference but keeps at least 15. The last section of a row has no neighbour and stays.
export function resizeSection(layout, rowId, secId, delta) {
  const row = findRow(layout, rowId);
  if (!row) return false;
  const sections = sectionsOf(row);
  const at = sections.findIndex((section) => section && same(section.id, secId));
  if (at < 0 || at === sections.length - 1) return false;
  const section = sections[at];
  const next = sections[at + 1];
  const width = sectionWidth(row, section);
  const nextWidth = sectionWidth(row, next);
  let wanted = Math.min(MAX_WIDTH, Math.max(MIN_WIDTH, Math.round(width + Number(delta || 0))));
  if (nextWidth - (wanted - width) < MIN_WIDTH) wanted = width + (nextWidth - MIN_WIDTH);
  if (wanted === width) return false;
  section.colPercent = wanted;
  next.colPercent = nextWidth - (wanted - width);
  return true;
}

export function setSectionWidth(layout, rowId, secId, percent) {
  const row = findRow(layout, rowId);
  const section = row && sectionsOf(row).find((s) => s && same(s.id, secId));
  if (!section) return false;
  return resizeSection(layout, rowId, secId, Number(percent) - sectionWidth(row, section));
}

// ---------------------------------------------------------------------------------------------
// Templates and settings.

// A new template replaces the whole configuration: edits made to the section are dropped.
export function changeTemplate(layout, rowId, secId, templateId) {
  const section = findSection(layout, rowId, secId);
  if (!section) return false;
  section.templateId = templateId;
  section.config = getTemplateConfig(section.type, templateId);
  return true;
}

// The configuration a section is edited in: a section stored with config null draws with its
// template's settings, so the first change starts from those.
function editableConfig(holder) {
  if (!holder.config || typeof holder.config !== 'object')
    holder.config = getTemplateConfig(holder.type, holder.templateId);
  return holder.config;
}

export function updateConfig(layout, rowId, secId, key, value) {
  const section = findSection(layout, rowId, secId);
  if (!section || section.type === 'column') return false;
  editableConfig(section)[key] = value;
  return true;
}

// ---------------------------------------------------------------------------------------------
// The stacked column's subsections.

function subsectionsOf(section) {
  const config = editableConfig(section);
  if (!Array.isArray(config.subsections)) config.subsections = [];
  return config.subsections;
}

function columnSection(layout, rowId, secId) {
  const section = findSection(layout, rowId, secId);
  return section && section.type === 'column' ? section : null;
}

export function addSubsection(layout, rowId, secId, type) {
  const column = columnSection(layout, rowId, secId);
  if (!column || type === 'column' || !getTemplatesForType(type).length) return false;
  const first = getTemplatesForType(type)[0].id;
  subsectionsOf(column).push({ type, templateId: first, config: getTemplateConfig(type, first) });
  return true;
}

// Removing the last subsection removes the column section itself.
export function removeSubsection(layout, rowId, secId, index) {
  const column = columnSection(layout, rowId, secId);
  if (!column) return {};
  const subsections = subsectionsOf(column);
  if (index < 0 || index >= subsections.length) return {};
  subsections.splice(index, 1);
  if (subsections.length) return {};
  return { ...removeSection(layout, rowId, secId), sectionRemoved: true };
}

export function moveSubsection(layout, rowId, secId, index, dir) {
  const column = columnSection(layout, rowId, secId);
  return column ? moveIn(subsectionsOf(column), index, Math.sign(dir)) : false;
}

export function changeSubTemplate(layout, rowId, secId, index, templateId) {
  const column = columnSection(layout, rowId, secId);
  const sub = column && subsectionsOf(column)[index];
  if (!sub) return false;
  sub.templateId = templateId;
  sub.config = getTemplateConfig(sub.type, templateId);
  return true;
}

export function updateSubConfig(layout, rowId, secId, index, key, value) {
  const column = columnSection(layout, rowId, secId);
  const sub = column && subsectionsOf(column)[index];
  if (!sub) return false;
  editableConfig(sub)[key] = value;
  return true;
}

// ---------------------------------------------------------------------------------------------
// The preview.

// The preview draws for the class that sorts first by name and its first student in store order.
export function previewClass(classes) {
  return [...(classes || [])].sort((a, b) => compareNatural(a.name, b.name))[0] || null;
}

export function previewStudent(students) {
  return [...(students || [])].sort((a, b) => a.id - b.id)[0] || null;
}

export function previewSession(now = new Date()) {
  return academicYearOfDate(now instanceof Date ? now : new Date(now));
}

export function clampZoom(value) {
  const n = Number(value);
  return Number.isFinite(n) ? Math.min(100, Math.max(20, Math.round(n))) : 85;
}
