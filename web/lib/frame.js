// The page frame: the sidebar, the top bar with the theme panel, the school's name and logo, the
// user's name and logout. Importing this module renders the frame, so a page that loads it from
// <head> (type="module" blocking="render") has its frame before its content is first shown;
// shared.css keeps the page hidden while the sidebar or the top bar is still empty.
//
// Frame markup a page provides:
//
//   <aside class="sidebar" id="sidebar"></aside>
//   <div class="main">
//     <header class="topbar" id="topbar"></header>
//     <main class="content">...</main>
//   </div>
//
// The sidebar may carry data-page="x.html" (the page to mark active, default: the address's file
// name) and data-base="../" for pages in a sub-folder; the top bar may carry data-placeholder, the
// name shown until the school's profile is saved.

import { APP_VERSION } from '../config.js';
import { dbReady } from './db.js';
import { isImageDataUrl } from './host.js';
import { loadSchoolInfo } from './stores.js';
import {
  THEME_PALETTES,
  THEME_PARTS,
  applyThemes,
  getThemeSettings,
  setThemeSetting,
  themeQuickMode,
} from './theme.js';
import { canAccessPage, clearSession, getSession } from './users.js';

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
  'notices.html': { add: { icon: '📢', text: 'Notices' }, after: 'attendance.html' },
};

// The sections and links the sidebar of `page` shows (pure data, before permissions).
export function sidebarSectionsFor(page) {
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

export function frameEl(tag, className, text) {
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
  words.append(
    frameEl('span', 'sidebar-brand-name', 'Tarvelo'),
    frameEl('span', 'sidebar-brand-sub', 'School Management'),
  );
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
  for (const [value, text] of [
    ['ocean', '🌊 Default'],
    ['dark', '🌙 Dark'],
  ]) {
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

export async function injectSchoolHeader() {
  await dbReady;
  const school = await loadSchoolInfo();

  const host =
    document.querySelector('.topbar-right') || document.querySelector('.topbar') || document.querySelector('header');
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

// Ends the session of this window and opens the login page in place of the current one.
export function logoutUser() {
  clearSession();
  location.replace(frameBase() + 'login.html');
}

function showAppVersion() {
  const target = document.getElementById('app-version');
  if (target) target.textContent = APP_VERSION;
}

// A page loads its module from <head> as a deferred module, render-blocking, so the document is
// parsed when this runs and the frame goes in before the page's content is first shown.
if (typeof document !== 'undefined') {
  applyThemes();
  installKeyframes();
  renderFrame();
  showAppVersion();
}
