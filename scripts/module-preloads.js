// Each page lists every module its entry module imports, directly or not, as
// <link rel="modulepreload"> in its <head>, so the engine fetches the whole graph at once instead
// of discovering it one import level at a time. This script keeps those lists equal to the imports:
// `node scripts/module-preloads.js` fails on a page whose list differs, `--fix` rewrites the lists.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const espree = require('espree');

const WEB = path.resolve(__dirname, '../web');
const BEGIN = '<!-- modules the page imports (scripts/module-preloads.js keeps this list) -->';

// Files the page's module graph reaches, relative to web/, in a stable order; the generated
// config.js is left out (it is not in web/ and is one small file).
function moduleGraph(entry) {
  const seen = new Set();
  const visit = (file) => {
    if (seen.has(file)) return;
    seen.add(file);
    const text = fs.readFileSync(path.join(WEB, file), 'utf8');
    const ast = espree.parse(text, { ecmaVersion: 'latest', sourceType: 'module' });
    for (const node of ast.body) {
      if ((node.type === 'ImportDeclaration' || node.type === 'ExportNamedDeclaration') && node.source) {
        const target = path.posix.normalize(path.posix.join(path.posix.dirname(file), node.source.value));
        if (fs.existsSync(path.join(WEB, target))) visit(target);
      }
    }
  };
  visit(entry);
  seen.delete(entry);
  return [...seen].sort();
}

// Addresses are relative to the page's own folder (a page in web/result/ preloads "../lib/...").
function preloadBlock(page) {
  const folder = path.posix.dirname(page.name);
  const links = moduleGraph(path.posix.join(folder, page.entry)).map(
    (file) => `${page.indent}<link rel="modulepreload" href="${path.posix.relative(folder, file)}" />`,
  );
  const indent = page.indent;
  return [indent + BEGIN, ...links].join('\n');
}

// Pages in web/ and its sub-folders, by their path relative to web/.
function pagesWithModules() {
  return fs
    .readdirSync(WEB, { recursive: true })
    .map((name) => name.split(path.sep).join('/'))
    .filter((name) => name.endsWith('.html'))
    .map((name) => {
      const html = fs.readFileSync(path.join(WEB, name), 'utf8');
      const match = /^([ \t]*)<script type="module"[^>]* src="([^"]+)"><\/script>$/m.exec(html);
      return match && { name, html, indent: match[1], entry: match[2], scriptLine: match[0] };
    })
    .filter(Boolean);
}

function withPreloads(page) {
  const lines = page.html.split('\n');
  const start = lines.findIndex((line) => line.trim() === BEGIN);
  let end = start;
  if (start >= 0) while (end + 1 < lines.length && lines[end + 1].trim().startsWith('<link rel="modulepreload"')) end++;
  const kept = start >= 0 ? [...lines.slice(0, start), ...lines.slice(end + 1)] : lines;
  const at = kept.indexOf(page.scriptLine);
  kept.splice(at + 1, 0, preloadBlock(page));
  return kept.join('\n');
}

const fix = process.argv.includes('--fix');
let stale = 0;
for (const page of pagesWithModules()) {
  const wanted = withPreloads(page);
  if (wanted === page.html) continue;
  if (fix) fs.writeFileSync(path.join(WEB, page.name), wanted);
  else {
    console.error(`${page.name}: its modulepreload list differs from the modules it imports`);
    stale++;
  }
}
if (stale) {
  console.error('Run: node scripts/module-preloads.js --fix');
  process.exit(1);
}
