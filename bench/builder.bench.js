// How quickly the marksheet builder's live preview follows an edit of a 12-row layout, drawn for
// a student of a class of 40 with 6 exams, 10 subjects (every mark stored) and 4 activities, in
// Chromium through the page server. Figures, each from the event to the end of the next drawn
// frame after the preview shows the change:
//   - a keystroke in a text setting (the marks table's total label);
//   - a colour chosen (the marks table's header background);
//   - a width slid (the first of two sections of a row: its row card and the preview);
//   - the same keystroke with the page's handler held back (floor);
//   - drawing the sheet alone (renderMarksheetFromLayout on the open copy, no DOM).
// Each keystroke is also checked to leave the row cards and the settings fields in place (the
// editor never rebuilds the page on a keystroke).
//
//   node bench/builder.bench.js [--runs N]
//
// Writes bench/results/builder.md and bench/results/builder.json.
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
const STUDENTS = 40;
const SUBJECTS = 10;
const EXAMS = 6;

// Runs in the page: the school, one class with every mark, and a 12-row layout made the default.
async function seed([students, subjects, exams]) {
  const stores = await import('/lib/stores.js');
  const { newSection } = await import('/result/layouts.js');
  await stores.saveSchoolInfo({ name: 'सरस्वती विद्या मंदिर', address: 'Station Road, Kota', contact1: '98290 00000' });
  const pattern = Array.from({ length: exams }, (_, i) => ({
    key: `exam_${i + 1}`,
    label: `Exam ${i + 1}`,
    maxMarks: i % 2 ? 100 : 20,
    order: i + 1,
  }));
  const classId = await stores.saveClass({ name: 'Class 5', code: '', sections: 'A' });
  await stores.saveExamPattern({ classId, className: 'Class 5', exams: pattern });
  const subjectIds = [];
  for (let s = 0; s < subjects; s++)
    subjectIds.push(
      await stores.saveSubject({
        classId,
        name: `Subject ${s + 1}`,
        type: s < 8 ? 'Main' : 'Optional',
        entryType: 'marks',
      }),
    );
  for (let a = 0; a < 4; a++)
    await stores.saveOASubject({ classId, name: `Activity ${a + 1}`, type: 'grade', order: a + 1 });
  for (let i = 0; i < students; i++) {
    const studentId = await stores.saveStudent({
      classId,
      name: `Student ${i + 1}`,
      rollNo: String(i + 1),
      section: 'A',
    });
    for (const subjectId of subjectIds) {
      const record = { studentId, subjectId, classId };
      for (const exam of pattern) record[exam.key] = (i + subjectId) % exam.maxMarks;
      await stores.saveMark(record);
    }
    await stores.saveWorkingDay({ classId, studentId, totalPresent: 180 });
  }
  await stores.saveWorkingDay({ classId, studentId: '', totalWorkingDays: 200, promotedTo: 'Class 6' });
  let n = 0;
  const sec = (type, colPercent) => ({
    ...newSection(type, '', `sec_bench_${++n}`),
    ...(colPercent ? { colPercent } : {}),
  });
  const column = (colPercent) => ({ ...newSection('column', 'col_oa_sum', `sec_bench_${++n}`), colPercent });
  const rows = [
    [sec('header')],
    [sec('student')],
    [sec('marks', 64), column(36)],
    [sec('oa', 50), sec('summary', 50)],
    [sec('overall', 34), sec('gradescale', 33), sec('attendance', 33)],
    [sec('gradescale')],
    [sec('attendance')],
    [sec('remarks', 50), sec('summary', 50)],
    [sec('marks')],
    [sec('overall')],
    [sec('remarks')],
    [sec('footer')],
  ].map((sections, i) => ({ id: `row_bench_${i + 1}`, sections, marginBottom: 6 }));
  const id = await stores.saveMarksheetLayout({ name: 'Twelve rows', mode: 'landscape', colors: {}, fonts: {}, rows });
  await stores.setDefaultMarksheetLayout(id);
}

// Runs in the page: one round of every figure.
async function measure() {
  const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  const canvas = document.getElementById('be-canvas');
  // The preview is drawn in the first frame after the event, so one frame usually ends the wait;
  // the test makes sure the change is on screen before the time is taken.
  const settle = async (test) => {
    await frame();
    while (!test()) await frame();
  };
  const figures = { keystrokes: [], colours: [], widths: [], floor: [], draw: [] };
  document.querySelector('#be-rows .be-row:nth-child(3) .be-pill-select').click();
  await frame();
  const field = [...document.querySelectorAll('#be-panel .be-field')]
    .find((f) => f.querySelector('label').textContent === 'Total label')
    .querySelector('input');
  const colour = [...document.querySelectorAll('#be-panel .be-field')]
    .find((f) => f.querySelector('label').textContent === 'Header background')
    .querySelector('input');
  const cards = [...document.querySelectorAll('#be-rows .be-row')];
  const fields = [...document.querySelectorAll('#be-panel input, #be-panel select')];
  const type = (target, text, kind = 'input') => {
    target.value = text;
    target.dispatchEvent(new Event(kind, { bubbles: true }));
  };
  const shows = (text) => canvas.textContent.includes(text);

  const holdBack = (event) => {
    if (event.target === field) event.stopImmediatePropagation();
  };
  window.addEventListener('input', holdBack, true);
  for (const text of ['TOTAL A', 'TOTAL B']) {
    const start = performance.now();
    type(field, text);
    await frame();
    figures.floor.push(performance.now() - start);
  }
  window.removeEventListener('input', holdBack, true);

  for (const text of ['SUM 1', 'SUM 12', 'SUM 123', 'SUM 1234']) {
    const start = performance.now();
    type(field, text);
    await settle(() => shows(text));
    figures.keystrokes.push(performance.now() - start);
  }
  for (const value of ['#112233', '#223344', '#334455']) {
    const start = performance.now();
    type(colour, value);
    const rgb = `rgb(${parseInt(value.slice(1, 3), 16)}, ${parseInt(value.slice(3, 5), 16)}, ${parseInt(value.slice(5, 7), 16)})`;
    await settle(() => [...canvas.querySelectorAll('th')].some((th) => getComputedStyle(th).backgroundColor === rgb));
    figures.colours.push(performance.now() - start);
  }
  const after = [...document.querySelectorAll('#be-rows .be-row')];
  figures.cardsKept = after.length === cards.length && after.every((card, i) => card === cards[i]);
  figures.fieldsKept = fields.every((f) => f.isConnected);

  const slider = document.getElementById('be-width');
  for (const value of [60, 55, 64]) {
    const start = performance.now();
    type(slider, String(value));
    await settle(() =>
      document.querySelector('#be-rows .be-row:nth-child(3) .be-pill-select b').textContent.includes(`${value}%`),
    );
    figures.widths.push(performance.now() - start);
  }

  // The sheet alone, for the open copy, from the modules the page has loaded.
  const { renderMarksheetFromLayout } = await import('/result/render.js');
  const { getAllMarksheetLayouts, getAllClasses } = await import('/lib/stores.js');
  const { loadClassRecords } = await import('/lib/class-data.js');
  const { classDataSet } = await import('/result-core.js');
  const layout = (await getAllMarksheetLayouts()).find((l) => l.name === 'Twelve rows');
  const data = classDataSet(await loadClassRecords((await getAllClasses())[0].id));
  for (let i = 0; i < 5; i++) {
    const start = performance.now();
    renderMarksheetFromLayout(data.students[0], layout, '2026-27', { data, school: {} });
    figures.draw.push(performance.now() - start);
  }
  figures.rows = layout.rows.length;
  figures.sections = layout.rows.reduce((sum, row) => sum + row.sections.length, 0);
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
    await openAsAdmin(page, server.url, '/result/builder.html');
    await page.waitForSelector('body[data-ready="true"]');
    await page.evaluate(seed, [STUDENTS, SUBJECTS, EXAMS]);
    const rounds = [];
    for (let run = 0; run <= RUNS; run++) {
      await page.reload();
      await page.waitForSelector('body[data-ready="true"]');
      await page.waitForSelector('#be-canvas .marksheet');
      const round = await page.evaluate(measure);
      if (run > 0) rounds.push(round); // the first round warms up
      process.stderr.write(`round ${run}: ${JSON.stringify(round)}\n`);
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
      students: STUDENTS,
      subjects: SUBJECTS,
      exams: EXAMS,
      rows: rounds[0].rows,
      sections: rounds[0].sections,
      runs: RUNS,
      loadAverage: os.loadavg(),
      keystroke: summary(rounds.flatMap((r) => r.keystrokes)),
      colour: summary(rounds.flatMap((r) => r.colours)),
      width: summary(rounds.flatMap((r) => r.widths)),
      floor: summary(rounds.flatMap((r) => r.floor)),
      draw: summary(rounds.flatMap((r) => r.draw)),
      keptOnKeystrokes: rounds.every((r) => r.cardsKept && r.fieldsKept),
      problems,
    };
    if (!results.keptOnKeystrokes) throw new Error('a keystroke rebuilt the structure or the settings panel');
    if (problems.length) throw new Error('the page reported errors: ' + problems.join('; '));
  } finally {
    await browser.close();
    await stopAll();
  }
  const line = (what, r) =>
    `| ${what} | ${r.median.toFixed(1)} | ${r.min.toFixed(1)} | ${r.max.toFixed(1)} | ${r.samples} |`;
  const md = [
    `Marksheet builder, a layout of ${results.rows} rows (${results.sections} sections) previewed for a student of a class of ${results.students} with ${results.exams} exams and ${results.subjects} subjects, Chromium, time from the event to the next drawn frame after the preview shows the change.`,
    '',
    '| action | median ms | min ms | max ms | samples |',
    '|---|---|---|---|---|',
    line('keystroke in a text setting (preview drawn again)', results.keystroke),
    line('colour chosen (preview drawn again)', results.colour),
    line('width slid (row card and preview drawn again)', results.width),
    line("keystroke with the page's handler held back (floor)", results.floor),
    line('drawing the sheet alone (renderMarksheetFromLayout)', results.draw),
    '',
    `Every keystroke left the row cards and the settings fields in place: ${results.keptOnKeystrokes ? 'yes' : 'no'}.`,
    '',
    `Machine load average while measuring: ${results.loadAverage.map((n) => n.toFixed(1)).join(', ')} (2 cores).`,
    '',
  ].join('\n');
  fs.mkdirSync(RESULTS, { recursive: true });
  fs.writeFileSync(path.join(RESULTS, 'builder.md'), md);
  fs.writeFileSync(path.join(RESULTS, 'builder.json'), JSON.stringify(results, null, 2) + '\n');
  process.stdout.write(md);
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
