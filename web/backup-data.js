// The backup page: the record count of every store, the JSON and CSV backups, restoring a backup
// file by merge or replace with its log, the student import with its sample file, and the full
// reset. Restores and the reset go through lib/restore.js, which checks the rights again.
import {
  BackupFileError,
  backupCsvRows,
  backupFileName,
  backupHeader,
  backupJsonParts,
  exportStoreList,
  readBackupFile,
  STORE_GROUPS,
} from './lib/backup-file.js';
import { fetchAutomaticBackup, listAutomaticBackups } from './lib/auto-backup.js';
import { toCsv } from './lib/csv.js';
import { downloadBlob, downloadCsv, downloadText } from './lib/download.js';
import { actionButton, byId, el, errorText, onRowAction, runAction, startPage } from './lib/page.js';
import {
  MERGE,
  REPLACE_ALL,
  describeRestore,
  readAllStores,
  resetAllData,
  restoreBackup,
  storeCounts,
} from './lib/restore.js';
import { importStudents, studentsFromCsv, TEMPLATE_FILE_NAME, templateRows } from './lib/student-import.js';
import { getAllClasses, loadSchoolInfo } from './lib/stores.js';
import { showConfirm, showToast } from './lib/toast.js';
import { isAdminSession } from './lib/users.js';
import {
  RESET_QUESTIONS,
  RESTORE_MODE_LABELS,
  autoBackupLabel,
  backupInfoRows,
  importReportLines,
  resetQuestion,
  restoreConfirmText,
  summaryRows,
} from './backup-data-logic.js';

const EXPORT_BUTTONS = {
  json: { id: 'export-json', text: '📥 Download JSON Backup' },
  csv: { id: 'export-csv', text: '📊 Download CSV Backup' },
};
const RESTORE_BUTTON_TEXT = '🔄 Restore Data';
const IMPORT_BUTTON_TEXT = '🚀 Import Students';

// The backup file read and checked, waiting for "Restore Data".
let pendingBackup = null;
let session = null;

function setProgress(prefix, text, fraction) {
  byId(prefix).hidden = false;
  byId(prefix + '-text').textContent = text;
  const percent = Math.max(0, Math.min(100, Math.round(fraction * 100)));
  byId(prefix + '-bar').style.width = percent + '%';
  byId(prefix + '-track').setAttribute('aria-valuenow', String(percent));
}

// The next frame, so that the progress bar is drawn before a long step starts.
const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

export async function loadSummary() {
  const rows = summaryRows(await storeCounts());
  byId('summary-list').replaceChildren(
    ...rows.map((row) => {
      const item = el('li', 'summary-item');
      item.dataset.store = row.store;
      if (row.count === 'Error') item.dataset.error = 'true';
      item.append(
        el('span', '', row.icon),
        el('span', 'summary-label', row.label),
        el('span', 'summary-count', row.count),
      );
      item.title = row.store;
      return item;
    }),
  );
}

// ---------------------------------------------------------------------------------------------
// Export

function tickedGroups() {
  return STORE_GROUPS.filter((g) => byId(g.id).checked).map((g) => g.id);
}

export async function startExport(format) {
  const { id, text } = EXPORT_BUTTONS[format];
  const button = byId(id);
  if (button.disabled) return;
  const stores = exportStoreList(tickedGroups());
  if (!stores.length) {
    showToast('Select something for backup', 'error');
    return;
  }
  button.disabled = true;
  button.textContent = '⏳ Preparing...';
  try {
    setProgress('export-progress', 'Preparing...', 0);
    const school = await loadSchoolInfo();
    const schoolName = (school && school.name) || '';
    const read = await readAllStores(stores, {
      onStore: (name, i) => setProgress('export-progress', `Loading: ${name}...`, (i + 1) / stores.length),
    });
    setProgress('export-progress', 'Creating file...', 1);
    await nextFrame();
    const now = new Date();
    if (format === 'json') {
      const blob = new Blob(backupJsonParts(backupHeader(schoolName, now), read), { type: 'application/json' });
      downloadBlob(blob, backupFileName(schoolName, now));
      showToast('✅ JSON backup downloaded!', 'success');
    } else {
      const classes = await getAllClasses();
      downloadText(
        toCsv(backupCsvRows(schoolName, read, classes, now)),
        backupFileName(schoolName, now, '.csv'),
        'text/csv;charset=utf-8',
      );
      showToast('✅ CSV backup downloaded! Note: Photos excluded (use JSON for full backup)', 'success', 4000);
    }
    setTimeout(() => {
      byId('export-progress').hidden = true;
      button.textContent = text;
      button.disabled = false;
    }, 1500);
  } catch (error) {
    // No file at all rather than a file that looks whole and is not.
    console.error('Backup failed:', error);
    showToast('Backup failed, no file was saved. ' + errorText(error), 'error', 6000);
    byId('export-progress').hidden = true;
    button.textContent = text;
    button.disabled = false;
  }
}

// ---------------------------------------------------------------------------------------------
// Restore

function showRestoreMessage(text) {
  const box = byId('restore-message');
  box.textContent = text || '';
  box.hidden = !text;
}

function showFileInfo(backup) {
  const list = byId('file-info');
  list.replaceChildren(
    ...backupInfoRows(backup).flatMap(([label, value]) => [el('dt', '', label), el('dd', '', value)]),
  );
  list.hidden = false;
}

// Reads a chosen or dropped file; a broken one is refused with its message and the pending
// backup is dropped, so a restore never runs on an older file than the one last chosen.
export async function readRestoreFile(file) {
  pendingBackup = null;
  byId('restore-start').disabled = true;
  byId('file-info').hidden = true;
  byId('restore-mode').hidden = true;
  showRestoreMessage('');
  try {
    setProgress('restore-progress', 'Reading the file...', 0);
    const backup = await readBackupFile(file, {
      onProgress: (fraction) => setProgress('restore-progress', 'Reading the file...', fraction),
    });
    pendingBackup = backup;
    showFileInfo(backup);
    byId('restore-mode').hidden = false;
    byId('restore-start').disabled = false;
    showToast('The backup file has been loaded! Press the button to restore.', 'info');
  } catch (error) {
    const message = error instanceof BackupFileError ? error.message : errorText(error);
    if (!(error instanceof BackupFileError)) console.error('Backup file error:', error);
    showRestoreMessage(message);
    showToast(message, 'error', 6000);
  } finally {
    byId('restore-progress').hidden = true;
  }
}

function selectedMode() {
  const checked = document.querySelector('input[name="restore-mode"]:checked');
  return checked && checked.value === REPLACE_ALL ? REPLACE_ALL : MERGE;
}

export async function startRestore() {
  if (!pendingBackup) return;
  const mode = selectedMode();
  const backup = pendingBackup;
  const plan = await describeRestore(backup, mode);
  showConfirm(restoreConfirmText(mode, plan), () =>
    runAction(byId('restore-start'), () => executeRestore(backup, mode), 'Restore error'),
  );
}

function logLine(text) {
  const log = byId('restore-log');
  log.hidden = false;
  log.append(text + '\n');
  log.scrollTop = log.scrollHeight;
}

export async function executeRestore(backup, mode) {
  const button = byId('restore-start');
  byId('restore-log').replaceChildren();
  logLine('▶ Restore Start...');
  logLine('▶ Mode: ' + RESTORE_MODE_LABELS[mode]);
  setProgress('restore-progress', 'Restoring...', 0);
  let drawn = false;
  let latest = [0, 1];
  // Progress comes with the requests; the bar is drawn once a frame.
  const onProgress = (done, total) => {
    latest = [done, total];
    if (drawn) return;
    drawn = true;
    requestAnimationFrame(() => {
      drawn = false;
      const [d, t] = latest;
      setProgress('restore-progress', `Restoring: ${d} of ${t} records...`, t ? d / t : 1);
    });
  };
  try {
    const { total, errors } = await restoreBackup(backup, mode, { onLog: logLine, onProgress });
    setProgress('restore-progress', 'Complete!', 1);
    logLine('');
    logLine(`✅ Restore complete! Total: ${total} records`);
    if (errors) logLine(`⚠️ ${errors} An error occurred in the records`);
    showToast(`✅ Restore complete! ${total} records restored.`, 'success', 4000);
  } catch (error) {
    console.error('Restore failed:', error);
    byId('restore-progress').hidden = true;
    logLine('❌ Restore failed, nothing was changed: ' + (error && error.message ? error.message : String(error)));
    showToast('Restore failed, nothing was changed. ' + errorText(error), 'error', 6000);
  } finally {
    button.textContent = RESTORE_BUTTON_TEXT;
    await loadSummary();
  }
}

// ---------------------------------------------------------------------------------------------
// Student import

export async function handleCSVUpload() {
  const input = byId('import-file');
  const file = input.files && input.files[0];
  if (!file) {
    showToast('Select CSV file and Try Again!', 'error');
    return;
  }
  const button = byId('import-start');
  button.disabled = true;
  button.textContent = '⏳ Processing...';
  const report = byId('import-report');
  report.hidden = true;
  try {
    const result = studentsFromCsv(await file.text(), await getAllClasses());
    const imported = await importStudents(result.records);
    report.textContent = importReportLines(result, imported).join('\n');
    report.hidden = false;
    showToast(`✅ ${imported} Students data import successfully!`, 'success');
  } catch (error) {
    console.error('Import failed:', error);
    report.textContent = 'Import failed, no student was added. ' + errorText(error);
    report.hidden = false;
    showToast('Import failed, no student was added. ' + errorText(error), 'error', 6000);
  } finally {
    button.textContent = IMPORT_BUTTON_TEXT;
    button.disabled = false;
    input.value = '';
    await loadSummary();
  }
}

export function downloadCSVTemplate() {
  downloadCsv(templateRows(), TEMPLATE_FILE_NAME);
}

// ---------------------------------------------------------------------------------------------
// Full reset

export function resetAllDataAsked() {
  const [first, last] = RESET_QUESTIONS;
  showConfirm(resetQuestion(...first), () =>
    showConfirm(resetQuestion(...last), () =>
      runAction(
        byId('reset-all'),
        async () => {
          await resetAllData();
          showToast('All the data has been deleted. The app will start fresh.', 'warning', 3000);
          setTimeout(() => location.replace('school-setup.html'), 1800);
        },
        'Reset error',
      ),
    ),
  );
}

// ---------------------------------------------------------------------------------------------

function wireDropZone() {
  const zone = byId('drop-zone');
  const input = byId('restore-file');
  input.addEventListener('change', () => {
    const file = input.files && input.files[0];
    input.value = '';
    if (file) readRestoreFile(file);
  });
  zone.addEventListener('dragover', (event) => {
    event.preventDefault();
    zone.classList.add('drag-over');
  });
  zone.addEventListener('dragleave', () => zone.classList.remove('drag-over'));
  zone.addEventListener('drop', (event) => {
    event.preventDefault();
    zone.classList.remove('drag-over');
    const file = event.dataTransfer && event.dataTransfer.files[0];
    if (file) readRestoreFile(file);
  });
}

// ---------------------------------------------------------------------------------------------
// Automatic backups (inside the host only)

let autoBackups = [];

async function loadAutomaticBackups() {
  const listing = await listAutomaticBackups();
  if (!listing) return;
  autoBackups = listing.files;
  byId('auto-backups').hidden = false;
  byId('auto-folder').textContent = 'Folder: ' + listing.folder;
  const list = byId('auto-list');
  if (!autoBackups.length) {
    list.replaceChildren(
      el('li', 'field-hint', 'No automatic backup yet: the first is made when the dashboard opens.'),
    );
    return;
  }
  list.replaceChildren(
    ...autoBackups.map((file, i) => {
      const item = el('li');
      item.dataset.id = String(i);
      item.append(
        el('span', 'auto-name', autoBackupLabel(file)),
        actionButton('Load', 'btn', 'load', { title: 'Load ' + file.name + ' for restoring' }),
      );
      return item;
    }),
  );
}

// Loads one of the host's files through the same reading and checks as a chosen file.
async function loadAutomaticBackup(index) {
  const file = autoBackups[index];
  if (!file) return;
  await readRestoreFile(await fetchAutomaticBackup(file.name));
}

function applyRights() {
  if (isAdminSession(session)) return;
  byId('mode-replace').disabled = true;
  byId('reset-all').disabled = true;
  byId('restore-rights').hidden = false;
}

async function start(currentSession) {
  session = currentSession;
  applyRights();
  byId('summary-refresh').addEventListener('click', (e) => runAction(e.currentTarget, loadSummary, 'Summary error'));
  byId('export-json').addEventListener('click', () => startExport('json'));
  byId('export-csv').addEventListener('click', () => startExport('csv'));
  byId('restore-start').addEventListener('click', () => runAction(null, startRestore, 'Restore error'));
  byId('import-start').addEventListener('click', () => handleCSVUpload());
  byId('import-template').addEventListener('click', downloadCSVTemplate);
  byId('reset-all').addEventListener('click', resetAllDataAsked);
  wireDropZone();
  onRowAction(byId('auto-list'), { load: loadAutomaticBackup }, 'Automatic backup error');
  await loadSummary();
  await loadAutomaticBackups();
}

startPage('backup-data.html', start, { context: 'Backup page error' });
