// The one client of the maker's web service: its address from the build, JSON posts, uncached
// reads, the proof of an activated school, and the texts a page shows when the service cannot be
// reached.
import { TARVELO_SERVICE_URL } from '../config.js';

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

// Posts `body` as JSON; resolves with the response whatever its status. A school that is active
// already proves it with its sync token, sent as X-Sync-Token; without a token the header is left
// out. Rejects when the build has no address or the request never reached the service.
export function postToService(path, body, { token = '' } = {}) {
  const url = serviceUrl(path);
  if (!url) return Promise.reject(new TypeError('No service address'));
  const headers = { 'Content-Type': 'application/json' };
  if (token) headers['X-Sync-Token'] = token;
  return fetch(url, { method: 'POST', headers, body: JSON.stringify(body) });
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
