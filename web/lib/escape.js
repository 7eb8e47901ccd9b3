// Shared helpers and the page frame, loaded by every page after database.js.
//
// The first half is pure logic (escaping, rounding, dates, money, CSV, file names, sorting): no
// DOM, so node tests call it directly. The second half is the frame: colour themes, the sidebar,
// the top bar, toasts, the confirm dialog and a few page helpers; these touch the document only
// when they are called.
//
// Frame markup a page provides (the scripts in <head>, in the order database.js, utils.js, app.js):
//
//   <aside class="sidebar" id="sidebar"></aside>
//   <div class="main">
//     <header class="topbar" id="topbar"></header>
//     <script>renderFrame();</script>
//     <main class="content">...</main>
//   </div>
//
// renderFrame() right after the top bar fills the sidebar and the top bar before the first paint,
// so the navigation never flashes. The sidebar may carry data-page="x.html" (the page to mark
// active, default: the address's file name) and data-base="../" for pages in a sub-folder; the
// top bar may carry data-placeholder, the name shown until the school's profile is saved.

// ---------------------------------------------------------------------------------------------
// HTML escaping: the one escaper for every value that goes into markup, on screen and in print.

export function escHtml(value) {
  if (value === null || value === undefined) return '';
  return String(value)
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&#39;');
}

// Markup that is safe to insert: built only by safeHtml, so a plain string is never mistaken for it.
export class SafeHtml {
  constructor(html) {
    this.html = html;
  }
  toString() {
    return this.html;
  }
}

// Tagged template for markup with values: safeHtml`<b>${name}</b> will be deleted`. Every value is
// escaped, except one that is itself SafeHtml. The fixed parts are the caller's own markup.
export function safeHtml(strings, ...values) {
  let html = strings[0];
  values.forEach((value, i) => {
    html += (value instanceof SafeHtml ? value.html : escHtml(value)) + strings[i + 1];
  });
  return new SafeHtml(html);
}
