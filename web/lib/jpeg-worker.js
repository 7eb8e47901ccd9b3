// Encodes pictures to JPEG away from the page's thread. It first says whether it can ({ready});
// then the page sends {id, bitmap, quality} and gets back {id, blob} or {id, error}. The bitmap is
// handed over without a copy where the engine can (a bitmap renderer), and closed once drawn.

function canvasOf(bitmap) {
  const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
  const renderer = canvas.getContext('bitmaprenderer');
  if (renderer) {
    renderer.transferFromImageBitmap(bitmap);
  } else {
    canvas.getContext('2d').drawImage(bitmap, 0, 0);
    bitmap.close();
  }
  return canvas;
}

self.addEventListener('message', async ({ data: { id, bitmap, quality } }) => {
  try {
    const blob = await canvasOf(bitmap).convertToBlob({ type: 'image/jpeg', quality });
    self.postMessage({ id, blob });
  } catch (error) {
    self.postMessage({ id, error: error && error.message ? error.message : String(error) });
  }
});

self.postMessage({
  ready: typeof OffscreenCanvas === 'function' && typeof OffscreenCanvas.prototype.convertToBlob === 'function',
});
