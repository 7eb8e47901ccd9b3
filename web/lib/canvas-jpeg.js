// JPEG Blobs of canvases, for pictures made one after another (the pages of a PDF). Where the
// engine has OffscreenCanvas, a worker encodes each picture, so the page draws the next one on its
// own thread meanwhile; elsewhere the canvas's own toBlob does it.

function emptyCanvas(canvas) {
  canvas.width = 0;
  canvas.height = 0;
}

function canvasBlob(canvas, quality) {
  return new Promise((resolve, reject) =>
    canvas.toBlob(
      (blob) => (blob ? resolve(blob) : reject(new Error('The page could not be made into a picture'))),
      'image/jpeg',
      quality,
    ),
  );
}

function workerCanEncode() {
  return (
    typeof Worker === 'function' &&
    typeof createImageBitmap === 'function' &&
    typeof OffscreenCanvas === 'function' &&
    typeof OffscreenCanvas.prototype.convertToBlob === 'function'
  );
}

async function threadEncode(canvas, quality) {
  try {
    return await canvasBlob(canvas, quality);
  } finally {
    emptyCanvas(canvas);
  }
}

// The worker says first whether it can encode; one that cannot, or does not start (an engine
// without module workers, or without OffscreenCanvas in workers), leaves the work to the page.
function workerEncoder(quality) {
  const worker = new Worker(new URL('./jpeg-worker.js', import.meta.url), { type: 'module' });
  const waiting = new Map();
  let nextId = 1;
  let started;
  const ready = new Promise((resolve) => (started = resolve));
  const failAll = (message) => {
    for (const { reject } of waiting.values()) reject(new Error(message));
    waiting.clear();
  };
  worker.addEventListener('message', ({ data }) => {
    if ('ready' in data) return started(data.ready);
    const request = waiting.get(data.id);
    if (!request) return;
    waiting.delete(data.id);
    if (data.blob) request.resolve(data.blob);
    else request.reject(new Error(`The page could not be made into a picture: ${data.error}`));
  });
  worker.addEventListener('error', (event) => {
    event.preventDefault();
    started(false);
    failAll(`The picture encoder stopped: ${event.message || 'it could not run'}`);
  });
  return {
    async encode(canvas) {
      if (!(await ready)) return threadEncode(canvas, quality);
      let bitmap;
      try {
        bitmap = await createImageBitmap(canvas);
      } finally {
        emptyCanvas(canvas);
      }
      const id = nextId++;
      return new Promise((resolve, reject) => {
        waiting.set(id, { resolve, reject });
        worker.postMessage({ id, bitmap, quality }, [bitmap]);
      });
    },
    close() {
      worker.terminate();
      started(false);
      failAll('The picture encoder was closed');
    },
  };
}

// `encode(canvas)` takes the canvas's picture, empties the canvas (its memory goes at once) and
// resolves with the JPEG; `close()` ends the encoder and fails what it has not finished.
export function createJpegEncoder(quality) {
  return workerCanEncode() ? workerEncoder(quality) : { encode: (canvas) => threadEncode(canvas, quality), close() {} };
}
