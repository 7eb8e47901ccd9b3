// How long the result page takes to make the annual marksheets of a 60-student class into one PDF,
// against the floor of drawing the same 60 sheets with html2canvas alone (same layout, scale and
// box, no PDF); and how much memory the page holds at its peak while making the PDF of 20 and of
// 60 students, less the PDF file itself, to show that memory does not grow with the class; and what
// the page still holds once the file is saved and the garbage collected.
// Chromium through the page server; the class has 5 exams, 8 subjects, activities and
// attendance, and the default factory layout (landscape) is used.
//
//   node bench/result-pdf.bench.js [--runs N]
//
// Writes bench/results/result-pdf.md and bench/results/result-pdf.json.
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
const RUNS = argument('--runs', 1);
const RESULTS = path.join(__dirname, 'results');
const STUDENTS = 60;
const RATIO_LIMIT = 1.2;

// Runs in the page: the school and one class with every mark stored.
async function seedClass(students) {
  const stores = await import('/lib/stores.js');
  await stores.saveSchoolInfo({ name: 'सरस्वती विद्या मंदिर', address: 'Station Road, Kota', contact1: '98290 00000' });
  const classId = await stores.saveClass({ name: 'Class 8', code: '', sections: 'A' });
  const exams = ['FA1', 'FA2', 'SA1', 'FA3', 'SA2'].map((label, i) => ({
    key: label.toLowerCase(),
    label,
    maxMarks: i % 2 ? 20 : 80,
    order: i + 1,
  }));
  await stores.saveExamPattern({ classId, className: 'Class 8', exams });
  const subjects = [];
  for (const name of ['हिंदी', 'English', 'Maths', 'Science', 'Social Science', 'Sanskrit', 'Computer', 'Art'])
    subjects.push(
      await stores.saveSubject({ classId, name, type: name === 'Art' ? 'Optional' : 'Main', entryType: 'marks' }),
    );
  const activity = await stores.saveOASubject({ classId, name: 'Drawing', type: 'grade', order: 1 });
  await stores.saveWorkingDay({ classId, studentId: '', totalWorkingDays: 220, promotedTo: 'Class 9' });
  const names = ['Aarav', 'Ananya', 'Diya', 'राहुल', 'प्रिया', 'अमित'];
  for (let s = 0; s < students; s++) {
    const studentId = await stores.saveStudent({
      name: `${names[s % names.length]} ${s + 1}`,
      rollNo: String(s + 1),
      classId,
      section: 'A',
      fatherName: 'Ravi',
    });
    for (const subjectId of subjects) {
      const record = { classId, studentId, subjectId };
      for (const exam of exams) record[exam.key] = Math.round(exam.maxMarks * (0.4 + ((s * 7 + subjectId) % 6) / 10));
      await stores.saveMark(record);
    }
    await stores.saveOtherActivity({ classId, studentId, ['act_' + activity]: 'A' });
    await stores.saveWorkingDay({ classId, studentId, totalPresent: 200 - (s % 20) });
  }
}

async function chooseAnnual(page) {
  await page.selectOption('#rs-class', { label: 'Class 8' });
  await page.waitForSelector('#rs-term:not([disabled])');
  await page.selectOption('#rs-term', { label: 'Annual (All Exams)' });
  await page.waitForSelector('#rs-sheet .marksheet');
  await page.click('.rs-tab[data-tab="bulk"]');
}

async function tick(page, count) {
  await page.evaluate((n) => {
    document.querySelectorAll('#rs-bulk-list input[type="checkbox"]').forEach((box, i) => (box.checked = i < n));
  }, count);
}

// The page's bulk PDF of `count` students: milliseconds from the click to the saved file, the
// file's size, the page's peak JS heap while making it (sampled every 100 ms; it includes garbage
// not yet collected), and the heap the page keeps after a collection once the file is saved.
// With `collecting`, each sample first forces a collection, so the peak is what the page really
// holds part-way through; the collections slow the run, so its time is not a figure.
async function bulkPdf(page, cdp, count, { collecting = false } = {}) {
  await tick(page, count);
  await cdp.send('HeapProfiler.collectGarbage');
  const heap = async () => {
    const { metrics } = await cdp.send('Performance.getMetrics');
    return metrics.find((m) => m.name === 'JSHeapUsedSize').value;
  };
  const base = await heap();
  let peak = base;
  let sampling = true;
  const sampler = (async () => {
    while (sampling) {
      if (collecting) await cdp.send('HeapProfiler.collectGarbage');
      peak = Math.max(peak, await heap());
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  })();
  const start = Date.now();
  const [download] = await Promise.all([
    page.waitForEvent('download', { timeout: 600000 }),
    page.click('#rs-pdf-bulk'),
  ]);
  const ms = Date.now() - start;
  sampling = false;
  await sampler;
  const bytes = fs.statSync(await download.path()).size;
  await page.waitForSelector('#rs-overlay', { state: 'hidden' });
  await cdp.send('HeapProfiler.collectGarbage');
  return { ms, bytes, heapGrowth: peak - base, heapRetained: (await heap()) - base };
}

// The floor: the same sheets drawn with html2canvas alone, in the same off-screen box.
function html2canvasAlone(page, count) {
  return page.evaluate(async (n) => {
    await Promise.all(
      ['/JS/html2canvas.min.js'].map(
        (src) =>
          new Promise((resolve, reject) => {
            if (window.html2canvas) return resolve();
            const script = document.createElement('script');
            script.src = src;
            script.onload = resolve;
            script.onerror = reject;
            document.head.append(script);
          }),
      ),
    );
    const { loadClassRecords } = await import('/lib/class-data.js');
    const { classDataSet } = await import('/result-core.js');
    const { getDefaultMarksheetLayout, getAllClasses, loadSchoolInfo } = await import('/lib/stores.js');
    const { renderMarksheetFromLayout } = await import('/result/render.js');
    const cls = (await getAllClasses()).find((c) => c.name === 'Class 8');
    const data = classDataSet(await loadClassRecords(cls.id));
    const layout = await getDefaultMarksheetLayout();
    const school = await loadSchoolInfo();
    const box = document.createElement('div');
    box.style.cssText = 'position:fixed;left:-12000px;top:0;width:1050px;background:#fff;color:#111';
    document.body.append(box);
    const start = performance.now();
    for (const student of data.students.slice(0, n)) {
      box.innerHTML = renderMarksheetFromLayout(student, layout, '2026-27', { data, school }).html;
      const canvas = await window.html2canvas(box.firstElementChild, {
        scale: 2,
        backgroundColor: '#ffffff',
        useCORS: true,
        logging: false,
      });
      canvas.width = 0;
      canvas.height = 0;
    }
    const ms = performance.now() - start;
    box.remove();
    return ms;
  }, count);
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function main() {
  const server = await startPageServer();
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage();
    await openAsAdmin(page, server.url, '/result.html');
    await page.waitForSelector('body[data-ready="true"]');
    await page.evaluate(seedClass, STUDENTS);
    await page.reload();
    await page.waitForSelector('body[data-ready="true"]');
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Performance.enable');
    await chooseAnnual(page);
    // A warm-up: the libraries loaded, the layout's fonts and the code paths compiled.
    await bulkPdf(page, cdp, 3);
    await html2canvasAlone(page, 3);
    const pdfRuns = [];
    const floorRuns = [];
    for (let run = 0; run < RUNS; run++) {
      floorRuns.push(await html2canvasAlone(page, STUDENTS));
      pdfRuns.push(await bulkPdf(page, cdp, STUDENTS));
    }
    const small = await bulkPdf(page, cdp, 20);
    const large = pdfRuns[pdfRuns.length - 1];
    const heldSmall = await bulkPdf(page, cdp, 20, { collecting: true });
    const heldLarge = await bulkPdf(page, cdp, STUDENTS, { collecting: true });
    const pdfMs = median(pdfRuns.map((r) => r.ms));
    const floorMs = median(floorRuns);
    const ratio = pdfMs / floorMs;
    const mb = (bytes) => (bytes / 1048576).toFixed(1);
    const figures = {
      date: new Date().toISOString(),
      machine: `${os.cpus().length} × ${os.cpus()[0].model}`,
      students: STUDENTS,
      runs: RUNS,
      pdfMs: Math.round(pdfMs),
      html2canvasAloneMs: Math.round(floorMs),
      ratio: Number(ratio.toFixed(3)),
      ratioLimit: RATIO_LIMIT,
      pdfBytes60: large.bytes,
      heapGrowth60: large.heapGrowth,
      pdfBytes20: small.bytes,
      heapGrowth20: small.heapGrowth,
      heapRetained60: large.heapRetained,
      heapRetained20: small.heapRetained,
      heapHeldMidRun20: heldSmall.heapGrowth,
      heapHeldMidRun60: heldLarge.heapGrowth,
    };
    const lines = [
      `# Annual marksheets of ${STUDENTS} students to one PDF (Chromium)`,
      '',
      `${figures.date}, ${figures.machine}, median of ${RUNS} run(s)`,
      '',
      '| Figure | Value |',
      '|---|---|',
      `| Bulk PDF, click to saved file | ${figures.pdfMs} ms |`,
      `| The same sheets through html2canvas alone | ${figures.html2canvasAloneMs} ms |`,
      `| Ratio (limit ${RATIO_LIMIT}) | ${figures.ratio} |`,
      `| 20 students: PDF size, peak heap growth, growth less the PDF | ${mb(small.bytes)} MB, ${mb(small.heapGrowth)} MB, ${mb(small.heapGrowth - small.bytes)} MB |`,
      `| 60 students: PDF size, peak heap growth, growth less the PDF | ${mb(large.bytes)} MB, ${mb(large.heapGrowth)} MB, ${mb(large.heapGrowth - large.bytes)} MB |`,
      `| Heap kept once the file is saved (20, 60 students) | ${mb(small.heapRetained)} MB, ${mb(large.heapRetained)} MB |`,
      `| Heap held part-way through, after a collection (20, ${STUDENTS} students) | ${mb(heldSmall.heapGrowth)} MB, ${mb(heldLarge.heapGrowth)} MB |`,
      '',
    ];
    fs.mkdirSync(RESULTS, { recursive: true });
    fs.writeFileSync(path.join(RESULTS, 'result-pdf.json'), JSON.stringify(figures, null, 2) + '\n');
    fs.writeFileSync(path.join(RESULTS, 'result-pdf.md'), lines.join('\n'));
    console.log(lines.join('\n'));
    if (ratio > RATIO_LIMIT) process.exitCode = 1;
  } finally {
    await browser.close();
    await stopAll();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
