// The promotion page: a source class's students ticked and moved to another class in one batch,
// with a confirmation, a progress dialog and the history of every batch. The rules and the write
// are in promoted-to-logic.js; this module draws and wires the page.

import {
  confirmQuestion,
  confirmTitle,
  confirmWarnings,
  historyCount,
  historyHeading,
  historyMeta,
  historyNames,
  historySessionBadge,
  loadRefusal,
  nextSessionPreset,
  progressPercent,
  progressText,
  promoteStudents,
  promotedToast,
  promotionFailedText,
  promotionRefusal,
  rollLine,
  sortByRoll,
} from './promoted-to-logic.js';
import { sortClassesByName } from './academic-logic.js';
import { photoSrc } from './lib/host.js';
import { byId, el, fillSelect, runAction, startPage } from './lib/page.js';
import {
  clearAllPromotionHistory,
  getAllClasses,
  getAllPromotionHistory,
  getStudentsByClass,
  migratePromotionHistoryFromLocalStorage,
} from './lib/stores.js';
import { showConfirm, showToast } from './lib/toast.js';

const CONTEXT = 'Promotion error';
const SUCCESS_TOAST_MS = 5000;
const FAILURE_TOAST_MS = 12000;

// The page's state: class names by id, the loaded source class and its students, the ticks, the
// batch waiting for confirmation, and the load number (only the newest load is drawn).
const pr = {
  classNames: new Map(),
  loadedFromId: '',
  students: [],
  ticked: new Set(),
  batch: null,
  load: 0,
};

const fromId = () => byId('pr-from').value;
const toId = () => byId('pr-to').value;
const classNameOf = (id) => pr.classNames.get(String(id)) ?? '';

// ---- Tabs ----

function switchTab(name) {
  for (const tab of document.querySelectorAll('.pr-tab')) {
    const active = tab.dataset.tab === name;
    tab.classList.toggle('active', active);
    tab.setAttribute('aria-selected', String(active));
  }
  byId('tab-promote').hidden = name !== 'promote';
  byId('tab-history').hidden = name !== 'history';
}

// ---- Classes ----

// Both lists: "— Select Class —" and every class by name (plain text order).
async function fillClassLists() {
  const classes = sortClassesByName(await getAllClasses());
  pr.classNames = new Map(classes.map((c) => [String(c.id), c.name ?? '']));
  const pairs = classes.map((c) => [c.id, c.name]);
  fillSelect(byId('pr-from'), pairs, '— Select Class —');
  fillSelect(byId('pr-to'), pairs, '— Select Class —');
}

// ---- The source class ----

function emptyState(title, line) {
  const box = el('div', 'pr-empty');
  box.append(el('strong', '', title));
  if (line) box.append(el('span', '', line));
  return box;
}

function photoOf(student) {
  const none = el('div', 'pr-photo pr-photo-none', '👤');
  none.setAttribute('aria-hidden', 'true');
  photoSrc(student.photo).then((src) => {
    if (!src) return;
    const img = el('img', 'pr-photo');
    img.alt = '';
    img.src = src;
    none.replaceWith(img);
  });
  return none;
}

function studentRow(student) {
  const row = el('label', 'pr-row');
  const box = document.createElement('input');
  box.type = 'checkbox';
  box.dataset.id = String(student.id);
  box.setAttribute('aria-label', 'Select ' + (student.name ?? ''));
  const text = el('div', '');
  text.append(el('div', 'pr-name', student.name ?? ''), el('div', 'pr-roll', rollLine(student)));
  row.append(box, photoOf(student), text);
  return row;
}

function sourceCard(name, students) {
  const card = el('div', 'pr-card');
  const head = el('div', 'pr-card-head');
  head.append(el('span', '', '📤 FROM: ' + name), el('span', 'pr-card-count', `${students.length} students`));
  const all = el('label', 'pr-select-all');
  const allBox = document.createElement('input');
  allBox.type = 'checkbox';
  allBox.id = 'pr-select-all';
  const allText = el('span', '');
  allText.append(allBox, document.createTextNode(' Select All'));
  const selected = el('span', '');
  selected.id = 'pr-selected';
  all.append(allText, selected);
  const list = el('div', 'pr-list');
  list.id = 'pr-list';
  list.append(...students.map(studentRow));
  card.append(head, all, list);
  return card;
}

function targetCard() {
  const card = el('div', 'pr-card');
  const head = el('div', 'pr-card-head');
  const title = el('span', '');
  title.id = 'pr-target-title';
  const count = el('span', 'pr-card-count');
  count.id = 'pr-will-move';
  head.append(title, count);
  const body = el('div', 'pr-target-body');
  const line = el('p', '');
  line.id = 'pr-target-line';
  body.append(line, el('p', '', 'Marks will be reset · Details will remain the same'));
  card.append(head, body);
  return card;
}

// The target card's texts follow the "To Class" list.
function drawTarget() {
  const title = byId('pr-target-title');
  if (!title) return;
  const name = toId() ? classNameOf(toId()) : '—';
  title.textContent = '📥 TO: ' + name;
  byId('pr-target-line').textContent = `Selected students will be transferred to ${name} class`;
}

function updateCount() {
  const boxes = [...document.querySelectorAll('#pr-list input[type="checkbox"]')];
  pr.ticked = new Set(boxes.filter((b) => b.checked).map((b) => Number(b.dataset.id)));
  const k = pr.ticked.size;
  byId('pr-selected').textContent = `${k} selected`;
  byId('pr-will-move').textContent = `${k} students will move`;
  byId('pr-select-all').checked = boxes.length > 0 && k === boxes.length;
}

function toggleAll(checked) {
  for (const box of document.querySelectorAll('#pr-list input[type="checkbox"]')) box.checked = checked;
  updateCount();
}

function drawSource(name, students) {
  const area = byId('pr-area');
  if (students.length === 0) {
    area.replaceChildren(emptyState(`${name} - There is no student in this class`));
    return;
  }
  const cards = el('div', 'pr-cards');
  const arrow = el('div', 'pr-arrow', '➡');
  arrow.setAttribute('aria-hidden', 'true');
  cards.append(sourceCard(name, students), arrow, targetCard());
  const actions = el('div', 'pr-actions');
  const deselect = el('button', 'btn', 'Deselect All');
  deselect.type = 'button';
  deselect.id = 'pr-deselect';
  const promote = el('button', 'btn btn-primary', '⬆️ Promote Selected Students');
  promote.type = 'button';
  promote.id = 'pr-promote';
  actions.append(deselect, promote);
  area.replaceChildren(cards, actions);
  drawTarget();
  updateCount();
}

// Reads the source class again (left students included) and draws it; a failure message of the
// last batch, if given, stays above the cards.
async function loadFromStudents(failureText = '') {
  const refusal = loadRefusal(fromId(), toId());
  if (refusal) {
    showToast(refusal, 'error');
    return;
  }
  const load = ++pr.load;
  const id = fromId();
  const students = sortByRoll(await getStudentsByClass(id));
  if (load !== pr.load) return;
  pr.loadedFromId = id;
  pr.students = students;
  pr.ticked = new Set();
  drawSource(classNameOf(id), students);
  if (failureText) {
    const alert = el('p', 'pr-failure', failureText);
    alert.setAttribute('role', 'alert');
    byId('pr-area').prepend(alert);
  }
}

// ---- Asking and promoting ----

function initiatePromotion() {
  const refusal = promotionRefusal(pr.loadedFromId, toId(), pr.ticked.size);
  if (refusal) {
    showToast(refusal, 'error');
    return;
  }
  // The ticked students in list order; an id no longer in the list is left out.
  const students = pr.students.filter((s) => pr.ticked.has(Number(s.id))).map((s) => ({ id: s.id, name: s.name }));
  pr.batch = {
    fromId: pr.loadedFromId,
    fromName: classNameOf(pr.loadedFromId),
    toId: toId(),
    toName: classNameOf(toId()),
    session: byId('pr-session').value,
    students,
  };
  byId('pr-confirm-title').textContent = confirmTitle(pr.batch);
  byId('pr-confirm-question').textContent = confirmQuestion(pr.batch);
  byId('pr-confirm-warnings').replaceChildren(...confirmWarnings(pr.batch).map((w) => el('li', '', w)));
  byId('pr-confirm').hidden = false;
  byId('pr-confirm-go').focus();
}

function closeConfirm() {
  byId('pr-confirm').hidden = true;
  pr.batch = null;
}

function showProgress(i, n, name) {
  byId('pr-progress-text').textContent = progressText(name);
  byId('pr-progress-fill').style.width = progressPercent(i, n) + '%';
  byId('pr-progress-count').textContent = `${i} / ${n}`;
}

async function executePromotion() {
  const batch = pr.batch;
  if (!batch) return;
  closeConfirm();
  byId('pr-progress').hidden = false;
  let result;
  try {
    result = await promoteStudents(batch, { onProgress: showProgress });
  } finally {
    byId('pr-progress').hidden = true;
  }
  if (result.failed) {
    const text = promotionFailedText(result);
    console.warn(CONTEXT + ':', result.error);
    showToast(text, 'error', FAILURE_TOAST_MS);
    await loadFromStudents(text);
    await renderHistory();
    return;
  }
  showToast(promotedToast(batch.students.length, batch.toName), 'success', SUCCESS_TOAST_MS);
  await loadFromStudents();
  await renderHistory();
  switchTab('history');
}

// ---- History ----

function historyItem(entry) {
  const item = el('div', 'pr-history-item');
  const main = el('div', 'pr-history-main');
  const head = el('div', 'pr-history-head', historyHeading(entry));
  head.append(el('span', 'pr-badge', historySessionBadge(entry)));
  main.append(
    head,
    el('div', 'pr-history-meta', historyMeta(entry)),
    el('div', 'pr-history-names', historyNames(entry)),
  );
  const count = el('div', 'pr-history-count');
  count.append(el('strong', '', historyCount(entry)), el('span', '', 'students'));
  item.append(main, count);
  return item;
}

async function renderHistory() {
  const entries = await getAllPromotionHistory();
  const list = byId('pr-history');
  if (entries.length === 0) {
    list.replaceChildren(emptyState('No promotions done yet', 'Go to the Promote tab and promote the students'));
    return;
  }
  list.replaceChildren(...entries.map(historyItem));
}

function clearHistory() {
  showConfirm('Do you want to delete all promotion history?', () =>
    runAction(
      null,
      async () => {
        await clearAllPromotionHistory();
        await renderHistory();
        showToast('History cleared');
      },
      CONTEXT,
    ),
  );
}

// ---- Wiring ----

function wire() {
  for (const tab of document.querySelectorAll('.pr-tab'))
    tab.addEventListener('click', () => switchTab(tab.dataset.tab));
  byId('pr-from').addEventListener('change', () => runAction(null, () => loadFromStudents(), CONTEXT));
  byId('pr-to').addEventListener('change', drawTarget);
  byId('pr-load').addEventListener('click', (e) => runAction(e.currentTarget, () => loadFromStudents(), CONTEXT));
  const area = byId('pr-area');
  area.addEventListener('change', (event) => {
    if (event.target.id === 'pr-select-all') toggleAll(event.target.checked);
    else if (event.target.matches('#pr-list input[type="checkbox"]')) updateCount();
  });
  area.addEventListener('click', (event) => {
    if (event.target.closest('#pr-deselect')) toggleAll(false);
    else if (event.target.closest('#pr-promote')) initiatePromotion();
  });
  byId('pr-confirm-cancel').addEventListener('click', closeConfirm);
  byId('pr-confirm-go').addEventListener('click', (e) => runAction(e.currentTarget, executePromotion, CONTEXT));
  byId('pr-clear-history').addEventListener('click', clearHistory);
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && !byId('pr-confirm').hidden) closeConfirm();
  });
}

startPage('promoted-to.html', async () => {
  wire();
  await migratePromotionHistoryFromLocalStorage();
  await fillClassLists();
  byId('pr-session').value = nextSessionPreset();
  byId('pr-area').replaceChildren(emptyState('Select the class', 'Choose "From Class" to list its students'));
  await renderHistory();
});
