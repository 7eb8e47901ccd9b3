// Shared helpers and the page frame, loaded by every page after database.js.
//
// The first half is pure logic (escaping, rounding, dates, money, CSV, file names, sorting): no
// DOM, so node tests call it directly. The second half is the frame: colour themes, the sidebar,
// the top bar, toasts, the confirm dialog and a few page helpers; these touch the document only
// when they are called.
//
// Frame markup a page provides (the scripts in <head>, in the order database.js, utils.js, app.js):
//
//   <aside class="sidebar" id="sidebar"></aside>
//   <div class="main">
//     <header class="topbar" id="topbar"></header>
//     <script>renderFrame();</script>
//     <main class="content">...</main>
//   </div>
//
// renderFrame() right after the top bar fills the sidebar and the top bar before the first paint,
// so the navigation never flashes. The sidebar may carry data-page="x.html" (the page to mark
// active, default: the address's file name) and data-base="../" for pages in a sub-folder; the
// top bar may carry data-placeholder, the name shown until the school's profile is saved.

// ---------------------------------------------------------------------------------------------
// HTML escaping: the one escaper for every value that goes into markup, on screen and in print.

function escHtml(value) {
  if (value === null || value === undefined) return '';
  return String(value)
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&#39;');
}

// Markup that is safe to insert: built only by safeHtml, so a plain string is never mistaken for it.
class SafeHtml {
  constructor(html) {
    this.html = html;
  }
  toString() {
    return this.html;
  }
}

// Tagged template for markup with values: safeHtml`<b>${name}</b> will be deleted`. Every value is
// escaped, except one that is itself SafeHtml. The fixed parts are the caller's own markup.
function safeHtml(strings, ...values) {
  let html = strings[0];
  values.forEach((value, i) => {
    html += (value instanceof SafeHtml ? value.html : escHtml(value)) + strings[i + 1];
  });
  return new SafeHtml(html);
}

// ---------------------------------------------------------------------------------------------
// Rounding. Computed amounts such as 2.675 or 25.500000000000004 carry binary noise; rounding the
// value to 15 significant digits first removes it, and the decimal shift is done on the decimal
// exponent rather than by multiplying, so no new noise appears. Halves go upward.

function shiftDecimalPoint(value, places) {
  const [mantissa, exponent] = String(value).split('e');
  return Number(`${mantissa}e${Number(exponent || 0) + places}`);
}

// The number rounded to `digits` decimals, halves upward; 0 for anything that is not a number.
function roundHalfUp(value, digits = 0) {
  const n = Number(value);
  if (!Number.isFinite(n)) return 0;
  const clean = Number(n.toPrecision(15));
  const rounded = shiftDecimalPoint(Math.round(shiftDecimalPoint(clean, digits)), -digits);
  return rounded === 0 ? 0 : rounded; // no -0
}

// The nearest whole rupee, halves upward.
function roundRupee(value) {
  return roundHalfUp(value, 0);
}

// Text with exactly `digits` decimals, rounded halves upward (2.675 gives "2.68").
function toFixedHalfUp(value, digits = 2) {
  return roundHalfUp(value, digits).toFixed(digits);
}

// ---------------------------------------------------------------------------------------------
// Dates. Stored dates are "YYYY-MM-DD" local calendar dates. They are never handed to Date
// parsing, which reads that form as UTC midnight: in India that is 05:30 local time, and for a
// moment taken from it the local date can differ from the stored one.

const MONTH_SHORT = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

const datePad2 = (n) => String(n).padStart(2, '0');

// "YYYY-MM-DD" of a Date's local calendar day.
function localDateISO(date) {
  return `${date.getFullYear()}-${datePad2(date.getMonth() + 1)}-${datePad2(date.getDate())}`;
}

// Today's local date as "YYYY-MM-DD".
function todayISO(now = new Date()) {
  return localDateISO(now);
}

// {year, month, day} of a real calendar date, or null.
function calendarDateOf(year, month, day) {
  const d = new Date(year, month - 1, day);
  if (d.getFullYear() !== year || d.getMonth() !== month - 1 || d.getDate() !== day) return null;
  return { year, month, day };
}

// The parts of "YYYY-MM-DD" (anything after the date, such as a time, is ignored), or null.
function isoDateParts(text) {
  const match = /^(\d{4})-(\d{1,2})-(\d{1,2})(?:$|T|\s)/.exec(String(text || '').trim());
  if (!match) return null;
  return calendarDateOf(Number(match[1]), Number(match[2]), Number(match[3]));
}

// A local Date at midnight of "YYYY-MM-DD", or null when it is not a real date.
function parseLocalDate(text) {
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
function parseDayFirstDate(text, { pastAsOf = null } = {}) {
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
    return Number.isNaN(value.getTime()) ? null : { year: value.getFullYear(), month: value.getMonth() + 1, day: value.getDate() };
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
function formatDate(iso) {
  if (iso === null || iso === undefined || iso === '') return '—';
  const p = calendarParts(iso);
  if (!p) return String(iso);
  return `${datePad2(p.day)} ${MONTH_SHORT[p.month - 1]} ${p.year}`;
}

// "05-04-2026" (or with another separator, "05/04/2026"); "" for an empty value.
function formatDateDMY(iso, separator = '-') {
  if (iso === null || iso === undefined || iso === '') return '';
  const p = calendarParts(iso);
  if (!p) return String(iso);
  return [datePad2(p.day), datePad2(p.month), p.year].join(separator);
}

// The academic session ("2025-26") that a stored "YYYY-MM-DD" date falls in, April to March;
// '' for a missing date or one that is not a real calendar date.
function sessionFromDate(iso) {
  const parts = isoDateParts(iso);
  if (!parts) return '';
  return academicYearOfDate(`${parts.year}-${datePad2(parts.month)}-${datePad2(parts.day)}`) || '';
}

// ---------------------------------------------------------------------------------------------
// Money: plain numbers of rupees. Screens write "₹", printed fee documents "Rs.", both with Indian
// digit grouping (the last three digits, then groups of two: 1,23,45,678).

function groupIndianDigits(digits) {
  if (digits.length <= 3) return digits;
  const head = digits.slice(0, -3);
  return head.replace(/\B(?=(\d{2})+$)/g, ',') + ',' + digits.slice(-3);
}

// A number with Indian grouping and its fraction as it is, to at most `maxFraction` digits
// (rounded halves upward). Empty or non-numeric values count as 0.
function formatIndianNumber(value, maxFraction = 3) {
  const n = roundHalfUp(value === '' || value === null || value === undefined ? 0 : value, maxFraction);
  const [whole, fraction] = Math.abs(n).toFixed(maxFraction).split('.');
  const trimmed = (fraction || '').replace(/0+$/, '');
  return (n < 0 ? '-' : '') + groupIndianDigits(whole) + (trimmed ? '.' + trimmed : '');
}

function formatRupee(n) {
  return '₹' + formatIndianNumber(n);
}

// The printed form used on receipts, transport receipts and salary slips: "Rs.1,23,456".
function formatRs(n) {
  return 'Rs.' + formatIndianNumber(n);
}

const WORDS_ONES = [
  '', 'One', 'Two', 'Three', 'Four', 'Five', 'Six', 'Seven', 'Eight', 'Nine', 'Ten', 'Eleven', 'Twelve',
  'Thirteen', 'Fourteen', 'Fifteen', 'Sixteen', 'Seventeen', 'Eighteen', 'Nineteen',
];
const WORDS_TENS = ['', '', 'Twenty', 'Thirty', 'Forty', 'Fifty', 'Sixty', 'Seventy', 'Eighty', 'Ninety'];

function wordsBelowHundred(n) {
  if (n < 20) return WORDS_ONES[n];
  return [WORDS_TENS[Math.floor(n / 10)], WORDS_ONES[n % 10]].filter(Boolean).join(' ');
}

// Whole rupees in words, Indian style: 2500075 is "Twenty Five Lakh Seventy Five". Fractions are
// dropped; a negative amount is spelled by its size.
function numberToWords(value) {
  let n = Math.floor(Math.abs(Number(value) || 0));
  if (n === 0) return 'Zero';
  const words = [];
  if (n >= 10000000) {
    words.push(numberToWords(Math.floor(n / 10000000)), 'Crore');
    n %= 10000000;
  }
  if (n >= 100000) {
    words.push(wordsBelowHundred(Math.floor(n / 100000)), 'Lakh');
    n %= 100000;
  }
  if (n >= 1000) {
    words.push(wordsBelowHundred(Math.floor(n / 1000)), 'Thousand');
    n %= 1000;
  }
  if (n >= 100) {
    words.push(WORDS_ONES[Math.floor(n / 100)], 'Hundred');
    n %= 100;
  }
  if (n > 0) words.push(wordsBelowHundred(n));
  return words.join(' ');
}

// ---------------------------------------------------------------------------------------------
// CSV, downloads and file names.

// The text of a CSV file from rows (arrays of values): a UTF-8 byte-order mark, then every value
// in double quotes with inner quotes doubled, values joined by commas, rows by line feeds. Every
// CSV file the application writes comes from here: without the mark, spreadsheet programs read
// the file in the system's code page and Hindi names turn to garbage.
function toCsv(rows) {
  const text = rows
    .map((row) => row.map((v) => '"' + String(v === null || v === undefined ? '' : v).replace(/"/g, '""') + '"').join(','))
    .join('\n');
  return '\uFEFF' + text;
}

// A file name without path separators, reserved or control characters; Hindi and other letters
// stay. `fallback` is used when nothing usable is left.
function safeFileName(name, fallback = 'file') {
  let cleaned = String(name === null || name === undefined ? '' : name)
    // eslint-disable-next-line no-control-regex
    .replace(/[\u0000-\u001f\u007f/\\:*?"<>|]+/g, '_')
    .replace(/\s+/g, ' ')
    .replace(/\.{2,}/g, '.')
    .trim()
    .replace(/^[.\s]+|[.\s]+$/g, '');
  if (cleaned.length > 150) cleaned = cleaned.slice(0, 150).trim();
  return cleaned || fallback;
}

// Saves a Blob through the web view's download, from a temporary object URL revoked shortly after.
function downloadBlob(blob, fileName) {
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = safeFileName(fileName, 'download');
  link.style.display = 'none';
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1500);
}

function downloadText(text, fileName, mimeType = 'text/plain;charset=utf-8') {
  downloadBlob(new Blob([text], { type: mimeType }), fileName);
}

// ---------------------------------------------------------------------------------------------
// Sorting: numbers inside texts compare by value, so "Class 2" comes before "Class 10".

const naturalCollator = new Intl.Collator('en', { numeric: true, sensitivity: 'base' });

function compareNatural(a, b) {
  return naturalCollator.compare(String(a === null || a === undefined ? '' : a), String(b === null || b === undefined ? '' : b));
}

// The next roll number after the given ones: the largest integer value plus one ("7A" counts as
// 7, anything without a leading number as 0), "1" when there are none.
function nextRollNo(rollNos) {
  let highest = 0;
  for (const roll of rollNos) highest = Math.max(highest, parseInt(roll, 10) || 0);
  return String(highest + 1);
}

// A mailto: address with subject and body percent-encoded; line breaks become CR LF.
function buildMailtoUrl(address, subject, body) {
  const encode = (text) => encodeURIComponent(String(text).replace(/\r?\n/g, '\r\n'));
  return `mailto:${address}?subject=${encode(subject)}&body=${encode(body)}`;
}

// ---------------------------------------------------------------------------------------------
// Colour themes: three independent settings in local storage, each one of six palettes.

const THEME_PARTS = [
  { part: 'header', key: 'tarvelo-theme-header', title: '1. Top Header' },
  { part: 'sidebar', key: 'tarvelo-theme-sidebar', title: '2. Sidebar Nav' },
  { part: 'content', key: 'tarvelo-theme-content', title: '3. Main Content Box' },
];

// name, dot titles (top bar and sidebar rows, content row), and the colour each dot shows.
const THEME_PALETTES = [
  { name: 'ocean', title: 'Ocean Blue', contentTitle: 'Ocean Light', header: '#1a5fa8', sidebar: '#10517E', content: '#f0f4f8' },
  { name: 'green', title: 'Forest Green', contentTitle: 'Green Light', header: '#16a34a', sidebar: '#14532d', content: '#f0fdf4' },
  { name: 'purple', title: 'Royal Purple', contentTitle: 'Purple Light', header: '#7c3aed', sidebar: '#4c1d95', content: '#faf5ff' },
  { name: 'maroon', title: 'Maroon', contentTitle: 'Maroon Light', header: '#9f1239', sidebar: '#4c0519', content: '#fff1f2' },
  { name: 'teal', title: 'Teal', contentTitle: 'Teal Light', header: '#0891b2', sidebar: '#164e63', content: '#f0fdfa' },
  { name: 'dark', title: 'Slate Dark', contentTitle: 'Slate Dark (Dark Mode)', header: '#0f172a', sidebar: '#1e293b', content: '#0f172a' },
];

const THEME_DEFAULT = 'ocean';

function frameReadStorage(storage, key) {
  try {
    return storage.getItem(key);
  } catch (error) {
    return null; // storage switched off: behave as if nothing were stored
  }
}

// The three current settings, e.g. {header: 'ocean', sidebar: 'green', content: 'ocean'}. A
// stored value that is not one of the palettes counts as the default.
function getThemeSettings() {
  const settings = {};
  for (const { part, key } of THEME_PARTS) {
    const stored = typeof localStorage === 'undefined' ? null : frameReadStorage(localStorage, key);
    settings[part] = THEME_PALETTES.some((p) => p.name === stored) ? stored : THEME_DEFAULT;
  }
  return settings;
}

// Which quick-mode radio is checked: 'ocean' (Default), 'dark', or null for a mixture.
function themeQuickMode(settings) {
  const values = new Set(Object.values(settings));
  if (values.size !== 1) return null;
  const only = [...values][0];
  return only === 'ocean' || only === 'dark' ? only : null;
}

// Sets the stored themes as data-header, data-sidebar and data-content on the root element.
function applyThemes() {
  if (typeof document === 'undefined') return;
  const settings = getThemeSettings();
  for (const { part } of THEME_PARTS) document.documentElement.setAttribute('data-' + part, settings[part]);
}

function setThemeSetting(part, value) {
  const entry = THEME_PARTS.find((p) => p.part === part);
  if (!entry || !THEME_PALETTES.some((p) => p.name === value)) return;
  try {
    localStorage.setItem(entry.key, value);
  } catch (error) {
    // Without storage the choice holds for this page only.
  }
  document.documentElement.setAttribute('data-' + part, value);
}

// ---------------------------------------------------------------------------------------------
// Navigation: the one table of sidebar sections and links, and the few per-page variations.

const NAV_SECTIONS = [
  {
    label: 'Main',
    links: [
      { page: 'index.html', icon: '🏠', text: 'Dashboard' },
      { page: 'registration.html', icon: '📝', text: 'New Registration' },
      { page: 'students.html', icon: '👨‍🎓', text: 'Students' },
    ],
  },
  {
    label: 'Academic',
    links: [
      { page: 'academic.html', icon: '📚', text: 'Class & Subjects' },
      { page: 'attendance.html', icon: '📅', text: 'Attendance' },
      { page: 'marks-entry.html', icon: '✏️', text: 'Marks Entry' },
      { page: 'id-card.html', icon: '🪪', text: 'ID Cards' },
      { page: 'tc.html', icon: '📄', text: 'Transfer Certificate' },
    ],
  },
  {
    label: 'Finance',
    links: [
      { page: 'finance.html', icon: '💰', text: 'Fee Management' },
      { page: 'transport.html', icon: '🚌', text: 'Transport' },
      { page: 'staff-salary.html', icon: '👨‍💼', text: 'Staff Salary' },
      { page: 'stationery.html', icon: '📦', text: 'Stationery & Dress' },
    ],
  },
  {
    label: 'Reports',
    links: [
      { page: 'result.html', icon: '📊', text: 'Results' },
      { page: 'reports.html', icon: '📋', text: 'Reports' },
      { page: 'permission-letter.html', icon: '📨', text: 'Permission Letter' },
      { page: 'promoted-to.html', icon: '⬆️', text: 'Promote Students' },
      { page: 'letterpad.html', icon: '🗒️', text: 'Letter Pad' },
    ],
  },
  {
    label: 'Settings',
    links: [
      { page: 'school-setup.html', icon: '⚙️', text: 'School Setup' },
      { page: 'admin-users.html', icon: '👥', text: 'User Management' },
      { page: 'backup-data.html', icon: '💾', text: 'Backup & Restore' },
    ],
  },
];

// Per-page variations of the sidebar: `add` puts a link to the page itself after the link named
// by `after`; `omit` leaves out the links of the pages named.
const NAV_VARIANTS = {
  'admission-register.html': { add: { icon: '📒', text: 'School Register' }, after: 'students.html' },
  'simple-finance.html': { add: { icon: '📄', text: 'Simple Fee' }, after: 'finance.html' },
};

// The sections and links the sidebar of `page` shows (pure data, before permissions).
function sidebarSectionsFor(page) {
  const variant = NAV_VARIANTS[page] || {};
  const omit = new Set(variant.omit || []);
  return NAV_SECTIONS.map((section) => {
    const links = [];
    for (const link of section.links) {
      if (!omit.has(link.page)) links.push(link);
      if (variant.add && variant.after === link.page) links.push({ page, ...variant.add });
    }
    return { label: section.label, links };
  });
}

// The file name of the current address ("index.html" for the root).
function framePageName() {
  if (typeof location === 'undefined') return 'index.html';
  const last = decodeURIComponent(location.pathname.split('/').pop() || '');
  return last || 'index.html';
}

// The relative prefix of the application's root for pages in a sub-folder ("" or "../").
function frameBase() {
  const sidebar = typeof document !== 'undefined' && document.getElementById('sidebar');
  const base = sidebar && sidebar.getAttribute('data-base');
  return base && /^(\.\.\/)+$/.test(base) ? base : '';
}

function frameEl(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

// The session of this window, or null when nobody is logged in.
function frameSession() {
  try {
    return getSession();
  } catch (error) {
    return null;
  }
}

// Fills the sidebar (#sidebar, or the element given): logo and name, the navigation with the
// current page marked active, and the footer with the version and the help link. Links the
// session may not open are hidden at once.
function renderSidebar(target) {
  const sidebar = target || document.getElementById('sidebar');
  if (!sidebar || sidebar.getAttribute('data-rendered') === 'true') return;
  const page = sidebar.getAttribute('data-page') || framePageName();
  const base = frameBase();

  const brand = frameEl('div', 'sidebar-brand');
  const logo = frameEl('img', 'sidebar-logo');
  logo.src = base + 'logo.png';
  logo.alt = '';
  const words = frameEl('div', 'sidebar-brand-text');
  words.append(frameEl('span', 'sidebar-brand-name', 'Tarvelo'), frameEl('span', 'sidebar-brand-sub', 'School Management'));
  brand.append(logo, words);

  const nav = frameEl('nav', 'sidebar-nav');
  nav.id = 'sidebar-nav';
  for (const section of sidebarSectionsFor(page)) {
    const group = frameEl('div', 'nav-section');
    group.append(frameEl('div', 'nav-label', section.label));
    for (const link of section.links) {
      const a = frameEl('a', 'nav-link' + (link.page === page ? ' active' : ''));
      a.href = base + link.page;
      a.setAttribute('data-page', link.page);
      a.append(frameEl('span', 'nav-icon', link.icon), frameEl('span', 'nav-text', link.text));
      group.append(a);
    }
    nav.append(group);
  }

  const footer = frameEl('div', 'sidebar-footer');
  const version = frameEl('div', 'sidebar-version', 'Tarvelo Pro · v');
  const versionNumber = frameEl('span', '', typeof APP_VERSION === 'undefined' ? '' : APP_VERSION);
  versionNumber.id = 'app-version';
  version.append(versionNumber);
  const help = frameEl('a', 'sidebar-help', 'Need Help?');
  help.href = base + 'help.html';
  footer.append(version, help);

  sidebar.replaceChildren(brand, nav, footer);
  sidebar.setAttribute('data-rendered', 'true');
  const session = frameSession();
  if (session) applyNavPermissions(session);
  revealActiveNavLink(nav);
}

// Scrolls the navigation, and only it, so that the current page's link is in sight: the list is
// longer than a small window, and a page low in it would otherwise open with its own link hidden
// below the fold. The link is centred when it is not already wholly visible; scrollIntoView is
// not used because it would scroll the page as well.
function revealActiveNavLink(nav) {
  const link = nav && nav.querySelector('a.active:not([hidden])');
  if (!link) return;
  const box = nav.getBoundingClientRect();
  const item = link.getBoundingClientRect();
  if (item.top >= box.top && item.bottom <= box.bottom) return;
  const top = item.top - box.top + nav.scrollTop;
  nav.scrollTop = Math.max(0, top - (nav.clientHeight - item.height) / 2);
}

// Fills the top bar (#topbar, or the element given) with the places injectSchoolHeader fills:
// the school's logo, name and address, and the user name on the right.
function renderTopbar(target) {
  const bar = target || document.getElementById('topbar');
  if (!bar || bar.getAttribute('data-rendered') === 'true') return;
  const school = frameEl('div', 'topbar-school');
  const logo = frameEl('img', 'topbar-logo');
  logo.id = 'topbar-logo';
  logo.src = frameBase() + 'logo.png';
  logo.alt = '';
  const words = frameEl('div');
  const name = frameEl('div', 'topbar-name', bar.getAttribute('data-placeholder') || 'Tarvelo School');
  name.id = 'topbar-name';
  const address = frameEl('div', 'topbar-addr');
  address.id = 'hdr-school-addr';
  words.append(name, address);
  school.append(logo, words);
  const right = frameEl('div', 'topbar-right');
  const user = frameEl('span', 'topbar-user');
  user.id = 'hdr-username';
  right.append(user);
  bar.replaceChildren(school, right);
  bar.setAttribute('data-rendered', 'true');
}

function renderFrame() {
  renderSidebar();
  renderTopbar();
}

// Hides the links the session may not open and the labels whose links are all hidden, and adds
// the logout button once.
function applyNavPermissions(session) {
  const nav = document.getElementById('sidebar-nav') || document.querySelector('.sidebar-nav');
  if (!nav || !session) return;
  for (const link of nav.querySelectorAll('a[data-page]')) {
    link.hidden = !canAccessPage(session, link.getAttribute('data-page'));
  }
  for (const group of nav.querySelectorAll('.nav-section')) {
    const label = group.querySelector('.nav-label');
    const visible = [...group.querySelectorAll('a[data-page]')].some((a) => !a.hidden);
    if (label) label.hidden = !visible;
  }
  if (!nav.querySelector('.nav-logout')) {
    const logout = frameEl('button', 'nav-link nav-logout');
    logout.type = 'button';
    logout.append(frameEl('span', 'nav-icon', '🚪'), frameEl('span', 'nav-text', 'Logout'));
    logout.addEventListener('click', () => {
      logoutUser();
    });
    nav.append(logout);
  }
  // Hidden links above the current one move it: keep it in sight.
  revealActiveNavLink(nav);
}

// ---------------------------------------------------------------------------------------------
// Top bar: theme panel, user name, school logo, name and address.

function buildThemePanel(host) {
  if (document.getElementById('theme-panel')) return;
  const wrap = frameEl('div', 'theme-wrap');
  const gear = frameEl('button', 'theme-gear', '⚙️');
  gear.type = 'button';
  gear.id = 'theme-gear';
  gear.title = 'Personalize Theme';
  gear.setAttribute('aria-expanded', 'false');
  const panel = frameEl('div', 'theme-panel');
  panel.id = 'theme-panel';
  panel.hidden = true;

  panel.append(frameEl('div', 'theme-title', '🎨 Personalize Theme'));
  panel.append(frameEl('div', 'theme-row-title', '⚡ Quick Modes'));
  const quick = frameEl('div', 'theme-quick');
  for (const [value, text] of [['ocean', '🌊 Default'], ['dark', '🌙 Dark']]) {
    const label = frameEl('label', 'theme-radio');
    const radio = frameEl('input');
    radio.type = 'radio';
    radio.name = 'theme-quick-mode';
    radio.value = value;
    radio.addEventListener('change', () => {
      for (const { part } of THEME_PARTS) setThemeSetting(part, value);
      refreshThemePanel();
    });
    label.append(radio, document.createTextNode(' ' + text));
    quick.append(label);
  }
  panel.append(quick);

  for (const { part, title } of THEME_PARTS) {
    panel.append(frameEl('div', 'theme-row-title', title));
    const row = frameEl('div', 'theme-dots');
    row.setAttribute('data-part', part);
    for (const palette of THEME_PALETTES) {
      const dot = frameEl('button', 'theme-dot');
      dot.type = 'button';
      dot.title = part === 'content' ? palette.contentTitle : palette.title;
      dot.setAttribute('aria-label', dot.title);
      dot.setAttribute('data-theme', palette.name);
      dot.style.background = palette[part];
      dot.addEventListener('click', () => {
        setThemeSetting(part, palette.name);
        refreshThemePanel();
      });
      row.append(dot);
    }
    panel.append(row);
  }

  gear.addEventListener('click', (event) => {
    event.stopPropagation();
    panel.hidden = !panel.hidden;
    gear.setAttribute('aria-expanded', String(!panel.hidden));
  });
  document.addEventListener('click', (event) => {
    if (!panel.hidden && !wrap.contains(event.target)) {
      panel.hidden = true;
      gear.setAttribute('aria-expanded', 'false');
    }
  });
  wrap.append(gear, panel);
  host.prepend(wrap);
  refreshThemePanel();
}

// Marks each part's current dot and checks the matching quick-mode radio (or neither).
function refreshThemePanel() {
  const panel = document.getElementById('theme-panel');
  if (!panel) return;
  const settings = getThemeSettings();
  for (const row of panel.querySelectorAll('.theme-dots')) {
    const current = settings[row.getAttribute('data-part')];
    for (const dot of row.querySelectorAll('.theme-dot')) {
      dot.classList.toggle('active', dot.getAttribute('data-theme') === current);
    }
  }
  const mode = themeQuickMode(settings);
  for (const radio of panel.querySelectorAll('input[name="theme-quick-mode"]')) radio.checked = radio.value === mode;
}

// A school logo is shown only when it is an image data URL.
function isImageDataUrl(value) {
  return typeof value === 'string' && /^data:image\/(png|jpe?g|gif|webp|bmp|svg\+xml);base64,[A-Za-z0-9+/=\s]+$/.test(value);
}

async function injectSchoolHeader() {
  await dbReady;
  const school = await loadSchoolInfo();

  const host = document.querySelector('.topbar-right') || document.querySelector('.topbar') || document.querySelector('header');
  if (host) buildThemePanel(host);

  const session = frameSession();
  if (session) {
    applyNavPermissions(session);
    const user = document.getElementById('hdr-username');
    if (user) user.textContent = session.username || '';
  }

  if (school) {
    const logo = document.getElementById('topbar-logo');
    if (logo && isImageDataUrl(school.logo)) logo.src = school.logo;
    const name = document.getElementById('topbar-name');
    if (name) name.textContent = school.name || 'School Name';
    const address = document.getElementById('hdr-school-addr');
    if (address) address.textContent = school.address || '';
  }
  return school;
}

// ---------------------------------------------------------------------------------------------
// Toasts and the confirm dialog. Messages are text; markup only as SafeHtml from safeHtml``.

const TOAST_KINDS = {
  success: { icon: '✓', background: '#1a7a4a' },
  error: { icon: '✕', background: '#c0392b' },
  warning: { icon: '⚠', background: '#d68910' },
  info: { icon: 'ℹ', background: '#1a5276' },
};

function frameFillMessage(node, message) {
  if (message instanceof SafeHtml) node.innerHTML = message.html;
  else node.textContent = message === null || message === undefined ? '' : String(message);
}

function showToast(message, type = 'success', duration = 3000) {
  const kind = TOAST_KINDS[type] || TOAST_KINDS.success;
  let stack = document.getElementById('toast-stack');
  if (!stack) {
    stack = frameEl('div', 'toast-stack');
    stack.id = 'toast-stack';
    stack.setAttribute('role', 'status');
    stack.setAttribute('aria-live', 'polite');
    document.body.append(stack);
  }
  const toast = frameEl('div', 'toast toast-' + (TOAST_KINDS[type] ? type : 'success'));
  toast.style.background = kind.background;
  const text = frameEl('span', 'toast-text');
  frameFillMessage(text, message);
  toast.append(frameEl('span', 'toast-icon', kind.icon), text);
  stack.append(toast);
  setTimeout(() => {
    toast.classList.add('toast-out');
    setTimeout(() => toast.remove(), 250);
  }, duration);
  return toast;
}

// A modal with the message, "Cancel" and a red "Delete". Cancel or a click on the dark area
// closes it; Delete closes it and then calls onConfirm.
function showConfirm(message, onConfirm) {
  const overlay = frameEl('div', 'confirm-overlay');
  overlay.id = 'confirm-overlay';
  const box = frameEl('div', 'confirm-box');
  box.setAttribute('role', 'dialog');
  box.setAttribute('aria-modal', 'true');
  const text = frameEl('div', 'confirm-message');
  frameFillMessage(text, message);
  const buttons = frameEl('div', 'confirm-buttons');
  const cancel = frameEl('button', 'btn confirm-cancel', 'Cancel');
  cancel.type = 'button';
  const remove = frameEl('button', 'btn btn-danger confirm-delete', 'Delete');
  remove.type = 'button';
  buttons.append(cancel, remove);
  box.append(text, buttons);
  overlay.append(box);
  const close = () => overlay.remove();
  overlay.addEventListener('click', (event) => {
    if (event.target === overlay) close();
  });
  cancel.addEventListener('click', close);
  remove.addEventListener('click', () => {
    close();
    if (typeof onConfirm === 'function') onConfirm();
  });
  document.body.append(overlay);
  remove.focus();
  return overlay;
}

// ---------------------------------------------------------------------------------------------
// Page helpers.

// Fills a drop-down with "— placeholder —" and one option per class, by name.
async function populateClassSelect(select, placeholder = 'Select Class') {
  const classes = await getAllClasses();
  classes.sort((a, b) => compareNatural(a.name, b.name));
  const options = [new Option('— ' + placeholder + ' —', '')];
  for (const c of classes) options.push(new Option(c.name === undefined ? '' : String(c.name), String(c.id)));
  select.replaceChildren(...options);
}

async function suggestRollNo(classId) {
  if (classId === null || classId === undefined || classId === '') return '';
  const students = await getStudentsByClass(classId);
  return nextRollNo(students.map((s) => s.rollNo));
}

// Ctrl (or Command) + key runs fn instead of the browser's own action.
function onKey(key, fn) {
  document.addEventListener('keydown', (event) => {
    if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === String(key).toLowerCase()) {
      event.preventDefault();
      fn(event);
    }
  });
}

// Opens a mail, telephone or web address with the system's handler inside the host; in an
// ordinary browser a mail or telephone address is followed and a web address opens a new window.
async function openOutside(url) {
  if (typeof tarveloHost !== 'undefined' && tarveloHost && typeof tarveloHost.openOutside === 'function') {
    return tarveloHost.openOutside(url);
  }
  if (/^(mailto|tel):/i.test(url)) location.href = url;
  else window.open(url, '_blank', 'noopener');
}

// The address to show a student's photo from: a data URL as it is; any other value is a path to
// a file on the local disk (records of older versions), which only the host can turn into an
// address the web view may load. Resolves with '' when there is no photo, no host bridge (an
// ordinary browser) or the host cannot convert the path, so callers show the person symbol.
async function photoSrc(photo, host = typeof tarveloHost === 'undefined' ? null : tarveloHost) {
  const value = photo === null || photo === undefined ? '' : String(photo).trim();
  if (!value) return '';
  if (/^data:/i.test(value)) return value;
  if (!host || typeof host.convertFilePath !== 'function') return '';
  try {
    const url = await host.convertFilePath(value);
    return typeof url === 'string' ? url : '';
  } catch (error) {
    return '';
  }
}

// ---------------------------------------------------------------------------------------------
// Once per page: the stored themes at once, and the keyframes used by toasts and pages.

const FRAME_KEYFRAMES = `
@keyframes slideIn { from { opacity: 0; transform: translateX(30px); } to { opacity: 1; transform: translateX(0); } }
@keyframes slideOut { from { opacity: 1; transform: translateX(0); } to { opacity: 0; transform: translateX(30px); } }
@keyframes fadeUp { from { opacity: 0; transform: translateY(10px); } to { opacity: 1; transform: translateY(0); } }
@keyframes popIn { from { opacity: 0; transform: scale(0.92); } to { opacity: 1; transform: scale(1); } }`;

function installKeyframes() {
  if (document.getElementById('frame-keyframes')) return;
  const style = document.createElement('style');
  style.id = 'frame-keyframes';
  style.textContent = FRAME_KEYFRAMES;
  (document.head || document.documentElement).append(style);
}

if (typeof document !== 'undefined') {
  applyThemes();
  installKeyframes();
  // A page that does not call renderFrame() right after its top bar still gets its frame.
  document.addEventListener('DOMContentLoaded', () => renderFrame());
}
