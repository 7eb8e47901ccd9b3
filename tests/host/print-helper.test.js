// The pages' print helper inside the real host: openPrintHtml goes through the bridge to a print
// window, and a document that carries the Mukta font from printFontCss prints Hindi and ₹ with
// that font although the machine has no Devanagari font installed.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const h = require('./support/harness');

const host = h.usePrintingHost({ binary: h.HOST_BIN });

// The login page needs no session and is an application page, so the bridge is there; the print
// module is imported into it as the printing pages import it.
async function openPageWithPrintHelper() {
  await host.app.session.navigate('tarvelo://app/login.html');
  await h.waitFor('the login page', () => host.app.session.execute(() => document.body.dataset.ready === 'true'));
  const loaded = await host.app.session.executeAsync(async () => {
    const { openPrintHtml } = await import('/lib/print.js');
    return typeof openPrintHtml;
  });
  assert.deepEqual(loaded, { value: 'function' });
}

const printedPdf = (marker) => h.printedPdf(host.profile.pdf, marker);

test('openPrintHtml prints a document with the embedded Mukta font', async () => {
  await openPageWithPrintHelper();
  const answer = await host.app.session.executeAsync(async () => {
    const { openPrintHtml, printFontCss } = await import('/lib/print.js');
    const fonts = await printFontCss();
    // Words without conjuncts: a PDF's text layer gives ligatures back as single glyphs.
    await openPrintHtml(`<!DOCTYPE html><html><head><meta charset="utf-8"><title>FEE-RECEIPT</title>
      <style>${fonts} body { font-family: Mukta, monospace; }</style></head>
      <body><h1>FEE-RECEIPT</h1><p>भारत कमल ₹ 1,250</p>
      <script>addEventListener('load', () => document.fonts.ready.then(() => setTimeout(() => window.print(), 200)));</script>
      </body></html>`);
    return 'opened';
  });
  assert.deepEqual(answer, { value: 'opened' });

  const pdf = await printedPdf('FEE-RECEIPT');
  assert.match(pdf.text.normalize('NFKC'), /भारत कमल ₹ 1,250/);
  const fonts = execFileSync('pdffonts', [pdf.file], { encoding: 'utf8' });
  assert.match(fonts, /Mukta/, `the PDF uses Mukta:\n${fonts}`);
});

test('openPrintHtml prints markup built by safeHtml, its values as text', async () => {
  await openPageWithPrintHelper();
  const answer = await host.app.session.executeAsync(async () => {
    const { safeHtml } = await import('/lib/escape.js');
    const { openPrintHtml } = await import('/lib/print.js');
    await openPrintHtml(safeHtml`<!DOCTYPE html><html><head><meta charset="utf-8"><title>SAFE-MARKUP</title></head>
      <body><h1>SAFE-MARKUP</h1><p>${'<b>Ram & Sons</b>'}</p>
      <script>addEventListener('load', () => setTimeout(() => window.print(), 200));</script></body></html>`);
    return 'opened';
  });
  assert.deepEqual(answer, { value: 'opened' });
  const pdf = await printedPdf('SAFE-MARKUP');
  assert.match(pdf.text, /<b>Ram & Sons<\/b>/);
});

test('a print window the host refuses is reported on the page', async () => {
  await openPageWithPrintHelper();
  const windowsBefore = await h.windowsOf(host.x.display, host.app.pid);
  // Text with a lone surrogate cannot travel as JSON, so the host refuses the command.
  const answer = await host.app.session.executeAsync(async () => {
    const { openPrintHtml } = await import('/lib/print.js');
    await openPrintHtml('<!DOCTYPE html><p>broken \uD800 text</p>');
    return [...document.querySelectorAll('.toast-error .toast-text')].map((toast) => toast.textContent);
  });
  assert.deepEqual(answer, { value: ['Print window open nahi ho saka'] });
  assert.equal((await h.windowsOf(host.x.display, host.app.pid)).length, windowsBefore.length, 'no window opened');
});
