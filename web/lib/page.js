
// ---------------------------------------------------------------------------------------------
// Page helpers.

// Fills a drop-down with "— placeholder —" and one option per class, by name.
import { compareNatural, nextRollNo } from './sort.js';
import { getAllClasses, getStudentsByClass } from './stores.js';

export async function populateClassSelect(select, placeholder = 'Select Class') {
  const classes = await getAllClasses();
  classes.sort((a, b) => compareNatural(a.name, b.name));
  const options = [new Option('— ' + placeholder + ' —', '')];
  for (const c of classes) options.push(new Option(c.name === undefined ? '' : String(c.name), String(c.id)));
  select.replaceChildren(...options);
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
