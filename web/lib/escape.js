// HTML escaping: the one escaper for every value that goes into markup, on screen and in print,
// and safeHtml``, the only way to build markup from values.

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
