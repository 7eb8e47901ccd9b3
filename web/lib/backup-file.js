// The backup file: the one archive of a school, a JSON file of version 3 that every later version
// must read back. This module knows its layout: which stores it holds and in what order, its name,
// writing it as pieces of a Blob, and reading it back as a stream of bytes, checked record by
// record, so that a file of 150 MB is never one string in memory and a broken file is refused
// with a message that says what is wrong before anything is written.

import { localDateISO } from './dates.js';

export const BACKUP_VERSION = 3;
export const BACKUP_APP = 'Tarvelo School Management';
export const DEFAULT_SCHOOL_NAME = 'Tarvelo';

// Every store a backup holds, a replace clears and the full reset clears. Portal notices are not
// in it: they live on the portal too and are neither backed up nor reset.
export const ALL_STORES = [
  'school',
  'students',
  'classes',
  'subjects',
  'marks',
  'otherActivities',
  'oaSubjects',
  'workingDays',
  'fees',
  'feePayments',
  'feeDiscounts',
  'transportRoutes',
  'studentTransport',
  'transportPayments',
  'receipts',
  'promotionHistory',
  'staff',
  'staffPayments',
  'examPatterns',
  'simpleFees',
  'simplePayments',
  'simpleDiscounts',
  'marksheetLayouts',
  'attendance',
  'stationeryItems',
  'stationerySales',
  'appMeta',
];

// The export groups the user ticks, in the order their stores go into the file.
export const STORE_GROUPS = [
  { id: 'bk-school', label: 'School Info & Settings', stores: ['school'] },
  { id: 'bk-students', label: 'Students (photos included)', stores: ['students'] },
  { id: 'bk-classes', label: 'Classes & Subjects', stores: ['classes', 'subjects', 'oaSubjects', 'examPatterns'] },
  { id: 'bk-marks', label: 'Marks & Other Activities', stores: ['marks', 'otherActivities', 'workingDays'] },
  { id: 'bk-finance', label: 'Fee Payments & Receipts', stores: ['fees', 'feePayments', 'feeDiscounts', 'receipts'] },
  {
    id: 'bk-transport',
    label: 'Transport Records',
    stores: ['transportRoutes', 'studentTransport', 'transportPayments'],
  },
  { id: 'bk-staff', label: 'Staff & Salary Records', stores: ['staff', 'staffPayments'] },
];

const GROUPED_STORES = new Set(STORE_GROUPS.flatMap((g) => g.stores));

// The stores of an export: those of the ticked groups in group order, then every store that no
// group holds (always exported, so that a backup holds everything a replace deletes). Empty when
// no group is ticked.
export function exportStoreList(tickedGroupIds) {
  const ticked = new Set(tickedGroupIds);
  const grouped = STORE_GROUPS.filter((g) => ticked.has(g.id)).flatMap((g) => g.stores);
  if (!grouped.length) return [];
  return [...grouped, ...ALL_STORES.filter((s) => !GROUPED_STORES.has(s))];
}

// "Tarvelo_Backup_<school>_<YYYY-MM-DD>.json": letters, digits and Devanagari of the school's name
// stay, every other character becomes "_"; the date is today's local calendar date.
export function backupFileName(schoolName, now = new Date(), extension = '.json') {
  const keep = (ch) => /[A-Za-z0-9]/.test(ch) || (ch >= '\u0900' && ch <= '\u097f');
  const name = Array.from(String(schoolName || DEFAULT_SCHOOL_NAME), (ch) => (keep(ch) ? ch : '_')).join('');
  return `Tarvelo_Backup_${name}_${localDateISO(now)}${extension}`;
}

// The file's header members, in file order.
export function backupHeader(schoolName, now = new Date()) {
  return {
    version: BACKUP_VERSION,
    app: BACKUP_APP,
    exportedAt: now.toISOString(),
    school: schoolName || DEFAULT_SCHOOL_NAME,
  };
}

// Records per piece of the written file: small enough that no piece is large, large enough that
// the pieces cost nothing.
const WRITE_CHUNK = 500;

// The text of `records` as they stand inside "stores" of the file (two-space indentation, each
// record three levels deep, joined by ",\n"). JSON.stringify indents by nesting, so the records
// are written inside a wrapper of the same depth and the wrapper is cut off again: no second pass
// over the text to indent it.
const WRAP_HEAD = '{\n  "s": {\n    "s": [\n';
const WRAP_TAIL = '\n    ]\n  }\n}';
function recordsText(records) {
  const text = JSON.stringify({ s: { s: records } }, null, 2);
  return text.slice(WRAP_HEAD.length, text.length - WRAP_TAIL.length);
}

// The JSON backup as pieces of text for a Blob: the same text as JSON.stringify(file, null, 2) of
// the whole file, without ever holding the whole file as one string. `stores` is a list of
// [store name, records] in file order.
export function backupJsonParts(header, stores) {
  const parts = ['{\n'];
  for (const [key, value] of Object.entries(header))
    parts.push(`  ${JSON.stringify(key)}: ${JSON.stringify(value)},\n`);
  parts.push('  "stores": {');
  stores.forEach(([name, records], s) => {
    parts.push(`${s ? ',' : ''}\n    ${JSON.stringify(name)}: [`);
    if (!records.length) {
      parts.push(']');
      return;
    }
    for (let i = 0; i < records.length; i += WRITE_CHUNK) {
      parts.push((i ? ',\n' : '\n') + recordsText(records.slice(i, i + WRITE_CHUNK)));
    }
    parts.push('\n    ]');
  });
  parts.push(stores.length ? '\n  }\n}' : '}\n}');
  return parts;
}

// The users and their password hashes in appMeta.
export const CREDENTIAL_KEYS = ['admin_credentials', 'sub_users'];

// Fields of a credential record that are secrets (the hash of a password or recovery key and how
// it was made).
const SECRET_FIELD = /(Hash|Salt|Iterations|Algorithm)$/;

function withoutSecretFields(value) {
  if (Array.isArray(value)) return value.map(withoutSecretFields);
  if (!value || typeof value !== 'object') return value;
  return Object.fromEntries(Object.entries(value).filter(([key]) => !SECRET_FIELD.test(key)));
}

// A record as the CSV backup shows it: a file for reading in a spreadsheet carries no password
// hashes and no portal token, which would let whoever holds it log in or act as the school.
function csvRecord(store, record) {
  if (store === 'school') {
    const copy = { ...record };
    delete copy.syncToken;
    return copy;
  }
  if (store === 'appMeta' && CREDENTIAL_KEYS.includes(record.key)) {
    return { ...record, value: withoutSecretFields(record.value) };
  }
  return record;
}

// Pictures are left out of the CSV backup.
const CSV_LEFT_OUT = new Set(['photo', 'logo']);

function csvCell(value) {
  if (value === undefined || value === null) return '';
  if (typeof value === 'object') return JSON.stringify(value);
  return value;
}

// The rows of the CSV backup (for toCsv): a title line, then for each store with records a line
// with its name and count, a header with the union of the records' fields in order of first
// appearance, one line per record and an empty line. Students show their class by name, as the
// last column. `stores` is [store name, records] in export order.
export function backupCsvRows(schoolName, stores, classes, now = new Date()) {
  const rows = [[`=== Tarvelo School Backup — ${schoolName || DEFAULT_SCHOOL_NAME} — ${localDateISO(now)} ===`], []];
  const classNames = new Map(classes.map((c) => [c.id, c.name]));
  for (const [store, storeRecords] of stores) {
    if (!storeRecords.length) continue;
    let records = storeRecords.map((r) => csvRecord(store, r));
    if (store === 'students') {
      records = records.map((r) => {
        const copy = { ...r };
        delete copy.classId;
        copy.className = classNames.has(r.classId) ? classNames.get(r.classId) : '';
        return copy;
      });
    }
    const header = [];
    const seen = new Set();
    for (const record of records) {
      for (const field of Object.keys(record)) {
        if (seen.has(field) || CSV_LEFT_OUT.has(field) || (store === 'students' && field === 'className')) continue;
        seen.add(field);
        header.push(field);
      }
    }
    if (store === 'students') header.push('className');
    rows.push([`=== ${store.toUpperCase()} (${records.length} records) ===`], header);
    for (const record of records) rows.push(header.map((field) => csvCell(record[field])));
    rows.push([]);
  }
  return rows;
}

// ---------------------------------------------------------------------------------------------
// Reading a backup file.

// Larger than any school's file (the largest school we know writes about 140 MB), and small
// enough that the records it holds fit in the web view's memory.
export const MAX_BACKUP_BYTES = 300 * 1024 * 1024;
// One record as text: a record holds at most a few pictures of a few hundred kilobytes.
export const MAX_RECORD_CHARS = 16 * 1024 * 1024;
// A header member (version, app, date, school name).
const MAX_HEADER_CHARS = 64 * 1024;

export const NOT_JSON_FILE = 'Select only the .json file';
export const NOT_A_BACKUP = 'This is not a valid Tarvelo backup file';
const PARSE_FAILED = 'The file could not be parsed: ';

// A file that cannot be restored; its message is shown to the user as it stands.
export class BackupFileError extends Error {
  constructor(message) {
    super(message);
    this.name = 'BackupFileError';
  }
}

const notABackup = (why) => new BackupFileError(`${NOT_A_BACKUP}: ${why}.`);
const parseFailed = (why) => new BackupFileError(PARSE_FAILED + why);

// "512 B", "12.3 KB", "140.25 MB".
export function formatFileSize(bytes) {
  if (bytes < 1024) return bytes + ' B';
  if (bytes < 1024 * 1024) return (bytes / 1024).toFixed(1) + ' KB';
  return (bytes / (1024 * 1024)).toFixed(2) + ' MB';
}

const WHITESPACE = new Set([0x20, 0x09, 0x0a, 0x0d]);
// Inside a string: the next quote or backslash. Outside: the next quote or bracket.
const IN_STRING = /["\\]/g;
const OUT_OF_STRING = /["{}[\]]/g;
const PRIMITIVE_END = /[\s,}\]]/g;

// Reads JSON text that arrives in pieces: the file's skeleton ({, members, [, ]) is walked here,
// and every value inside it is cut out as text and handed to JSON.parse, which checks it in full.
class JsonPieceReader {
  constructor(pieces) {
    this.pieces = pieces;
    this.buf = '';
    this.pos = 0;
    this.ended = false;
    this.where = 'the file';
  }

  async nextPiece() {
    if (this.ended) return false;
    const { value, done } = await this.pieces.next();
    if (done) {
      this.ended = true;
      return false;
    }
    this.buf = value;
    this.pos = 0;
    return true;
  }

  truncated() {
    return parseFailed(`the file ends in the middle of ${this.where} (it was not saved completely).`);
  }

  // The next character that is not whitespace, without taking it; '' at the end of the file.
  async peek() {
    for (;;) {
      const buf = this.buf;
      while (this.pos < buf.length && WHITESPACE.has(buf.charCodeAt(this.pos))) this.pos++;
      if (this.pos < buf.length) return buf[this.pos];
      if (!(await this.nextPiece())) return '';
    }
  }

  async expect(ch) {
    const found = await this.peek();
    if (found === '') throw this.truncated();
    if (found !== ch) throw parseFailed(`expected "${ch}" but found "${found}" in ${this.where}.`);
    this.pos++;
  }

  // The text of the next value (string, number, literal, object or array), at most `limit`
  // characters; the caller parses it. Brackets are only counted here: a value whose brackets
  // do not match is cut out wrongly and then refused by JSON.parse.
  async valueText(limit, tooLarge) {
    const first = await this.peek();
    if (first === '') throw this.truncated();
    const parts = [];
    let size = 0;
    let start = this.pos;
    let i = this.pos;
    if (!'"{['.includes(first)) {
      for (;;) {
        PRIMITIVE_END.lastIndex = i;
        const match = PRIMITIVE_END.exec(this.buf);
        if (match) {
          this.pos = match.index;
          return parts.join('') + this.buf.slice(start, match.index);
        }
        parts.push(this.buf.slice(start));
        size += this.buf.length - start;
        if (size > limit) throw tooLarge();
        if (!(await this.nextPiece())) {
          this.pos = this.buf.length;
          return parts.join('');
        }
        start = i = 0;
      }
    }
    let depth = 0;
    let inString = false;
    let escaped = false;
    for (;;) {
      const buf = this.buf;
      while (i < buf.length) {
        if (escaped) {
          escaped = false;
          i++;
        } else if (inString) {
          IN_STRING.lastIndex = i;
          const match = IN_STRING.exec(buf);
          if (!match) {
            i = buf.length;
            break;
          }
          i = match.index + 1;
          if (buf[match.index] === '\\') escaped = true;
          else {
            inString = false;
            if (depth === 0) return this.finishValue(parts, start, i);
          }
        } else {
          OUT_OF_STRING.lastIndex = i;
          const match = OUT_OF_STRING.exec(buf);
          if (!match) {
            i = buf.length;
            break;
          }
          i = match.index + 1;
          const ch = buf[match.index];
          if (ch === '"') inString = true;
          else if (ch === '{' || ch === '[') depth++;
          else if (--depth <= 0) return this.finishValue(parts, start, i);
        }
      }
      parts.push(buf.slice(start));
      size += buf.length - start;
      if (size > limit) throw tooLarge();
      if (!(await this.nextPiece())) throw this.truncated();
      start = i = 0;
    }
  }

  finishValue(parts, start, end) {
    this.pos = end;
    if (!parts.length) return this.buf.slice(start, end);
    parts.push(this.buf.slice(start, end));
    return parts.join('');
  }

  // The next value, parsed.
  async value(limit, tooLarge) {
    const text = await this.valueText(limit, tooLarge);
    try {
      return JSON.parse(text);
    } catch (error) {
      throw parseFailed(`${error.message} (in ${this.where}).`);
    }
  }

  // A member name; the colon after it is taken too.
  async memberName() {
    if ((await this.peek()) !== '"') {
      const found = await this.peek();
      if (found === '') throw this.truncated();
      throw parseFailed(`expected a member name but found "${found}" in ${this.where}.`);
    }
    const name = await this.value(MAX_HEADER_CHARS, () => parseFailed(`a member name is too long in ${this.where}.`));
    await this.expect(':');
    return name;
  }

  // After a member or element: true when another follows, false at the closing bracket.
  async more(closing) {
    const found = await this.peek();
    if (found === ',') {
      this.pos++;
      return true;
    }
    if (found === closing) {
      this.pos++;
      return false;
    }
    if (found === '') throw this.truncated();
    throw parseFailed(`expected "," or "${closing}" but found "${found}" in ${this.where}.`);
  }
}

// The text of a Blob (or File) in pieces, decoded as UTF-8; `onBytes` hears how many bytes have
// been read so far.
async function* textPieces(blob, onBytes) {
  const decoder = new TextDecoder('utf-8', { fatal: true, ignoreBOM: false });
  const reader = blob.stream().getReader();
  let bytes = 0;
  try {
    for (;;) {
      const { value, done } = await reader.read();
      if (done) break;
      bytes += value.byteLength;
      let text;
      try {
        text = decoder.decode(value, { stream: true });
      } catch {
        throw parseFailed('the file is not UTF-8 text.');
      }
      if (onBytes) onBytes(bytes);
      if (text) yield text;
    }
    let rest;
    try {
      rest = decoder.decode();
    } catch {
      throw parseFailed('the file is not UTF-8 text.');
    }
    if (rest) yield rest;
  } finally {
    reader.releaseLock();
  }
}

// A value of any depth that holds a member named __proto__: such a record would change the
// prototype of whatever object it is later copied into.
function hasProtoKey(value) {
  if (!value || typeof value !== 'object') return false;
  if (Array.isArray(value)) return value.some(hasProtoKey);
  for (const key of Object.keys(value)) {
    if (key === '__proto__' || hasProtoKey(value[key])) return true;
  }
  return false;
}

function describeValue(value) {
  if (value === null) return 'null';
  if (Array.isArray(value)) return 'a list';
  if (typeof value === 'string') return 'text';
  return 'a ' + typeof value;
}

// Checks one record of a known store; `seen` holds the keys met so far in that store.
function checkRecord(store, record, index, text, seen) {
  const which = `record ${index + 1} of "${store}"`;
  if (!record || typeof record !== 'object' || Array.isArray(record)) {
    throw notABackup(`${which} is ${describeValue(record)}, not a record`);
  }
  // Only a text that names __proto__ (possibly written with \u escapes) needs the walk.
  if ((text.includes('proto') || text.includes('\\u')) && hasProtoKey(record)) {
    throw notABackup(`${which} has a field named __proto__, which no record of this application has`);
  }
  if (store === 'appMeta') {
    if (typeof record.key !== 'string' || !record.key) throw notABackup(`${which} has no key`);
    if (seen.has(record.key)) throw notABackup(`"appMeta" holds the key ${JSON.stringify(record.key)} twice`);
    seen.add(record.key);
    return;
  }
  if (record.id === undefined) return;
  if (!Number.isSafeInteger(record.id) || record.id < 1) {
    throw notABackup(`${which} has the id ${JSON.stringify(record.id)}; ids are whole numbers from 1`);
  }
  if (seen.has(record.id)) throw notABackup(`"${store}" holds the id ${record.id} twice`);
  seen.add(record.id);
}

const KNOWN_STORES = new Set(ALL_STORES);

// Reads the members of "stores": the records of every known store, checked; unknown stores are
// read through (the file must still be whole) and only counted.
async function readStores(reader, result) {
  reader.where = 'the list of stores';
  await reader.expect('{');
  if ((await reader.peek()) === '}') {
    reader.pos++;
    return;
  }
  const names = new Set();
  do {
    reader.where = 'the list of stores';
    const name = await reader.memberName();
    if (names.has(name)) throw notABackup(`the store "${name}" appears twice`);
    names.add(name);
    const known = KNOWN_STORES.has(name);
    if ((await reader.peek()) !== '[') {
      if ((await reader.peek()) === '') throw reader.truncated();
      throw notABackup(`the store "${name}" is not a list of records`);
    }
    reader.pos++;
    const records = [];
    const seen = new Set();
    let count = 0;
    if ((await reader.peek()) === ']') reader.pos++;
    else {
      do {
        reader.where = `record ${count + 1} of the store "${name}"`;
        const tooLarge = () =>
          notABackup(`record ${count + 1} of "${name}" is larger than ${MAX_RECORD_CHARS / (1024 * 1024)} MB`);
        const text = await reader.valueText(MAX_RECORD_CHARS, tooLarge);
        let record;
        try {
          record = JSON.parse(text);
        } catch (error) {
          throw parseFailed(`${error.message} (in ${reader.where}).`);
        }
        if (known) {
          checkRecord(name, record, count, text, seen);
          records.push(record);
        }
        count++;
        reader.where = `the store "${name}"`;
      } while (await reader.more(']'));
    }
    if (known) result.stores.push([name, records]);
    else result.unknownStores.push([name, count]);
  } while (await reader.more('}'));
}

// Reads and checks a backup file (a File or Blob with a name). Resolves with
// {fileName, size, version, app, exportedAt, school, stores: [[name, records]] in file order,
// unknownStores: [[name, count]], recordCount, storeCount}; rejects with a BackupFileError whose
// message says what is wrong. `onProgress(fraction)` hears how much of the file has been read.
export async function readBackupFile(file, { onProgress } = {}) {
  const fileName = String(file.name || '');
  if (!/\.json$/i.test(fileName)) throw new BackupFileError(NOT_JSON_FILE);
  const size = file.size;
  if (!size) throw parseFailed('the file is empty.');
  if (size > MAX_BACKUP_BYTES) {
    throw new BackupFileError(
      `The file is ${formatFileSize(size)}; a backup file is at most ${formatFileSize(MAX_BACKUP_BYTES)}. ${NOT_A_BACKUP}.`,
    );
  }
  const reader = new JsonPieceReader(textPieces(file, onProgress ? (bytes) => onProgress(bytes / size) : null));
  const result = { fileName, size, stores: [], unknownStores: [] };
  const header = Object.create(null);
  let first = await reader.peek();
  if (first === '\uFEFF') {
    reader.pos++;
    first = await reader.peek();
  }
  if (first !== '{') {
    if (first && /["[\-0-9tfn]/.test(first)) throw new BackupFileError(NOT_A_BACKUP);
    throw parseFailed(first ? `the file does not start with "{" but with "${first}".` : 'the file holds only blanks.');
  }
  reader.pos++;
  let sawStores = false;
  if ((await reader.peek()) === '}') reader.pos++;
  else {
    do {
      reader.where = 'the head of the file';
      const name = await reader.memberName();
      if (name === '__proto__') throw notABackup('the file has a member named __proto__');
      if (name === 'stores') {
        if (sawStores) throw notABackup('the file holds "stores" twice');
        sawStores = true;
        if ((await reader.peek()) !== '{') throw notABackup('"stores" is not a list of stores');
        await readStores(reader, result);
      } else {
        header[name] = await reader.value(MAX_HEADER_CHARS, () => notABackup(`the member "${name}" is too large`));
      }
      reader.where = 'the file';
    } while (await reader.more('}'));
  }
  if ((await reader.peek()) !== '') throw parseFailed('there is more text after the end of the backup.');
  if (!header.version || !sawStores) throw new BackupFileError(NOT_A_BACKUP);
  if (!result.stores.length) {
    const unknown = result.unknownStores.map(([name]) => name);
    throw notABackup(
      unknown.length ? `it holds no store of this application (only ${unknown.join(', ')})` : 'it holds no stores',
    );
  }
  result.version = header.version;
  result.app = typeof header.app === 'string' ? header.app : '';
  result.exportedAt = typeof header.exportedAt === 'string' ? header.exportedAt : '';
  result.school = typeof header.school === 'string' ? header.school : '';
  result.recordCount = result.stores.reduce((n, [, records]) => n + records.length, 0);
  result.storeCount = result.stores.length;
  return result;
}

// "16 Dec 2026, 10:30 am"-style local date and time of the backup, or "—".
export function formatBackupDate(iso) {
  const date = iso ? new Date(iso) : null;
  if (!date || Number.isNaN(date.getTime())) return '—';
  return date.toLocaleString('en-IN');
}
