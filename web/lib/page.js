// The small toolkit every page's module of DOM glue starts from: finding and building elements,
// running an action with its button disabled and its failure shown, filling drop-downs, one
// listener per list for row buttons, and the common start-up that ends with body[data-ready].

import { injectSchoolHeader } from './frame.js';
import { compareNatural, nextRollNo } from './sort.js';
import { getAllClasses, getStudentsByClass } from './stores.js';
import { showToast } from './toast.js';
import { requireAdmin, requireLogin } from './users.js';

export function byId(id) {
  return document.getElementById(id);
}

// An element with an optional class name and text (set as text, never as markup).
export function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined && text !== null) node.textContent = String(text);
  return node;
}

// A row button: the action it runs and, for a record's row, the record's numeric id.
export function actionButton(text, className, action, { id, title } = {}) {
  const button = el('button', className, text);
  button.type = 'button';
  button.dataset.action = action;
  if (id !== undefined && id !== null) button.dataset.id = String(id);
  if (title) button.title = title;
  return button;
}

// The text a failure shows the user.
export function errorText(error) {
  return 'Error: ' + (error && error.message ? error.message : String(error));
}

// Runs a page action with its button (if any) disabled, so a double click cannot run it twice;
// a failure is logged under `context` and shown as an error toast.
export async function runAction(button, work, context = 'Page error') {
  if (button && button.disabled) return;
  if (button) button.disabled = true;
  try {
    await work();
  } catch (error) {
    console.error(context + ':', error);
    showToast(errorText(error), 'error', 5000);
  } finally {
    if (button) button.disabled = false;
  }
}

// Replaces a drop-down's options: [value, text] pairs, after an optional placeholder option.
export function fillSelect(select, pairs, placeholder) {
  const options = placeholder === undefined ? [] : [new Option(placeholder, '')];
  for (const [value, text] of pairs)
    options.push(new Option(text === undefined || text === null ? '' : String(text), String(value)));
  select.replaceChildren(...options);
}

// One click listener for a whole list: a button with data-action runs actions[action] with the
// row's numeric data-id (the button's own, or its row's).
export function onRowAction(list, actions, context) {
  list.addEventListener('click', (event) => {
    const button = event.target.closest('button[data-action]');
    if (!button || !list.contains(button) || !actions[button.dataset.action]) return;
    const holder = button.dataset.id !== undefined ? button : button.closest('[data-id]');
    const id = holder ? Number(holder.dataset.id) : NaN;
    runAction(null, () => actions[button.dataset.action](id, button), context);
  });
}

// The common start of a page: the sign-in check (administrator pages ask for the administrator),
// the school's name and logo in the top bar, then the page's own start; at the end
// body[data-ready] tells tests and benchmarks the page is in use. A failure is shown. A page's
// module runs once the document is parsed, so the start need not wait for images and fonts.
export function startPage(page, start, { admin = false, header = true, context = 'Page error' } = {}) {
  return runAction(
    null,
    async () => {
      const session = admin ? await requireAdmin(page) : await requireLogin(page);
      if (!session) return;
      if (header) await injectSchoolHeader();
      await start(session);
      document.body.dataset.ready = 'true';
    },
    context,
  );
}

// Fills a drop-down with "— placeholder —" and one option per class, by name.
export async function populateClassSelect(select, placeholder = 'Select Class') {
  const classes = await getAllClasses();
  classes.sort((a, b) => compareNatural(a.name, b.name));
  fillSelect(
    select,
    classes.map((c) => [c.id, c.name]),
    '— ' + placeholder + ' —',
  );
}

export async function suggestRollNo(classId) {
  if (classId === null || classId === undefined || classId === '') return '';
  const students = await getStudentsByClass(classId);
  return nextRollNo(students.map((s) => s.rollNo));
}

// Ctrl (or Command) + key runs fn instead of the browser's own action.
export function onKey(key, fn) {
  document.addEventListener('keydown', (event) => {
    if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === String(key).toLowerCase()) {
      event.preventDefault();
      fn(event);
    }
  });
}
