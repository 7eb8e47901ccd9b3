// What the web view gives the pages and node does not: IndexedDB (fake-indexeddb) and local and
// session storage (a small in-memory Storage). Imported before any page module, because the data
// module opens the database as soon as it is loaded.
import 'fake-indexeddb/auto';

export class MemoryStorage {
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

if (!globalThis.localStorage) globalThis.localStorage = new MemoryStorage();
if (!globalThis.sessionStorage) globalThis.sessionStorage = new MemoryStorage();
