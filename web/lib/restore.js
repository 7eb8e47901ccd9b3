// Restoring a backup file that readBackupFile has read and checked, by replacing every store or by
// merging the file into the data there is, and the full reset. Each is ONE transaction over every
// store of the backup: a failure at any point, or a closed window, leaves the data exactly as it
// was. Requests are queued without waiting for each other, so a restore costs about what writing
// the records costs; the caller hears progress and log lines as the requests complete.

import { ALL_STORES, CREDENTIAL_KEYS } from './backup-file.js';
import { openPortalIdSeries } from './counters.js';
import { dbReady, dbTransaction, promisify } from './db.js';
import { getSession, isAdminSession } from './users.js';

// The order of a merge: parents before the records that refer to them.
export const MERGE_ORDER = [
  'school',
  'classes',
  'transportRoutes',
  'staff',
  'receipts',
  'promotionHistory',
  'marksheetLayouts',
  'students',
  'subjects',
  'oaSubjects',
  'fees',
  'examPatterns',
  'simpleFees',
  'stationeryItems',
  'marks',
  'otherActivities',
  'workingDays',
  'feePayments',
  'feeDiscounts',
  'studentTransport',
  'transportPayments',
  'staffPayments',
  'simplePayments',
  'simpleDiscounts',
  'attendance',
  'stationerySales',
  'appMeta',
];

const CLASS_REF = { classId: 'classes' };
const STUDENT_REF = { studentId: 'students' };

// The fields of each store that hold the id of another record (field: parent store). A merge
// gives every record a new id and rewrites these through the parents' id maps.
export const MERGE_REFERENCES = {
  students: { classId: 'classes', prevClassId: 'classes' },
  subjects: CLASS_REF,
  oaSubjects: CLASS_REF,
  fees: CLASS_REF,
  examPatterns: CLASS_REF,
  simpleFees: CLASS_REF,
  stationeryItems: CLASS_REF,
  marks: { studentId: 'students', subjectId: 'subjects', classId: 'classes' },
  otherActivities: { studentId: 'students', classId: 'classes' },
  workingDays: { studentId: 'students', classId: 'classes' },
  attendance: { studentId: 'students', classId: 'classes' },
  feePayments: { studentId: 'students', classId: 'classes' },
  simplePayments: { studentId: 'students', classId: 'classes' },
  stationerySales: { studentId: 'students', classId: 'classes', itemId: 'stationeryItems' },
  feeDiscounts: STUDENT_REF,
  simpleDiscounts: STUDENT_REF,
  transportPayments: { studentId: 'students', routeId: 'transportRoutes' },
  studentTransport: { studentId: 'students', routeId: 'transportRoutes' },
  staffPayments: { staffId: 'staff' },
};

// Stores whose new ids a merge must learn, because other stores refer to them.
const PARENT_STORES = new Set(Object.values(MERGE_REFERENCES).flatMap((refs) => Object.values(refs)));

// Only the administrator may write the users (CREDENTIAL_KEYS), replace all data or reset it: a
// sub-user with the backup page could otherwise make themselves administrator with a file.
export const REPLACE_ALL = 'replace';
export const MERGE = 'merge';

export const ADMIN_ONLY_REPLACE = 'Only the administrator can replace all data. Use Merge, or ask the administrator.';
export const ADMIN_ONLY_RESET = 'Only the administrator can delete all the data.';

const isEmptyValue = (v) => v === undefined || v === null || v === '';
const isBlank = (v) => isEmptyValue(v) || String(v).trim() === '';

// Rewrites the reference fields of a merged record through the id maps of its parents (old ids
// compared as text). A reference whose parent is not among the file's records would point at an
// unrelated record here, so it is cleared (set to null) and counted. Returns the number cleared.
export function remapReferences(record, references, idMaps) {
  let cleared = 0;
  for (const [field, parent] of Object.entries(references || {})) {
    const value = record[field];
    if (isEmptyValue(value)) continue;
    const map = idMaps.get(parent);
    const newId = map && map.get(String(value));
    if (newId !== undefined) record[field] = newId;
    else {
      record[field] = null;
      cleared++;
    }
  }
  return cleared;
}

// The stores of the file in the order a restore writes them. appMeta goes first in both modes
// and the school next in a replace: the portal identifiers given to students without one are
// drawn from the restored counters and profile, so a restored counter never issues an identifier
// again. A merge then follows the merge order.
export function restoreOrder(backup, mode) {
  const byName = new Map(backup.stores);
  const names = mode === MERGE ? MERGE_ORDER : backup.stores.map(([name]) => name);
  const first = mode === MERGE ? ['appMeta'] : ['appMeta', 'school'];
  const order = [...first, ...names.filter((n) => !first.includes(n))];
  return order.filter((name) => byName.has(name)).map((name) => [name, byName.get(name)]);
}

// What a restore would change, for the question before it: per store of the file the records
// stored now and the records in the file, the unknown stores that are not restored, and the
// credential keys a sub-user's merge leaves out.
export async function describeRestore(backup, mode, session = getSession()) {
  await dbReady;
  const counts = await dbTransaction(ALL_STORES, 'readonly', async (t) => {
    const result = new Map();
    for (const name of ALL_STORES) result.set(name, await promisify(t.objectStore(name).count()));
    return result;
  });
  const rows = restoreOrder(backup, mode).map(([name, records]) => ({
    store: name,
    stored: counts.get(name),
    inFile: records.length,
  }));
  const cleared =
    mode === REPLACE_ALL ? ALL_STORES.filter((s) => counts.get(s) && !rows.some((r) => r.store === s)) : [];
  return {
    rows,
    // A replace empties also the stores the file does not hold.
    clearedWithoutRecords: cleared.map((store) => ({ store, stored: counts.get(store) })),
    unknownStores: backup.unknownStores.slice(),
    refusedKeys: mode === MERGE && !isAdminSession(session) ? credentialKeysIn(backup) : [],
  };
}

function credentialKeysIn(backup) {
  const meta = backup.stores.find(([name]) => name === 'appMeta');
  return meta ? meta[1].filter((r) => CREDENTIAL_KEYS.includes(r.key)).map((r) => r.key) : [];
}

// Calls `log` with each text only after every request issued before it has succeeded, so the log
// tells what is written in the order it is written.
function makeOrderedLog(log) {
  let lastRequest = null;
  return {
    issued(request) {
      lastRequest = request;
    },
    say(text) {
      if (!log) return;
      if (lastRequest && lastRequest.readyState !== 'done') lastRequest.addEventListener('success', () => log(text));
      else log(text);
    },
  };
}

// How often (in records) progress is reported while the requests complete, and how many requests
// are queued before the restore lets the engine catch up.
const PROGRESS_STEP = 1000;
const WRITE_BATCH = 5000;

function storeDoneText(name, ok, errors, cleared) {
  let text = `✅ ${name}: ${ok} records restored`;
  if (errors) text += ` (${errors} errors)`;
  if (cleared) text += ` — ${cleared} references to records missing from the file cleared`;
  return text;
}

// Restores `backup` (from readBackupFile) by REPLACE_ALL or MERGE in one transaction. Resolves
// with {total, errors} once the transaction has committed; rejects, with nothing changed, when a
// request fails or the session may not do it. `onLog(text)` hears the log lines, `onProgress(done,
// total)` the records written so far; `now` dates the portal identifiers of students without one.
export async function restoreBackup(
  backup,
  mode,
  { onLog, onProgress, now = new Date(), session = getSession() } = {},
) {
  if (mode !== REPLACE_ALL && mode !== MERGE) throw new Error(`Unknown restore mode ${mode}`);
  const admin = isAdminSession(session);
  if (mode === REPLACE_ALL && !admin) throw new Error(ADMIN_ONLY_REPLACE);
  await dbReady;
  const order = restoreOrder(backup, mode);
  const plannedRecords = order.reduce((n, [, records]) => n + records.length, 0);
  const log = makeOrderedLog(onLog);
  let written = 0;
  let total = 0;
  let errors = 0;
  const progress = () => onProgress && onProgress(written, plannedRecords);
  // Requests are queued in batches, one batch ahead of the engine: after queuing a batch the
  // restore waits for the previous one, so the engine is never idle, and meanwhile the page
  // hears the progress and repaints (queuing every request at once would keep it silent until
  // the last one was queued). The pending batch keeps the transaction open.
  let previousBatchEnd = null;
  const pace = async (request) => {
    if (written % WRITE_BATCH !== 0) return;
    const waitFor = previousBatchEnd;
    previousBatchEnd = request;
    if (waitFor && waitFor.readyState !== 'done') await promisify(waitFor);
  };
  const track = (request) => {
    log.issued(request);
    if (++written % PROGRESS_STEP === 0 || written === plannedRecords) {
      const done = written;
      request.addEventListener('success', () => onProgress && onProgress(done, plannedRecords));
    }
    return request;
  };
  for (const [name, count] of backup.unknownStores) {
    log.say(`⏭ ${name}: not a store of this application, not restored (${count} records)`);
  }

  await dbTransaction(ALL_STORES, 'readwrite', async (t) => {
    if (mode === REPLACE_ALL) {
      log.say('🗑 Existing data is being cleared...');
      for (const name of ALL_STORES) log.issued(t.objectStore(name).clear());
      log.say('✅ Existing data cleared');
    }
    progress();
    let series = null;
    const portalId = async () => {
      if (!series) series = await openPortalIdSeries(t, now);
      return series.next();
    };
    const idMaps = new Map();
    for (const [name, records] of order) {
      if (!records.length) {
        log.say(`⏭ ${name}: skip (0 records)`);
        continue;
      }
      const store = t.objectStore(name);
      let ok = 0;
      let storeErrors = 0;
      let cleared = 0;
      if (mode === REPLACE_ALL) {
        for (const record of records) {
          let value = record;
          if (name === 'students' && isBlank(record.portalId)) value = { ...record, portalId: await portalId() };
          await pace(track(store.put(value)));
          ok++;
        }
      } else if (name === 'school' && (await promisify(store.count())) > 0) {
        log.say('⏭ school: skip (existing school info kept)');
        continue;
      } else if (name === 'appMeta') {
        const existing = new Set(await promisify(store.getAllKeys()));
        const refused = [];
        for (const record of records) {
          if (!admin && CREDENTIAL_KEYS.includes(record.key)) refused.push(record.key);
          else if (existing.has(record.key)) storeErrors++;
          else {
            await pace(track(store.add(record)));
            ok++;
          }
        }
        if (refused.length)
          log.say(`⏭ appMeta: ${refused.join(', ')} not restored (only the administrator may restore users)`);
      } else {
        const references = MERGE_REFERENCES[name];
        const idMap = PARENT_STORES.has(name) ? new Map() : null;
        if (idMap) idMaps.set(name, idMap);
        let last = null;
        for (const record of records) {
          const copy = { ...record };
          const oldId = copy.id;
          delete copy.id;
          cleared += remapReferences(copy, references, idMaps);
          if (name === 'students' && isBlank(copy.portalId)) copy.portalId = await portalId();
          const request = track(store.add(copy));
          if (idMap && !isEmptyValue(oldId))
            request.addEventListener('success', () => idMap.set(String(oldId), request.result));
          last = request;
          ok++;
          await pace(request);
        }
        // The children that follow need every new id of this store.
        if (idMap && last) await promisify(last);
      }
      storeErrors += cleared;
      total += ok;
      errors += storeErrors;
      log.say(storeDoneText(name, ok, storeErrors, cleared));
    }
    if (series) series.finish();
  });
  return { total, errors };
}

// Every record of every store of ALL_STORES, read in one transaction (one consistent state), as
// [store name, records] in `stores` order. `onStore(name, i)` hears each store as it is read. A
// store that cannot be read rejects: an export never writes an empty list for a store it could
// not read.
export async function readAllStores(stores = ALL_STORES, { onStore } = {}) {
  await dbReady;
  return dbTransaction(stores, 'readonly', async (t) => {
    const result = [];
    for (let i = 0; i < stores.length; i++) {
      if (onStore) onStore(stores[i], i);
      let records;
      try {
        records = await promisify(t.objectStore(stores[i]).getAll());
      } catch (error) {
        throw new Error(`The store ${stores[i]} could not be read (${error && error.message ? error.message : error})`);
      }
      result.push([stores[i], records]);
    }
    return result;
  });
}

// Deletes every record of every store of ALL_STORES in one transaction; the administrator only.
export async function resetAllData({ session = getSession() } = {}) {
  if (!isAdminSession(session)) throw new Error(ADMIN_ONLY_RESET);
  await dbReady;
  await dbTransaction(ALL_STORES, 'readwrite', async (t) => {
    for (const name of ALL_STORES) t.objectStore(name).clear();
  });
}

// Record counts of every store of ALL_STORES: [store, count, or null when it cannot be read].
export async function storeCounts() {
  await dbReady;
  const result = [];
  for (const name of ALL_STORES) {
    try {
      result.push([name, await dbTransaction(name, 'readonly', (t) => promisify(t.objectStore(name).count()))]);
    } catch (error) {
      console.error(`Store ${name} could not be counted:`, error);
      result.push([name, null]);
    }
  }
  return result;
}
