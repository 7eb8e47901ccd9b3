// The backup page's rules without the DOM: the summary's rows, what the file information block
// shows, the question before a restore, the texts of an import's outcome and of the automatic
// backups the host keeps.

import { formatBackupDate, formatFileSize } from './lib/backup-file.js';
import { MONTH_SHORT } from './lib/dates.js';
import { safeHtml } from './lib/escape.js';

// Icon and label of each store in the summary; any other store shows 📦 and its name.
const SUMMARY_LABELS = {
  school: ['🏫', 'School'],
  students: ['👨‍🎓', 'Students'],
  classes: ['🏛️', 'Classes'],
  subjects: ['📚', 'Subjects'],
  marks: ['📝', 'Marks'],
  otherActivities: ['🎨', 'OA Data'],
  oaSubjects: ['🎭', 'OA Subjects'],
  workingDays: ['📅', 'Attendance'],
  fees: ['💰', 'Fee Masters'],
  feePayments: ['💳', 'Fee Payments'],
  feeDiscounts: ['🏷️', 'Fee Discounts'],
  transportRoutes: ['🚌', 'Routes'],
  studentTransport: ['🚏', 'Transport Assign'],
  transportPayments: ['🎫', 'Trans. Payments'],
  receipts: ['🧾', 'Receipts'],
  promotionHistory: ['⬆️', 'Promotions'],
  staff: ['👩‍🏫', 'Staff'],
  staffPayments: ['💵', 'Staff Payments'],
  examPatterns: ['📋', 'Exam Patterns'],
};

// The summary's rows from [store, count or null]: {icon, label, count}; a store that could not
// be read shows ❌, its name and "Error".
export function summaryRows(counts) {
  return counts.map(([store, count]) => {
    if (count === null || count === undefined) return { store, icon: '❌', label: store, count: 'Error' };
    const [icon, label] = SUMMARY_LABELS[store] || ['📦', store];
    return { store, icon, label, count: String(count) };
  });
}

// The file information block of a read backup: [label, value] pairs.
export function backupInfoRows(backup) {
  const rows = [
    ['File', backup.fileName],
    ['Size', formatFileSize(backup.size)],
    ['Backup Date', formatBackupDate(backup.exportedAt)],
    ['School', backup.school || '—'],
    ['Records', `${backup.recordCount} records (${backup.storeCount} stores)`],
  ];
  if (backup.unknownStores.length) {
    const names = backup.unknownStores.map(([name, count]) => `${name} (${count})`).join(', ');
    rows.push(['Not restored', `stores this application does not have: ${names}`]);
  }
  return rows;
}

export const RESTORE_MODE_LABELS = { replace: 'Replace All', merge: 'Merge' };

// The question before a restore, with what it will change (from describeRestore) as a table.
export function restoreConfirmText(mode, plan) {
  const head =
    mode === 'replace'
      ? safeHtml`All existing data will be deleted and replaced from the backup. <strong>This cannot be undone!</strong> Continue?`
      : safeHtml`Backup data will get merged into the existing data. Continue?`;
  const changes = plan.rows.filter((r) => r.stored || r.inFile);
  const extra = mode === 'replace' ? plan.clearedWithoutRecords : [];
  const rows = [
    ...changes.map((r) =>
      mode === 'replace'
        ? safeHtml`<tr><td>${r.store}</td><td>${r.stored}</td><td>${r.inFile}</td></tr>`
        : safeHtml`<tr><td>${r.store}</td><td>${r.stored}</td><td>+${r.inFile}</td></tr>`,
    ),
    ...extra.map((r) => safeHtml`<tr><td>${r.store}</td><td>${r.stored}</td><td>0</td></tr>`),
  ];
  const after = mode === 'replace' ? 'After' : 'Added';
  let table = safeHtml``;
  if (rows.length) {
    table = safeHtml`<div class="restore-plan"><table class="data-table"><thead><tr><th>Store</th><th>Now</th><th>${after}</th></tr></thead><tbody>${joinSafe(rows)}</tbody></table></div>`;
  }
  const notes = [];
  if (plan.unknownStores.length) {
    notes.push(
      safeHtml`<p>Not restored (not stores of this application): ${plan.unknownStores.map(([n]) => n).join(', ')}</p>`,
    );
  }
  if (plan.refusedKeys.length) {
    notes.push(
      safeHtml`<p>Not restored (only the administrator may restore users): ${plan.refusedKeys.join(', ')}</p>`,
    );
  }
  return safeHtml`<p>${head}</p>${table}${joinSafe(notes)}`;
}

function joinSafe(parts) {
  return parts.reduce((all, part) => safeHtml`${all}${part}`, safeHtml``);
}

// The lines that tell the outcome of a student import (shown in the page's report box).
export function importReportLines(result, imported) {
  const lines = [];
  if (result.unknownClasses.length) {
    lines.push(
      '⚠️ Ye classes database mein nahi mili, unke students skip kiye:',
      ...result.unknownClasses.map((name) => '• ' + name),
      'Pehle ye classes Academic page par add karein, phir dobara import karein.',
    );
  }
  if (result.dateProblems.length) {
    lines.push(
      '⚠️ In students ki date samajh nahi aayi (jaisi likhi thi waisi rakhi hai):',
      ...result.dateProblems.map((p) => '• ' + p),
    );
  }
  if (result.ignoredColumns.length) {
    lines.push('ℹ️ These columns are not student fields and were not imported: ' + result.ignoredColumns.join(', '));
  }
  if (result.rowErrors.length) {
    lines.push(
      `${result.rowErrors.length} There was a problem in the records:`,
      ...result.rowErrors.map((e) => '• ' + e),
    );
  }
  lines.push(`✅ ${imported} Students data import successfully!`);
  return lines;
}

// The two questions before the full reset: title and lines.
export const RESET_QUESTIONS = [
  [
    '⚠️ ALL DATA WILL BE DELETED',
    ['Students, marks, fees, transport — Everything will be permanently deleted.', 'Have you taken a backup before?'],
  ],
  ['🚨 Last chance!', ['This action cannot be undone. Are you sure?']],
];

export function resetQuestion(title, lines) {
  return safeHtml`<p><strong>${title}</strong></p>${joinSafe(lines.map((line) => safeHtml`<p>${line}</p>`))}`;
}

// "16 Dec 2026, 09:05:00 — 140.25 MB" for a file the host named Tarvelo_AutoBackup_<date>_<time>.json.
export function autoBackupLabel(file) {
  const match = /^Tarvelo_AutoBackup_(\d{4})-(\d{2})-(\d{2})_(\d{2})-(\d{2})-(\d{2})\.json$/.exec(file.name);
  const size = formatFileSize(Number(file.size) || 0);
  if (!match) return `${file.name} — ${size}`;
  const [, y, mo, d, h, mi, s] = match;
  const month = MONTH_SHORT[Number(mo) - 1];
  return `${d} ${month} ${y}, ${h}:${mi}:${s} — ${size}`;
}
