// Lint for the page scripts (browser globals plus the application's shared globals), the tests,
// the benchmarks and the build scripts (node).
const fs = require('node:fs');
const path = require('node:path');
const js = require('@eslint/js');
const globals = require('globals');

// The top-level functions, constants and variables of the shared scripts, read from the scripts
// themselves so that the list cannot fall behind them.
function sharedScriptGlobals(...files) {
  const names = {};
  for (const file of files) {
    const text = fs.readFileSync(path.join(__dirname, 'dist', file), 'utf8');
    const declaration = /^(?:async\s+)?(function\*?|class|const|let|var)\s+([A-Za-z_$][\w$]*)/gm;
    for (const match of text.matchAll(declaration)) {
      names[match[2]] = match[1] === 'let' || match[1] === 'var' ? 'writable' : 'readonly';
    }
  }
  return names;
}

// Functions and constants that the shared scripts define for every page. Each page script loads
// after database.js, utils.js and app.js, so these are in its global scope.
const appGlobals = {
  tarveloHost: 'readonly',
  TARVELO_SERVICE_URL: 'readonly',
  TARVELO_SUPPORT_EMAIL: 'readonly',
  TARVELO_SUPPORT_PHONE: 'readonly',
  TARVELO_SUPPORT_WEB: 'readonly',
  jspdf: 'readonly',
  html2canvas: 'readonly',
  ...sharedScriptGlobals('database.js', 'utils.js', 'app.js', 'host-print.js', 'contact.js'),
};

module.exports = [
  { ignores: ['build/**', 'node_modules/**', 'dist/JS/**', 'bench/results/**'] },
  js.configs.recommended,
  {
    files: ['dist/**/*.js'],
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: 'script',
      globals: { ...globals.browser, ...appGlobals, module: 'readonly' },
    },
    rules: {
      // Page scripts define globals that other scripts and the HTML use.
      'no-unused-vars': ['error', { vars: 'local', args: 'none', caughtErrors: 'none' }],
      'no-redeclare': ['error', { builtinGlobals: false }],
    },
  },
  {
    files: ['tests/**/*.js', 'bench/**/*.js', 'scripts/**/*.js', 'tools/**/*.js', 'eslint.config.js', 'service/**/*.js'],
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: 'commonjs',
      globals: { ...globals.node, ...globals.browser, ...appGlobals },
    },
    rules: {
      'no-unused-vars': ['error', { args: 'none', caughtErrors: 'none' }],
    },
  },
];
