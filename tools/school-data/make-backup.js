// Writes the generated school as a backup file of version 3, the file the backup page writes and
// restores: {version, app, exportedAt, school, stores}, two-space indentation, the stores in the
// page's export order. The file is streamed store by store (attendance in chunks), so the large
// school never has to be one string in memory.
//
//   node tools/school-data/make-backup.js [--variant large|small] [--seed N] [--out FILE]
//
// Without --out the file goes to Tarvelo_Backup_<school>_<date>.json in the current folder.
'use strict';

const fs = require('node:fs');
const data = require('./school-data');

// The lines of JSON.stringify(value, null, 2), each indented by `depth` more levels, as they
// appear inside the whole file.
function indented(value, depth) {
  const pad = '  '.repeat(depth);
  return pad + JSON.stringify(value, null, 2).replace(/\n/g, '\n' + pad);
}

// Calls write(text) with the file in pieces; returns a promise when write returns promises.
async function writeBackup(options, write) {
  const school = data.schoolDataRecords(options, 'school')[0];
  const header = {
    version: 3,
    app: 'Tarvelo School Management',
    exportedAt: `${options.today}T10:30:00.000Z`,
    school: (school && school.name) || 'Tarvelo',
  };
  let text =
    '{\n' +
    Object.entries(header)
      .map(([k, v]) => `  ${JSON.stringify(k)}: ${JSON.stringify(v)},\n`)
      .join('');
  text += '  "stores": {';
  await write(text);
  const steps = data.schoolDataSteps(options).filter(([store]) => data.SCHOOL_BACKUP_ORDER.includes(store));
  const order = data.SCHOOL_BACKUP_ORDER;
  for (let s = 0; s < order.length; s++) {
    const store = order[s];
    await write(`${s ? ',' : ''}\n    ${JSON.stringify(store)}: [`);
    let first = true;
    for (const [, chunk] of steps.filter(([name]) => name === store)) {
      const records = data.schoolDataRecords(options, store, chunk);
      let piece = '';
      for (const record of records) {
        piece += (first ? '\n' : ',\n') + indented(record, 3);
        first = false;
      }
      if (piece) await write(piece);
    }
    await write(first ? ']' : '\n    ]');
  }
  await write('\n  }\n}');
}

function backupFileName(options) {
  const school = data.schoolDataRecords(options, 'school')[0];
  // Letters, digits and Devanagari characters stay; everything else becomes "_".
  const keep = (ch) => /[A-Za-z0-9]/.test(ch) || (ch >= '\u0900' && ch <= '\u097f');
  const name = Array.from(school.name, (ch) => (keep(ch) ? ch : '_')).join('');
  return `Tarvelo_Backup_${name}_${options.today}.json`;
}

// Writes the backup to `file` through a stream that waits for the disk when it falls behind.
async function writeBackupFile(options, file) {
  const out = fs.createWriteStream(file);
  const done = new Promise((resolve, reject) => {
    out.on('finish', resolve);
    out.on('error', reject);
  });
  await writeBackup(options, (text) =>
    out.write(text) ? undefined : new Promise((resolve) => out.once('drain', resolve)),
  );
  out.end();
  await done;
}

if (require.main === module) {
  const arg = (name, fallback) => {
    const at = process.argv.indexOf(name);
    return at > 0 ? process.argv[at + 1] : fallback;
  };
  const seed = Number(arg('--seed', '20260227'));
  if (!Number.isInteger(seed)) {
    console.error('--seed takes a whole number');
    process.exit(2);
  }
  let options;
  try {
    options = data.schoolDataOptions(arg('--variant', 'large'), seed);
  } catch (error) {
    console.error(error.message);
    process.exit(2);
  }
  const file = arg('--out', backupFileName(options));
  writeBackupFile(options, file).then(
    () => console.log(`wrote ${file} (${fs.statSync(file).size} bytes)`),
    (error) => {
      console.error(`could not write ${file}: ${error.message}`);
      process.exitCode = 1;
    },
  );
}

module.exports = { writeBackup, writeBackupFile, backupFileName };
