// The dashboard's check for a newer version: once per load, a little after the page is in use, it
// asks the maker's service which version is current and, when that one is newer than this build
// and the office has not put it off, shows a banner at the top of the page. The check never
// troubles the user: any failure (offline, service away, an answer it cannot use) ends it quietly
// with one console line.
//
// The offered version comes from the network, so it is taken only when it is a plain dotted
// number (1.1.8) and is put on the page as text.

import { APP_VERSION, TARVELO_SUPPORT_WEB } from './config.js';
import { openOutside } from './lib/host.js';
import { getFromService } from './lib/service.js';

export const APP_CURRENT_VERSION = typeof APP_VERSION === 'string' ? APP_VERSION : '';
export const REMIND_AFTER_DAYS = 2;
export const UPDATE_PATH = '/updates/version.php';
export const UPDATE_TIMEOUT_MS = 3000;
export const UPDATE_CHECK_DELAY_MS = 1200;
export const UPDATE_DISMISS_KEY = 'tarvelo_update_dismiss';
const DAY_MS = 86400000;
// Long enough for any real version, short enough that a banner never carries a page of digits.
const MAX_VERSION_LENGTH = 32;

// The maker's download page: its web site, from the build settings ('' when the build has none).
export function downloadPageUrl() {
  return typeof TARVELO_SUPPORT_WEB === 'string' ? TARVELO_SUPPORT_WEB : '';
}

// ---------------------------------------------------------------------------------------------
// Pure rules.

// True for a plain dotted number: digits, optionally followed by "." and digits, again and again.
export function isDottedVersion(text) {
  return typeof text === 'string' && text.length <= MAX_VERSION_LENGTH && /^\d+(\.\d+)*$/.test(text);
}

// Whether `latest` is a later version than `current`, piece by piece; a missing piece counts as
// 0, so 1.2 and 1.2.0 are the same version. Anything but two dotted numbers is never newer.
export function isNewerVersion(latest, current) {
  if (!isDottedVersion(latest) || !isDottedVersion(current)) return false;
  const a = latest.split('.').map(Number);
  const b = current.split('.').map(Number);
  for (let i = 0; i < Math.max(a.length, b.length); i++) {
    const x = a[i] || 0;
    const y = b[i] || 0;
    if (x !== y) return x > y;
  }
  return false;
}

// The version a service answer offers, or null when it offers none this page will show.
export function offeredVersion(answer) {
  const version = answer && typeof answer === 'object' ? answer.latest_version : undefined;
  return isDottedVersion(version) ? version : null;
}

// The record "Later" stores.
export function dismissalRecord(version, nowMs) {
  return { version, dismissedAt: nowMs };
}

// Whether the stored dismissal (its JSON text, or null) still puts off `version` at `nowMs`: it
// names that very version and fewer than REMIND_AFTER_DAYS days have passed. An unreadable record
// or one for another version puts nothing off.
export function isDismissed(storedText, version, nowMs) {
  let record;
  try {
    record = JSON.parse(storedText);
  } catch (error) {
    return false;
  }
  if (!record || typeof record !== 'object' || record.version !== version) return false;
  const at = record.dismissedAt;
  if (typeof at !== 'number' || !Number.isFinite(at)) return false;
  return (nowMs - at) / DAY_MS < REMIND_AFTER_DAYS;
}

// ---------------------------------------------------------------------------------------------
// The page.

// Tests and the screen reader follow the check through body[data-update-check]: "banner" when the
// banner shows, "none" when there is nothing to show, "failed" when the service gave no usable
// answer.
function markCheck(state) {
  document.body.dataset.updateCheck = state;
}

function readDismissal() {
  try {
    return localStorage.getItem(UPDATE_DISMISS_KEY);
  } catch (error) {
    return null;
  }
}

// Opens an address outside the application: through the host's bridge, or, without the host or
// when it fails, in a new window of the web view.
export async function openExternal(url) {
  try {
    await openOutside(url);
  } catch (error) {
    console.warn('Opening outside failed, opening in a new window:', error);
    window.open(url, '_blank', 'noopener');
  }
}

function bannerButton(text, action) {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'update-banner-btn';
  button.textContent = text;
  button.addEventListener('click', action);
  return button;
}

// The bar at the very top of the page; one at most. "Update" opens the download page and leaves
// the bar; "Later" puts this version off for REMIND_AFTER_DAYS days and removes the bar.
export function showUpdateBanner(latestVersion) {
  if (document.getElementById('update-banner')) return;
  const banner = document.createElement('div');
  banner.id = 'update-banner';
  banner.className = 'update-banner';
  banner.setAttribute('role', 'status');
  const message = document.createElement('span');
  message.className = 'update-banner-text';
  message.textContent = `A new version (v${latestVersion}) of Tarvelo is available.`;
  banner.append(message);
  const download = downloadPageUrl();
  // Without a download page in the build there is nowhere to send the office: the bar only tells.
  if (download) banner.append(bannerButton('Update', () => openExternal(download)));
  banner.append(
    bannerButton('Later', () => {
      try {
        localStorage.setItem(UPDATE_DISMISS_KEY, JSON.stringify(dismissalRecord(latestVersion, Date.now())));
      } catch (error) {
        console.warn('The update reminder could not be put off:', error);
      }
      banner.remove();
      document.body.classList.remove('has-update-banner');
    }),
  );
  document.body.prepend(banner);
  document.body.classList.add('has-update-banner');
}

// Asks the service for the current version and shows the banner when it is due.
export async function checkForUpdate() {
  let latest;
  try {
    const response = await getFromService(UPDATE_PATH, { query: { _: Date.now() }, timeoutMs: UPDATE_TIMEOUT_MS });
    if (response.status !== 200) throw new Error('HTTP ' + response.status);
    latest = offeredVersion(await response.json());
    if (!latest) throw new Error('the answer names no version');
  } catch (error) {
    console.warn('Update check skipped:', error && error.message ? error.message : error);
    markCheck('failed');
    return;
  }
  if (!isNewerVersion(latest, APP_CURRENT_VERSION) || isDismissed(readDismissal(), latest, Date.now())) {
    markCheck('none');
    return;
  }
  showUpdateBanner(latest);
  markCheck('banner');
}

// Runs the check once, UPDATE_CHECK_DELAY_MS after the document has loaded, so the dashboard's own
// start never waits for the network.
export function scheduleUpdateCheck() {
  const later = () => setTimeout(checkForUpdate, UPDATE_CHECK_DELAY_MS);
  if (document.readyState === 'complete') later();
  else window.addEventListener('load', later, { once: true });
}
