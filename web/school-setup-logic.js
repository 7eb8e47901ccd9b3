// The school setup page's logic that needs no document: the form's rules, the school record, the
// bodies sent to the maker's service and the meaning of its answers. Node tests import it.
import { getActiveAcademicYear } from './lib/academic-year.js';
import { formatPortalId, portalIdSettings } from './lib/counters.js';
import { SERVICE_TEXT } from './lib/service.js';

// Form fields stored as trimmed text, in the order of the record.
const SETUP_TEXT_FIELDS = [
  'name',
  'address',
  'contact1',
  'contact2',
  'email',
  'affiliation',
  'principal',
  'pspCode',
  'board',
  'boardNo',
];
const SETUP_LOGO_MAX_BYTES = 512000;
const SETUP_SIGN_MAX_BYTES = 51200;
export const SETUP_LOGO_SIZE = 80;
const SETUP_PORTAL_NAME = 'Tarvelo Parent Portal';
// The installation's standing as the profile report names it.
const SETUP_STATUS_WORD = 'active';
// The installation identifier lives in local storage, not in the database: backups carry the
// database's appMeta store to other computers, and a restored copy must not make a second
// installation report itself as the first one.
const SETUP_DEVICE_KEY = 'tarvelo_device_id';
const SETUP_DEVICE_ID_FORM = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

export const SETUP_TEXT = {
  required: 'Name, Address and Contact are required',
  saving: '⏳ Saving...',
  saved: '✅ Setup saved successfully! Redirecting...',
  save: 'Save & Continue',
  update: 'Update & Continue',
  logoTooLarge: 'File too large! Max 500KB.',
  signTooLarge: 'Signature file too large! Max 50KB.',
  signNotPng: 'Only PNG files allowed!',
  imageUnreadable: 'This file could not be read as an image. Please choose a JPG or PNG file.',
  pictureNotShown: 'Stored file — upload again to see it',
  activate: '🚀 Activate Parent Portal',
  reactivate: '🔄 Re-activate Portal',
  activating: '⏳ Activating...',
  connecting: 'Connecting to ' + SETUP_PORTAL_NAME + '...',
  saveFirst: '⚠️ Please save school information first.',
  activated: '✅ Parent Portal Activated! Download or copy Setup Key ⬇️',
  active: '✅ Parent Portal is Active',
  connectionFailed: SERVICE_TEXT.connectionFailed,
  noToken: '❌ The portal server sent no sync token. Please try again.',
  copied: '✅ Copied!',
};

// What the prefix box keeps of what was typed: letters and digits, upper case, five at most.
export function cleanPortalPrefix(text) {
  return String(text === null || text === undefined ? '' : text)
    .replace(/[^A-Za-z0-9]/g, '')
    .toUpperCase()
    .slice(0, 5);
}

// "Preview: AB1-2026-0001", with the prefix, year and start number that the identifiers
// themselves will get: the start year of the active academic year (also in January to March),
// which the page loads as generatePortalId does before the first preview.
export function portalPreviewText(prefix, startNum, now = new Date()) {
  const settings = portalIdSettings({ portalPrefix: prefix, portalStartNum: startNum }, getActiveAcademicYear(now));
  return 'Preview: ' + formatPortalId(settings.prefix, settings.year, settings.start);
}

// The first problem of the form's values as the user reads it, or ''.
export function setupFormProblem(fields) {
  const filled = (key) => String(fields[key] === null || fields[key] === undefined ? '' : fields[key]).trim() !== '';
  return filled('name') && filled('address') && filled('contact1') ? '' : SETUP_TEXT.required;
}

// The school record of the form's values. The portal token is not the form's: the data layer
// keeps the stored one (saveSchoolProfile).
export function buildSchoolRecord(fields, { logo = '', sign = '', now = new Date() } = {}) {
  const record = {};
  for (const key of SETUP_TEXT_FIELDS) {
    record[key] = String(fields[key] === null || fields[key] === undefined ? '' : fields[key]).trim();
  }
  record.logo = logo || '';
  record.directorSign = sign || '';
  record.portalPrefix = cleanPortalPrefix(fields.portalPrefix) || 'SCH';
  const start = parseInt(String(fields.portalStartNum === undefined ? '' : fields.portalStartNum).trim(), 10);
  record.portalStartNum = start > 0 ? start : 1;
  record.setupDate = now.toISOString();
  return record;
}

// The form's values of a stored record (older records keep the primary contact in `contact`).
export function schoolFormValues(school) {
  const values = {};
  for (const key of SETUP_TEXT_FIELDS)
    values[key] = school[key] === null || school[key] === undefined ? '' : String(school[key]);
  if (!values.contact1 && school.contact) values.contact1 = String(school.contact);
  values.portalPrefix = school.portalPrefix ? String(school.portalPrefix) : '';
  const start = parseInt(school.portalStartNum, 10);
  values.portalStartNum = String(start > 0 ? start : 1);
  return values;
}

// The current logo or signature of a stored record: its stored value as it is. Older records
// hold a file path, which no page can show, yet it is the school's picture until a new one is
// picked, so a save must not clear it.
export function storedPicture(value) {
  return value === undefined || value === null ? '' : value;
}

// Why a logo file is refused, or ''.
export function logoRefusal(file) {
  return file.size > SETUP_LOGO_MAX_BYTES ? SETUP_TEXT.logoTooLarge : '';
}

// A PNG logo stays PNG with its transparency; every other picture becomes a JPEG on white.
export function logoOutputType(file) {
  return String(file.type || '')
    .toLowerCase()
    .includes('png')
    ? 'image/png'
    : 'image/jpeg';
}

// Why a signature file is refused, or ''.
export function signRefusal(file) {
  if (file.size > SETUP_SIGN_MAX_BYTES) return SETUP_TEXT.signTooLarge;
  if (
    !String(file.type || '')
      .toLowerCase()
      .includes('png')
  )
    return SETUP_TEXT.signNotPng;
  return '';
}

export function profileReportBody(record, deviceId) {
  return {
    device_id: deviceId || 'unknown',
    school_name: record.name,
    address: record.address,
    phone: record.contact1,
    status: SETUP_STATUS_WORD,
  };
}

export function activationBody(school, deviceId) {
  return {
    school_name: String(school.name || '').trim(),
    portal_prefix: portalIdSettings(school).prefix,
    device_id: deviceId || 'unknown',
  };
}

// What an answer of the registration endpoint means: {ok, token, setupKey, schoolId} or
// {ok: false, text}; `schoolId` is the school's number on the portal, or null when not given.
// `body` is the parsed answer, or null when it was not JSON. A success without a token is a
// failure: storing nothing and saying "activated" would leave the portal unusable.
export function activationOutcome(httpOk, body) {
  if (!body || typeof body !== 'object') return { ok: false, text: SETUP_TEXT.connectionFailed };
  if (httpOk && body.success === true) {
    const data = body.data && typeof body.data === 'object' ? body.data : {};
    if (typeof data.sync_token !== 'string' || data.sync_token === '') return { ok: false, text: SETUP_TEXT.noToken };
    return {
      ok: true,
      token: data.sync_token,
      setupKey: typeof data.setup_key === 'string' ? data.setup_key : '',
      schoolId: Number.isSafeInteger(data.school_id) && data.school_id > 0 ? data.school_id : null,
    };
  }
  const message = typeof body.message === 'string' && body.message.trim() ? body.message.trim() : 'Activation failed.';
  return { ok: false, text: '❌ ' + message };
}

// Where the school's parents sign in: the portal pages of the service, with the school's number
// filled in; null without a number or a service address.
export function parentsPortalAddress(serviceBase, schoolId) {
  if (!serviceBase || !(Number.isSafeInteger(schoolId) && schoolId > 0)) return null;
  return `${serviceBase}/portal/?school=${schoolId}`;
}

// A random version-4 UUID.
function newDeviceId(cryptoApi) {
  if (typeof cryptoApi.randomUUID === 'function') return cryptoApi.randomUUID();
  const bytes = cryptoApi.getRandomValues(new Uint8Array(16));
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
  return [hex.slice(0, 8), hex.slice(8, 12), hex.slice(12, 16), hex.slice(16, 20), hex.slice(20)].join('-');
}

// This installation's identifier: made once and kept in local storage. "unknown" when local
// storage cannot keep it, so that no made-up identifier changes from one call to the next.
export function installationDeviceId(storage = globalThis.localStorage, cryptoApi = globalThis.crypto) {
  try {
    const stored = storage.getItem(SETUP_DEVICE_KEY);
    if (SETUP_DEVICE_ID_FORM.test(stored || '')) return stored;
    const id = newDeviceId(cryptoApi);
    storage.setItem(SETUP_DEVICE_KEY, id);
    return storage.getItem(SETUP_DEVICE_KEY) === id ? id : 'unknown';
  } catch (error) {
    return 'unknown';
  }
}
