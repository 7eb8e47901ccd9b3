// The academic year: "YYYY-YY", from 1 April to 31 March, and the one the office works in. Every
// function that depends on today takes `now` (a Date, default the current moment) so that tests
// can pin the clock. The year is taken from the local calendar date, never from UTC: in India the
// UTC date is still yesterday until 05:30 in the morning.

import { datePad2, isoDateParts } from './dates.js';
import { dbReady, dbTransaction, metaGet, metaSet } from './db.js';

// The academic year that holds the given date (a Date, or "YYYY-MM-DD" text read as a local
// calendar date); null when the text is not such a date.
export function academicYearOfDate(date) {
  let year;
  let month;
  if (date instanceof Date) {
    if (Number.isNaN(date.getTime())) return null;
    year = date.getFullYear();
    month = date.getMonth() + 1;
  } else {
    const match = /^(\d{4})-(\d{2})-(\d{2})/.exec(String(date || ''));
    if (!match) return null;
    year = Number(match[1]);
    month = Number(match[2]);
    if (month < 1 || month > 12) return null;
  }
  const start = month >= 4 ? year : year - 1;
  return `${start}-${String((start + 1) % 100).padStart(2, '0')}`;
}

export function autoDetectAcademicYear(now = new Date()) {
  return academicYearOfDate(now);
}

// The active year as this page last read or set it; null until then.
let cachedActiveYear = null;

// Sets (or, with null, forgets) this page's cached year without storing it.
export function cacheActiveAcademicYear(year) {
  cachedActiveYear = year || null;
}

// This page's cached year, or the date-based one.
export function getActiveAcademicYear(now = new Date()) {
  return cachedActiveYear || autoDetectAcademicYear(now);
}

// The stored active year, read anew and cached for this page; without one, the page's cached
// year or the date-based one (neither is stored).
export async function loadActiveAcademicYear(now = new Date()) {
  await dbReady;
  const stored = await metaGet('activeAcademicYear');
  if (stored) {
    cachedActiveYear = stored;
    return stored;
  }
  return getActiveAcademicYear(now);
}

export async function setActiveAcademicYear(yr) {
  await metaSet('activeAcademicYear', yr);
  cachedActiveYear = yr;
}

// The distinct values of an index, each read once: a school has a few years but a hundred
// thousand payments, so the payments themselves are never read for the list. The cursor jumps
// past each text value ('nextunique' would do the same, but the host's engine refuses to open
// such a cursor on an empty index).
function distinctIndexKeys(store, indexName) {
  return new Promise((resolve, reject) => {
    const keys = new Set();
    const request = store.index(indexName).openKeyCursor();
    request.onsuccess = () => {
      const cursor = request.result;
      if (!cursor) return resolve([...keys]);
      keys.add(cursor.key);
      if (typeof cursor.key === 'string') cursor.continue(cursor.key + '\u0000');
      else cursor.continue();
    };
    request.onerror = () => reject(request.error);
  });
}

// The date-based year and every year on a fee mode's payments and structures, newest first:
// the instalment mode's unless other stores (with a by_year index) are named.
export async function getAllAcademicYears(now = new Date(), stores = ['feePayments', 'fees']) {
  await dbReady;
  const years = new Set([autoDetectAcademicYear(now)]);
  const found = await dbTransaction(stores, 'readonly', (t) =>
    Promise.all(stores.map((name) => distinctIndexKeys(t.objectStore(name), 'by_year'))),
  );
  for (const year of found.flat()) if (year) years.add(String(year));
  return [...years].sort().reverse();
}

// The academic session ("2025-26") that a stored "YYYY-MM-DD" date falls in, April to March;
// '' for a missing date or one that is not a real calendar date.
export function sessionFromDate(iso) {
  const parts = isoDateParts(iso);
  if (!parts) return '';
  return academicYearOfDate(`${parts.year}-${datePad2(parts.month)}-${datePad2(parts.day)}`) || '';
}
