// Addresses between the page and the computer: mail, telephone and web addresses opened with the
// system's programs through the host, and the images a page may show from stored values (a logo
// only as an image data URL, a photo's file through an address the host gives). In an ordinary
// browser each falls back to what the browser can do.

// A mailto: address with subject and body percent-encoded; line breaks become CR LF.
export function buildMailtoUrl(address, subject, body) {
  const encode = (text) => encodeURIComponent(String(text).replace(/\r?\n/g, '\r\n'));
  return `mailto:${address}?subject=${encode(subject)}&body=${encode(body)}`;
}

// A school logo is shown only when it is an image data URL.
export function isImageDataUrl(value) {
  return (
    typeof value === 'string' && /^data:image\/(png|jpe?g|gif|webp|bmp|svg\+xml);base64,[A-Za-z0-9+/=\s]+$/.test(value)
  );
}

// Opens a mail, telephone or web address with the system's handler inside the host; in an
// ordinary browser a mail or telephone address is followed and a web address opens a new window.
export async function openOutside(url) {
  const host = window.tarveloHost;
  if (host && typeof host.openOutside === 'function') return host.openOutside(url);
  if (/^(mailto|tel):/i.test(url)) location.href = url;
  else window.open(url, '_blank', 'noopener');
}

// The address to show a student's photo from: a data URL as it is; any other value is a path to
// a file on the local disk (records of older versions), which only the host can turn into an
// address the web view may load. Resolves with '' when there is no photo, no host bridge (an
// ordinary browser) or the host cannot convert the path, so callers show the person symbol.
export async function photoSrc(photo, host = globalThis.tarveloHost || null) {
  const value = photo === null || photo === undefined ? '' : String(photo).trim();
  if (!value) return '';
  if (/^data:/i.test(value)) return value;
  if (!host || typeof host.convertFilePath !== 'function') return '';
  try {
    const url = await host.convertFilePath(value);
    return typeof url === 'string' ? url : '';
  } catch (error) {
    return '';
  }
}
