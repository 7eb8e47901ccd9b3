// Fails when two of the pages' modules export the same name: every shared rule has one
// implementation, so a second export of a name is a copy (or a clash waiting to happen).
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const espree = require('espree');

const WEB = path.resolve(__dirname, '../web');

function modulesUnder(dir) {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) return modulesUnder(full);
    return entry.name.endsWith('.js') ? [full] : [];
  });
}

function exportedNames(file) {
  const ast = espree.parse(fs.readFileSync(file, 'utf8'), { ecmaVersion: 'latest', sourceType: 'module' });
  const names = [];
  for (const node of ast.body) {
    if (node.type !== 'ExportNamedDeclaration') continue;
    const declaration = node.declaration;
    if (declaration && declaration.id) names.push(declaration.id.name);
    if (declaration && declaration.declarations) {
      for (const d of declaration.declarations) if (d.id.type === 'Identifier') names.push(d.id.name);
    }
    // Re-exports pass one implementation on; they are not a second one.
    if (!node.source) for (const s of node.specifiers) names.push(s.exported.name);
  }
  return names;
}

const owners = new Map();
for (const file of modulesUnder(WEB)) {
  for (const name of exportedNames(file)) {
    if (!owners.has(name)) owners.set(name, []);
    owners.get(name).push(path.relative(WEB, file));
  }
}
const clashes = [...owners].filter(([, files]) => files.length > 1);
for (const [name, files] of clashes) console.error(`${name} is exported by ${files.join(' and ')}`);
if (clashes.length) {
  console.error('Each name is exported by one module: import it from there instead of defining it again.');
  process.exit(1);
}
