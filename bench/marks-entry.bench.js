// How quickly marks entry answers a full class: a class of 60 students with 6 exams and 10
// subjects, every mark of every exam stored (600 marks records), among eleven more classes of the
// same size, in Chromium through the page server. Figures, each from the event to the end of the
// next drawn frame:
//   - choosing the class (one read transaction of everything the class holds, the subject list,
//     the activity table);
//   - choosing a subject (the exam grid of 60 rows drawn);
//   - a keystroke in one marks field, against the floor of the same keystroke with the page's
//     handler held back; each keystroke is also checked to leave every other row's elements as
//     they were (the grid is never rebuilt by typing);
//   - saving the exam for the class (60 records in one transaction, then the grid drawn again).
//
//   node bench/marks-entry.bench.js [--runs N]
//
// Writes bench/results/marks-entry.md and bench/results/marks-entry.json.
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { startPageServer, launchBrowser, stopAll } = require('../tests/e2e/support/harness');
const { openAsAdmin } = require('../tests/e2e/support/session');

const argument = (name, fallback) => {
  const at = process.argv.indexOf(name);
  return at > 0 ? Number(process.argv[at + 1]) : fallback;
};
const RUNS = argument('--runs', 7);
const RESULTS = path.join(__dirname, 'results');
const CLASSES = 12;
const STUDENTS = 60;
const SUBJECTS = 10;
const EXAMS = 6;

// Runs in the page: the classes, each with its pattern, subjects, activities, students and every
// mark stored. Resolves with the name of the class to open.
async function seedClasses([classes, students, subjects, exams]) {
  const { dbTransaction } = await import('/lib/db.js');
  const names = ['Aarav', 'Ananya', 'Diya', 'Ishaan', 'Kavya', 'राहुल', 'प्रिया', 'अमित', 'नेहा', 'Rohan'];
  const pattern = Array.from({ length: exams }, (_, i) => ({
    key: `exam_${i + 1}`,
    label: `Exam ${i + 1}`,
    maxMarks: i % 2 ? 100 : 20,
    order: i + 1,
  }));
  await dbTransaction(
    ['classes', 'examPatterns', 'subjects', 'oaSubjects', 'students', 'marks'],
    'readwrite',
    async (t) => {
      const done = (request) =>
        new Promise((resolve, reject) => {
          request.onsuccess = () => resolve(request.result);
          request.onerror = () => reject(request.error);
        });
      for (let c = 0; c < classes; c++) {
        const name = `Class ${c + 1}`;
        const classId = await done(t.objectStore('classes').add({ name, code: '', sections: 'A, B' }));
        t.objectStore('examPatterns').add({ classId, className: name, exams: pattern, updatedAt: '' });
        const subjectIds = [];
        for (let s = 0; s < subjects; s++)
          subjectIds.push(
            await done(
              t.objectStore('subjects').add({
                classId,
                name: `Subject ${s + 1}`,
                type: s < 6 ? 'Main' : 'Optional',
                entryType: 'marks',
              }),
            ),
          );
        for (let a = 0; a < 4; a++)
          t.objectStore('oaSubjects').add({
            classId,
            name: `Activity ${a + 1}`,
            type: a % 2 ? 'marks' : 'grade',
            maxMarks: a % 2 ? 50 : null,
            order: a + 1,
          });
        for (let i = 0; i < students; i++) {
          const studentId = await done(
            t.objectStore('students').add({
              classId,
              name: `${names[i % names.length]} ${i + 1}`,
              rollNo: String(i + 1),
              section: i % 2 ? 'B' : 'A',
            }),
          );
          for (const subjectId of subjectIds) {
            const record = { studentId, subjectId, classId };
            for (const exam of pattern) {
              record[exam.key] = (i + subjectId) % exam.maxMarks;
              record[exam.key + '_ab'] = false;
            }
            t.objectStore('marks').add(record);
          }
        }
      }
    },
  );
  return `Class ${Math.ceil(classes / 2)}`;
}

// Runs in the page: one round of every figure.
async function measure(className) {
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  const until = async (test) => {
    while (!test()) await new Promise((resolve) => setTimeout(resolve, 0));
  };
  const classSelect = document.getElementById('me-class');
  const subjectSelect = document.getElementById('me-subject');
  const choose = (select, text) => {
    select.value = [...select.options].find((o) => o.textContent === text).value;
    select.dispatchEvent(new Event('change', { bubbles: true }));
  };
  const figures = {};

  // Back to no class, so the choice below loads it afresh.
  classSelect.value = '';
  classSelect.dispatchEvent(new Event('change', { bubbles: true }));
  await frame();
  let start = performance.now();
  choose(classSelect, className);
  await until(() => !subjectSelect.disabled);
  await frame();
  figures.openClass = performance.now() - start;

  start = performance.now();
  choose(subjectSelect, 'Subject 3 (Main)');
  await until(() => document.querySelectorAll('#tab-exam tbody tr').length > 0);
  await frame();
  figures.openSubject = performance.now() - start;
  figures.rows = document.querySelectorAll('#tab-exam tbody tr').length;

  // Keystrokes in the middle row, with and without the page's handler.
  const rows = [...document.querySelectorAll('#tab-exam tbody tr')];
  const field = rows[Math.floor(rows.length / 2)].querySelector('input.me-mark');
  const fields = rows.map((row) => row.querySelector('input.me-mark'));
  const type = (text) => {
    field.value = text;
    field.dispatchEvent(new Event('input', { bubbles: true }));
  };
  const holdBack = (event) => {
    if (event.target === field) event.stopImmediatePropagation();
  };
  figures.keystrokes = [];
  figures.floor = [];
  window.addEventListener('input', holdBack, true);
  for (const text of ['1', '12', '1', '']) {
    start = performance.now();
    type(text);
    await frame();
    figures.floor.push(performance.now() - start);
  }
  window.removeEventListener('input', holdBack, true);
  for (const text of ['1', '12', '1', '15']) {
    start = performance.now();
    type(text);
    await frame();
    figures.keystrokes.push(performance.now() - start);
  }
  const after = [...document.querySelectorAll('#tab-exam tbody tr')];
  figures.gridKept = after.length === rows.length && after.every((row, i) => row === rows[i]);
  figures.fieldsKept = fields.every((f, i) => after[i].contains(f));

  // Save the exam for the class: from the click to the new grid drawn after the toast.
  for (const toast of document.querySelectorAll('.toast')) toast.dataset.seen = '';
  start = performance.now();
  document.getElementById('exam-save').click();
  await until(() => document.querySelector('.toast:not([data-seen])'));
  await frame();
  figures.save = performance.now() - start;
  figures.saveToast = document.querySelector('.toast:not([data-seen]) .toast-text').textContent;
  return figures;
}

(async () => {
  const server = await startPageServer();
  const browser = await launchBrowser();
  const problems = [];
  let results;
  try {
    const page = await browser.newPage({ viewport: { width: 1366, height: 768 } });
    page.on('console', (message) => message.type() === 'error' && problems.push(message.text()));
    page.on('pageerror', (error) => problems.push(error.message));
    await openAsAdmin(page, server.url, '/marks-entry.html');
    await page.waitForSelector('body[data-ready="true"]');
    const seedStart = Date.now();
    const className = await page.evaluate(seedClasses, [CLASSES, STUDENTS, SUBJECTS, EXAMS]);
    process.stderr.write(`seeded ${CLASSES} classes in ${Date.now() - seedStart} ms\n`);
    const pageStart = Date.now();
    await page.reload();
    await page.waitForSelector('body[data-ready="true"]');
    const pageReadyMs = Date.now() - pageStart;
    await page.evaluate(measure, className); // warm-up
    const rounds = [];
    for (let run = 0; run < RUNS; run++) {
      rounds.push(await page.evaluate(measure, className));
      process.stderr.write(`round ${run + 1}: ${JSON.stringify(rounds[run])}\n`);
    }
    const summary = (values) => {
      const sorted = [...values].sort((a, b) => a - b);
      return {
        median: sorted[Math.floor(sorted.length / 2)],
        min: sorted[0],
        max: sorted[sorted.length - 1],
        samples: sorted.length,
      };
    };
    results = {
      classes: CLASSES,
      students: STUDENTS,
      subjects: SUBJECTS,
      exams: EXAMS,
      marksRecords: CLASSES * STUDENTS * SUBJECTS,
      runs: RUNS,
      loadAverage: os.loadavg(),
      pageReadyMs,
      rows: rounds[0].rows,
      openClass: summary(rounds.map((r) => r.openClass)),
      openSubject: summary(rounds.map((r) => r.openSubject)),
      keystroke: summary(rounds.flatMap((r) => r.keystrokes)),
      keystrokeFloor: summary(rounds.flatMap((r) => r.floor)),
      save: summary(rounds.map((r) => r.save)),
      saveToast: rounds[0].saveToast,
      gridKeptOnKeystrokes: rounds.every((r) => r.gridKept && r.fieldsKept),
      problems,
    };
    if (!results.gridKeptOnKeystrokes) throw new Error('a keystroke rebuilt rows of the grid');
    if (problems.length) throw new Error('the page reported errors: ' + problems.join('; '));
  } finally {
    await browser.close();
    await stopAll();
  }
  const line = (what, r) =>
    `| ${what} | ${r.median.toFixed(1)} | ${r.min.toFixed(1)} | ${r.max.toFixed(1)} | ${r.samples} |`;
  const md = [
    `Marks entry, a class of ${results.students} students with ${results.exams} exams and ${results.subjects} subjects (every mark stored), among ${results.classes} such classes (${results.marksRecords} marks records), Chromium, time from the event to the next drawn frame.`,
    '',
    '| action | median ms | min ms | max ms | samples |',
    '|---|---|---|---|---|',
    line('choose the class (read the class, fill the subject list, build the activity table)', results.openClass),
    line(`choose a subject (draw the exam grid of ${results.rows} rows)`, results.openSubject),
    line('keystroke in one marks field', results.keystroke),
    line("keystroke with the page's handler held back (floor)", results.keystrokeFloor),
    line(`save the exam for the class (${results.rows} records, one transaction, grid drawn again)`, results.save),
    '',
    `Every keystroke left every row and field of the grid in place: ${results.gridKeptOnKeystrokes ? 'yes' : 'no'}. Save toast: "${results.saveToast}".`,
    '',
    `Page ready after a reload: ${results.pageReadyMs} ms. Machine load average while measuring: ${results.loadAverage.map((n) => n.toFixed(1)).join(', ')} (2 cores).`,
    '',
  ].join('\n');
  fs.mkdirSync(RESULTS, { recursive: true });
  fs.writeFileSync(path.join(RESULTS, 'marks-entry.md'), md);
  fs.writeFileSync(path.join(RESULTS, 'marks-entry.json'), JSON.stringify(results, null, 2) + '\n');
  process.stdout.write(md);
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
