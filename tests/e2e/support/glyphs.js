// Which characters of a page's text no installed font can draw: Chromium shows them as an empty
// box. Each character (a grapheme, so an emoji with its variation selector counts as one) is
// drawn on a canvas in its element's own font and compared with the drawing of an unassigned
// code point, which no font has; the same picture means the same empty box.
'use strict';

// The distinct characters in the text of the elements matching `selector` (and of the elements
// inside them) that draw as the empty box, in order of first appearance.
async function missingGlyphs(page, selector) {
  return page.evaluate(async (selector) => {
    // The characters to try, by the font they are shown in.
    const byFont = new Map();
    const segmenter = new Intl.Segmenter('en', { granularity: 'grapheme' });
    for (const element of document.querySelectorAll(selector)) {
      const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const style = getComputedStyle(node.parentElement);
        const font = `${style.fontStyle} ${style.fontWeight} 48px ${style.fontFamily}`;
        if (!byFont.has(font)) byFont.set(font, new Set());
        for (const { segment } of segmenter.segment(node.data))
          if (!/^\s*$/.test(segment)) byFont.get(font).add(segment);
      }
    }
    const canvas = document.createElement('canvas');
    canvas.width = 96;
    canvas.height = 96;
    const context = canvas.getContext('2d', { willReadFrequently: true });
    const draw = (font, text) => {
      context.clearRect(0, 0, canvas.width, canvas.height);
      context.font = font;
      context.textBaseline = 'top';
      context.fillText(text, 8, 8);
      return new Uint32Array(context.getImageData(0, 0, canvas.width, canvas.height).data.buffer);
    };
    const same = (a, b) => a.every((value, i) => value === b[i]);
    const missing = [];
    for (const [font, segments] of byFont) {
      // Web fonts load a subset at a time, when a character of its range is first used.
      await document.fonts.load(font, [...segments].join(''));
      const emptyBox = draw(font, '\u0378');
      for (const segment of segments) {
        if (!missing.includes(segment) && same(draw(font, segment), emptyBox)) missing.push(segment);
      }
    }
    return missing;
  }, selector);
}

module.exports = { missingGlyphs };
