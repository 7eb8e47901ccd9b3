// The result page in Chromium: the class and term choice, single-exam sheets in pages of nine,
// annual sheets from the chosen layout and orientation, the layout lists, printing, and the PDF
// files with their progress and their "ready" message; names shown as text.
'use strict';

const { test } = require('node:test');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const assert = require('node:assert/strict');
const { usePagesAndBrowser } = require('./support/harness');
const { ResultPage } = require('./support/pages/result');

const env = usePagesAndBrowser();

const HOSTILE = `<img src=x onerror="document.body.dataset.owned=1">O'Brien`;

// Runs in the page: the school, a class of seven students (one with a hostile name, one without
// marks) with three exams, three Main subjects, a grade subject, an activity and working days, and
// an empty class.
async function seedClass(hostile) {
  const stores = await import('/lib/stores.js');
  const { metaSet } = await import('/lib/db.js');
  await stores.saveSchoolInfo({ name: 'सरस्वती विद्या मंदिर', address: 'Station Road, Kota', contact1: '98290 00000' });
  await metaSet('activeAcademicYear', '2025-26');
  const classId = await stores.saveClass({ name: 'Class 5', code: '', sections: 'A' });
  await stores.saveClass({ name: 'Class 9', code: '', sections: 'A' });
  await stores.saveExamPattern({
    classId,
    className: 'Class 5',
    exams: [
      { key: 'fa1', label: 'FA1', maxMarks: 10, order: 1 },
      { key: 'fa2', label: 'FA2', maxMarks: 10, order: 2 },
      { key: 'sa1', label: 'SA1', maxMarks: 80, order: 3 },
    ],
  });
  const subjects = [];
  for (const name of ['हिंदी', 'English', 'Maths'])
    subjects.push(await stores.saveSubject({ classId, name, type: 'Main', entryType: 'marks' }));
  const art = await stores.saveSubject({ classId, name: 'Art', type: 'Optional', entryType: 'grade' });
  const activity = await stores.saveOASubject({ classId, name: 'Drawing', type: 'grade', order: 1 });
  await stores.saveWorkingDay({ classId, studentId: '', totalWorkingDays: 200, promotedTo: 'Class 6' });
  const names = ['Asha', 'Bina', hostile, 'Dev', 'Esha', 'Farid', 'Gita'];
  for (const [at, name] of names.entries()) {
    const studentId = await stores.saveStudent({
      name,
      rollNo: String(at + 1),
      classId,
      section: 'A',
      fatherName: 'Ravi',
    });
    if (name === 'Gita') continue;
    for (const subjectId of subjects)
      await stores.saveMark({ classId, studentId, subjectId, fa1: 8, fa2: 7, sa1: at === 1 ? 10 : 60 + at });
    await stores.saveMark({ classId, studentId, subjectId: art, fa1: 'A', fa2: 'B', sa1: 'A' });
    await stores.saveOtherActivity({ classId, studentId, ['act_' + activity]: 'A+' });
    await stores.saveWorkingDay({ classId, studentId, totalPresent: 180 });
  }
  return { classId };
}

const open = (t) => ResultPage.open(env, t, { seed: seedClass, seedArg: HOSTILE });

test('single-exam sheets: preview, bulk list, nine to a printed page, and their PDF', async (t) => {
  const result = await open(t);
  const { page } = result;
  assert.equal(await result.title.textContent(), '📊 Results & Marksheets');
  assert.equal(
    await result.session.inputValue(),
    await page.evaluate(() => {
      const now = new Date();
      const start = now.getMonth() >= 3 ? now.getFullYear() : now.getFullYear() - 1;
      return `${start}-${String((start + 1) % 100).padStart(2, '0')}`;
    }),
  );
  await result.choose('Class 5');
  assert.deepEqual(await result.term.locator('option').allTextContents(), [
    '— Select Term —',
    'FA1',
    'FA2',
    'SA1',
    'Annual (All Exams)',
  ]);
  await result.term.selectOption({ label: 'SA1' });
  await result.preview.sheet.locator('.ss-sheet').waitFor();
  assert.ok(await page.locator('#rs-annual-bar').isHidden());
  assert.equal(await result.preview.student.locator('option').count(), 7);
  const sheet = await result.preview.sheet.textContent();
  for (const part of [
    'सरस्वती विद्या मंदिर',
    'SA1 | ',
    'Asha',
    'हिंदी',
    '60 / 80',
    'Total',
    'Percentage',
    'Class Teacher',
  ])
    assert.ok(sheet.includes(part), `the sheet shows ${part}`);

  // The hostile name is text in the preview list, the sheet and the bulk list.
  await result.preview.student.selectOption({ label: `3. ${HOSTILE}` });
  await page.waitForFunction((name) => document.getElementById('rs-sheet').textContent.includes(name), HOSTILE);
  await result.tab('Bulk Print / PDF').click();
  assert.equal(await result.bulk.rows.count(), 7);
  assert.match(await result.bulk.rows.nth(0).textContent(), /^1\. Asha\d+\.\d\d% · \w+ · PASS$/);
  assert.match(await result.bulk.rows.nth(1).textContent(), /FAIL$/);
  assert.equal(await page.locator('main img').count(), 0);
  assert.equal(await page.evaluate(() => document.body.dataset.owned), undefined);

  // Seven sheets of four subjects fit one page of nine, in print and in the PDF.
  const printed = await result.printed(result.bulk.print);
  assert.match(printed, /size: A4 portrait; margin: 0/);
  assert.equal(printed.split('class="print-page"').length - 1, 1);
  assert.equal(printed.split('class="ss-sheet"').length - 1, 7);
  assert.ok(printed.includes('&lt;img src=x onerror='));
  const pdf = await result.pdf(result.bulk.pdf);
  assert.equal(pdf.name, 'Class 5_SA1_' + (await result.session.inputValue()) + '.pdf');
  assert.equal(pdf.bytes.subarray(0, 5).toString(), '%PDF-');
  assert.equal(pdf.pages, 1);

  // Nothing ticked: nothing printed.
  await result.bulk.deselectAll.click();
  await result.bulk.pdf.click();
  await result.toastSays('No student is selected');
  await result.bulk.print.click();
  await result.toastSays('No student selected');
});

test('a single-exam sheet is no taller than the page arithmetic allows', async (t) => {
  const result = await open(t);
  const heights = await result.page.evaluate(async () => {
    const logic = await import('/result-logic.js');
    const { classDataSet } = await import('/result-core.js');
    const out = [];
    for (const count of [4, logic.SINGLE_NINE_MAX_SUBJECTS, 20]) {
      const subjects = Array.from({ length: count }, (_, i) => ({
        id: i + 1,
        name: 'विज्ञान और प्रौद्योगिकी ' + i,
        type: 'Main',
      }));
      const data = classDataSet({
        cls: { name: 'Class 10 — a long class name for the sheet' },
        subjects,
        exams: [{ key: 'sa1', label: 'SA1', maxMarks: 80 }],
      });
      const student = { id: 1, name: 'A very long student name that does not fit the sheet', rollNo: '1' };
      const sheet = logic.buildSimpleMarksheet({
        data,
        student,
        term: 'sa1',
        session: '2026-27',
        school: { name: 'School' },
      });
      const box = document.createElement('div');
      box.style.cssText = 'position:fixed;left:0;top:0;width:733px';
      box.innerHTML = `<div class="ss-grid">${sheet.html}</div>`;
      document.body.append(box);
      out.push([
        count,
        box.querySelector('.ss-sheet').getBoundingClientRect().height,
        logic.singleSheetHeightPx(count),
      ]);
      box.remove();
    }
    return { out, nineMax: logic.SINGLE_NINE_MAX_SUBJECTS, perPage: [4, 8, 9].map(logic.singleSheetsPerPage) };
  });
  for (const [count, drawn, allowed] of heights.out)
    assert.ok(drawn <= allowed, `${count} subjects: ${drawn} px <= ${allowed} px`);
  assert.equal(heights.nineMax, 8);
  assert.deepEqual(heights.perPage, [9, 9, 6]);
});

test('annual sheets: layouts by orientation, preview, print and a PDF page per student', async (t) => {
  const result = await open(t);
  const { page } = result;
  await result.choose('Class 5', 'Annual (All Exams)');
  await result.preview.sheet.locator('.marksheet').waitFor();
  assert.ok(await page.locator('#rs-annual-bar').isVisible());
  assert.ok(await result.orientation('Landscape').isChecked());
  const landscape = await result.layout.locator('option').allTextContents();
  assert.equal(landscape.length, 7);
  assert.ok(landscape.includes('Navy & Gold (Vista) ★'));
  assert.equal(await result.layout.locator('option:checked').textContent(), 'Navy & Gold (Vista) ★');
  const sheet = await result.preview.sheet.textContent();
  for (const part of [
    'सरस्वती विद्या मंदिर'.toUpperCase(),
    'PROGRESS REPORT',
    'ACADEMIC SESSION',
    'GRAND TOTAL',
    'CO-SCHOLASTIC AREAS',
    'Drawing',
    'A+',
  ])
    assert.ok(sheet.includes(part), `the sheet shows ${part}`);

  // Portrait lists the portrait layouts; choosing one draws it.
  await result.orientation('Portrait').check();
  await page.waitForFunction(() => document.querySelector('#rs-sheet .marksheet.ms-portrait'));
  assert.equal(await result.layout.locator('option').count(), 5);
  await result.layout.selectOption({ label: 'Simple — Portrait' });
  await page.waitForFunction(() =>
    document.querySelector('#rs-sheet').textContent.includes('Co Scholastic Areas / Activities'),
  );

  // A session left empty prints the active academic year.
  await result.session.fill('');
  await page.waitForFunction(() => document.querySelector('#rs-sheet').textContent.includes('Session : 2025-26'));

  const printed = await result.printed(result.preview.print);
  assert.match(printed, /size: A4 portrait; margin: 0/);
  assert.equal(printed.split('class="print-page"').length - 1, 1);

  await result.orientation('Landscape').check();
  await page.waitForFunction(() => document.querySelector('#rs-sheet .marksheet.ms-landscape'));
  await result.tab('Bulk Print / PDF').click();
  const bulk = await result.printed(result.bulk.print);
  assert.match(bulk, /size: A4 landscape; margin: 0/);
  assert.equal(bulk.split('class="print-page"').length - 1, 7);

  // The bulk PDF: one page per ticked student, the overlay with its count, "ready" only once the
  // file is made.
  await result.bulk.box(`2. Bina`).uncheck();
  await page.evaluate(() => {
    window.__order = [];
    const make = URL.createObjectURL;
    URL.createObjectURL = (blob) => {
      if (blob.type === 'application/pdf') window.__order.push('file');
      return make.call(URL, blob);
    };
    new MutationObserver(() => {
      const shown = [...document.querySelectorAll('.toast-text')].some((n) => n.textContent === '6 marksheets ready!');
      if (shown && !window.__order.includes('ready')) window.__order.push('ready');
      const overlay = document.getElementById('rs-overlay');
      if (!overlay.hidden && !window.__order.includes('overlay'))
        window.__order.push('overlay', document.getElementById('rs-overlay-count').textContent);
    }).observe(document.body, { subtree: true, childList: true, attributes: true });
  });
  const pdf = await result.pdf(result.bulk.pdf);
  await result.toastSays('6 marksheets ready!');
  assert.deepEqual(await page.evaluate(() => window.__order), ['overlay', '6 students', 'file', 'ready']);
  assert.equal(pdf.pages, 6);
  assert.equal(pdf.name, 'Class 5_Annual_landscape_2025-26.pdf');
  assert.ok(await result.overlay.isHidden());
});

test('an orientation without stored layouts draws the built-in one; an empty class says so', async (t) => {
  const result = await open(t);
  const { page } = result;
  // Seeding puts a deleted factory layout back, so the portrait ones are turned landscape instead.
  await page.evaluate(async () => {
    const { getAllMarksheetLayouts, saveMarksheetLayout } = await import('/lib/stores.js');
    for (const layout of await getAllMarksheetLayouts())
      if (layout.mode === 'portrait') await saveMarksheetLayout({ ...layout, mode: 'landscape' });
  });
  await result.reload();
  await result.choose('Class 5', 'Annual (All Exams)');
  await result.orientation('Portrait').check();
  await page.waitForFunction(() => document.querySelector('#rs-sheet .marksheet.ms-portrait'));
  assert.deepEqual(await result.layout.locator('option').allTextContents(), ['No portrait layouts']);
  assert.ok((await result.preview.sheet.textContent()).includes('Co-Scholastic Activities'));

  await result.choose('Class 9', 'Annual (All Exams)');
  await result.preview.empty.waitFor();
  await result.tab('Bulk Print / PDF').click();
  await result.bulk.empty.waitFor();
  await result.bulk.pdf.click();
  await result.toastSays('Select class and term');
});

test('html2canvas draws the report banner with its title, as the PDF needs', async (t) => {
  const result = await open(t);
  const light = await result.page.evaluate(async () => {
    await new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = '/JS/html2canvas.min.js';
      script.onload = resolve;
      script.onerror = reject;
      document.head.append(script);
    });
    const { classDataSet } = await import('/result-core.js');
    const { renderMarksheetFromLayout } = await import('/result/render.js');
    const layout = {
      mode: 'landscape',
      rows: [
        {
          id: 'r',
          sections: [
            { id: 's', type: 'header', config: { reportBanner: true, sessionPosn: 'hidden', titleBgColor: '#16245a' } },
          ],
        },
      ],
    };
    const data = classDataSet({ cls: { name: 'Class 5' }, exams: [] });
    const box = document.createElement('div');
    box.style.cssText = 'position:fixed;left:-12000px;top:0;width:1050px';
    box.innerHTML = renderMarksheetFromLayout({ id: 1, name: 'A' }, layout, '2026-27', {
      data,
      school: { name: 'S' },
    }).html;
    document.body.append(box);
    // The whole sheet is drawn, as for the PDF; the banner's part of it is counted.
    const sheet = box.firstElementChild;
    const canvas = await window.html2canvas(sheet, { scale: 1, backgroundColor: '#ffffff', logging: false });
    const outer = sheet.getBoundingClientRect();
    const banner = box.querySelector('.ms-banner').getBoundingClientRect();
    const [x, y, w, h] = [
      banner.left - outer.left + 8,
      banner.top - outer.top + 4,
      banner.width - 16,
      banner.height - 8,
    ];
    const pixels = canvas
      .getContext('2d')
      .getImageData(Math.round(x), Math.round(y), Math.round(w), Math.round(h)).data;
    let count = 0;
    for (let i = 0; i < pixels.length; i += 4)
      if (pixels[i] > 200 && pixels[i + 1] > 200 && pixels[i + 2] > 200) count++;
    box.remove();
    return { count, area: Math.round(w) * Math.round(h) };
  });
  // White title letters on the dark banner: a few percent of its pixels, none when left out.
  assert.ok(light.count > light.area * 0.03, `title pixels ${light.count} of ${light.area}`);
});

// What the PDF is made of, checked by a PDF reader: one JPEG page picture per student at the
// drawing's scale. Pictures are encoded in a worker where the engine has OffscreenCanvas, and on
// the page where it has not.
const ENCODERS = [
  { name: 'in a worker', workers: 1, prepare: () => {} },
  {
    name: 'on the page without OffscreenCanvas',
    workers: 0,
    prepare: () => {
      delete window.OffscreenCanvas;
    },
  },
];

for (const encoder of ENCODERS) {
  test(`the bulk PDF's pages are the sheets' pictures, encoded ${encoder.name}`, async (t) => {
    const result = await open(t);
    const { page } = result;
    await result.choose('Class 5', 'Annual (All Exams)');
    await result.tab('Bulk Print / PDF').click();
    await page.evaluate(encoder.prepare);
    await page.evaluate(() => {
      window.__workers = 0;
      const Base = window.Worker;
      window.Worker = class extends Base {
        constructor(...args) {
          super(...args);
          window.__workers++;
        }
      };
    });
    const pdf = await result.pdf(result.bulk.pdf);
    await result.toastSays('7 marksheets ready!');
    assert.equal(await page.evaluate(() => window.__workers), encoder.workers);
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'result-pdf-'));
    try {
      const file = path.join(dir, 'sheets.pdf');
      fs.writeFileSync(file, pdf.bytes);
      const info = spawnSync('pdfinfo', [file], { encoding: 'utf8' });
      assert.equal(info.status, 0, info.stderr);
      // A reader mends a damaged cross-reference table with a warning: none is allowed.
      assert.equal(info.stderr, '');
      assert.match(info.stdout, /^Pages:\s+7$/m);
      const images = spawnSync('pdfimages', ['-list', file], { encoding: 'utf8' })
        .stdout.trim()
        .split('\n')
        .slice(2)
        .map((line) => line.trim().split(/\s+/));
      // page num type width height color comp bpc enc ...
      assert.deepEqual(
        images.map((row) => [row[0], row[2], row[3], row[5], row[8]]),
        [1, 2, 3, 4, 5, 6, 7].map((n) => [String(n), 'image', '2100', 'rgb', 'jpeg']),
      );
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });
}

// A picture that cannot be made stops the PDF with its reason: no file, no "ready", the overlay
// gone, and no failure left unhandled while the next sheet was being drawn.
const PICTURE_FAILURES = [
  {
    name: 'the worker gets no picture',
    message: 'PDF error: no memory for the picture',
    prepare: () => {
      let made = 0;
      const make = window.createImageBitmap;
      window.createImageBitmap = (...args) =>
        ++made === 3 ? Promise.reject(new Error('no memory for the picture')) : make(...args);
    },
  },
  {
    name: 'the page cannot encode a canvas',
    message: 'PDF error: The page could not be made into a picture',
    prepare: () => {
      delete window.OffscreenCanvas;
      let made = 0;
      const toBlob = HTMLCanvasElement.prototype.toBlob;
      HTMLCanvasElement.prototype.toBlob = function (callback, ...rest) {
        if (++made === 3) return setTimeout(() => callback(null));
        return toBlob.call(this, callback, ...rest);
      };
    },
  },
];

for (const failure of PICTURE_FAILURES) {
  test(`the bulk PDF stops with its reason when ${failure.name}`, async (t) => {
    const result = await ResultPage.open(env, t, { seed: seedClass, seedArg: HOSTILE, allowConsole: [/PDF error/] });
    const { page } = result;
    await result.choose('Class 5', 'Annual (All Exams)');
    await result.tab('Bulk Print / PDF').click();
    await page.evaluate(failure.prepare);
    let downloads = 0;
    page.on('download', () => downloads++);
    await result.bulk.pdf.click();
    await result.toastSays(failure.message);
    await result.overlay.waitFor({ state: 'hidden' });
    // Time for a late page to show anything it would.
    await page.waitForTimeout(500);
    const toasts = await page.$$eval('.toast-text', (nodes) => nodes.map((n) => n.textContent));
    assert.ok(!toasts.includes('7 marksheets ready!'), JSON.stringify(toasts));
    assert.equal(downloads, 0);
  });
}
