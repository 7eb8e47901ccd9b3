// Which characters of a page's text no installed font can draw: Chromium shows them as an empty
// box. Each character (a grapheme, so an emoji with its variation selector counts as one) is
// drawn on a canvas in the element's own font and compared with the drawing of an unassigned
// code point, which no font has; the same picture means the same empty box.
'use strict';

// The distinct characters of the text of every element matching `selector` that draw as the empty
// box, in order of first appearance.
async function missingGlyphs(page, selector) {
  return page.evaluate(async (selector) => {
    const elements = [...document.querySelectorAll(selector)];
    const missing = [];
    const segmenter = new Intl.Segmenter('en', { granularity: 'grapheme' });
    const canvas = document.createElement('canvas');
    canvas.width = 96;
    canvas.height = 96;
    const context = canvas.getContext('2d', { willReadFrequently: true });
    const draw = async (font, text) => {
      await document.fonts.load(font, text);
      context.clearRect(0, 0, canvas.width, canvas.height);
      context.font = font;
      context.textBaseline = 'top';
      context.fillText(text, 8, 8);
      return canvas.toDataURL();
    };
    for (const element of elements) {
      const style = getComputedStyle(element);
      const font = `${style.fontStyle} ${style.fontWeight} 48px ${style.fontFamily}`;
      const emptyBox = await draw(font, '\u0378');
      for (const { segment } of segmenter.segment(element.textContent)) {
        if (/^\s*$/.test(segment) || missing.includes(segment)) continue;
        if ((await draw(font, segment)) === emptyBox) missing.push(segment);
      }
    }
    return missing;
  }, selector);
}

module.exports = { missingGlyphs };
