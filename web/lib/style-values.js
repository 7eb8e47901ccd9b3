// Values from stored settings that go into a style: colours, font families, sizes and keyword
// choices. Document designs (marksheet layouts, later the ID-card and letter-pad designs) arrive
// from the store and from backup files, so a setting may hold anything; each is checked against
// the form it must have, and a value of any other form falls back, before it reaches a style="".
// Escaping alone would not do: `red;background:url(...)` escapes to itself.
//
// API
//   cssColor(value, fallback)              #rgb/#rgba/#rrggbb/#rrggbbaa, rgb()/rgba() of numbers,
//                                          or a colour keyword of letters only; else fallback.
//   FONT_FAMILIES                          the fonts a design may choose.
//   cssFontStack(value, fallback)          a chosen font with Mukta (Hindi, ₹) and sans-serif after
//                                          it; a font not in the list gives the fallback's stack.
//   cssNumber(value, fallback, min, max)   a finite number held between min and max; else fallback.
//   cssChoice(value, choices, fallback)    one of the allowed keywords; else fallback.

const HEX_COLOR = /^#(?:[0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})$/i;
const NUM = '\\s*(?:\\d{1,3}(?:\\.\\d+)?%?)\\s*';
const RGB_COLOR = new RegExp(`^rgba?\\((?:${NUM},){2}${NUM}(?:,\\s*(?:0|1|0?\\.\\d+|\\d{1,3}%)\\s*)?\\)$`, 'i');
const KEYWORD_COLOR = /^[a-z]{3,24}$/i;

export function cssColor(value, fallback = 'transparent') {
  const text = typeof value === 'string' ? value.trim() : '';
  if (HEX_COLOR.test(text) || RGB_COLOR.test(text) || KEYWORD_COLOR.test(text)) return text;
  return fallback;
}

export const FONT_FAMILIES = Object.freeze([
  'Arial',
  'Georgia',
  'Times New Roman',
  'Palatino Linotype',
  'Garamond',
  'Verdana',
  'Trebuchet MS',
  'Century Gothic',
  'Cambria',
  'Impact',
  'Courier New',
]);

// Serif faces fall back to a serif, the rest to a sans-serif; Mukta before either, so that a
// Hindi name in a Latin face still draws in the application's own Devanagari font.
const SERIF_FAMILIES = new Set(['Georgia', 'Times New Roman', 'Palatino Linotype', 'Garamond', 'Cambria']);

export function cssFontStack(value, fallback = 'Arial') {
  const family = FONT_FAMILIES.includes(value) ? value : FONT_FAMILIES.includes(fallback) ? fallback : 'Arial';
  const generic = family === 'Courier New' ? 'monospace' : SERIF_FAMILIES.has(family) ? 'serif' : 'sans-serif';
  return `'${family}', 'Mukta', ${generic}`;
}

// Stored numbers come as numbers or as digits in text (older records, hand-edited backups).
export function cssNumber(value, fallback, min = 0, max = 2000) {
  const text = typeof value === 'string' ? value.trim() : value;
  const n =
    typeof text === 'number' ? text : text !== '' && /^-?\d+(?:\.\d+)?$/.test(String(text)) ? Number(text) : NaN;
  if (!Number.isFinite(n)) return fallback;
  return Math.min(max, Math.max(min, n));
}

export function cssChoice(value, choices, fallback) {
  return choices.includes(value) ? value : fallback;
}
