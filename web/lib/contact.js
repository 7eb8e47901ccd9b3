// The maker's contact details on the help and privacy pages, from the build settings that
// config.js carries. A setting the build left empty is not shown at all, so a page never shows
// made-up details. Every value goes into the page as text.

import { TARVELO_SUPPORT_EMAIL, TARVELO_SUPPORT_PHONE, TARVELO_SUPPORT_WEB } from '../config.js';

// The lines to show, in order, from the settings: each with its icon, its text and the address a
// click opens ('' for none).
export function makerContactLines({ email = '', phone = '', web = '' } = {}) {
  const text = (value) => (typeof value === 'string' ? value.trim() : '');
  const lines = [];
  if (text(email)) lines.push({ kind: 'email', icon: '✉️', text: text(email), href: 'mailto:' + text(email) });
  if (text(phone)) lines.push({ kind: 'phone', icon: '📱', text: text(phone), href: '' });
  if (text(web)) {
    lines.push({
      kind: 'web',
      icon: '🌐',
      text: text(web)
        .replace(/^https?:\/\//i, '')
        .replace(/\/$/, ''),
      href: text(web),
    });
  }
  return lines;
}

// The build's settings. A page opened without config.js (a copy of the files on disk) has none.
export function makerContactSettings() {
  return {
    email: typeof TARVELO_SUPPORT_EMAIL === 'string' ? TARVELO_SUPPORT_EMAIL : '',
    phone: typeof TARVELO_SUPPORT_PHONE === 'string' ? TARVELO_SUPPORT_PHONE : '',
    web: typeof TARVELO_SUPPORT_WEB === 'string' ? TARVELO_SUPPORT_WEB : '',
  };
}

// Replaces the items of `list` with one item per contact line and returns how many there are, so
// the page can hide a card or section that has none.
export function showMakerContacts(list, lines = makerContactLines(makerContactSettings())) {
  const items = lines.map((line) => {
    const item = document.createElement('li');
    item.dataset.contact = line.kind;
    const icon = document.createElement('span');
    icon.textContent = line.icon;
    let value = document.createElement('span');
    if (line.href) {
      value = document.createElement('a');
      value.href = line.href;
      if (line.kind === 'web') {
        value.target = '_blank';
        value.rel = 'noopener';
      }
    }
    value.textContent = line.text;
    item.append(icon, value);
    return item;
  });
  list.replaceChildren(...items);
  return items.length;
}
