// Writes the copyright file of a Debian package: our own notice, then the licence of every work
// of others that the package's executable contains, copied in full from the file it came with,
// so the list always matches the versions that were built in.
//   node tools/deb-copyright.js OUT "jsPDF (MIT)=node_modules/jspdf/LICENSE" ...
'use strict';

const fs = require('node:fs');
const path = require('node:path');

const [target, ...works] = process.argv.slice(2);
if (!target || works.some((work) => !work.includes('='))) {
  throw new Error('usage: deb-copyright.js OUT "NAME=LICENCE-FILE" ...');
}

const RULE = '-'.repeat(78);
const bundled = works.map((work) => {
  const at = work.indexOf('=');
  const name = work.slice(0, at);
  const file = work.slice(at + 1);
  // An npm package's licence lies beside its package.json, which says the version built in.
  const manifest = path.join(path.dirname(file), 'package.json');
  const version = fs.existsSync(manifest) ? `, version ${JSON.parse(fs.readFileSync(manifest, 'utf8')).version}` : '';
  return { name: `${name}${version}`, file, text: fs.readFileSync(file, 'utf8').trimEnd() };
});

const lines = [
  'Tarvelo Pro ("Tarvelo School Management")',
  '',
  'Copyright: the makers of Tarvelo Pro. All rights reserved.',
  'This is not free software: it is licensed to the schools that use it by its makers.',
];
if (bundled.length) {
  lines.push('', 'The executable contains these works of others, each under its own licence, given in full below:');
  for (const work of bundled) lines.push(`  - ${work.name}`);
  for (const work of bundled)
    lines.push('', RULE, `${work.name} (from ${work.file.replace(/^.*node_modules\//, '')})`, '', work.text);
}
const written = `${lines.join('\n')}\n`;
if (!fs.existsSync(target) || fs.readFileSync(target, 'utf8') !== written) fs.writeFileSync(target, written);
