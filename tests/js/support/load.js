// Loads the browser scripts of dist/ into this node process, in the same realm as the test, so a
// test calls their global functions directly and compares their results with node's assertions.
// fake-indexeddb stands in for the web view's IndexedDB; a small in-memory Storage stands in for
// local and session storage.
'use strict';

require('fake-indexeddb/auto');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const DIST = path.resolve(__dirname, '../../../dist');

class MemoryStorage {
  constructor() {
    this.items = new Map();
  }
  get length() {
    return this.items.size;
  }
  key(i) {
    return [...this.items.keys()][i] ?? null;
  }
  getItem(key) {
    return this.items.has(String(key)) ? this.items.get(String(key)) : null;
  }
  setItem(key, value) {
    this.items.set(String(key), String(value));
  }
  removeItem(key) {
    this.items.delete(String(key));
  }
  clear() {
    this.items.clear();
  }
}

if (!globalThis.localStorage) globalThis.localStorage = new MemoryStorage();
if (!globalThis.sessionStorage) globalThis.sessionStorage = new MemoryStorage();

const loaded = new Set();

// Runs each named script of dist/ once, in order (as a page's script tags would).
function loadScripts(...names) {
  for (const name of names) {
    if (loaded.has(name)) continue;
    const file = path.join(DIST, name);
    vm.runInThisContext(fs.readFileSync(file, 'utf8'), { filename: file });
    loaded.add(name);
  }
}

// The shared scripts every page loads.
function loadShared() {
  loadScripts('database.js', 'utils.js', 'app.js');
}

function deleteDatabase(name) {
  return new Promise((resolve, reject) => {
    const request = indexedDB.deleteDatabase(name);
    request.onsuccess = () => resolve();
    request.onerror = () => reject(request.error);
    request.onblocked = () => reject(new Error(`deleting ${name} is blocked by an open connection`));
  });
}

// Gives the test a fresh, empty application database (call in beforeEach), and deletes it again
// after the test (call dropDatabase in afterEach).
async function freshDatabase() {
  closeAppDatabase();
  await deleteDatabase(DB_NAME);
  localStorage.clear();
  sessionStorage.clear();
  globalThis._activeAcademicYear = undefined;
  return reopenAppDatabase();
}

async function dropDatabase() {
  closeAppDatabase();
  await deleteDatabase(DB_NAME);
}

module.exports = { DIST, MemoryStorage, loadScripts, loadShared, deleteDatabase, freshDatabase, dropDatabase };
