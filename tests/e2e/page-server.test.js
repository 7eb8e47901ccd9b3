// The page server answers addresses with the host's resolution rules, so pages opened in an
// ordinary browser behave as they do inside the host.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startPageServer, launchBrowser, newPage, stopAll } = require('./support/harness');

const FIXTURE_BIN = process.env.TARVELO_FIXTURE_PAGES_BIN;

let fixture, real, browser;

before(async () => {
  fixture = await startPageServer(FIXTURE_BIN);
  real = await startPageServer();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await stopAll();
});

test('addresses resolve to the page the host would serve', async (t) => {
  const cases = [
    // [address, page shown, query the page sees]
    ['/students.html?id=5', 'students', '?id=5'],
    ['/notices', 'notices', ''],
    ['/result', 'result', ''],
    ['/result/', 'result', ''],
    ['/', 'index', ''],
    ['/no-such-page', 'index', ''],
    [
      '/%E0%A4%AA%E0%A4%B0%E0%A4%BF%E0%A4%A3%E0%A4%BE%E0%A4%AE%20%E0%A4%B8%E0%A5%82%E0%A4%9A%E0%A5%80',
      'hindi-name',
      '',
    ],
    ['/students?x=%3Cb%3E#frag', 'students', '?x=%3Cb%3E'],
  ];
  const page = await newPage(browser, t);
  for (const [address, shown, query] of cases) {
    await page.goto(fixture.url + address);
    assert.equal(await page.getAttribute('body', 'data-page'), shown, address);
    if (shown !== 'result' && shown !== 'hindi-name') {
      assert.equal(await page.textContent('#query'), query, address);
    }
  }
});

test('a traversal attempt serves only what the store holds', async () => {
  for (const address of ['/../../etc/passwd', '/..%2F..%2Fetc%2Fpasswd', '/%2e%2e/%2e%2e/etc/passwd']) {
    // Raw HTTP, so no browser normalises the dots away first.
    const response = await fetch(fixture.url + address);
    assert.equal(response.status, 200, address);
    const body = await response.text();
    assert.match(body, /data-page="index"/, address);
    assert.doesNotMatch(body, /root:/, address);
  }
});

test('a missing script, style, font or image is a 404; only a missing page shows the dashboard', async () => {
  const cases = [
    // [address, status]
    ['/result/fonts/mukta-latin-400-normal.woff2', 404],
    ['/no-such-script.js?v=2', 404],
    ['/missing.css', 404],
    ['/result/logo.png', 404],
    ['/result/no-such-page.html', 200],
    ['/result/no-such-page', 200],
  ];
  for (const [address, status] of cases) {
    const response = await fetch(fixture.url + address);
    assert.equal(response.status, status, address);
    const body = await response.text();
    if (status === 200) assert.match(body, /data-page="index"/, address);
    else assert.doesNotMatch(body, /<html/i, address);
  }
});

test('responses carry their type, and pages the security policy', async () => {
  const cases = [
    ['/index.html', 'text/html; charset=utf-8'],
    ['/app.js', 'text/javascript; charset=utf-8'],
    ['/JS/jspdf.umd.min.js', 'text/javascript; charset=utf-8'],
    ['/fonts/mukta-devanagari-400-normal.woff2', 'font/woff2'],
    ['/favicon.ico', 'image/x-icon'],
    ['/config.js', 'text/javascript; charset=utf-8'],
  ];
  const server = (address) => (address.startsWith('/app.js') ? fixture : real);
  for (const [address, type] of cases) {
    const response = await fetch(server(address).url + address);
    assert.equal(response.status, 200, address);
    assert.equal(response.headers.get('content-type'), type, address);
  }
  const icon = Buffer.from(await (await fetch(real.url + '/favicon.ico')).arrayBuffer());
  assert.equal(icon.readUInt16LE(2), 1, 'an icon file');
  assert.equal(icon.readUInt32BE(22), 0x89504e47, 'holding the logo as PNG');
  const config = await (await fetch(real.url + '/config.js')).text();
  assert.match(config, /const TARVELO_SERVICE_URL = 'http:\/\/127\.0\.0\.1:\d+';/);
  // No made-up contact details: a build names them or leaves them empty.
  for (const name of ['TARVELO_SUPPORT_EMAIL', 'TARVELO_SUPPORT_PHONE', 'TARVELO_SUPPORT_WEB']) {
    assert.match(config, new RegExp(`const ${name} = '';`));
  }

  const policy = (await fetch(real.url + '/')).headers.get('content-security-policy');
  for (const rule of ["object-src 'none'", "base-uri 'none'", 'connect-src ']) {
    assert.ok(policy.includes(rule), `policy has ${rule}: ${policy}`);
  }
  assert.ok(policy.includes(process.env.TARVELO_SERVICE_URL || 'http://127.0.0.1:8787'));
  // Scripts come only from the application's own files: no inline code, no eval.
  const scripts = policy.split(';').find((rule) => rule.trim().startsWith('script-src '));
  assert.ok(scripts, policy);
  assert.doesNotMatch(scripts, /unsafe-inline|unsafe-eval|\*/);
});

test('the bundled libraries load under the security policy', async (t) => {
  const page = await newPage(browser, t);
  // A page without a login gate, so nothing navigates away meanwhile.
  await page.goto(real.url + '/access-denied.html');
  await page.addScriptTag({ url: '/JS/jspdf.umd.min.js' });
  await page.addScriptTag({ url: '/JS/html2canvas.min.js' });
  const size = await page.evaluate(async () => {
    const canvas = await window.html2canvas(document.body, { scale: 1, backgroundColor: '#fff' });
    const doc = new window.jspdf.jsPDF({ unit: 'mm', format: 'a4' });
    doc.addImage(canvas.toDataURL('image/jpeg', 0.9), 'JPEG', 10, 10, 50, 20);
    return doc.output('arraybuffer').byteLength;
  });
  assert.ok(size > 1000, `a PDF was produced (${size} bytes)`);
});

test('a page runs its module with static and dynamic imports and top-level await, never inline code', async (t) => {
  const refused = [];
  const page = await newPage(browser, t, { allowConsole: [/Content Security Policy/] });
  page.on('console', (message) => {
    if (/Content Security Policy/.test(message.text())) refused.push(message.text());
  });
  await page.goto(fixture.url + '/modules.html');
  await page.waitForSelector('body[data-ready="true"]');
  await page.waitForFunction(() => document.readyState === 'complete');
  assert.deepEqual(await page.evaluate(() => ({ ...document.body.dataset })), {
    page: 'modules',
    module: 'ran',
    staticImport: 'static.js',
    dynamicImport: 'dynamic.js',
    topLevelAwait: 'done',
    ready: 'true',
  });
  // The classic script, the inline module and the event handler, each refused by script-src; the
  // reports arrive as events after the refusals.
  await page.waitForFunction(() => window.cspViolations.length >= 3);
  const violations = await page.evaluate(() => window.cspViolations);
  assert.deepEqual(violations.map((directive) => directive.replace(/-(elem|attr)$/, '')).sort(), [
    'script-src',
    'script-src',
    'script-src',
  ]);
  assert.equal(refused.length, 3, refused.join('\n'));
});
