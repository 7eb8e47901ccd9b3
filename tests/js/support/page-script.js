// Loads a page's DOM-free logic into this node process: the inline <script id="..."> block of a
// page in dist/, run in the same realm as the test (after the shared scripts it needs), so a test
// calls the page's functions directly.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { DIST } = require('./load');

const loadedBlocks = new Set();

function loadPageScript(pageFile, scriptId) {
  const key = `${pageFile}#${scriptId}`;
  if (loadedBlocks.has(key)) return;
  const file = path.join(DIST, pageFile);
  const html = fs.readFileSync(file, 'utf8');
  const pattern = new RegExp(`<script id="${scriptId}">([\\s\\S]*?)</script>`);
  const match = pattern.exec(html);
  if (!match) throw new Error(`${pageFile} has no <script id="${scriptId}">`);
  // Leading blank lines keep the script's line numbers those of the page in stack traces.
  const offset = html.slice(0, match.index).split('\n').length - 1;
  vm.runInThisContext('\n'.repeat(offset) + match[1], { filename: file });
  loadedBlocks.add(key);
}

module.exports = { loadPageScript };
