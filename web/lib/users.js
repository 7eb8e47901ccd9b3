// Users, login and page permissions: the administrator and the sub-users with their password
// hashes, the session of this window, and which pages a session may open.

import { dbReady, dbTransaction, metaGet, metaSet, promisify } from './db.js';

// Hashes of older versions: SHA-256 of the password followed by this one salt, shared by every
// user and the recovery key. Kept only to verify such records (they travel in old backups);
// every successful login or reset rewrites them in the current form.
const LEGACY_PASSWORD_SALT = 'QUINTOR_PEBX_R8';
const PASSWORD_HASH_ALGORITHM = 'PBKDF2-SHA-256';
export const PASSWORD_HASH_ITERATIONS = 600000;
const PASSWORD_MIN_LENGTH = 6;
const RECOVERY_KEY_ALPHABET = 'ABCDEFGHJKLMNPQRSTUVWXYZ23456789';
const SESSION_STORAGE_KEY = 'tarvelo_session';

export const PAGE_MAP = {
  Finance: ['finance.html', 'simple-finance.html'],
  Transport: ['transport.html'],
  'Marks Entry': ['marks-entry.html'],
  Result: ['result.html'],
  Academic: ['academic.html'],
  Students: ['students.html'],
  Registration: ['registration.html'],
  Staff: ['staff-salary.html'],
  'TC / Docs': ['tc.html', 'id-card.html', 'forms.html', 'permission-letter.html'],
  Reports: ['reports.html'],
  Backup: ['backup-data.html'],
  Stationery: ['stationery.html'],
  'Letter Pad': ['letterpad.html'],
  Attendance: ['attendance.html', 'notices.html'],
};
const ADMIN_ONLY_PAGES = ['school-setup.html', 'admin-users.html'];

function bytesToHex(bytes) {
  return Array.from(new Uint8Array(bytes), (b) => b.toString(16).padStart(2, '0')).join('');
}

function hexToBytes(hex) {
  const bytes = new Uint8Array(hex.length / 2);
  for (let i = 0; i < bytes.length; i++) bytes[i] = parseInt(hex.substr(i * 2, 2), 16);
  return bytes;
}

// The hash of older versions (see LEGACY_PASSWORD_SALT).
export async function hashPassword(password) {
  const bytes = new TextEncoder().encode(String(password) + LEGACY_PASSWORD_SALT);
  return bytesToHex(await crypto.subtle.digest('SHA-256', bytes));
}

async function pbkdf2Hex(secret, saltHex, iterations) {
  const key = await crypto.subtle.importKey('raw', new TextEncoder().encode(String(secret)), 'PBKDF2', false, [
    'deriveBits',
  ]);
  const bits = await crypto.subtle.deriveBits(
    { name: 'PBKDF2', hash: 'SHA-256', salt: hexToBytes(saltHex), iterations },
    key,
    256,
  );
  return bytesToHex(bits);
}

// A new hash of `secret`, as the fields to store under `field` ('password' or 'recoveryKey'):
// {passwordHash, passwordSalt, passwordIterations, passwordAlgorithm}.
export async function makeSecretHash(secret, field, iterations = PASSWORD_HASH_ITERATIONS) {
  const salt = bytesToHex(crypto.getRandomValues(new Uint8Array(16)));
  return {
    [field + 'Hash']: await pbkdf2Hex(secret, salt, iterations),
    [field + 'Salt']: salt,
    [field + 'Iterations']: iterations,
    [field + 'Algorithm']: PASSWORD_HASH_ALGORITHM,
  };
}

// Compares hex digests in time independent of where they differ.
function sameDigest(a, b) {
  if (typeof a !== 'string' || typeof b !== 'string' || a.length !== b.length) return false;
  let diff = 0;
  for (let i = 0; i < a.length; i++) diff |= a.charCodeAt(i) ^ b.charCodeAt(i);
  return diff === 0;
}

// Whether `secret` matches the hash stored under `field` of `record`, in either form.
// `legacy` tells the caller to rewrite the record in the current form.
export async function verifySecretHash(secret, record, field) {
  const stored = record && record[field + 'Hash'];
  if (!stored) return { ok: false, legacy: false };
  const algorithm = record[field + 'Algorithm'];
  if (!algorithm) return { ok: sameDigest(await hashPassword(secret), stored), legacy: true };
  if (algorithm !== PASSWORD_HASH_ALGORITHM) return { ok: false, legacy: false };
  const iterations = Number(record[field + 'Iterations']);
  const salt = record[field + 'Salt'];
  if (!Number.isInteger(iterations) || iterations < 1 || !/^([0-9a-f]{2})+$/.test(salt || '')) {
    return { ok: false, legacy: false };
  }
  return { ok: sameDigest(await pbkdf2Hex(secret, salt, iterations), stored), legacy: false };
}

// 24 characters of the 32-letter alphabet in four groups of six. 256 is a multiple of 32, so
// taking each random byte modulo 32 favours no letter.
export function generateRecoveryKey() {
  const bytes = crypto.getRandomValues(new Uint8Array(24));
  const letters = Array.from(bytes, (b) => RECOVERY_KEY_ALPHABET[b % 32]).join('');
  return letters.match(/.{6}/g).join('-');
}

function normaliseRecoveryKey(key) {
  return String(key || '')
    .trim()
    .toUpperCase();
}

export async function isAdminSetupDone() {
  return (await metaGet('admin_credentials')) != null;
}

const ADMIN_EXISTS_MESSAGE = 'An administrator account already exists. Please log in.';

// The first-time setup refuses to run twice: a second window left on the setup panel must not
// replace the administrator and recovery key that another window has stored meanwhile.
function adminExistsError() {
  const error = new Error(ADMIN_EXISTS_MESSAGE);
  error.name = 'AdminExistsError';
  return error;
}

// Stores the first administrator. The check that none exists and the write share one transaction,
// so of two windows completing the setup together only the first succeeds; the other rejects with
// an AdminExistsError and changes nothing. The hashes are made before the transaction opens:
// IndexedDB would end a transaction that waits for them.
export async function setupAdmin(username, password, recoveryKey) {
  const credentials = {
    username: String(username).trim(),
    ...(await makeSecretHash(password, 'password')),
    ...(await makeSecretHash(normaliseRecoveryKey(recoveryKey), 'recoveryKey')),
  };
  await dbReady;
  await dbTransaction('appMeta', 'readwrite', async (t) => {
    const store = t.objectStore('appMeta');
    const existing = await promisify(store.get('admin_credentials'));
    if (existing && existing.value != null) throw adminExistsError();
    await promisify(store.put({ key: 'admin_credentials', value: credentials }));
  });
}

export async function verifyAdmin(username, password) {
  const creds = await metaGet('admin_credentials');
  if (!creds || creds.username !== String(username).trim()) return false;
  const check = await verifySecretHash(password, creds, 'password');
  if (check.ok && check.legacy) {
    await metaSet('admin_credentials', { ...creds, ...(await makeSecretHash(password, 'password')) });
  }
  return check.ok;
}

export async function changeAdminPassword(newPassword) {
  const creds = await metaGet('admin_credentials');
  if (!creds) throw new Error('Admin not setup');
  await metaSet('admin_credentials', { ...creds, ...(await makeSecretHash(newPassword, 'password')) });
}

export async function resetAdminPassword(recoveryKey, newPassword) {
  const creds = await metaGet('admin_credentials');
  if (!creds) return { ok: false, reason: 'Admin not setup' };
  const key = normaliseRecoveryKey(recoveryKey);
  const check = await verifySecretHash(key, creds, 'recoveryKey');
  if (!check.ok) return { ok: false, reason: 'Recovery key galat hai' };
  const rehashedKey = check.legacy ? await makeSecretHash(key, 'recoveryKey') : {};
  await metaSet('admin_credentials', {
    ...creds,
    ...rehashedKey,
    ...(await makeSecretHash(newPassword, 'password')),
  });
  return { ok: true };
}

export async function getAllSubUsers() {
  const users = await metaGet('sub_users');
  return Array.isArray(users) ? users : [];
}

export async function saveSubUser(user) {
  const users = await getAllSubUsers();
  const record = { ...user };
  const index = record.id ? users.findIndex((u) => u.id === record.id) : -1;
  if (index >= 0) {
    users[index] = record;
  } else {
    if (!record.id) record.id = String(Date.now());
    users.push(record);
  }
  await metaSet('sub_users', users);
  return record.id;
}

export async function deleteSubUser(userId) {
  const users = await getAllSubUsers();
  await metaSet(
    'sub_users',
    users.filter((u) => u.id !== userId),
  );
}

export async function verifySubUser(username, password) {
  const name = String(username).trim();
  const users = await getAllSubUsers();
  for (const user of users) {
    if (user.username !== name) continue;
    const check = await verifySecretHash(password, user, 'password');
    if (!check.ok) continue;
    if (check.legacy) {
      await saveSubUser({ ...user, ...(await makeSecretHash(password, 'password')) });
    }
    return user;
  }
  return null;
}

// Administrator rights come only from this mark, which only the administrator's own login or
// the first-time setup writes; a sub-user's free-text `role` label grants nothing.
export function adminSession(username) {
  return { role: 'admin', username, isAdministrator: true };
}

function subUserSession(user) {
  return {
    role: user.role || '',
    username: user.username,
    allowedPages: Array.isArray(user.allowedPages) ? user.allowedPages.slice() : [],
    isAdministrator: false,
  };
}

export function setSession(data) {
  sessionStorage.setItem(SESSION_STORAGE_KEY, JSON.stringify(data));
}

export function getSession() {
  try {
    const session = JSON.parse(sessionStorage.getItem(SESSION_STORAGE_KEY));
    return session && typeof session === 'object' ? session : null;
  } catch {
    return null;
  }
}

export function clearSession() {
  sessionStorage.removeItem(SESSION_STORAGE_KEY);
}

export function isAdminSession(session) {
  return !!session && session.isAdministrator === true;
}

export function resolvePages(labels) {
  return (labels || []).flatMap((label) => (Object.hasOwn(PAGE_MAP, label) ? PAGE_MAP[label] : []));
}

export function currentPage(pathname = location.pathname) {
  const last = String(pathname).split('/').pop();
  return last || 'index.html';
}

export function canAccessPage(session, page) {
  if (!session) return false;
  if (isAdminSession(session)) return true;
  if (ADMIN_ONLY_PAGES.includes(page)) return false;
  return Array.isArray(session.allowedPages) && session.allowedPages.includes(page);
}

// Where a session starts after login.
export function landingPageFor(session) {
  if (isAdminSession(session)) return 'index.html';
  return (session.allowedPages && session.allowedPages[0]) || 'access-denied.html';
}

// The login and refusal pages by their place beside this module's folder, so that a page in a
// sub-folder (result/builder.html) reaches them too.
const pageAddress = (page) => new URL(`../${page}`, import.meta.url).href;

export async function requireLogin(requiredPage) {
  await dbReady;
  if (!(await isAdminSetupDone())) {
    location.replace(pageAddress('login.html'));
    return null;
  }
  const session = getSession();
  if (!session) {
    location.replace(pageAddress('login.html'));
    return null;
  }
  const page = requiredPage || currentPage();
  if (!canAccessPage(session, page)) {
    location.replace(pageAddress('access-denied.html'));
    return null;
  }
  return session;
}

// School setup and user management: the administrator's session only.
export async function requireAdmin(requiredPage) {
  const session = await requireLogin(requiredPage);
  if (!session) return null;
  if (!isAdminSession(session)) {
    location.replace(pageAddress('access-denied.html'));
    return null;
  }
  return session;
}

// The password rules shared by setup, reset, the password change and sub-users: the first
// problem as the user should read it, or '' when there is none.
export function passwordProblem(password, confirmation, tooShortText = 'Password must be at least 6 characters') {
  if (String(password).length < PASSWORD_MIN_LENGTH) return tooShortText;
  if (password !== confirmation) return 'Passwords do not match';
  return '';
}

// Logs in as the administrator or a sub-user, the administrator tried first. Resolves with the
// new session, or null for wrong credentials.
export async function loginUser(username, password) {
  if (await verifyAdmin(username, password)) {
    const creds = await metaGet('admin_credentials');
    const session = adminSession(creds.username);
    setSession(session);
    return session;
  }
  const user = await verifySubUser(username, password);
  if (!user) return null;
  const session = subUserSession(user);
  setSession(session);
  return session;
}

// The permission labels, in table order, of which at least one page is allowed.
export function labelsForPages(allowedPages) {
  const pages = Array.isArray(allowedPages) ? allowedPages : [];
  return Object.keys(PAGE_MAP).filter((label) => PAGE_MAP[label].some((p) => pages.includes(p)));
}
