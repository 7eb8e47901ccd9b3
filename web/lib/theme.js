// Colour themes: three independent settings in local storage (top bar, sidebar, content), each one
// of six palettes, applied as data attributes on the root element that shared.css styles.

export const THEME_PARTS = [
  { part: 'header', key: 'tarvelo-theme-header', title: '1. Top Header' },
  { part: 'sidebar', key: 'tarvelo-theme-sidebar', title: '2. Sidebar Nav' },
  { part: 'content', key: 'tarvelo-theme-content', title: '3. Main Content Box' },
];

// name, dot titles (top bar and sidebar rows, content row), and the colour each dot shows.
export const THEME_PALETTES = [
  {
    name: 'ocean',
    title: 'Ocean Blue',
    contentTitle: 'Ocean Light',
    header: '#1a5fa8',
    sidebar: '#10517E',
    content: '#f0f4f8',
  },
  {
    name: 'green',
    title: 'Forest Green',
    contentTitle: 'Green Light',
    header: '#16a34a',
    sidebar: '#14532d',
    content: '#f0fdf4',
  },
  {
    name: 'purple',
    title: 'Royal Purple',
    contentTitle: 'Purple Light',
    header: '#7c3aed',
    sidebar: '#4c1d95',
    content: '#faf5ff',
  },
  {
    name: 'maroon',
    title: 'Maroon',
    contentTitle: 'Maroon Light',
    header: '#9f1239',
    sidebar: '#4c0519',
    content: '#fff1f2',
  },
  {
    name: 'teal',
    title: 'Teal',
    contentTitle: 'Teal Light',
    header: '#0891b2',
    sidebar: '#164e63',
    content: '#f0fdfa',
  },
  {
    name: 'dark',
    title: 'Slate Dark',
    contentTitle: 'Slate Dark (Dark Mode)',
    header: '#0f172a',
    sidebar: '#1e293b',
    content: '#0f172a',
  },
];

const THEME_DEFAULT = 'ocean';

function frameReadStorage(storage, key) {
  try {
    return storage.getItem(key);
  } catch (error) {
    return null; // storage switched off: behave as if nothing were stored
  }
}

// The three current settings, e.g. {header: 'ocean', sidebar: 'green', content: 'ocean'}. A
// stored value that is not one of the palettes counts as the default.
export function getThemeSettings() {
  const settings = {};
  for (const { part, key } of THEME_PARTS) {
    const stored = typeof localStorage === 'undefined' ? null : frameReadStorage(localStorage, key);
    settings[part] = THEME_PALETTES.some((p) => p.name === stored) ? stored : THEME_DEFAULT;
  }
  return settings;
}

// Which quick-mode radio is checked: 'ocean' (Default), 'dark', or null for a mixture.
export function themeQuickMode(settings) {
  const values = new Set(Object.values(settings));
  if (values.size !== 1) return null;
  const only = [...values][0];
  return only === 'ocean' || only === 'dark' ? only : null;
}

// Sets the stored themes as data-header, data-sidebar and data-content on the root element.
export function applyThemes() {
  if (typeof document === 'undefined') return;
  const settings = getThemeSettings();
  for (const { part } of THEME_PARTS) document.documentElement.setAttribute('data-' + part, settings[part]);
}

export function setThemeSetting(part, value) {
  const entry = THEME_PARTS.find((p) => p.part === part);
  if (!entry || !THEME_PALETTES.some((p) => p.name === value)) return;
  try {
    localStorage.setItem(entry.key, value);
  } catch (error) {
    // Without storage the choice holds for this page only.
  }
  document.documentElement.setAttribute('data-' + part, value);
}
