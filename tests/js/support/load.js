// Sets node up as a page's web view and gives each test a fresh application database. Test files
// import this module before the page modules they test.
import { MemoryStorage } from './globals.js';
import { cacheActiveAcademicYear } from '../../../web/lib/academic-year.js';
import { DB_NAME, closeAppDatabase, reopenAppDatabase } from '../../../web/lib/db.js';

export { MemoryStorage };

export function deleteDatabase(name) {
  return new Promise((resolve, reject) => {
    const request = indexedDB.deleteDatabase(name);
    request.onsuccess = () => resolve();
    request.onerror = () => reject(request.error);
    request.onblocked = () => reject(new Error(`deleting ${name} is blocked by an open connection`));
  });
}

// Gives the test a fresh, empty application database (call in beforeEach), and deletes it again
// after the test (call dropDatabase in afterEach).
export async function freshDatabase() {
  closeAppDatabase();
  await deleteDatabase(DB_NAME);
  localStorage.clear();
  sessionStorage.clear();
  cacheActiveAcademicYear(null);
  return reopenAppDatabase();
}

export async function dropDatabase() {
  closeAppDatabase();
  await deleteDatabase(DB_NAME);
}
