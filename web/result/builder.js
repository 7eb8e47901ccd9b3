// The marksheet builder page: the stored layouts (new, open, copy, rename, delete, default), the
// rows and sections of the open copy, the settings of the chosen section, and a live preview for
// a real student through the result page's own renderer. The editing rules live in
// builder-engine.js and the settings catalogue in builder-fields.js; this module is the DOM glue.
//
// A keystroke in a setting changes one key of the open copy and asks for a preview on the next
// frame; the structure list is redrawn only by structure changes (clicks), and the settings
// panel only when another section or template is chosen.

import { dbTransaction, promisify } from '../lib/db.js';
import { loadClassRecords } from '../lib/class-data.js';
import { photoSrc } from '../lib/host.js';
import { actionButton, byId, el, onRowAction, runAction, startPage } from '../lib/page.js';
import { cssFontStack, FONT_FAMILIES } from '../lib/style-values.js';
import {
  deleteMarksheetLayout,
  getAllClasses,
  getAllMarksheetLayouts,
  loadSchoolInfo,
  saveMarksheetLayout,
  setDefaultMarksheetLayout,
} from '../lib/stores.js';
import { showToast } from '../lib/toast.js';
import { classDataSet } from '../result-core.js';
import * as engine from './builder-engine.js';
import { fieldGroupsFor, fieldValue, parseFieldValue } from './builder-fields.js';
import {
  getBuiltinDefaultLayout,
  getTemplateConfig,
  getTemplatesForType,
  layoutMode,
  SECTION_TYPES,
  sectionTypeLabel,
  seedProfessionalPresets,
} from './layouts.js';
import { renderMarksheetFromLayout } from './render.js';

const CONTEXT = 'Marksheet builder error';
const RESULT_PAGE = '../result.html';
const BASE_WIDTH = { landscape: 1050, portrait: 794 };
const LIST_MIN_PX = 40;
const LIST_MAX_SHARE = 0.72;

// Builder state: every stored layout, the open copy (edits touch only it until saved), the chosen
// row and section, the unsaved flag and what the preview draws with.
const BE = {
  layouts: [],
  current: null,
  selectedRowId: null,
  selectedSecId: null,
  dirty: false,
  preview: null,
  zoom: 85,
  framePending: false,
};

// ---------------------------------------------------------------------------------------------
// The page's own dialogs: a message with OK; with Cancel and a confirm button; with a text field;
// with a list of choices. Enter confirms, Escape cancels; an empty answer counts as cancel.

function openDialog({ message, input = null, okText = 'OK', cancel = true, choices = null }) {
  const dialog = byId('be-dialog');
  const field = byId('be-dialog-input');
  const ok = byId('be-dialog-ok');
  const list = byId('be-dialog-choices');
  byId('be-dialog-msg').textContent = message;
  field.hidden = input === null;
  field.value = input ? input.value : '';
  field.placeholder = input ? input.placeholder || '' : '';
  ok.textContent = okText;
  ok.hidden = Boolean(choices);
  byId('be-dialog-cancel').hidden = !cancel;
  list.replaceChildren();
  list.hidden = !choices;
  return new Promise((resolve) => {
    let chosen = null;
    for (const [value, text] of choices || []) {
      const button = el('button', 'btn be-small', text);
      button.type = 'button';
      button.addEventListener('click', () => {
        chosen = value;
        dialog.close('choice');
      });
      list.append(button);
    }
    dialog.addEventListener(
      'close',
      () => {
        if (dialog.returnValue === 'choice') resolve(chosen);
        else if (dialog.returnValue === 'ok') resolve(input === null ? true : field.value);
        else resolve(input === null && !choices ? false : null);
      },
      { once: true },
    );
    dialog.returnValue = '';
    dialog.showModal();
    if (input !== null) field.select();
  });
}

export const beAlert = (message) => openDialog({ message, cancel: false });
export const beConfirm = (message, okText) => openDialog({ message, okText });
export async function bePrompt(message, value = '', placeholder = '') {
  const answer = await openDialog({ message, input: { value, placeholder } });
  return typeof answer === 'string' && answer.trim() ? answer : null;
}
const beChoose = (message, choices) => openDialog({ message, choices });

// ---------------------------------------------------------------------------------------------
// Layouts.

function markDirty(dirty = true) {
  BE.dirty = dirty;
  byId('be-unsaved').hidden = !dirty;
}

export async function beLoadLayouts() {
  BE.layouts = await getAllMarksheetLayouts();
  drawLayoutList();
}

function storedLayout(id) {
  return BE.layouts.find((layout) => layout.id === id) || null;
}

function defaultOrFirst() {
  return BE.layouts.find((layout) => layout.isDefault === true) || BE.layouts[0] || null;
}

export function beSelectLayout(id) {
  const layout = storedLayout(id);
  if (!layout) return;
  BE.current = engine.copyLayout(layout);
  engine.repairDuplicateIds(BE.current, Date.now());
  BE.selectedRowId = null;
  BE.selectedSecId = null;
  markDirty(false);
  drawOpenLayout();
}

function drawOpenLayout() {
  byId('be-name').value = BE.current ? (BE.current.name ?? '') : '';
  byId('be-mode').textContent = layoutMode(BE.current) === 'portrait' ? '📄 Portrait' : '🖼 Landscape';
  drawLayoutList();
  drawStructure();
  drawPanel();
  beRenderLivePreview();
}

export async function beNewLayout(mode) {
  const limit = engine.canAddLayout(BE.layouts.length);
  if (limit.error) return beAlert(limit.error);
  const portrait = mode === 'portrait';
  const name = await bePrompt(
    portrait ? 'Naye Portrait layout ka naam:' : 'Naye Landscape layout ka naam:',
    portrait ? 'My Portrait Layout' : 'My Landscape Layout',
    'Layout naam...',
  );
  if (name === null) return;
  const id = await saveMarksheetLayout(engine.newLayout(mode, name.trim(), new Date()));
  await beLoadLayouts();
  beSelectLayout(id);
}

// The open copy is written over the stored layout; which layout is the default stays as the
// store has it (the default may have moved since the copy was opened).
export async function beSaveLayout() {
  if (!BE.current) return;
  const layout = { ...BE.current, updatedAt: new Date().toISOString() };
  await dbTransaction('marksheetLayouts', 'readwrite', async (t) => {
    const store = t.objectStore('marksheetLayouts');
    const stored = layout.id === undefined ? null : await promisify(store.get(layout.id));
    layout.isDefault = stored ? stored.isDefault === true : layout.isDefault === true;
    const id = await promisify(store.put(layout));
    layout.id = id;
  });
  BE.current = layout;
  markDirty(false);
  await beLoadLayouts();
  showToast('Layout saved!');
}

export async function beDuplicateLayout(id) {
  const limit = engine.canAddLayout(BE.layouts.length);
  if (limit.error) return beAlert(limit.error);
  const layout = storedLayout(id);
  if (!layout) return;
  const copyId = await saveMarksheetLayout(engine.duplicateLayout(layout, new Date()));
  await beLoadLayouts();
  beSelectLayout(copyId);
}

export async function beDeleteLayout(id) {
  const layout = storedLayout(id);
  if (!layout) return;
  const problem = engine.deleteProblem(layout);
  if (problem.error) return beAlert(problem.error);
  if (!(await beConfirm(`"${layout.name ?? ''}" layout delete karna chahte hain?`, 'Delete'))) return;
  await deleteMarksheetLayout(id);
  await beLoadLayouts();
  if (BE.current && BE.current.id === id) {
    if (!BE.layouts.length) {
      await saveMarksheetLayout(getBuiltinDefaultLayout('landscape'));
      await beLoadLayouts();
    }
    beSelectLayout(defaultOrFirst().id);
  }
}

export async function beSetDefault(id) {
  await setDefaultMarksheetLayout(id);
  if (BE.current) BE.current.isDefault = BE.current.id === id;
  await beLoadLayouts();
  showToast('Default layout updated');
}

export async function beRenameLayout(id) {
  const layout = storedLayout(id);
  if (!layout) return;
  const answer = await bePrompt('Layout ka naya naam likhein:', layout.name ?? '');
  const name = engine.renamedName(answer, layout.name);
  if (!name) return;
  await dbTransaction('marksheetLayouts', 'readwrite', async (t) => {
    const store = t.objectStore('marksheetLayouts');
    const stored = await promisify(store.get(id));
    if (stored) store.put({ ...stored, name });
  });
  if (BE.current && BE.current.id === id) {
    BE.current.name = name;
    byId('be-name').value = name;
  }
  await beLoadLayouts();
}

export function beRenameCurrentLayout(name) {
  if (!BE.current) return;
  BE.current.name = name;
  markDirty();
}

function goToResultPage() {
  location.href = RESULT_PAGE;
}

export async function beSaveAndBack() {
  if (BE.dirty) await beSaveLayout();
  goToResultPage();
}

export async function beGoBack() {
  if (BE.dirty && !(await beConfirm('Unsaved changes in file. Go Back?', 'Ok, Go'))) return;
  goToResultPage();
}

// A small button named by its title, for the icons that are its only text.
function iconButton(icon, action, title) {
  const button = actionButton(icon, 'be-icon', action, { title });
  button.setAttribute('aria-label', title);
  return button;
}

function drawLayoutList() {
  const list = byId('be-list');
  const openId = BE.current ? BE.current.id : null;
  list.replaceChildren(
    ...BE.layouts.map((layout) => {
      const item = el('div', 'be-item');
      item.setAttribute('role', 'listitem');
      item.dataset.id = String(layout.id);
      item.setAttribute('aria-current', String(layout.id === openId));
      const isDefault = layout.isDefault === true;
      const open = actionButton('', 'be-item-open', 'open', { title: 'Open this layout' });
      const meta = el('span', 'be-item-meta', layoutMode(layout) === 'portrait' ? '📄 Portrait' : '🖼 Landscape');
      if (isDefault) meta.prepend(el('span', 'be-default', 'Default'), ' · ');
      open.append(el('span', 'be-item-name', layout.name ?? ''), meta);
      item.append(open);
      if (!isDefault) item.append(iconButton('★', 'default', 'Make default'));
      item.append(iconButton('✎', 'rename', 'Rename'), iconButton('📋', 'copy', 'Copy'));
      if (!isDefault) item.append(iconButton('✕', 'delete', 'Delete'));
      return item;
    }),
  );
}

// The drag bar between the list and the structure sets the list's height: at least 40 px, at most
// 72 % of the column.
function wireListResize() {
  const bar = byId('be-drag');
  const list = byId('be-list');
  bar.addEventListener('pointerdown', (down) => {
    bar.setPointerCapture(down.pointerId);
    const startY = down.clientY;
    const startHeight = list.getBoundingClientRect().height;
    const max = list.parentElement.getBoundingClientRect().height * LIST_MAX_SHARE;
    const move = (event) => {
      const height = Math.min(max, Math.max(LIST_MIN_PX, startHeight + event.clientY - startY));
      list.style.height = `${height}px`;
    };
    const up = () => {
      bar.removeEventListener('pointermove', move);
      bar.removeEventListener('pointerup', up);
    };
    bar.addEventListener('pointermove', move);
    bar.addEventListener('pointerup', up);
  });
}

// ---------------------------------------------------------------------------------------------
// The structure: one card per row with its section pills.

function afterStructureChange() {
  markDirty();
  drawStructure();
  drawPanel();
  beRenderLivePreview();
}

// Ids are held as text, as the data attributes give them back.
function isSelected(row, section) {
  return String(section.id) === BE.selectedSecId && String(row.id) === BE.selectedRowId;
}

// A section's pill: a button that selects it (type, width, template) and, for a stacked column,
// one chip per part with its own remove button beside it.
function pillFor(row, section) {
  const pill = el('div', 'be-pill');
  pill.dataset.sec = section.id;
  const width = row.sections.length > 1 ? engine.sectionWidth(row, section) : 100;
  pill.style.flex = `0 0 calc(${width}% - ${row.sections.length > 1 ? 6 : 0}px)`;
  const choose = el('button', 'be-pill-select');
  choose.type = 'button';
  choose.dataset.action = 'select';
  choose.dataset.sec = section.id;
  choose.setAttribute('aria-pressed', String(isSelected(row, section)));
  const template = getTemplatesForType(section.type).find((t) => t.id === section.templateId);
  choose.append(
    el('b', '', `${sectionTypeLabel(section.type) || section.type} · ${width}%`),
    el('small', '', section.type === 'column' ? 'Stacked' : template ? template.label : section.templateId || ''),
  );
  pill.append(choose);
  if (section.type === 'column') {
    const subs = section.config && Array.isArray(section.config.subsections) ? section.config.subsections : [];
    subs.forEach((sub, i) => {
      const chip = el('span', 'be-chip');
      chip.append(el('span', 'be-chip-name', sectionTypeLabel(sub.type) || sub.type));
      const remove = iconButton('✕', 'remove-sub', `Remove ${sectionTypeLabel(sub.type) || sub.type} from column`);
      remove.dataset.sec = section.id;
      remove.dataset.index = String(i);
      chip.append(remove);
      pill.append(chip);
    });
  }
  return pill;
}

function rowCard(row, index, count) {
  const card = el('div', 'be-row');
  card.dataset.row = row.id;
  const head = el('div', 'be-row-head');
  const up = iconButton('↑', 'row-up', 'Move row up');
  const down = iconButton('↓', 'row-down', 'Move row down');
  up.disabled = index === 0;
  down.disabled = index === count - 1;
  head.append(
    el('span', '', `Row ${index + 1}`),
    up,
    down,
    iconButton('+', 'add-section', 'Add a section'),
    iconButton('✕', 'delete-row', 'Delete row'),
  );
  const pills = el('div', 'be-pills');
  const sections = Array.isArray(row.sections) ? row.sections : [];
  if (!sections.length) pills.append(el('span', 'be-empty-row', 'Empty row — + adds a section'));
  sections.forEach((section, i) => {
    pills.append(pillFor(row, section));
    if (i < sections.length - 1) {
      const edge = el('span', 'be-edge');
      edge.dataset.sec = section.id;
      edge.title = 'Drag to resize';
      pills.append(edge);
    }
  });
  card.append(head, pills);
  return card;
}

function drawStructure() {
  const rows = BE.current && Array.isArray(BE.current.rows) ? BE.current.rows : [];
  byId('be-rows').replaceChildren(...rows.map((row, i) => rowCard(row, i, rows.length)));
}

// Only the one row's card is drawn again (a width dragged or slid).
function redrawRowCard(rowId) {
  const rows = BE.current.rows;
  const index = rows.findIndex((row) => String(row.id) === String(rowId));
  const old = byId('be-rows').querySelector(`.be-row:nth-child(${index + 1})`);
  if (index >= 0 && old) old.replaceWith(rowCard(rows[index], index, rows.length));
}

export function beSelectSection(rowId, secId) {
  BE.selectedRowId = String(rowId);
  BE.selectedSecId = String(secId);
  for (const pill of byId('be-rows').querySelectorAll('.be-pill-select')) {
    const card = pill.closest('.be-row');
    pill.setAttribute('aria-pressed', String(card.dataset.row === rowId && pill.dataset.sec === secId));
  }
  drawPanel();
}

export function beAddRow(afterRowId) {
  engine.addRow(BE.current, afterRowId, Date.now());
  afterStructureChange();
}

export async function beDeleteRow(rowId) {
  const done = engine.deleteRow(BE.current, rowId);
  if (done.error) return beAlert(done.error);
  if (BE.selectedRowId === rowId) BE.selectedRowId = BE.selectedSecId = null;
  afterStructureChange();
}

export function beMoveRow(rowId, dir) {
  if (engine.moveRow(BE.current, rowId, dir)) afterStructureChange();
}

const typeChoices = (types) => types.map(({ type, label }) => [type, label]);

export async function beAddSection(rowId, type, templateId) {
  const row = engine.findRow(BE.current, rowId);
  if (!row) return;
  if (row.sections && row.sections.length >= engine.MAX_SECTIONS_PER_ROW) return beAlert(engine.MESSAGES.rowFull);
  const chosen = type || (await beChoose('Add Section to Row', typeChoices(SECTION_TYPES)));
  if (!chosen) return;
  const done = engine.addSection(BE.current, rowId, chosen, templateId, Date.now());
  if (done.error) return beAlert(done.error);
  BE.selectedRowId = String(rowId);
  BE.selectedSecId = String(done.section.id);
  afterStructureChange();
}

export function beRemoveSection() {
  engine.removeSection(BE.current, BE.selectedRowId, BE.selectedSecId);
  BE.selectedRowId = BE.selectedSecId = null;
  afterStructureChange();
}

export function beMoveSection(rowId, secId, dir) {
  if (engine.moveSection(BE.current, rowId, secId, dir)) afterStructureChange();
}

export function beResizeSection(rowId, secId, delta) {
  if (!engine.resizeSection(BE.current, rowId, secId, delta)) return false;
  afterWidthChange(rowId);
  return true;
}

export function beSetSecWidth(percent) {
  if (engine.setSectionWidth(BE.current, BE.selectedRowId, BE.selectedSecId, percent))
    afterWidthChange(BE.selectedRowId);
}

function afterWidthChange(rowId) {
  markDirty();
  redrawRowCard(rowId);
  const row = engine.findRow(BE.current, rowId);
  const section = engine.findSection(BE.current, rowId, BE.selectedSecId);
  const slider = byId('be-width');
  if (section && slider) {
    slider.value = String(engine.sectionWidth(row, section));
    byId('be-width-value').textContent = `${slider.value}%`;
  }
  beRenderLivePreview();
}

// Dragging the edge after a section: the movement in percent of the row's width.
function wireEdgeDrag(rows) {
  rows.addEventListener('pointerdown', (down) => {
    const edge = down.target.closest('.be-edge');
    if (!edge) return;
    const card = edge.closest('.be-row');
    const rowId = card.dataset.row;
    const secId = edge.dataset.sec;
    const width = card.querySelector('.be-pills').getBoundingClientRect().width || 1;
    let lastX = down.clientX;
    const move = (event) => {
      const delta = Math.round(((event.clientX - lastX) / width) * 100);
      if (delta && beResizeSection(rowId, secId, delta)) lastX = event.clientX;
    };
    const up = () => {
      document.removeEventListener('pointermove', move);
      document.removeEventListener('pointerup', up);
    };
    document.addEventListener('pointermove', move);
    document.addEventListener('pointerup', up);
    down.preventDefault();
  });
}

function wireStructure() {
  const rows = byId('be-rows');
  rows.addEventListener('click', (event) => {
    const button = event.target.closest('button[data-action]');
    if (!button || !BE.current) return;
    const rowId = button.closest('.be-row').dataset.row;
    const actions = {
      'row-up': () => beMoveRow(rowId, -1),
      'row-down': () => beMoveRow(rowId, 1),
      'add-section': () => beAddSection(rowId),
      'delete-row': () => beDeleteRow(rowId),
      select: () => beSelectSection(rowId, button.dataset.sec),
      'remove-sub': () => beRemoveSubsection(rowId, button.dataset.sec, Number(button.dataset.index)),
    };
    if (actions[button.dataset.action]) runAction(null, actions[button.dataset.action], CONTEXT);
  });
  wireEdgeDrag(rows);
}

// ---------------------------------------------------------------------------------------------
// The settings panel of the chosen section.

function selected() {
  if (!BE.current || !BE.selectedSecId) return null;
  const row = engine.findRow(BE.current, BE.selectedRowId);
  const section = engine.findSection(BE.current, BE.selectedRowId, BE.selectedSecId);
  return section ? { row, section } : null;
}

export function beChangeTemplate(templateId) {
  const chosen = selected();
  if (!chosen) return;
  engine.changeTemplate(BE.current, chosen.row.id, chosen.section.id, templateId);
  afterStructureChange();
}

export function beUpdateConfig(rowId, secId, key, value) {
  if (!engine.updateConfig(BE.current, rowId, secId, key, value)) return;
  markDirty();
  beRenderLivePreview();
}

export function beAddSubsection(type) {
  const chosen = selected();
  if (chosen && engine.addSubsection(BE.current, chosen.row.id, chosen.section.id, type)) afterStructureChange();
}

export function beRemoveSubsection(rowId, secId, index) {
  const done = engine.removeSubsection(BE.current, rowId, secId, index);
  if (done.sectionRemoved && BE.selectedSecId === secId) BE.selectedRowId = BE.selectedSecId = null;
  afterStructureChange();
}

export function beSwapSubsections(index, dir) {
  const chosen = selected();
  if (chosen && engine.moveSubsection(BE.current, chosen.row.id, chosen.section.id, index, dir)) afterStructureChange();
}

export function beChangeSubTemplate(index, templateId) {
  const chosen = selected();
  if (chosen && engine.changeSubTemplate(BE.current, chosen.row.id, chosen.section.id, index, templateId))
    afterStructureChange();
}

function templateList(type, currentId, onChoose) {
  const list = el('div', 'be-templates');
  list.setAttribute('role', 'group');
  list.setAttribute('aria-label', 'Templates');
  for (const template of getTemplatesForType(type)) {
    const button = el('button', 'be-template');
    button.type = 'button';
    button.setAttribute('aria-pressed', String(template.id === currentId));
    button.append(el('b', '', `${template.thumb} ${template.label}`), el('small', '', template.desc));
    button.addEventListener('click', () => onChoose(template.id));
    list.append(button);
  }
  return list;
}

let fieldSeq = 0;

// One control: its label, the input and, for sliders, the value. Input events change one key.
function fieldControl(field, config, type, write) {
  const wrap = el('div', 'be-field');
  const id = `be-f-${++fieldSeq}`;
  const label = el('label', '', field.label);
  label.htmlFor = id;
  const value = fieldValue(field, config, type, BE.current.fonts);
  let input;
  if (field.kind === 'switch') {
    input = el('input');
    input.type = 'checkbox';
    input.checked = value;
    input.addEventListener('change', () => write(field.key, input.checked));
    wrap.append(label, input);
  } else if (field.kind === 'select' || field.kind === 'font') {
    input = el('select');
    const options = field.kind === 'font' ? FONT_FAMILIES.map((f) => [f, f]) : field.options;
    for (const [v, text] of options) input.append(new Option(text, String(v)));
    input.value = String(value);
    wrap.append(label, input);
    let sample = null;
    if (field.kind === 'font') {
      sample = el('div', 'be-font-sample', 'Aa विद्यालय 123');
      sample.style.fontFamily = cssFontStack(value);
      wrap.append(sample);
    }
    input.addEventListener('change', () => {
      if (sample) sample.style.fontFamily = cssFontStack(input.value);
      write(field.key, parseFieldValue(field, input.value));
    });
  } else if (field.kind === 'range') {
    input = el('input');
    input.type = 'range';
    input.min = String(field.min);
    input.max = String(field.max);
    input.value = String(value);
    const shown = el('output', '', String(value));
    input.addEventListener('input', () => {
      shown.textContent = input.value;
      write(field.key, parseFieldValue(field, input.value));
    });
    wrap.append(label, shown, input);
  } else if (field.kind === 'color') {
    input = el('input');
    input.type = 'color';
    input.value = value || '#ffffff';
    input.addEventListener('input', () => write(field.key, input.value));
    const box = el('span', 'be-color');
    box.append(input);
    if (field.clearable) {
      const clear = el('button', 'be-icon', 'Clear');
      clear.type = 'button';
      clear.addEventListener('click', () => write(field.key, ''));
      box.append(clear);
    }
    wrap.append(label, box);
  } else {
    input = el('input');
    input.type = 'text';
    input.value = value;
    input.addEventListener('input', () => write(field.key, input.value));
    wrap.append(label, input);
  }
  input.id = id;
  return wrap;
}

function settingsGroups(section) {
  // A section stored with config null draws with its template's settings, so they are shown.
  const config = section.config || getTemplateConfig(section.type, section.templateId);
  const rowId = BE.selectedRowId;
  const write = (key, value) => {
    beUpdateConfig(rowId, section.id, key, value);
    // One left/right padding sets both sides.
    if (key === 'sectionPaddingLeft') beUpdateConfig(rowId, section.id, 'sectionPaddingRight', value);
  };
  return fieldGroupsFor(section.type).map((group) => {
    const set = el('fieldset', 'be-group');
    set.append(el('legend', '', group.title));
    for (const field of group.fields) set.append(fieldControl(field, config, section.type, write));
    return set;
  });
}

function columnPanel(section) {
  const subs = section.config && Array.isArray(section.config.subsections) ? section.config.subsections : [];
  const parts = subs.map((sub, index) => {
    const box = el('div', 'be-sub');
    const head = el('div', 'be-sub-head');
    const up = el('button', 'be-icon', '↑');
    const down = el('button', 'be-icon', '↓');
    const remove = el('button', 'be-icon', '✕');
    for (const [button, title] of [
      [up, 'Move up'],
      [down, 'Move down'],
      [remove, 'Remove from column'],
    ]) {
      button.type = 'button';
      button.title = title;
    }
    up.disabled = index === 0;
    down.disabled = index === subs.length - 1;
    up.addEventListener('click', () => beSwapSubsections(index, -1));
    down.addEventListener('click', () => beSwapSubsections(index, 1));
    remove.addEventListener('click', () => beRemoveSubsection(BE.selectedRowId, section.id, index));
    head.append(el('b', '', `${index + 1}. ${sectionTypeLabel(sub.type) || sub.type}`), up, down, remove);
    const pick = el('select');
    pick.setAttribute('aria-label', `Template of part ${index + 1}`);
    for (const template of getTemplatesForType(sub.type)) pick.append(new Option(template.label, template.id));
    pick.value = sub.templateId || '';
    pick.addEventListener('change', () => beChangeSubTemplate(index, pick.value));
    box.append(head, pick);
    return box;
  });
  const add = el('button', 'btn be-small', '+ Add Section to Column');
  add.type = 'button';
  add.addEventListener('click', () =>
    runAction(
      add,
      async () => {
        const type = await beChoose('Add to Column', typeChoices(SECTION_TYPES.filter((t) => t.type !== 'column')));
        if (type) beAddSubsection(type);
      },
      CONTEXT,
    ),
  );
  return [...parts, add];
}

function drawPanel() {
  const panel = byId('be-panel');
  const chosen = selected();
  if (!chosen) {
    panel.replaceChildren(el('p', 'be-note', 'Click a section to configure it.'));
    return;
  }
  const { row, section } = chosen;
  const parts = [el('div', 'be-panel-title', `${sectionTypeLabel(section.type) || section.type} settings`)];
  const actions = el('div', 'be-panel-actions');
  const index = row.sections.indexOf(section);
  const left = el('button', 'btn be-small', '◀ Left');
  const right = el('button', 'btn be-small', 'Right ▶');
  const remove = el('button', 'btn btn-danger be-small', '✕ Remove');
  for (const button of [left, right, remove]) button.type = 'button';
  left.disabled = index === 0;
  right.disabled = index === row.sections.length - 1;
  left.addEventListener('click', () => beMoveSection(row.id, section.id, -1));
  right.addEventListener('click', () => beMoveSection(row.id, section.id, 1));
  remove.addEventListener('click', () => beRemoveSection());
  actions.append(left, right, remove);
  parts.push(actions);
  if (row.sections.length > 1) {
    const wrap = el('div', 'be-field');
    const label = el('label', '', 'Width');
    label.htmlFor = 'be-width';
    const slider = el('input');
    slider.type = 'range';
    slider.id = 'be-width';
    slider.min = String(engine.MIN_WIDTH);
    slider.max = String(engine.MAX_WIDTH);
    slider.value = String(engine.sectionWidth(row, section));
    const shown = el('output', '', `${slider.value}%`);
    shown.id = 'be-width-value';
    slider.disabled = index === row.sections.length - 1;
    slider.addEventListener('input', () => beSetSecWidth(Number(slider.value)));
    wrap.append(label, shown, slider);
    parts.push(wrap);
  }
  if (section.type === 'column') parts.push(...columnPanel(section));
  else {
    parts.push(templateList(section.type, section.templateId, beChangeTemplate));
    parts.push(...settingsGroups(section));
  }
  panel.replaceChildren(...parts);
}

// ---------------------------------------------------------------------------------------------
// The live preview: drawn on the next frame, so a burst of input events draws once.

export function beRenderLivePreview() {
  if (BE.framePending) return;
  BE.framePending = true;
  requestAnimationFrame(() => {
    BE.framePending = false;
    drawPreviewNow();
  });
}

function drawPreviewNow() {
  const canvas = byId('be-canvas');
  if (!BE.current) return canvas.replaceChildren();
  if (!BE.preview) {
    canvas.replaceChildren(el('p', 'be-note', 'No preview — add students to a class first.'));
    return applyZoom();
  }
  const { student, data, school, photo } = BE.preview;
  try {
    const sheet = renderMarksheetFromLayout(student, BE.current, engine.previewSession(new Date()), {
      data,
      school,
      now: new Date(),
      photoSrc: photo,
    });
    canvas.innerHTML = sheet.html;
  } catch (error) {
    console.warn('The preview could not be drawn:', error);
    canvas.replaceChildren(
      el('p', 'be-note be-error', `Preview error: ${error && error.message ? error.message : error}`),
    );
  }
  applyZoom();
}

function applyZoom() {
  const canvas = byId('be-canvas');
  const scale = BE.zoom / 100;
  canvas.style.width = `${BASE_WIDTH[layoutMode(BE.current)]}px`;
  canvas.style.transform = `scale(${scale})`;
  // The scaled canvas keeps its unscaled box; the stage scrolls over the scaled size only.
  canvas.style.marginRight = `${-BASE_WIDTH[layoutMode(BE.current)] * (1 - scale)}px`;
  canvas.style.marginBottom = `${-canvas.offsetHeight * (1 - scale)}px`;
}

export function beSetZoom(value) {
  BE.zoom = engine.clampZoom(value);
  byId('be-zoom').value = String(BE.zoom);
  byId('be-zoom-value').textContent = `${BE.zoom}%`;
  applyZoom();
}

// The class that sorts first by name, its first student, its class data and the school; a
// failure leaves the preview empty.
async function loadPreviewData() {
  try {
    const cls = engine.previewClass(await getAllClasses());
    if (!cls) return null;
    const data = classDataSet(await loadClassRecords(cls.id));
    const student = engine.previewStudent(data.students);
    if (!student) return null;
    const school = (await loadSchoolInfo()) || {};
    return { student, data, school, photo: await photoSrc(student.photo) };
  } catch (error) {
    console.warn('The preview data could not be loaded:', error);
    return null;
  }
}

// ---------------------------------------------------------------------------------------------
// Start.

function wire() {
  const click = (id, work) =>
    byId(id).addEventListener('click', (event) => runAction(event.currentTarget, work, CONTEXT));
  click('be-save', beSaveLayout);
  click('be-save-close', beSaveAndBack);
  click('be-back', beGoBack);
  click('be-new-landscape', () => beNewLayout('landscape'));
  click('be-new-portrait', () => beNewLayout('portrait'));
  click('be-add-row', () => beAddRow(null));
  byId('be-name').addEventListener('input', (event) => beRenameCurrentLayout(event.target.value));
  byId('be-zoom').addEventListener('input', (event) => beSetZoom(event.target.value));
  byId('be-dialog-cancel').addEventListener('click', () => byId('be-dialog').close('cancel'));
  onRowAction(
    byId('be-list'),
    {
      open: (id) => beSelectLayout(id),
      default: beSetDefault,
      rename: beRenameLayout,
      copy: beDuplicateLayout,
      delete: beDeleteLayout,
    },
    CONTEXT,
  );
  wireStructure();
  wireListResize();
}

export async function beInit(now = new Date()) {
  wire();
  BE.layouts = await getAllMarksheetLayouts();
  if (!BE.layouts.length) {
    await seedProfessionalPresets(now);
    BE.layouts = await getAllMarksheetLayouts();
  }
  BE.preview = await loadPreviewData();
  const start = defaultOrFirst();
  if (start) beSelectLayout(start.id);
  beSetZoom(85);
}

startPage('result.html', () => beInit(), { context: CONTEXT });
