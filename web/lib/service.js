// The one client of the maker's web service: its address from the build, JSON posts, uncached
// reads, the proof of an activated school, and the texts a page shows when the service cannot be
// reached.
import { TARVELO_SERVICE_URL } from '../config.js';
import { nextTurn } from './turn.js';

export const SERVICE_TEXT = {
  offline: '❌ No internet connection. Please connect and try again.',
  connectionFailed: '❌ Connection failed. Please try again.',
};

// The parent portal's one endpoint; the body's `action` names the operation.
export const PORTAL_SYNC_PATH = '/api/portal/sync.php';

// The address of a path of the service, or null when the build gave no address.
export function serviceUrl(path) {
  return typeof TARVELO_SERVICE_URL === 'string' && TARVELO_SERVICE_URL ? TARVELO_SERVICE_URL + path : null;
}

// Posts `body` as JSON (a Blob from jsonBodyWithList goes as it is); resolves with the response
// whatever its status. A school that is active already proves it with its sync token, sent as
// X-Sync-Token; without a token the header is left out. Rejects when the build has no address or
// the request never reached the service.
export function postToService(path, body, { token = '' } = {}) {
  const url = serviceUrl(path);
  if (!url) return Promise.reject(new TypeError('No service address'));
  const headers = { 'Content-Type': 'application/json' };
  if (token) headers['X-Sync-Token'] = token;
  return fetch(url, { method: 'POST', headers, body: body instanceof Blob ? body : JSON.stringify(body) });
}

// Items of a long list written into a body at a time.
export const JSON_LIST_RUN = 10000;

// The JSON text of `members` with `items` added as the member `listName`, made as a Blob a run of
// items at a time, with the page given a turn between runs. Handed to fetch as one string, a body
// of many megabytes (a school's 60 days of attendance) held the page still for over a second; a
// Blob of parts goes out without that.
export async function jsonBodyWithList(members, listName, items) {
  const head = JSON.stringify(members);
  const parts = [head.slice(0, -1), head === '{}' ? '' : ',', JSON.stringify(listName), ':['];
  for (let at = 0; at < items.length; at += JSON_LIST_RUN) {
    if (at) {
      parts.push(',');
      await nextTurn();
    }
    parts.push(JSON.stringify(items.slice(at, at + JSON_LIST_RUN)).slice(1, -1));
  }
  parts.push(']}');
  return new Blob(parts, { type: 'application/json' });
}

// Reads `path` with GET, bypassing every cache, with `query` as its parameters; gives up (rejects
// with a TimeoutError) after `timeoutMs`. Resolves with the response whatever its status; rejects
// when the build has no address or the request never reached the service.
export function getFromService(path, { query = {}, timeoutMs = 0 } = {}) {
  const base = serviceUrl(path);
  if (!base) return Promise.reject(new TypeError('No service address'));
  const url = new URL(base);
  for (const [name, value] of Object.entries(query)) url.searchParams.set(name, String(value));
  const options = { method: 'GET', cache: 'no-store' };
  if (timeoutMs > 0) options.signal = AbortSignal.timeout(timeoutMs);
  return fetch(url.href, options);
}

// What the user reads when a request did not reach the service: `online` is the browser's own
// idea (navigator.onLine), false only when it knows the machine has no network.
export function connectionFailureText(online) {
  return online === false ? SERVICE_TEXT.offline : SERVICE_TEXT.connectionFailed;
}
