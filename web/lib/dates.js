// Calendar dates: stored dates are "YYYY-MM-DD" local calendar dates; this reads, writes and
// formats them. They are never handed to Date parsing, which reads that form as UTC midnight: in
// India that is 05:30 local time, and for a moment taken from it the local date can differ from
// the stored one.

// The months' names in English, January first.
export const MONTH_NAMES = [
  'January',
  'February',
  'March',
  'April',
  'May',
  'June',
  'July',
  'August',
  'September',
  'October',
  'November',
  'December',
];
export const MONTH_SHORT = MONTH_NAMES.map((name) => name.slice(0, 3));

export const datePad2 = (n) => String(n).padStart(2, '0');

// "YYYY-MM-DD" of a Date's local calendar day.
export function localDateISO(date) {
  return `${date.getFullYear()}-${datePad2(date.getMonth() + 1)}-${datePad2(date.getDate())}`;
}

// Today's local date as "YYYY-MM-DD".
export function todayISO(now = new Date()) {
  return localDateISO(now);
}

// {year, month, day} of a real calendar date, or null.
export function calendarDateOf(year, month, day) {
  const d = new Date(year, month - 1, day);
  if (d.getFullYear() !== year || d.getMonth() !== month - 1 || d.getDate() !== day) return null;
  return { year, month, day };
}

// The parts of "YYYY-MM-DD" (anything after the date, such as a time, is ignored), or null.
export function isoDateParts(text) {
  const match = /^(\d{4})-(\d{1,2})-(\d{1,2})(?:$|T|\s)/.exec(String(text || '').trim());
  if (!match) return null;
  return calendarDateOf(Number(match[1]), Number(match[2]), Number(match[3]));
}

// A local Date at midnight of "YYYY-MM-DD", or null when it is not a real date.
export function parseLocalDate(text) {
  const parts = isoDateParts(text);
  return parts ? new Date(parts.year, parts.month - 1, parts.day) : null;
}

// Day-first dates as people type them (D/M/YYYY, D-M-YYYY, D.M.YYYY, two-digit day and month
// optional), and "YYYY-MM-DD" as it stands; "YYYY-MM-DD" or null when it is not a real date.
//
// A two-digit year ("5/3/12") names a century only by context, so it is read only for dates that
// lie in the past (births, admissions), given as `pastAsOf`, the moment they are read: the year is
// then the latest one ending in those digits that is not after that moment's year. Without
// `pastAsOf` a two-digit year is refused rather than guessed.
export function parseDayFirstDate(text, { pastAsOf = null } = {}) {
  const value = String(text || '').trim();
  const iso = isoDateParts(value);
  if (iso && /^\d{4}-\d{2}-\d{2}$/.test(value)) return value;
  const match = /^(\d{1,2})[/.-](\d{1,2})[/.-](\d{4}|\d{2})$/.exec(value);
  if (!match) return null;
  let year = Number(match[3]);
  if (match[3].length === 2) {
    if (!(pastAsOf instanceof Date) || Number.isNaN(pastAsOf.getTime())) return null;
    const latest = pastAsOf.getFullYear();
    year += latest - (latest % 100);
    if (year > latest) year -= 100;
  }
  const parts = calendarDateOf(year, Number(match[2]), Number(match[1]));
  return parts ? `${parts.year}-${datePad2(parts.month)}-${datePad2(parts.day)}` : null;
}

// The calendar parts of a stored date or moment: "YYYY-MM-DD" as written, an ISO moment or a Date
// by its local day.
function calendarParts(value) {
  if (value instanceof Date) {
    return Number.isNaN(value.getTime())
      ? null
      : { year: value.getFullYear(), month: value.getMonth() + 1, day: value.getDate() };
  }
  const text = String(value).trim();
  if (/^\d{4}-\d{1,2}-\d{1,2}$/.test(text)) return isoDateParts(text);
  if (/^\d{4}-\d{2}-\d{2}T/.test(text)) {
    const moment = new Date(text);
    if (!Number.isNaN(moment.getTime())) return calendarParts(moment);
  }
  return isoDateParts(text);
}

// "05 Apr 2026"; "—" for an empty value; text that is no date comes back as it is.
export function formatDate(iso) {
  if (iso === null || iso === undefined || iso === '') return '—';
  const p = calendarParts(iso);
  if (!p) return String(iso);
  return `${datePad2(p.day)} ${MONTH_SHORT[p.month - 1]} ${p.year}`;
}

// "05-04-2026" (or with another separator, "05/04/2026"); "" for an empty value.
export function formatDateDMY(iso, separator = '-') {
  if (iso === null || iso === undefined || iso === '') return '';
  const p = calendarParts(iso);
  if (!p) return String(iso);
  return [datePad2(p.day), datePad2(p.month), p.year].join(separator);
}

// A date typed in an imported file, as "YYYY-MM-DD"; text that cannot be read comes back as it
// is (the caller reports it). D/M/YYYY and D-M-YYYY are read day first, as Indian offices write
// them, unless only the second number can be a day (05/13/2012 is 13 May); when both are above 12
// it is no date. Any other form goes to the engine's date parser, read as a local calendar day.
export function toYMD(value) {
  const text = String(value === null || value === undefined ? '' : value).trim();
  if (/^\d{4}-\d{2}-\d{2}$/.test(text)) return text;
  const match = /^(\d{1,2})[/-](\d{1,2})[/-](\d{4})$/.exec(text);
  if (match) {
    const first = Number(match[1]);
    const second = Number(match[2]);
    if (first > 12 && second > 12) return text;
    const [day, month] = second > 12 && first <= 12 ? [second, first] : [first, second];
    const parts = calendarDateOf(Number(match[3]), month, day);
    return parts ? `${parts.year}-${datePad2(parts.month)}-${datePad2(parts.day)}` : text;
  }
  if (!text || /^\d+$/.test(text)) return text;
  const parsed = new Date(text);
  return Number.isNaN(parsed.getTime()) ? text : localDateISO(parsed);
}
