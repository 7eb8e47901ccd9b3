// A small W3C WebDriver client over fetch, enough to drive the host through WebKitWebDriver.
'use strict';

class WebDriverError extends Error {
  constructor(method, path, status, value) {
    super(`${method} ${path} -> ${status}: ${value && (value.error || '')} ${value && (value.message || '')}`);
    this.name = 'WebDriverError';
    this.status = status;
    this.value = value;
  }
}

class Session {
  constructor(baseUrl, id, capabilities) {
    this.baseUrl = baseUrl;
    this.id = id;
    this.capabilities = capabilities;
  }

  static async create(baseUrl, capabilities = {}) {
    const value = await request(baseUrl, 'POST', '/session', {
      capabilities: { alwaysMatch: capabilities },
    });
    return new Session(baseUrl, value.sessionId, value.capabilities);
  }

  command(method, path, body) {
    return request(this.baseUrl, method, `/session/${this.id}${path}`, body);
  }

  navigate(url) {
    return this.command('POST', '/url', { url });
  }

  url() {
    return this.command('GET', '/url');
  }

  title() {
    return this.command('GET', '/title');
  }

  // Runs `fn` (a function or its source) in the page; arguments are JSON values.
  execute(fn, ...args) {
    return this.command('POST', '/execute/sync', { script: body(fn, false), args });
  }

  // Runs an async function in the page and returns what its promise resolves to.
  executeAsync(fn, ...args) {
    return this.command('POST', '/execute/async', { script: body(fn, true), args });
  }

  // The first element matching a CSS selector, as a WebDriver element id.
  async findElement(selector) {
    const value = await this.command('POST', '/element', { using: 'css selector', value: selector });
    return Object.values(value)[0];
  }

  // A real click, with the user gesture that script's click() lacks.
  click(elementId) {
    return this.command('POST', `/element/${elementId}/click`, {});
  }

  windowHandle() {
    return this.command('GET', '/window');
  }

  windowHandles() {
    return this.command('GET', '/window/handles');
  }

  switchToWindow(handle) {
    return this.command('POST', '/window', { handle });
  }

  closeWindow() {
    return this.command('DELETE', '/window');
  }

  delete() {
    return request(this.baseUrl, 'DELETE', `/session/${this.id}`);
  }
}

// WebDriver wants a function body; the page's async function gets the callback as its last
// argument and settles it with the result (or with {error} on a rejection).
function body(fn, isAsync) {
  const source = typeof fn === 'function' ? fn.toString() : fn;
  if (!isAsync) return `return (${source}).apply(null, arguments);`;
  return `const done = arguments[arguments.length - 1];
    const args = Array.prototype.slice.call(arguments, 0, -1);
    Promise.resolve().then(() => (${source}).apply(null, args)).then(
      (value) => done({ value: value === undefined ? null : value }),
      (error) => done({ error: { message: String(error && error.message), name: String(error && error.name) } }));`;
}

async function request(baseUrl, method, path, payload) {
  const response = await fetch(baseUrl + path, {
    method,
    headers: { 'Content-Type': 'application/json; charset=utf-8' },
    body: payload === undefined ? undefined : JSON.stringify(payload),
  });
  const text = await response.text();
  let parsed;
  try {
    parsed = JSON.parse(text);
  } catch {
    throw new WebDriverError(method, path, response.status, { message: text });
  }
  if (!response.ok) throw new WebDriverError(method, path, response.status, parsed.value);
  return parsed.value;
}

module.exports = { Session, WebDriverError, request };
