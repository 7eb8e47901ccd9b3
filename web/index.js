// The dashboard: the signed-in user's start page. It shows the school's figures, quick links, the
// newest students and each class's strength, and the date in the top bar; a little after it is in
// use it checks for a newer version. Inside the host it also starts the day's automatic backup
// once the page is ready, so the backup never delays the start.
import { loadActiveAcademicYear } from './lib/academic-year.js';
import { runAutomaticBackup } from './lib/auto-backup.js';
import { dbReady, dbTransaction, promisify } from './lib/db.js';
import { formatRupee } from './lib/format.js';
import { byId, el, errorText, startPage } from './lib/page.js';
import {
  getAllClasses,
  getAllFees,
  getAllPayments,
  getAllSimpleDiscounts,
  getAllSimpleFees,
  getAllSimplePayments,
  getAllStudents,
  getFeeDiscountsOfYear,
} from './lib/stores.js';
import { showToast } from './lib/toast.js';
import { classStrength, dashboardDateText, dashboardFigures, recentStudents } from './index-logic.js';
import { scheduleUpdateCheck } from './update-check.js';

const CONTEXT = 'Dashboard error';

function startAutomaticBackup() {
  if (document.body.dataset.ready !== 'true') return;
  setTimeout(() => {
    runAutomaticBackup().catch((error) => {
      // A warning, not a failure of the dashboard: the office can go on and export by hand.
      console.warn('Automatic backup failed:', error);
      showToast(
        'Automatic backup failed: ' + (error && error.message ? error.message : String(error)),
        'warning',
        8000,
      );
    });
  }, 0);
}

// Today's date at the right of the top bar, before the user's name.
function showDate(now) {
  const right = document.querySelector('.topbar-right');
  if (!right) return;
  let date = byId('topbar-date');
  if (!date) {
    date = el('span', 'topbar-date');
    date.id = 'topbar-date';
    right.prepend(date);
  }
  date.textContent = dashboardDateText(now);
}

const countSubjects = () => dbTransaction('subjects', 'readonly', (t) => promisify(t.objectStore('subjects').count()));

// Every record the figures need, each store read once (subjects only counted).
async function loadRecords() {
  await dbReady;
  const year = await loadActiveAcademicYear();
  const [
    students,
    classes,
    subjectCount,
    feePayments,
    fees,
    feeDiscounts,
    simpleFees,
    simplePayments,
    simpleDiscounts,
  ] = await Promise.all([
    getAllStudents(),
    getAllClasses(),
    countSubjects(),
    getAllPayments(),
    getAllFees(),
    getFeeDiscountsOfYear(year),
    getAllSimpleFees(),
    getAllSimplePayments(),
    getAllSimpleDiscounts(),
  ]);
  return {
    year,
    records: {
      students,
      classes,
      subjectCount,
      feePayments,
      fees,
      feeDiscounts,
      simpleFees,
      simplePayments,
      simpleDiscounts,
    },
  };
}

function showFigures(figures) {
  byId('stat-students').textContent = String(figures.students);
  byId('stat-classes').textContent = String(figures.classes);
  byId('stat-subjects').textContent = String(figures.subjects);
  byId('stat-collected').textContent = formatRupee(figures.collected);
  byId('stat-due').textContent = formatRupee(figures.due);
}

function emptyRecentRow() {
  const cell = el('td', 'empty-state');
  cell.colSpan = 4;
  cell.append(el('div', '', 'No students registered yet.'));
  const link = el('a', '', 'Register first student →');
  link.href = 'registration.html';
  cell.append(link);
  const row = el('tr');
  row.append(cell);
  return row;
}

function showRecentStudents(rows) {
  const body = byId('recent-body');
  if (!rows.length) {
    body.replaceChildren(emptyRecentRow());
    return;
  }
  body.replaceChildren(
    ...rows.map((r) => {
      const row = el('tr');
      row.dataset.id = String(r.id);
      row.append(el('td', '', r.name), el('td', '', r.className), el('td', '', r.rollNo), el('td', '', r.date));
      return row;
    }),
  );
}

function showClassStrength(entries) {
  const list = byId('strength-list');
  // Without classes the card keeps its empty state.
  if (!entries.length) return;
  list.replaceChildren(
    ...entries.map((entry) => {
      const item = el('li', 'strength-row');
      const head = el('div', 'strength-head');
      head.append(el('span', 'strength-name', entry.name), el('span', 'strength-count', entry.count + ' students'));
      const track = el('div', 'strength-track');
      const bar = el('div', 'strength-bar');
      bar.style.width = entry.width + '%';
      track.append(bar);
      item.append(head, track);
      return item;
    }),
  );
  byId('strength-empty').hidden = true;
  list.hidden = false;
}

function markFiguresFailed() {
  for (const id of ['stat-students', 'stat-classes', 'stat-subjects', 'stat-collected', 'stat-due']) {
    byId(id).textContent = '—';
  }
}

async function start() {
  const now = new Date();
  showDate(now);
  try {
    const { year, records } = await loadRecords();
    showFigures(dashboardFigures(records, year, now));
    showRecentStudents(recentStudents(records.students, records.classes));
    showClassStrength(classStrength(records.students, records.classes));
  } catch (error) {
    // The rest of the dashboard (links, backup, update check) stays in use; the figures say they
    // could not be read.
    console.error(CONTEXT + ':', error);
    showToast(errorText(error), 'error', 5000);
    markFiguresFailed();
  }
}

startPage('index.html', start, { context: CONTEXT }).then(() => {
  if (document.body.dataset.ready !== 'true') return;
  startAutomaticBackup();
  scheduleUpdateCheck();
});
