// Printing: a page builds a complete HTML document (a text, or the markup of safeHtml``) and hands
// it to openPrintHtml, which shows it in a print window of the host, where the document's own
// script opens the print dialog. In an ordinary browser it goes to a pop-up that this module
// prints: the pop-up shares the page's security policy, which runs no script inside a document.
//
// A print document is its own origin and cannot load the application's files, so everything it
// shows must be inside it. printFontCss() gives the Mukta font as data URLs for that purpose:
// without it Hindi and the rupee sign depend on the fonts of whichever machine prints.

import { blobToDataUrl } from './download.js';
import { SafeHtml, escHtml } from './escape.js';
import { showToast } from './toast.js';

const PRINT_POPUP_FEATURES = 'width=860,height=1050';
const PRINT_DIALOG_DELAY_MS = 600;
const PRINT_FALLBACK_REVOKE_MS = 5000;

// Subsets and weights embedded in print documents: Devanagari (with ₹) and Latin, regular and bold.
const PRINT_FONT_FILES = [
  [
    'devanagari',
    400,
    'U+0900-097F, U+1CD0-1CF9, U+200C-200D, U+20A8, U+20B9, U+20F0, U+25CC, U+A830-A839, U+A8E0-A8FF, U+11B00-11B09',
  ],
  [
    'devanagari',
    700,
    'U+0900-097F, U+1CD0-1CF9, U+200C-200D, U+20A8, U+20B9, U+20F0, U+25CC, U+A830-A839, U+A8E0-A8FF, U+11B00-11B09',
  ],
  [
    'latin',
    400,
    'U+0000-00FF, U+0131, U+0152-0153, U+02BB-02BC, U+02C6, U+02DA, U+02DC, U+2000-206F, U+20AC, U+2122, U+2212, U+FEFF, U+FFFD',
  ],
  [
    'latin',
    700,
    'U+0000-00FF, U+0131, U+0152-0153, U+02BB-02BC, U+02C6, U+02DA, U+02DC, U+2000-206F, U+20AC, U+2122, U+2212, U+FEFF, U+FFFD',
  ],
];

let printFontCssPromise = null;

async function fontFaceRule([subset, weight, range]) {
  // From the site root: a page in a folder (result/...) has the fonts two levels up, not beside it.
  const response = await fetch(`/fonts/mukta-${subset}-${weight}-normal.woff2`);
  if (!response.ok) throw new Error(`font ${subset} ${weight}: HTTP ${response.status}`);
  const dataUrl = (await blobToDataUrl(await response.blob())).replace(/^data:[^;,]*/, 'data:font/woff2');
  return (
    `@font-face { font-family: 'Mukta'; font-style: normal; font-weight: ${weight}; ` +
    `src: url(${dataUrl}) format('woff2'); unicode-range: ${range}; }`
  );
}

// The @font-face rules of Mukta with the fonts inside, for the <style> of a print document.
// Fetched once per page; a failed fetch is retried on the next call.
export function printFontCss() {
  if (!printFontCssPromise) {
    printFontCssPromise = Promise.all(PRINT_FONT_FILES.map(fontFaceRule))
      .then((rules) => rules.join('\n'))
      .catch((error) => {
        printFontCssPromise = null;
        throw error;
      });
  }
  return printFontCssPromise;
}

function openPrintPopup(html) {
  const popup = window.open('', '_blank', PRINT_POPUP_FEATURES);
  if (!popup) {
    alert('Popup blocked! Browser mein popup allow karo.');
    return;
  }
  popup.document.open();
  popup.document.write(html);
  popup.document.close();
  popup.focus();
  setTimeout(() => popup.print(), PRINT_DIALOG_DELAY_MS);
}

// The last way out: the document as a blob in a new tab.
function openPrintBlob(html) {
  const url = URL.createObjectURL(new Blob([html], { type: 'text/html' }));
  const link = document.createElement('a');
  link.href = url;
  link.target = '_blank';
  link.rel = 'noopener';
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), PRINT_FALLBACK_REVOKE_MS);
}

// The document text of what a page hands over: a text, or markup built by safeHtml``.
function printDocumentText(html) {
  if (typeof html === 'string') return html;
  if (typeof SafeHtml === 'function' && html instanceof SafeHtml) return html.html;
  throw new TypeError('openPrintHtml needs a document text or the markup of safeHtml');
}

export async function openPrintHtml(html) {
  const text = printDocumentText(html);
  if (window.tarveloHost) {
    try {
      await window.tarveloHost.invoke('open_print_window', { html: text });
    } catch (error) {
      // The host opens no window for a link, so the blob fallback would silently do nothing.
      console.error('Print window error:', error);
      showToast('Print window open nahi ho saka', 'error');
    }
    return;
  }
  try {
    openPrintPopup(text);
  } catch (error) {
    console.error('Print window error:', error);
    try {
      openPrintBlob(text);
    } catch (fallbackError) {
      showToast('Print window open nahi ho saka', 'error');
    }
  }
}

// A complete print document: the title, the page's style after the embedded Mukta font, the
// body markup, and the script that opens the print dialog `printDelayMs` after the document (and
// its fonts) have loaded. Only the body and title carry record texts: the body is markup built by
// safeHtml, the title is escaped here.
export async function printDocument({ title, style = '', body, printDelayMs = 100 }) {
  if (!(body instanceof SafeHtml)) throw new TypeError('printDocument needs the body as markup of safeHtml');
  const fonts = await printFontCss();
  const delay = Math.max(0, Math.floor(Number(printDelayMs) || 0));
  return new SafeHtml(
    '<!DOCTYPE html><html><head><meta charset="utf-8">' +
      `<title>${escHtml(title)}</title><style>${fonts}\n${style}</style></head><body>${body.html}` +
      `<script>addEventListener('load', () => document.fonts.ready.then(() => setTimeout(() => window.print(), ${delay})));</script>` +
      '</body></html>',
  );
}
