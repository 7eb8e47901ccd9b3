// Numbered series: receipt numbers and the students' portal IDs. Reading the last number and
// storing the next happen in one read-write transaction, so two requests started together never
// receive the same number. A counter that cannot be read rejects: restarting the series at its
// first number would issue a receipt number twice.

import { getActiveAcademicYear, loadActiveAcademicYear } from './academic-year.js';
import { dbReady, dbTransaction, promisify } from './db.js';
import { loadSchoolInfo } from './stores.js';

async function advanceCounter(key, start) {
  await dbReady;
  return dbTransaction('appMeta', 'readwrite', async (t) => {
    const store = t.objectStore('appMeta');
    const record = await promisify(store.get(key));
    let next = start;
    if (record) {
      const last = Number(record.value);
      if (!Number.isInteger(last))
        throw new Error(`Counter ${key} holds ${JSON.stringify(record.value)}, not a number`);
      next = last + 1;
    }
    await promisify(store.put({ key, value: next }));
    return next;
  });
}

const RECEIPT_COUNTER_START = 1001;

// The two fee modes' receipt series: the payments' store, the year's counter key and the numbers'
// prefix.
const RECEIPT_SERIES = {
  installment: { store: 'feePayments', counter: 'receiptCounter_', prefix: 'RCP-' },
  simple: { store: 'simplePayments', counter: 'simpleReceiptCounter_', prefix: 'SRCP-' },
};

async function nextInSeries(series, academicYear) {
  const { counter, prefix } = RECEIPT_SERIES[series];
  const year = academicYear || getActiveAcademicYear();
  const next = await advanceCounter(counter + year, RECEIPT_COUNTER_START);
  return prefix + String(next).padStart(4, '0');
}

export const nextReceiptNo = (academicYear) => nextInSeries('installment', academicYear);
export const nextSimpleReceiptNo = (academicYear) => nextInSeries('simple', academicYear);

// Adds a payment of the series ('installment' or 'simple') in one transaction with the year's
// receipt counter and resolves with its key. A number already on a payment of the year is refused
// (null); a counter found behind the number (a backup restored from before it was issued) is
// moved up to it, so that the number is never issued again, also after the payment is deleted.
export function addReceiptPayment(series, payment) {
  const { store, counter, prefix } = RECEIPT_SERIES[series];
  const counterKey = counter + payment.academicYear;
  const number = String(payment.receiptNo);
  const issued = Number(number.startsWith(prefix) ? number.slice(prefix.length) : number);
  return dbTransaction([store, 'appMeta'], 'readwrite', async (t) => {
    const payments = t.objectStore(store);
    const same = await promisify(payments.index('by_receipt').getAll(payment.receiptNo));
    if (same.some((p) => (p.academicYear || '') === payment.academicYear)) return null;
    const meta = t.objectStore('appMeta');
    const stored = await promisify(meta.get(counterKey));
    if (Number.isInteger(issued) && !(stored && Number(stored.value) >= issued))
      await promisify(meta.put({ key: counterKey, value: issued }));
    return promisify(payments.add(payment));
  });
}

// The prefix, year and first number of the portal identifiers that a school profile gives in an
// academic year: the prefix trimmed and upper-cased ("SCH" when empty), the year at which the
// academic year starts (2026 for "2026-27", also in January to March 2027), and the start number
// when it is above 0, else 1. The identifiers and the school setup page's preview both use it.
export function portalIdSettings(school, academicYear = getActiveAcademicYear()) {
  const profile = school || {};
  const prefix =
    String(profile.portalPrefix || '')
      .trim()
      .toUpperCase() || 'SCH';
  const year = parseInt(academicYear, 10);
  const startNum = parseInt(profile.portalStartNum, 10);
  return { prefix, year, start: startNum > 0 ? startNum : 1 };
}

// "SCH-2026-0001": the number padded to at least four digits.
export function formatPortalId(prefix, year, number) {
  return `${prefix}-${year}-${String(number).padStart(4, '0')}`;
}

// A new student portal identifier PREFIX-YYYY-NNNN. Every call consumes one number. The year is
// the stored active year, loaded here as the school setup page loads it for its preview, so that
// the identifier never depends on whether the calling page has loaded the year itself.
export async function generatePortalId() {
  await dbReady;
  const academicYear = await loadActiveAcademicYear();
  const { prefix, year, start } = portalIdSettings(await loadSchoolInfo(), academicYear);
  const next = await advanceCounter(`portalIdCounter_${prefix}_${year}`, start);
  return formatPortalId(prefix, year, next);
}

// Portal identifiers for students written inside the caller's own read-write transaction over
// `school` and `appMeta` (a restore or an import writes all its students in one transaction, and
// IndexedDB ends a transaction that waits for another). The profile, the active year and the
// counter are read in that transaction, so they are the values it has written so far: a restore
// writes `appMeta` first, and a restored counter is then continued, never started again. next()
// gives the identifiers in turn; finish() stores the counter.
export async function openPortalIdSeries(transaction, now = new Date()) {
  const [school] = await promisify(transaction.objectStore('school').getAll());
  const meta = transaction.objectStore('appMeta');
  const yearRecord = await promisify(meta.get('activeAcademicYear'));
  const academicYear = (yearRecord && yearRecord.value) || getActiveAcademicYear(now);
  const { prefix, year, start } = portalIdSettings(school, academicYear);
  const key = `portalIdCounter_${prefix}_${year}`;
  const record = await promisify(meta.get(key));
  let last = start - 1;
  if (record) {
    last = Number(record.value);
    if (!Number.isInteger(last)) throw new Error(`Counter ${key} holds ${JSON.stringify(record.value)}, not a number`);
  }
  let issued = false;
  return {
    next() {
      last += 1;
      issued = true;
      return formatPortalId(prefix, year, last);
    },
    finish() {
      if (issued) meta.put({ key, value: last });
    },
  };
}
