// Marksheets printed in the real host: an annual sheet of the default factory layout prints as
// one A4 landscape page with the Hindi names, the school's logo and seal and the layout's texts;
// a single exam prints its seven sheets on one A4 portrait page, in the embedded Mukta font.
'use strict';

const { test } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./support/harness');

const host = h.usePrintingHost({ binary: h.HOST_BIN });

// A school with a drawn logo and seal, and a class of seven students with marks in three exams.
async function seedClass(session) {
  await session.navigate('tarvelo://app/login.html');
  await h.waitFor('the login page', () => session.execute(() => document.body.dataset.ready === 'true'));
  const result = await session.executeAsync(async () => {
    const { dbReady, metaSet } = await import('/lib/db.js');
    const stores = await import('/lib/stores.js');
    const { adminSession, setSession, setupAdmin } = await import('/lib/users.js');
    await dbReady;
    await setupAdmin('principal', 'admin123', 'ABCDEF-GHJKLM-NPQRST-UVWXYZ');
    setSession(adminSession('principal'));
    const picture = (colour, text) => {
      const canvas = document.createElement('canvas');
      canvas.width = canvas.height = 120;
      const g = canvas.getContext('2d');
      g.strokeStyle = g.fillStyle = colour;
      g.lineWidth = 6;
      g.beginPath();
      g.arc(60, 60, 52, 0, Math.PI * 2);
      g.stroke();
      g.font = 'bold 22px sans-serif';
      g.textAlign = 'center';
      g.fillText(text, 60, 68);
      return canvas.toDataURL('image/png');
    };
    await stores.saveSchoolProfile({
      name: 'सरस्वती विद्या मंदिर',
      address: 'स्टेशन रोड, जयपुर',
      contact1: '9876543210',
      board: 'RBSE',
      logo: picture('#1a3c6e', 'LOGO'),
      seal: picture('#b00020', 'SEAL'),
    });
    await metaSet('activeAcademicYear', '2026-27');
    const classId = await stores.saveClass({ name: 'कक्षा 5', sections: 'A' });
    await stores.saveExamPattern({
      classId,
      className: 'कक्षा 5',
      exams: [
        { key: 'fa1', label: 'FA1', maxMarks: 10, order: 1 },
        { key: 'fa2', label: 'FA2', maxMarks: 10, order: 2 },
        { key: 'sa1', label: 'SA1', maxMarks: 80, order: 3 },
      ],
    });
    const subjects = [];
    for (const name of ['हिंदी', 'English', 'गणित', 'Science'])
      subjects.push(await stores.saveSubject({ classId, name, type: 'Main', entryType: 'marks' }));
    const activity = await stores.saveOASubject({ classId, name: 'Art & Craft', type: 'grade', order: 1 });
    await stores.saveWorkingDay({ classId, studentId: '', totalWorkingDays: 220, promotedTo: 'कक्षा 6' });
    const names = ['भारत कमल', 'Asha Verma', 'प्रिया शर्मा', 'Dev', 'Esha', 'Farid', 'Gita'];
    for (const [at, name] of names.entries()) {
      const studentId = await stores.saveStudent({
        name,
        fatherName: 'सुरेश कुमार',
        classId,
        section: 'A',
        rollNo: String(at + 1),
      });
      for (const subjectId of subjects)
        await stores.saveMark({ classId, studentId, subjectId, fa1: 9, fa2: 8, sa1: 50 + at * 4 });
      await stores.saveOtherActivity({ classId, studentId, ['act_' + activity]: 'A+' });
      await stores.saveWorkingDay({ classId, studentId, totalPresent: 200 });
    }
    return 'ok';
  });
  assert.deepEqual(result, { value: 'ok' });
}

// Both tests use the one class; whichever runs first stores it.
let seeded = null;
const seedOnce = (session) => (seeded ??= seedClass(session));

const printedPdf = (marker) => h.printedPdf(host.profile.pdf, marker, { layout: true });

// Chooses the class and a term on the result page and clicks a Print button when the sheet is drawn.
async function printTerm(session, termLabel, buttonId) {
  const answer = await session.executeAsync(
    async (label, button) => {
      const until = async (test) => {
        for (let i = 0; i < 200 && !test(); i++) await new Promise((r) => setTimeout(r, 50));
        if (!test()) throw new Error('timed out');
      };
      const select = (id, text) => {
        const element = document.getElementById(id);
        element.value = [...element.options].find((o) => o.textContent === text).value;
        element.dispatchEvent(new Event('change'));
      };
      select('rs-class', 'कक्षा 5');
      await until(() => !document.getElementById('rs-term').disabled);
      select('rs-term', label);
      const drawn = label.startsWith('Annual') ? '#rs-sheet .marksheet' : '#rs-sheet .ss-sheet';
      await until(() => document.querySelector(drawn) && document.querySelectorAll('#rs-bulk-list input').length);
      document.getElementById(button).click();
      return 'clicked';
    },
    termLabel,
    buttonId,
  );
  assert.deepEqual(answer, { value: 'clicked' });
}

function keep(pdf, name) {
  if (!process.env.TARVELO_SCREENSHOTS) return;
  fs.mkdirSync(process.env.TARVELO_SCREENSHOTS, { recursive: true });
  fs.copyFileSync(pdf.file, path.join(process.env.TARVELO_SCREENSHOTS, name));
}

test('marksheets print in the host: an annual sheet on one A4 page, seven exam sheets on one A4 page', async () => {
  const session = host.app.session;
  await seedOnce(session);
  await session.navigate('tarvelo://app/result.html');
  await h.waitFor('the result page', () => session.execute(() => document.body.dataset.ready === 'true'));

  // The previewed student's annual sheet of the default factory layout.
  await printTerm(session, 'Annual (All Exams)', 'rs-print-one');
  const annual = await printedPdf('PROGRESS REPORT');
  keep(annual, 'result-annual.pdf');
  const annualInfo = execFileSync('pdfinfo', [annual.file], { encoding: 'utf8' });
  // The layout's landscape sheet: the host prints on the paper the document's page rule names.
  assert.match(annualInfo, /Pages:\s+1\n/);
  assert.match(annualInfo, /Page size:\s+84[12](\.\d+)? x 595(\.\d+)? pts \(A4\)/);
  const annualText = annual.text.normalize('NFKC');
  for (const part of [
    'ACADEMIC SESSION : 2026-27',
    'GRAND TOTAL',
    'CO-SCHOLASTIC AREAS',
    'OVERALL PERFORMANCE',
    'Class Teacher Sign.',
    'Principal Sign.',
  ])
    assert.ok(annualText.includes(part), `the annual sheet shows ${part}`);
  // Words without conjuncts: a PDF's text layer gives ligatures back as single glyphs.
  assert.match(annualText, /भारत कमल/);
  assert.match(annualText, /सुरेश कुमार/);
  // The logo and the seal are pictures on the page.
  const images = execFileSync('pdfimages', ['-list', annual.file], { encoding: 'utf8' }).trim().split('\n').length - 2;
  assert.ok(images >= 2, `logo and seal drawn (${images} images)`);
  assert.match(execFileSync('pdffonts', [annual.file], { encoding: 'utf8' }), /Mukta/);

  // Every student's sheet of one exam on one portrait page.
  await printTerm(session, 'SA1', 'rs-print-bulk');
  const single = await printedPdf('SA1 | 2026-27');
  keep(single, 'result-single.pdf');
  const singleInfo = execFileSync('pdfinfo', [single.file], { encoding: 'utf8' });
  assert.match(singleInfo, /Pages:\s+1\n/);
  assert.match(singleInfo, /Page size:\s+595(\.\d+)? x 84[12](\.\d+)? pts \(A4\)/);
  const singleText = single.text.normalize('NFKC');
  assert.equal(singleText.match(/SA1 \| 2026-27/g).length, 7);
  assert.equal(singleText.match(/Class Teacher/g).length, 7);
  assert.match(singleText, /भारत कमल/);
});

// The bulk PDF in the host's engine: its pictures are encoded in a worker there too, and the file
// lands in Downloads with a page per student, each page one JPEG picture.
test('the bulk PDF of a class is made in the host, its pictures encoded in a worker', async () => {
  const session = host.app.session;
  await seedOnce(session);
  await session.navigate('tarvelo://app/result.html');
  await h.waitFor('the result page', () => session.execute(() => document.body.dataset.ready === 'true'));
  await session.execute(() => {
    window.__encoderReady = [];
    window.__toasts = new Set();
    new MutationObserver(() => {
      for (const node of document.querySelectorAll('.toast-text')) window.__toasts.add(node.textContent);
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
    const Base = window.Worker;
    window.Worker = class extends Base {
      constructor(...args) {
        super(...args);
        this.addEventListener('message', ({ data }) => {
          if ('ready' in data) window.__encoderReady.push(data.ready);
        });
      }
    };
  });
  await printTerm(session, 'Annual (All Exams)', 'rs-pdf-all');
  const downloads = host.profile.downloads;
  // The file is there once a reader takes it whole.
  const file = await h.waitFor(
    'the PDF in Downloads',
    () => {
      const name = fs.existsSync(downloads) && fs.readdirSync(downloads).find((n) => n.endsWith('.pdf'));
      if (!name) return null;
      const info = execFileSync('pdfinfo', [path.join(downloads, name)], { encoding: 'utf8', stdio: 'pipe' });
      return /Pages:\s+7\n/.test(info) && path.join(downloads, name);
    },
    120000,
  );
  await h.waitFor('the ready message', async () => {
    const toasts = await session.execute(() => [...window.__toasts]);
    return toasts.includes('7 marksheets ready!');
  });
  assert.deepEqual(await session.execute(() => window.__encoderReady), [true]);
  const images = execFileSync('pdfimages', ['-list', file], { encoding: 'utf8' }).trim().split('\n').slice(2);
  assert.equal(images.length, 7);
  for (const row of images) assert.match(row, /\bimage\s+2100\s+\d+\s+rgb\s+3\s+8\s+jpeg\b/);
});
