// Print windows in the real host. TARVELO_PRINT_TO_PDF_DIR sends each document's own print call
// to a PDF file instead of the print dialog, so the test reads what was printed with pdftotext.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./support/harness');

let x;
let profile;
let app;
before(async () => {
  x = await h.startDisplay();
  profile = h.makeProfile();
  app = await h.startHost(profile, x.display, { env: { TARVELO_PRINT_TO_PDF_DIR: profile.pdf } });
  await app.session.navigate(h.APP_URL);
});
after(async () => {
  if (app) await app.kill();
  await h.cleanup();
  if (x) await x.stop();
});

// Hindi needs a font inside the document, exactly as the printing pages embed theirs; the test
// machine has no Devanagari font installed.
const MUKTA = fs
  .readFileSync(path.join(h.SOURCE_DIR, 'node_modules/@fontsource/mukta/files/mukta-devanagari-400-normal.woff2'))
  .toString('base64');

// A document that writes what it sees into itself and then prints itself, as the pages' documents
// do. Words without conjuncts, because a PDF's text layer gives ligatures back as single glyphs.
function selfPrintingDocument(marker, extra = '') {
  return `<!DOCTYPE html><html><head><meta charset="utf-8"><title>${marker}</title>
<style>@font-face { font-family: Mukta; src: url(data:font/woff2;base64,${MUKTA}) format('woff2'); }
body { font-family: Mukta, sans-serif; }</style></head>
<body><h1>${marker}</h1><p>भारत कमल ₹ 1,250</p><p id="seen"></p>${extra}
<script>
document.getElementById('seen').textContent =
  'bridge ' + typeof window.tarveloHost + ' webkit ' + typeof window.webkit +
  ' origin ' + location.origin + ' bytes ' + document.documentElement.outerHTML.length;
addEventListener('load', () => setTimeout(() => window.print(), 200));
</script></body></html>`;
}

const printWindows = async () =>
  (await h.windowsOf(x.display, app.pid)).filter((w) => w.title === 'Print — Tarvelo Pro');

function openPrintWindow(html) {
  return app.session.executeAsync(
    (html) => window.tarveloHost.invoke('open_print_window', { html }).then((v) => (v === undefined ? 'resolved' : v)),
    html,
  );
}

// The file name and text of the PDF whose document carries `marker`.
async function pdfText(marker) {
  const file = await h.waitFor(
    `a PDF printed by ${marker}`,
    () => fs.readdirSync(profile.pdf).find((name) => readPdf(name).includes(marker)),
    90000,
  );
  return { file, text: readPdf(file) };
}

// Finished PDFs are read once. pdftotext gives ligatures such as "fi" as one character; NFKC
// folds them back.
const pdfTexts = new Map();
function readPdf(name) {
  if (pdfTexts.has(name)) return pdfTexts.get(name);
  try {
    const text = execFileSync('pdftotext', [path.join(profile.pdf, name), '-'], {
      encoding: 'utf8',
      stdio: ['ignore', 'pipe', 'ignore'],
    }).normalize('NFKC');
    if (text.includes('bridge ')) pdfTexts.set(name, text);
    return text;
  } catch {
    return ''; // still being written
  }
}

test('a print window shows Hindi and ₹, has no bridge, and its print call writes the PDF', async () => {
  const before = (await printWindows()).length;
  assert.deepEqual(await openPrintWindow(selfPrintingDocument('RECEIPT-ONE')), { value: 'resolved' });
  const { file, text } = await pdfText('RECEIPT-ONE');
  assert.match(file, /^print_\d+_\d+\.pdf$/);
  assert.match(text, /भारत कमल ₹ 1,250/);
  assert.match(text, /bridge undefined webkit undefined origin null/);

  const windows = await h.waitFor('the print window', async () => {
    const found = await printWindows();
    return found.length > before ? found : null;
  });
  const newest = windows[windows.length - 1];
  assert.deepEqual([newest.width, newest.height], [860, 1050]);
  assert.deepEqual([newest.x, newest.y], [(1920 - 860) / 2, (1080 - 1050) / 2]);
  // The main window is still the one the bridge answers in.
  assert.equal(await app.session.url(), h.APP_URL);
});

// The web view does not apply a page rule's size itself; the host sets up the sheet it names.
test('a document asking for A4 landscape prints on A4 landscape, one without a page rule upright', async () => {
  const pageSize = (file) => {
    const info = execFileSync('pdfinfo', [path.join(profile.pdf, file)], { encoding: 'utf8' });
    const [, width, height] = /Page size:\s+([\d.]+) x ([\d.]+)/.exec(info);
    return [Math.round(width), Math.round(height)];
  };
  const landscape = selfPrintingDocument('SHEET-WIDE').replace(
    '</style>',
    '@page { size: A4 landscape; margin: 10mm; }</style>',
  );
  await openPrintWindow(landscape);
  assert.deepEqual(pageSize((await pdfText('SHEET-WIDE')).file), [842, 595]);
  await openPrintWindow(selfPrintingDocument('SHEET-UPRIGHT'));
  const [width, height] = pageSize((await pdfText('SHEET-UPRIGHT')).file);
  assert.ok(width < height, `upright: ${width} x ${height}`);
});

test('an empty document opens an empty print window', async () => {
  const before = (await printWindows()).length;
  assert.deepEqual(await openPrintWindow(''), { value: 'resolved' });
  await h.waitFor('an empty print window', async () => (await printWindows()).length === before + 1);
});

test('a document of several megabytes opens and prints whole', async () => {
  // A picture-sized data URL, as the pages embed photos and logos.
  const picture = 'A'.repeat(5 * 1024 * 1024);
  const html = selfPrintingDocument(
    'LARGE-DOCUMENT',
    `<img alt="" width="1" height="1" src="data:image/png;base64,${picture}">`,
  );
  assert.deepEqual(await openPrintWindow(html), { value: 'resolved' });
  const { text } = await pdfText('LARGE-DOCUMENT');
  const bytes = Number(/bytes (\d+)/.exec(text)[1]);
  assert.ok(bytes > 5 * 1024 * 1024, `the page saw ${bytes} characters`);
});

test('two calls in quick succession open two windows with different labels', async () => {
  const before = (await printWindows()).length;
  const results = await app.session.executeAsync(
    (a, b) =>
      Promise.all([
        window.tarveloHost.invoke('open_print_window', { html: a }),
        window.tarveloHost.invoke('open_print_window', { html: b }),
      ]).then(() => 'both resolved'),
    selfPrintingDocument('TWIN-A'),
    selfPrintingDocument('TWIN-B'),
  );
  assert.deepEqual(results, { value: 'both resolved' });
  await h.waitFor('two more print windows', async () => (await printWindows()).length === before + 2);
  const a = await pdfText('TWIN-A');
  const b = await pdfText('TWIN-B');
  assert.notEqual(a.file, b.file);
});

test('a document that closes its window right after printing still prints, and the host carries on', async () => {
  const before = (await printWindows()).length;
  const html = selfPrintingDocument('PRINT-AND-CLOSE').replace(
    'setTimeout(() => window.print(), 200)',
    'setTimeout(() => { window.print(); window.close(); }, 200)',
  );
  assert.deepEqual(await openPrintWindow(html), { value: 'resolved' });
  await pdfText('PRINT-AND-CLOSE');
  await h.waitFor('the print window to close', async () => (await printWindows()).length === before);
  assert.equal(app.host.exitCode, null);
  assert.equal(await app.session.url(), h.APP_URL);
});
