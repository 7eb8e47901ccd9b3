// Files the user saves: safe file names, downloads of text and blobs, and files read as data URLs.

import { toCsv } from './csv.js';

// A file name without path separators, reserved or control characters; Hindi and other letters
// stay. `fallback` is used when nothing usable is left.
export function safeFileName(name, fallback = 'file') {
  let cleaned = String(name === null || name === undefined ? '' : name)
    // eslint-disable-next-line no-control-regex
    .replace(/[\u0000-\u001f\u007f/\\:*?"<>|]+/g, '_')
    .replace(/\s+/g, ' ')
    .replace(/\.{2,}/g, '.')
    .trim()
    .replace(/^[.\s]+|[.\s]+$/g, '');
  if (cleaned.length > 150) cleaned = cleaned.slice(0, 150).trim();
  return cleaned || fallback;
}

// Saves a Blob through the web view's download, from a temporary object URL revoked shortly after
// (after `revokeAfterMs`).
export function downloadBlob(blob, fileName, revokeAfterMs = 1500) {
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = safeFileName(fileName, 'download');
  link.style.display = 'none';
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), revokeAfterMs);
}

// Saves rows as a CSV file: the one writer (toCsv) and the one download, for every list's export.
export function downloadCsv(rows, fileName) {
  downloadText(toCsv(rows), fileName, 'text/csv;charset=utf-8');
}

export function downloadText(text, fileName, mimeType = 'text/plain;charset=utf-8') {
  downloadBlob(new Blob([text], { type: mimeType }), fileName);
}

// A file (or any blob) as a data: URL.
export function blobToDataUrl(blob) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result);
    reader.onerror = () => reject(reader.error || new Error('The file could not be read.'));
    reader.readAsDataURL(blob);
  });
}
