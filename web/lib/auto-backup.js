// Automatic backups, inside the host only: once a day, after the dashboard is ready, the whole
// school goes to the host as a backup file, which the host writes into its own backups folder
// (the page never names a path); and the backup page lists those files and reads one back.

import { ALL_STORES, backupHeader, backupJsonParts } from './backup-file.js';
import { downloadBlob } from './download.js';
import { readAllStores } from './restore.js';
import { loadSchoolInfo } from './stores.js';

// A large school's file is over 100 MB: the download keeps its object URL for a minute.
const AUTO_BACKUP_URL_LIFETIME_MS = 60000;

// Asks the host whether today's backup is due and, if so, hands it the file under the one-time
// name the host gave. Resolves with true when a file was handed over; rejects when the backup
// could not be made (the caller shows it).
export async function runAutomaticBackup(host = globalThis.tarveloHost, now = new Date()) {
  if (!host) return false;
  const answer = await host.invoke('start_auto_backup', {});
  if (!answer || !answer.due) return false;
  const school = await loadSchoolInfo();
  const stores = await readAllStores(ALL_STORES);
  const blob = new Blob(backupJsonParts(backupHeader((school && school.name) || '', now), stores), {
    type: 'application/json',
  });
  downloadBlob(blob, answer.fileName, AUTO_BACKUP_URL_LIFETIME_MS);
  return true;
}

// {folder, files: [{name, size}]} newest first, or null outside the host.
export async function listAutomaticBackups(host = globalThis.tarveloHost) {
  if (!host) return null;
  return host.invoke('list_auto_backups', {});
}

// One of the host's backup files as a File, to be read by readBackupFile like a chosen one.
export async function fetchAutomaticBackup(name) {
  const response = await fetch('auto-backups/' + encodeURIComponent(name), { cache: 'no-store' });
  if (!response.ok) throw new Error(`The automatic backup ${name} could not be read (${response.status})`);
  const blob = await response.blob();
  return new File([blob], name, { type: 'application/json' });
}
