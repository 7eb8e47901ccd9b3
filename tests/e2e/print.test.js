// The print module in an ordinary browser: the document in a pop-up that prints itself, the
// blocked pop-up, the blob fallback, and the Mukta font carried inside the document.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { newPage, usePagesAndBrowser } = require('./support/harness');

const env = usePagesAndBrowser();

// A page of the application without a login gate; tests import the print module into it.
async function openWithPrintHelper(t, options) {
  const page = await newPage(env.browser, t, options);
  await page.goto(env.server.url + '/help.html');
  await page.waitForSelector('body[data-ready="true"]');
  return page;
}

const DOCUMENT = `<!DOCTYPE html><html><head><meta charset="utf-8"><title>receipt</title>
<style>/*FONTS*/ body { font-family: Mukta, monospace; }</style></head>
<body><h1 id="text">शुल्क रसीद ₹1,250</h1></body></html>`;

// Pop-ups the page opens record their print call in their title instead of opening a dialog. The
// pop-up shares the page's security policy, so a script inside the document would not run: the
// opener prints it.
function recordPopupPrints(page) {
  return page.evaluate(() => {
    const open = window.open;
    window.open = (...args) => {
      const popup = open.apply(window, args);
      if (popup) {
        popup.print = () => {
          popup.document.title = 'printed';
        };
      }
      return popup;
    };
  });
}

test('without the host, the document opens in a pop-up that prints itself', async (t) => {
  const page = await openWithPrintHelper(t);
  await recordPopupPrints(page);
  const [popup] = await Promise.all([
    page.waitForEvent('popup'),
    page.evaluate(async (html) => {
      const { openPrintHtml } = await import('/lib/print.js');
      return openPrintHtml(html);
    }, DOCUMENT),
  ]);
  await popup.waitForFunction(() => document.title === 'printed');
  assert.equal(await popup.textContent('#text'), 'शुल्क रसीद ₹1,250');
});

test('a blocked pop-up is reported in Hinglish', async (t) => {
  const page = await openWithPrintHelper(t);
  const messages = [];
  page.on('dialog', (dialog) => {
    messages.push(dialog.message());
    dialog.dismiss();
  });
  await page.evaluate(async (html) => {
    const { openPrintHtml } = await import('/lib/print.js');
    window.open = () => null;
    return openPrintHtml(html);
  }, DOCUMENT);
  assert.deepEqual(messages, ['Popup blocked! Browser mein popup allow karo.']);
});

test('when the pop-up fails, the document still opens from a blob', async (t) => {
  const page = await openWithPrintHelper(t, { allowConsole: [/^Print window error:/] });
  const [popup] = await Promise.all([
    page.waitForEvent('popup'),
    page.evaluate(async (html) => {
      const { openPrintHtml } = await import('/lib/print.js');
      window.open = () => {
        throw new Error('no windows today');
      };
      return openPrintHtml(html);
    }, DOCUMENT),
  ]);
  await popup.waitForLoadState();
  assert.match(popup.url(), /^blob:/);
  assert.equal(await popup.textContent('#text'), 'शुल्क रसीद ₹1,250');
});

test('without the host, markup built by safeHtml opens as the document', async (t) => {
  const page = await openWithPrintHelper(t);
  await recordPopupPrints(page);
  const [popup] = await Promise.all([
    page.waitForEvent('popup'),
    page.evaluate(async (name) => {
      const { safeHtml } = await import('/lib/escape.js');
      const { openPrintHtml } = await import('/lib/print.js');
      return openPrintHtml(
        safeHtml`<!DOCTYPE html><html><head><meta charset="utf-8"></head><body><h1 id="text">${name}</h1>` +
          '</body></html>',
      );
    }, '<b>शुल्क</b> & ₹'),
  ]);
  await popup.waitForFunction(() => document.title === 'printed');
  assert.equal(await popup.textContent('#text'), '<b>शुल्क</b> & ₹');
});

test('inside the host, the document goes over as text and a refused print window is reported', async (t) => {
  const page = await openWithPrintHelper(t, { allowConsole: [/^Print window error:/] });
  const popups = [];
  page.on('popup', (popup) => popups.push(popup));
  const sent = await page.evaluate(async () => {
    const { safeHtml } = await import('/lib/escape.js');
    const { openPrintHtml } = await import('/lib/print.js');
    const calls = [];
    // The host's bridge as the page sees it: this one refuses every window.
    window.tarveloHost = {
      invoke: async (command, args) => {
        calls.push([command, args]);
        throw new Error('Window create error: no more windows');
      },
    };
    await openPrintHtml(safeHtml`<p>${'Ram & Sons'}</p>`);
    return calls;
  });
  assert.deepEqual(sent, [['open_print_window', { html: '<p>Ram &amp; Sons</p>' }]]);
  await page.waitForSelector('.toast-error >> text=Print window open nahi ho saka');
  assert.deepEqual(popups, [], 'no blob window inside the host');
  await assert.rejects(
    page.evaluate(async () => {
      const { openPrintHtml } = await import('/lib/print.js');
      return openPrintHtml({ html: '<p>not a document</p>' });
    }),
    /document text/,
  );
});

test('print documents carry the Mukta font inside them', async (t) => {
  const page = await openWithPrintHelper(t);
  const css = await page.evaluate(async () => {
    const { printFontCss } = await import('/lib/print.js');
    return printFontCss();
  });
  assert.equal((css.match(/@font-face/g) || []).length, 4);
  assert.equal((css.match(/url\(data:font\/woff2;base64,/g) || []).length, 4);
  assert.ok(css.includes('U+20B9'), 'the rupee sign is in the Devanagari subset');

  // A document of another origin, with no access to the application's files, still draws
  // Devanagari and ₹ in Mukta.
  await recordPopupPrints(page);
  const [popup] = await Promise.all([
    page.waitForEvent('popup'),
    page.evaluate(async (html) => {
      const { openPrintHtml, printFontCss } = await import('/lib/print.js');
      return openPrintHtml(html.replace('/*FONTS*/', await printFontCss()));
    }, DOCUMENT),
  ]);
  await popup.waitForFunction(() => document.title === 'printed');
  const loaded = await popup.evaluate(async () => {
    await document.fonts.ready;
    return [...document.fonts].filter((f) => f.family.replace(/'/g, '') === 'Mukta' && f.status === 'loaded').length;
  });
  assert.ok(loaded >= 1, 'a Mukta face was loaded in the print document');
});

test('a page in a folder embeds the real font files, not a page served in their place', async (t) => {
  const page = await newPage(env.browser, t);
  // A page one folder down, as the marksheet builder is, loading the print module from the root.
  await page.route('**/result/print-check.html', (route) =>
    route.fulfill({
      contentType: 'text/html; charset=utf-8',
      body:
        '<!DOCTYPE html><html><head><meta charset="utf-8">' +
        '<script type="module" src="../lib/print.js"></script></head><body></body></html>',
    }),
  );
  await page.goto(env.server.url + '/result/print-check.html');
  const fonts = await page.evaluate(async () => {
    const { printFontCss } = await import('/lib/print.js');
    return printFontCss();
  });
  const embedded = [...fonts.matchAll(/url\(data:font\/woff2;base64,([A-Za-z0-9+/=]+)\)/g)].map((m) => m[1]);
  assert.equal(embedded.length, 4);
  for (const data of embedded) {
    assert.equal(Buffer.from(data, 'base64').subarray(0, 4).toString('latin1'), 'wOF2', 'a WOFF2 font file');
  }
});
