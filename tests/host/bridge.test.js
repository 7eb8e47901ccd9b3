// The host bridge as pages use it, the page scheme's answers and the navigation rules, in the real
// host. URLs "opened outside" reach only the recording stand-in of the test profile.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const h = require('./support/harness');

let x;
let profile;
let app;
before(async () => {
  x = await h.startDisplay();
  profile = h.makeProfile();
  app = await h.startHost(profile, x.display);
  await app.session.navigate(h.APP_URL);
});
after(async () => {
  if (app) await app.kill();
  await h.cleanup();
  if (x) await x.stop();
});

const opened = () => (fs.existsSync(profile.openedLog) ? fs.readFileSync(profile.openedLog, 'utf8') : '');

function call(method, ...args) {
  return app.session.executeAsync(
    `(method, args) => window.tarveloHost[method](...args).then((value) => ({ value: value === undefined ? 'undefined' : value }), (error) => {
      throw error instanceof Error ? error : new Error('not an Error: ' + String(error));
    })`,
    method,
    args,
  );
}

test('openOutside hands mail, telephone and web addresses to the system and refuses the rest', async () => {
  const allowed = [
    'mailto:principal@example.in?subject=Fees',
    'tel:9876543210',
    'https://wa.me/919876543210?text=Fee%20due%20%E2%82%B9500',
    'http://example.com/download',
  ];
  const refused = [
    'file:///etc/passwd',
    'javascript:alert(1)',
    'hello world',
    '',
    'mailto:',
    'https://',
    'ftp://example.com/file',
    'data:text/html,<script>alert(1)</script>',
    ' https://example.com',
  ];
  for (const url of allowed) {
    assert.deepEqual(await call('openOutside', url), { value: { value: 'undefined' } }, url);
  }
  for (const url of refused) {
    const result = await call('openOutside', url);
    assert.equal(result.error && result.error.name, 'Error', `${url} is refused`);
    assert.equal(result.error.message, `URL not allowed to open outside: ${url}`);
  }
  const log = await h.waitFor('the stand-in to record every allowed URL', () => {
    const text = opened();
    return allowed.every((url) => text.includes(url)) ? text : null;
  });
  for (const url of refused.filter(Boolean)) assert.ok(!log.split('\n').includes(url), `${url} was not opened`);
});

test('invoke: unknown commands and bad arguments reject with the exact text, Hindi and ₹ intact', async () => {
  const cases = [
    [['nope', {}], 'command nope not found'],
    [['नमस्ते ₹ ₹', { html: 'x' }], 'command नमस्ते ₹ ₹ not found'],
    [['open_print_window', {}], /`html`.*`open_print_window`/],
    [['open_print_window', { html: 5 }], /`html`.*`open_print_window`/],
    [['open_print_window', 'not an object'], /`open_print_window`/],
  ];
  for (const [args, expected] of cases) {
    const result = await call('invoke', ...args);
    assert.ok(result.error, `${JSON.stringify(args)} rejects`);
    assert.equal(result.error.name, 'Error');
    if (typeof expected === 'string') assert.equal(result.error.message, expected);
    else assert.match(result.error.message, expected);
  }
});

test('the bridge object is frozen and convertFilePath gives an address that does not load', async () => {
  const state = await app.session.execute(() => {
    const before = window.tarveloHost;
    try {
      window.tarveloHost = null;
    } catch {
      // Assigning to a read-only global throws only in strict code.
    }
    return {
      frozen: Object.isFrozen(window.tarveloHost),
      same: window.tarveloHost === before,
      methods: Object.keys(window.tarveloHost).sort(),
    };
  });
  assert.deepEqual(state, { frozen: true, same: true, methods: ['convertFilePath', 'invoke', 'openOutside'] });

  const converted = await app.session.executeAsync(async () => {
    const url = await window.tarveloHost.convertFilePath('/home/office/फोटो 1.jpg');
    const loads = await new Promise((resolve) => {
      const img = new Image();
      img.onload = () => resolve(true);
      img.onerror = () => resolve(false);
      img.src = url;
    });
    return { type: typeof url, loads };
  });
  assert.deepEqual(converted, { value: { type: 'string', loads: false } });
});

test('pages are served with their type and security policy; other hosts and outside requests are refused', async () => {
  const result = await app.session.executeAsync(async () => {
    const page = await fetch('tarvelo://app/index.html?x=1');
    const violations = [];
    document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
    const outcome = async (url) => {
      try {
        await fetch(url);
        return 'loaded';
      } catch {
        return 'refused';
      }
    };
    const otherHost = await outcome('tarvelo://other/index.html');
    const outside = await outcome('http://127.0.0.1:9/');
    await new Promise((resolve) => setTimeout(resolve, 200));
    return {
      status: page.status,
      type: page.headers.get('content-type'),
      policy: page.headers.get('content-security-policy'),
      otherHost,
      outside,
      violations,
    };
  });
  const value = result.value;
  assert.ok(value, JSON.stringify(result));
  assert.equal(value.status, 200);
  assert.match(value.type, /^text\/html/);
  assert.match(value.policy, /object-src 'none'/);
  assert.match(value.policy, /base-uri 'none'/);
  assert.match(value.policy, /connect-src [^;]*tarvelo:\/\/app/);
  assert.equal(value.otherHost, 'refused');
  assert.equal(value.outside, 'refused');
  assert.ok(
    value.violations.some((d) => d.startsWith('connect-src')),
    JSON.stringify(value.violations),
  );
});

test('a missing script, font or image is a 404 the page can see; a missing page shows the dashboard', async () => {
  const result = await app.session.executeAsync(
    async (addresses) => {
      const answers = [];
      for (const address of addresses) {
        const response = await fetch(address);
        answers.push([address, response.status, /data-page="index"/.test(await response.text())]);
      }
      return answers;
    },
    [
      'tarvelo://app/result/fonts/mukta-latin-400-normal.woff2',
      'tarvelo://app/no-such-script.js?v=2',
      'tarvelo://app/result/logo.png',
      'tarvelo://app/result/no-such-page.html',
      'tarvelo://app/no-such-page',
    ],
  );
  assert.deepEqual(result.value, [
    ['tarvelo://app/result/fonts/mukta-latin-400-normal.woff2', 404, false],
    ['tarvelo://app/no-such-script.js?v=2', 404, false],
    ['tarvelo://app/result/logo.png', 404, false],
    ['tarvelo://app/result/no-such-page.html', 200, true],
    ['tarvelo://app/no-such-page', 200, true],
  ]);
});

test('links out of the app go to the system handler and the window stays on the app', async () => {
  const links = [
    ['https://example.org/handbook', '', true],
    ['https://example.org/new-window', '_blank', true],
    ['mailto:office@example.in', '', true],
    ['file:///etc/hostname', '', false],
    ['tarvelo://other/index.html', '', false],
  ];
  await app.session.execute((links) => {
    for (const [href, target] of links) {
      const link = document.createElement('a');
      link.href = href;
      link.target = target;
      link.textContent = href;
      link.style.display = 'block';
      document.body.appendChild(link);
    }
  }, links);
  for (const [href, , outside] of links) {
    const before = opened();
    await app.session.click(await app.session.findElement(`a[href="${href}"]`));
    if (outside) {
      await h.waitFor(`${href} to reach the stand-in`, () => opened().slice(before.length).includes(href));
    }
    assert.equal(await app.session.url(), h.APP_URL, `the window stays on the app after ${href}`);
  }
  assert.ok(!opened().includes('file:///etc/hostname'));
  assert.ok(!opened().includes('tarvelo://other'));
  const handles = await app.session.windowHandles();
  assert.equal(handles.length, 1, 'no window opened inside the app');
  assert.equal(await app.session.execute(() => typeof window.tarveloHost), 'object');
});

test('a document that is not one of the app pages gets no bridge, and its messages are refused', async () => {
  await app.session.navigate('about:blank');
  const result = await app.session.executeAsync(async () => {
    const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tarveloHost;
    return {
      bridge: typeof window.tarveloHost,
      reply: channel
        ? await channel.postMessage(JSON.stringify({ op: 'open-outside', url: 'https://example.org/' })).then(
            () => 'resolved',
            (error) => String(error && error.message),
          )
        : 'no channel',
    };
  });
  const { bridge, reply } = result.value;
  assert.equal(bridge, 'undefined');
  // WebKit still exposes the message channel to every document in the view; the host refuses.
  assert.equal(reply, "the host bridge is only available to the application's pages");
  await app.session.navigate(h.APP_URL);
});
