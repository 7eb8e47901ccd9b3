// Lint for the pages' ES modules (browser), the node tests of page logic (ES modules), and the
// browser tests, benchmarks and build scripts (node, CommonJS; the functions they run inside a
// page use browser globals). Formatting is Prettier's; eslint-config-prettier turns off the rules
// that would disagree with it.
const js = require('@eslint/js');
const globals = require('globals');
const prettier = require('eslint-config-prettier');

// Modules whose functions take data and give data: no document, window, address or storage here,
// so node tests call them directly and no page state hides in them.
const PURE_MODULES = [
  'web/*-logic.js',
  'web/lib/escape.js',
  'web/lib/format.js',
  'web/lib/dates.js',
  'web/lib/csv.js',
  'web/lib/sort.js',
  'web/lib/list-filter.js',
  'web/lib/exams.js',
  'web/lib/exam-rules.js',
  'web/lib/class-data.js',
  'web/result-core.js',
  'web/lib/counters.js',
  'web/lib/cascades.js',
  'web/lib/academic-year.js',
  'web/lib/simple-fees.js',
  'web/lib/fee-figures.js',
  'web/lib/style-values.js',
  'web/result/layouts.js',
  'web/result/render.js',
  'web/result/builder-engine.js',
  'web/result/builder-fields.js',
  'service/web/*-logic.js',
];
const PAGE_GLOBALS = ['document', 'window', 'location', 'localStorage', 'sessionStorage', 'navigator', 'history'];

module.exports = [
  { ignores: ['build/**', 'build-*/**', 'node_modules/**', 'bench/results/**'] },
  js.configs.recommended,
  {
    files: ['web/**/*.js', 'tests/fixtures/**/*.js'],
    languageOptions: { ecmaVersion: 2022, sourceType: 'module', globals: { ...globals.browser } },
    rules: { 'no-unused-vars': ['error', { args: 'none', caughtErrors: 'none' }] },
  },
  {
    files: PURE_MODULES,
    rules: {
      'no-restricted-globals': [
        'error',
        ...PAGE_GLOBALS.map((name) => ({
          name,
          message: `${name} belongs in the page's DOM glue, not in a logic module`,
        })),
      ],
    },
  },
  {
    files: ['tests/js/**/*.js'],
    languageOptions: { ecmaVersion: 2022, sourceType: 'module', globals: { ...globals.node, ...globals.browser } },
    rules: { 'no-unused-vars': ['error', { args: 'none', caughtErrors: 'none' }] },
  },
  {
    files: [
      'tests/e2e/**/*.js',
      'tests/host/**/*.js',
      'tests/package/**/*.js',
      'bench/**/*.js',
      'scripts/**/*.js',
      'tools/**/*.js',
      'eslint.config.js',
      'service/**/*.js',
    ],
    languageOptions: { ecmaVersion: 2022, sourceType: 'commonjs', globals: { ...globals.node, ...globals.browser } },
    rules: { 'no-unused-vars': ['error', { args: 'none', caughtErrors: 'none' }] },
  },
  // The parents' pages that the service serves: browser ES modules like the application's.
  {
    files: ['service/web/**/*.js'],
    languageOptions: { ecmaVersion: 2022, sourceType: 'module', globals: { ...globals.browser } },
  },
  prettier,
];
