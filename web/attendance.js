// The attendance page: a class's statuses for a day (marked per student or for all at once, saved
// as one transaction and then sent to the parent portal), and a class's month at a glance with its
// print-out. Only the class's students and the records of the chosen day or of the class are read,
// through the indexes: the attendance store holds a record per student and school day. Rules and
// texts come from attendance-logic.js.
//
// The address may name what to open: ?tab=monthly, &class=<id>, &section=, &date=YYYY-MM-DD,
// &month=YYYY-MM.

import {
  ATTENDANCE_TEXT,
  MONTHLY_PRINT_STYLE,
  STATUS_LABELS,
  STUDENT_STATUSES,
  SUMMARY_CODES,
  activeStudentsInOrder,
  attendanceSendBody,
  dateRefusal,
  dayRecords,
  dayStatuses,
  monthOf,
  monthlyPrintBody,
  monthlySummary,
  percentText,
  portalRecords,
  sectionsOf,
  sendAnswerToast,
  sendFailureToast,
  statusCounts,
  statusesDiffer,
  studentsOfSection,
  validDate,
  validMonth,
  weekdayLine,
} from './attendance-logic.js';
import { todayISO } from './lib/dates.js';
import {
  actionButton,
  byId,
  el,
  fillSelect,
  onRowAction,
  populateClassSelect,
  runAction,
  startPage,
} from './lib/page.js';
import { openPrintHtml, printDocument } from './lib/print.js';
import { PORTAL_SYNC_PATH, postToService } from './lib/service.js';
import {
  getAttendanceByClassMonth,
  getAttendanceByDate,
  getStudentsByClass,
  loadSchoolInfo,
  saveAttendanceBatch,
} from './lib/stores.js';
import { showToast } from './lib/toast.js';

const CONTEXT = 'Attendance error';
const CHIPS = [
  ['total', 'Total'],
  ['present', 'Present'],
  ['absent', 'Absent'],
  ['late', 'Late'],
  ['leave', 'Leave'],
  ['holiday', 'Holiday'],
];

const att = {
  today: '',
  // The day on the daily tab: its class and date, the listed students, their current and saved
  // statuses. `loads` numbers the loads, so an answer that comes after a newer choice is dropped.
  classId: null,
  date: '',
  listed: [],
  current: new Map(),
  saved: new Map(),
  changed: false,
  loads: 0,
  // The month on the summary tab, as shown, for the print-out.
  month: null,
  monthLoads: 0,
};

function switchTab(name) {
  for (const tab of document.querySelectorAll('.at-tab')) {
    const active = tab.dataset.tab === name;
    tab.classList.toggle('active', active);
    tab.setAttribute('aria-selected', String(active));
  }
  byId('tab-daily').hidden = name !== 'daily';
  byId('tab-monthly').hidden = name !== 'monthly';
}

function classChoice(select) {
  const id = Number(select.value);
  return Number.isInteger(id) && id > 0 ? id : null;
}

// Rebuilds a section list from the students, keeping the chosen section when it is still there.
function populateSectionFilter(select, students) {
  const chosen = select.value;
  const sections = sectionsOf(students);
  fillSelect(
    select,
    sections.map((s) => [s, `Section ${s}`]),
    'All Sections',
  );
  select.value = sections.includes(chosen) ? chosen : '';
  return select.value;
}

// ---- Mark Attendance ----

function showDailyEmpty(title, hint) {
  byId('at-empty-title').textContent = title;
  byId('at-empty-hint').textContent = hint;
  byId('at-empty').hidden = false;
  byId('at-sheet').hidden = true;
  byId('at-savebar').hidden = true;
  att.listed = [];
  att.current = new Map();
  att.saved = new Map();
  att.changed = false;
  updateChips();
}

async function loadDailyAttendance() {
  const load = ++att.loads;
  const classId = classChoice(byId('at-class'));
  const date = byId('at-date').value;
  att.classId = classId;
  att.date = date;
  if (!classId || !date) {
    showDailyEmpty(
      'Select a class and date to start marking attendance',
      'Choose class and date from the controls above',
    );
    return;
  }
  const refusal = dateRefusal(date, att.today);
  if (refusal) {
    showDailyEmpty(refusal, 'Choose class and date from the controls above');
    return;
  }
  const [students, records] = await Promise.all([getStudentsByClass(classId), getAttendanceByDate(date)]);
  if (load !== att.loads) return;
  const active = activeStudentsInOrder(students);
  const section = populateSectionFilter(byId('at-section'), active);
  const listed = studentsOfSection(active, section);
  if (!listed.length) {
    showDailyEmpty('No students found in this class', 'Choose class and date from the controls above');
    return;
  }
  att.listed = listed;
  att.current = dayStatuses(listed, records);
  att.saved = new Map(att.current);
  att.changed = false;
  renderDailyTable();
}

function nameCell(student) {
  const cell = el('td', '');
  const name = el('div', 'at-name', student.name ?? '');
  if (student.portalId) name.append(el('span', 'at-badge', student.portalId));
  cell.append(name);
  if (student.fatherName) cell.append(el('div', 'at-father', student.fatherName));
  return cell;
}

function statusCell(student) {
  const cell = el('td', '');
  const group = el('div', 'at-statuses');
  group.setAttribute('role', 'group');
  group.setAttribute('aria-label', `Status of ${student.name ?? ''}`);
  for (const status of STUDENT_STATUSES) {
    const button = actionButton(STATUS_LABELS[status], 'at-status', 'status', { id: student.id });
    button.dataset.status = status;
    group.append(button);
  }
  cell.append(group);
  return cell;
}

function renderDailyTable() {
  const rows = att.listed.map((student, index) => {
    const row = el('tr', '');
    row.dataset.id = String(student.id);
    const roll = String(student.rollNo ?? '').trim();
    row.append(el('td', '', index + 1), nameCell(student), el('td', '', roll || '—'), statusCell(student));
    return row;
  });
  byId('at-body').replaceChildren(...rows);
  const { text, weekend } = weekdayLine(att.date);
  const weekday = byId('at-weekday');
  weekday.replaceChildren(text);
  if (weekend) weekday.append(' ', el('span', `at-${weekend}`, weekend === 'sunday' ? '(Sunday)' : '(Saturday)'));
  byId('at-empty').hidden = true;
  byId('at-sheet').hidden = false;
  byId('at-savebar').hidden = false;
  showStatuses();
}

// Highlights each student's current status (none for a holiday) and brings the chips and the
// save line up to date.
function showStatuses() {
  for (const button of byId('at-body').querySelectorAll('button.at-status')) {
    const pressed = att.current.get(Number(button.dataset.id)) === button.dataset.status;
    button.setAttribute('aria-pressed', String(pressed));
  }
  updateChips();
  updateSaveStatus();
}

function updateChips() {
  const counts = statusCounts(att.listed, att.current);
  byId('at-chips').replaceChildren(
    ...CHIPS.map(([key, label]) => {
      const chip = el('span', 'at-chip', label + ':');
      chip.dataset.chip = key;
      chip.append(el('b', '', counts[key]));
      return chip;
    }),
  );
}

function updateSaveStatus() {
  att.changed = statusesDiffer(att.listed, att.current, att.saved);
  const line = byId('at-save-status');
  line.textContent = att.changed ? ATTENDANCE_TEXT.unsaved : ATTENDANCE_TEXT.saved;
  line.classList.toggle('unsaved', att.changed);
}

function setStatus(studentId, button) {
  if (!att.current.has(studentId)) return;
  att.current.set(studentId, button.dataset.status);
  showStatuses();
}

function markAll(status) {
  for (const student of att.listed) att.current.set(student.id, status);
  showStatuses();
}

function resetToSaved() {
  att.current = new Map(att.saved);
  showStatuses();
}

// Saves the listed students' statuses as one transaction, then sends the day to the portal. A
// failed send is reported and never undoes the save.
async function saveAttendance() {
  const button = byId('at-save');
  if (button.disabled || !att.listed.length) return;
  const { classId, date, listed } = att;
  const statuses = new Map(att.current);
  button.disabled = true;
  button.textContent = ATTENDANCE_TEXT.saving;
  try {
    await saveAttendanceBatch(dayRecords(listed, statuses, classId, date));
    if (att.classId === classId && att.date === date) {
      att.saved = new Map(statuses);
      updateSaveStatus();
    }
    button.textContent = ATTENDANCE_TEXT.sending;
    await sendDay(listed, statuses, date);
  } finally {
    button.textContent = ATTENDANCE_TEXT.save;
    button.disabled = false;
  }
}

async function sendDay(listed, statuses, date) {
  const school = await loadSchoolInfo();
  const token = school && school.syncToken ? String(school.syncToken) : '';
  if (!token) {
    showToast(ATTENDANCE_TEXT.noToken, 'warning', 5000);
    return;
  }
  const records = portalRecords(listed, statuses, date);
  if (!records.length) {
    showToast(ATTENDANCE_TEXT.noPortalIds, 'success');
    return;
  }
  let answer;
  try {
    const response = await postToService(PORTAL_SYNC_PATH, attendanceSendBody(records), { token });
    answer = await response.json();
  } catch (error) {
    console.warn('Attendance send failed:', error);
    const toast = sendFailureToast(error, navigator.onLine);
    showToast(toast.text, toast.kind, 6000);
    return;
  }
  const toast = sendAnswerToast(answer);
  showToast(toast.text, toast.kind, toast.kind === 'success' ? 3000 : 6000);
}

// ---- Monthly Summary ----

function showMonthlyEmpty(title, hint) {
  byId('mo-empty-title').textContent = title;
  byId('mo-empty-hint').textContent = hint;
  byId('mo-empty').hidden = false;
  byId('mo-sheet').hidden = true;
  att.month = null;
}

async function loadMonthlyView() {
  const load = ++att.monthLoads;
  const classId = classChoice(byId('mo-class'));
  const month = validMonth(byId('mo-month').value);
  if (!classId || !month) {
    showMonthlyEmpty('Select a class and month', 'Monthly summary will appear here');
    return;
  }
  const [students, records] = await Promise.all([
    getStudentsByClass(classId),
    getAttendanceByClassMonth(classId, month),
  ]);
  if (load !== att.monthLoads) return;
  const active = activeStudentsInOrder(students);
  const section = populateSectionFilter(byId('mo-section'), active);
  const listed = studentsOfSection(active, section);
  if (!listed.length) {
    showMonthlyEmpty('No students found', 'Monthly summary will appear here');
    return;
  }
  const summary = monthlySummary(listed, records, month, att.today);
  const className = byId('mo-class').selectedOptions[0]?.textContent ?? '';
  att.month = { className, section, month, summary };
  renderMonthly(summary);
}

function renderMonthly({ days, rows }) {
  const head = el('tr', '');
  head.append(el('th', 'mo-name', 'Student'));
  for (const d of days) {
    const cell = el('th', d.weekend ? 'mo-weekend' : '', d.day);
    if (d.weekend) cell.title = d.weekend === 'sunday' ? 'Sunday' : 'Saturday';
    head.append(cell);
  }
  for (const code of SUMMARY_CODES) head.append(el('th', 'mo-sum', code));
  head.append(el('th', 'mo-sum', '%'));
  byId('mo-head').replaceChildren(head);

  const body = rows.map((row) => {
    const tr = el('tr', '');
    tr.dataset.id = String(row.studentId);
    tr.append(el('td', 'mo-name', row.label));
    row.cells.forEach((cell, i) => tr.append(el('td', days[i].weekend ? 'mo-weekend' : '', cell)));
    for (const code of SUMMARY_CODES) tr.append(el('td', 'mo-sum', row.counts[code]));
    const tone = row.percent === null ? '' : row.low ? 'mo-low' : 'mo-ok';
    tr.append(el('td', `mo-sum ${tone}`, percentText(row.percent)));
    return tr;
  });
  byId('mo-body').replaceChildren(...body);
  byId('mo-empty').hidden = true;
  byId('mo-sheet').hidden = false;
}

async function printMonthly() {
  if (!att.month) {
    showToast('Select a class and month', 'warning');
    return;
  }
  const school = await loadSchoolInfo();
  const body = monthlyPrintBody({ schoolName: school ? school.name : '', yearMonth: att.month.month, ...att.month });
  const title = `Attendance ${att.month.className} ${att.month.month}`;
  await openPrintHtml(await printDocument({ title, style: MONTHLY_PRINT_STYLE, body }));
}

// ---- Wiring ----

function wire() {
  for (const tab of document.querySelectorAll('.at-tab'))
    tab.addEventListener('click', () => switchTab(tab.dataset.tab));
  const reloadDay = () => runAction(null, loadDailyAttendance, CONTEXT);
  byId('at-class').addEventListener('change', () => {
    byId('at-section').value = '';
    reloadDay();
  });
  byId('at-section').addEventListener('change', reloadDay);
  byId('at-date').addEventListener('change', reloadDay);
  onRowAction(byId('at-body'), { status: setStatus }, CONTEXT);
  for (const button of document.querySelectorAll('[data-mark-all]'))
    button.addEventListener('click', () => markAll(button.dataset.markAll));
  byId('at-reset').addEventListener('click', resetToSaved);
  byId('at-save').addEventListener('click', () => runAction(null, saveAttendance, CONTEXT));

  const reloadMonth = () => runAction(null, loadMonthlyView, CONTEXT);
  byId('mo-class').addEventListener('change', () => {
    byId('mo-section').value = '';
    reloadMonth();
  });
  byId('mo-section').addEventListener('change', reloadMonth);
  byId('mo-month').addEventListener('change', reloadMonth);
  byId('mo-print').addEventListener('click', (e) => runAction(e.currentTarget, printMonthly, CONTEXT));
}

// Chooses an option by value when the list has it.
function chooseIfListed(select, value) {
  if (value && [...select.options].some((o) => o.value === value)) select.value = value;
}

function applyAddress(params) {
  chooseIfListed(byId('at-class'), params.get('class'));
  chooseIfListed(byId('mo-class'), params.get('class'));
  const date = validDate(params.get('date'));
  if (date && date <= att.today) byId('at-date').value = date;
  const month = validMonth(params.get('month'));
  if (month) byId('mo-month').value = month;
  const section = params.get('section') || '';
  // The section list is built from the class's students; a one-option list takes the section.
  for (const id of ['at-section', 'mo-section']) {
    const select = byId(id);
    if (section) fillSelect(select, [[section, `Section ${section}`]], 'All Sections');
    select.value = section;
  }
  return params.get('tab') === 'monthly' ? 'monthly' : 'daily';
}

startPage('attendance.html', async () => {
  wire();
  const now = new Date();
  att.today = todayISO(now);
  byId('at-date').max = att.today;
  byId('at-date').value = att.today;
  byId('mo-month').value = monthOf(now);
  updateChips();
  await Promise.all([populateClassSelect(byId('at-class')), populateClassSelect(byId('mo-class'))]);
  const params = new URLSearchParams(location.search);
  const tab = applyAddress(params);
  switchTab(tab);
  if (tab === 'monthly') await loadMonthlyView();
  else if (params.has('class')) await loadDailyAttendance();
});
