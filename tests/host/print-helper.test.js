// The pages' print helper inside the real host: openPrintHtml goes through the bridge to a print
// window, and a document that carries the Mukta font from printFontCss prints Hindi and ₹ with
// that font although the machine has no Devanagari font installed.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./support/harness');

let x, profile, app;

before(async () => {
  x = await h.startDisplay();
  profile = h.makeProfile();
  app = await h.startHost(profile, x.display, {
    binary: h.HOST_BIN,
    env: { TARVELO_PRINT_TO_PDF_DIR: profile.pdf },
  });
});

after(async () => {
  if (app) await app.kill();
  await h.cleanup();
  if (x) await x.stop();
});

test('openPrintHtml prints a document with the embedded Mukta font', async () => {
  // The login page needs no session and is an application page, so the bridge is there.
  await app.session.navigate('tarvelo://app/login.html');
  await h.waitFor('the login page', () => app.session.execute(() => document.readyState === 'complete'));
  const answer = await app.session.executeAsync(async () => {
    await new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = 'host-print.js';
      script.onload = resolve;
      script.onerror = () => reject(new Error('host-print.js did not load'));
      document.head.append(script);
    });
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

  const pdf = await h.waitFor(
    'the printed PDF',
    () => {
      for (const name of fs.readdirSync(profile.pdf)) {
        const file = path.join(profile.pdf, name);
        try {
          const text = execFileSync('pdftotext', [file, '-'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
          if (text.includes('FEE-RECEIPT')) return { file, text };
        } catch {
          // still being written
        }
      }
      return null;
    },
    90000,
  );
  assert.match(pdf.text.normalize('NFKC'), /भारत कमल ₹ 1,250/);
  const fonts = execFileSync('pdffonts', [pdf.file], { encoding: 'utf8' });
  assert.match(fonts, /Mukta/, `the PDF uses Mukta:\n${fonts}`);
});
