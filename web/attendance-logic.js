// The attendance page's rules without the page: who is listed for a class and section, a day's
// statuses from the stored records and back to records, the counts of the chips, the weekday line,
// the month's grid with each student's counts and percentage, the request that sends a day to the
// parent portal and the texts its answer gives, and the printed month. Dates are "YYYY-MM-DD"
// local calendar dates throughout; "today" is always a parameter.

import { MONTH_NAMES, calendarDateOf, datePad2, isoDateParts, localDateISO } from './lib/dates.js';
import { SafeHtml, safeHtml } from './lib/escape.js';
import { roundHalfUp } from './lib/format.js';
import { compareNatural } from './lib/sort.js';

export const STATUSES = ['present', 'absent', 'late', 'leave', 'holiday'];
// The statuses a student's own buttons set; holiday is set for the whole list at once.
export const STUDENT_STATUSES = ['present', 'absent', 'late', 'leave'];
export const STATUS_LABELS = { present: 'Present', absent: 'Absent', late: 'Late', leave: 'Leave', holiday: 'Holiday' };
export const STATUS_CODES = { present: 'P', absent: 'A', late: 'L', leave: 'LV', holiday: 'H' };
export const SUMMARY_CODES = ['P', 'A', 'L', 'LV', 'H'];
// Below this percentage a student's attendance is shown as short.
export const LOW_ATTENDANCE_PERCENT = 75;

export const ATTENDANCE_TEXT = {
  unsaved: '⚠️ Unsaved changes',
  saved: '✅ All changes saved',
  save: '💾 Save & Send to Server',
  saving: '⏳ Saving...',
  sending: '☁️ Sending to Server...',
  noToken: 'Saved locally. Portal not activated — go to School Setup.',
  noPortalIds: 'Saved locally. No students have Portal IDs yet.',
  offline: 'Saved locally. No internet.',
};

const WEEKDAYS = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'];

// ---- Who is listed ----

function isLeft(student) {
  return !!(student && student.leftDate);
}

function sectionOf(student) {
  return String(student.section ?? '').trim();
}

// The class's students still at school, by roll number as text with numbers by value.
export function activeStudentsInOrder(students) {
  return students.filter((s) => !isLeft(s)).sort((a, b) => compareNatural(a.rollNo, b.rollNo) || a.id - b.id);
}

// The distinct non-empty sections of the students, sorted.
export function sectionsOf(students) {
  return [...new Set(students.map(sectionOf).filter(Boolean))].sort(compareNatural);
}

// The students of the chosen section ('' for all).
export function studentsOfSection(students, section) {
  return section ? students.filter((s) => sectionOf(s) === section) : students;
}

// ---- One day ----

// "YYYY-MM-DD" when the text is a real calendar date, else ''.
export function validDate(text) {
  const parts = isoDateParts(text);
  return parts && /^\d{4}-\d{2}-\d{2}$/.test(String(text)) ? String(text) : '';
}

// "YYYY-MM" when the text is a real month, else ''.
export function validMonth(text) {
  const match = /^(\d{4})-(\d{2})$/.exec(String(text ?? ''));
  return match && calendarDateOf(Number(match[1]), Number(match[2]), 1) ? match[0] : '';
}

// Why a day cannot be marked, or '' when it can: attendance is never taken ahead of the day.
export function dateRefusal(date, today) {
  if (!validDate(date)) return 'Please choose a valid date.';
  if (date > today) return 'Attendance cannot be marked for a future date.';
  return '';
}

// Each listed student's status for the day: the stored one, else "present". A student has one
// record per date whatever class it was saved with, so records are matched by student.
export function dayStatuses(students, records) {
  const stored = new Map(records.map((r) => [r.studentId, r.status]));
  return new Map(students.map((s) => [s.id, stored.has(s.id) ? stored.get(s.id) : 'present']));
}

// The records that saving the day writes: one per listed student, with an empty note.
export function dayRecords(students, statuses, classId, date) {
  return students.map((s) => ({
    studentId: s.id,
    classId,
    date,
    status: statuses.get(s.id) || 'present',
    note: '',
  }));
}

// The chips' figures for the listed students.
export function statusCounts(students, statuses) {
  const counts = { total: students.length, present: 0, absent: 0, late: 0, leave: 0, holiday: 0 };
  for (const s of students) {
    const status = statuses.get(s.id);
    if (Object.hasOwn(counts, status) && status !== 'total') counts[status]++;
  }
  return counts;
}

// True when any listed student's status differs from the saved one.
export function statusesDiffer(students, current, saved) {
  return students.some((s) => current.get(s.id) !== saved.get(s.id));
}

// "Monday, 14 December 2026" and which end of the week the day is ('sunday', 'saturday' or '').
export function weekdayLine(date) {
  const parts = isoDateParts(date);
  if (!parts) return { text: '', weekend: '' };
  const day = new Date(parts.year, parts.month - 1, parts.day).getDay();
  const text = `${WEEKDAYS[day]}, ${parts.day} ${MONTH_NAMES[parts.month - 1]} ${parts.year}`;
  return { text, weekend: day === 0 ? 'sunday' : day === 6 ? 'saturday' : '' };
}

// ---- The month ----

// The days of "YYYY-MM": {day, date, weekend} for 1 to 28, 29, 30 or 31.
export function monthDays(yearMonth) {
  const month = validMonth(yearMonth);
  if (!month) return [];
  const [year, mon] = month.split('-').map(Number);
  const days = [];
  for (let day = 1; calendarDateOf(year, mon, day); day++) {
    const weekday = new Date(year, mon - 1, day).getDay();
    days.push({
      day,
      date: `${month}-${datePad2(day)}`,
      weekend: weekday === 0 ? 'sunday' : weekday === 6 ? 'saturday' : '',
    });
  }
  return days;
}

// "YYYY-MM" of a moment's local date.
export function monthOf(now) {
  return localDateISO(now).slice(0, 7);
}

// "December 2026" for "2026-12".
export function monthTitle(yearMonth) {
  const month = validMonth(yearMonth);
  if (!month) return '';
  return `${MONTH_NAMES[Number(month.slice(5)) - 1]} ${month.slice(0, 4)}`;
}

// (P + L) of the days worked, as a whole percentage (halves upward), or null without a day worked.
export function attendancePercent(counts) {
  const worked = counts.P + counts.A + counts.L + counts.LV;
  return worked ? roundHalfUp(((counts.P + counts.L) / worked) * 100) : null;
}

export function percentText(percent) {
  return percent === null ? '—' : `${percent}%`;
}

// The month's grid: per listed student its number and name, a cell per day ("·" after today, "—"
// without a record, else the status code; "·" for a status this page does not know, which is not
// counted), the counts P, A, L, LV and H, and the percentage with whether it is short.
export function monthlySummary(students, records, yearMonth, today) {
  const days = monthDays(yearMonth);
  const byStudent = new Map();
  for (const r of records) {
    if (!String(r.date || '').startsWith(yearMonth)) continue;
    if (!byStudent.has(r.studentId)) byStudent.set(r.studentId, new Map());
    byStudent.get(r.studentId).set(r.date, r.status);
  }
  const rows = students.map((student, index) => {
    const own = byStudent.get(student.id) || new Map();
    const counts = { P: 0, A: 0, L: 0, LV: 0, H: 0 };
    const cells = days.map(({ date }) => {
      if (date > today) return '·';
      if (!own.has(date)) return '—';
      const code = STATUS_CODES[own.get(date)];
      if (!code) return '·';
      counts[code]++;
      return code;
    });
    const percent = attendancePercent(counts);
    return {
      studentId: student.id,
      label: `${index + 1}. ${student.name ?? ''}`,
      cells,
      counts,
      percent,
      low: percent !== null && percent < LOW_ATTENDANCE_PERCENT,
    };
  });
  return { days, rows };
}

// ---- Sending a day to the parent portal ----

// The day's portal records: the listed students that have a portal identifier.
export function portalRecords(students, statuses, date) {
  return students
    .filter((s) => String(s.portalId ?? '').trim())
    .map((s) => ({ portal_id: String(s.portalId).trim(), date, status: statuses.get(s.id) || 'present' }));
}

export function attendanceSendBody(records) {
  return { action: 'sync_attendance', records };
}

// The toast for the service's answer (already read as JSON): {text, kind}.
export function sendAnswerToast(answer) {
  if (answer && answer.success === true) {
    const data = answer.data && typeof answer.data === 'object' ? answer.data : {};
    const inserted = Number(data.inserted) || 0;
    const updated = Number(data.updated) || 0;
    return { text: `Saved & Sent! ${inserted} new, ${updated} updated.`, kind: 'success' };
  }
  const message = answer && answer.message !== undefined && answer.message !== null ? String(answer.message) : '';
  return { text: 'Saved locally. Server error: ' + message, kind: 'error' };
}

// The toast when the request did not reach the service or its answer could not be read. `online`
// is the browser's own idea, false only when it knows the machine has no network.
export function sendFailureToast(error, online) {
  if (online === false) return { text: ATTENDANCE_TEXT.offline, kind: 'warning' };
  const why = error && error.message ? error.message : String(error);
  return { text: 'Saved locally. Server send failed: ' + why, kind: 'warning' };
}

// ---- The printed month ----

// A4 landscape where the printer takes the page's own size; the columns also fit a portrait sheet,
// where two-digit days and codes stay on one line.
export const MONTHLY_PRINT_STYLE = `
@page { size: A4 landscape; margin: 10mm; }
body { font-family: 'Mukta', sans-serif; color: #111; margin: 0; }
h1 { font-size: 16pt; margin: 0; text-align: center; }
h2 { font-size: 12pt; margin: 2px 0 8px; text-align: center; font-weight: 600; }
table { width: 100%; border-collapse: collapse; table-layout: fixed; font-size: 7.5pt; }
thead { display: table-header-group; }
tr { page-break-inside: avoid; }
th, td { border: 1px solid #555; padding: 2px 0; text-align: center; white-space: nowrap; }
th.name, td.name { width: 17%; text-align: left; padding-left: 4px; white-space: normal; overflow-wrap: anywhere; }
th.sum, td.sum { width: 2.8%; font-weight: 700; }
th.pct, td.pct { width: 4.6%; font-weight: 700; }
.weekend { background: #eef2f7; }
.low { color: #991b1b; }
.ok { color: #166534; }
`;

// The body of the printed month: the school, the class and month, and the grid as on screen.
export function monthlyPrintBody({ schoolName, className, section, yearMonth, summary }) {
  const heading = [className, section ? `Section ${section}` : '', monthTitle(yearMonth)].filter(Boolean).join(' — ');
  const dayHeads = summary.days.map((d) => safeHtml`<th class="${d.weekend ? 'weekend' : ''}">${d.day}</th>`);
  const rows = summary.rows.map((row) => {
    const cells = row.cells.map(
      (cell, i) => safeHtml`<td class="${summary.days[i].weekend ? 'weekend' : ''}">${cell}</td>`,
    );
    const sums = SUMMARY_CODES.map((code) => safeHtml`<td class="sum">${row.counts[code]}</td>`);
    const tone = row.percent === null ? '' : row.low ? 'low' : 'ok';
    return safeHtml`<tr><td class="name">${row.label}</td>${joinHtml(cells)}${joinHtml(sums)}<td class="pct ${tone}">${percentText(row.percent)}</td></tr>`;
  });
  const sumHeads = SUMMARY_CODES.map((code) => safeHtml`<th class="sum">${code}</th>`);
  return safeHtml`<h1>${schoolName || ''}</h1><h2>Monthly Attendance — ${heading}</h2>
<table><thead><tr><th class="name">Student</th>${joinHtml(dayHeads)}${joinHtml(sumHeads)}<th class="pct">%</th></tr></thead>
<tbody>${joinHtml(rows)}</tbody></table>`;
}

function joinHtml(parts) {
  return new SafeHtml(parts.map((part) => part.html).join(''));
}
