// The result page: a class's marksheets for one exam (small sheets, several to a page) or for
// the year (one sheet per student, drawn from the chosen marksheet layout), shown, printed
// through the print window and saved as PDF files made here from html2canvas pictures.

import {
  SINGLE_SHEET_CSS,
  buildSimpleMarksheet,
  bulkRows,
  isAnnualTerm,
  layoutChoices,
  pdfBoxWidthPx,
  pdfFileName,
  pdfPlacement,
  PDF_JPEG_QUALITY,
  printBody,
  printStyle,
  readyText,
  sheetSession,
  singleSheetsPerPage,
  startingLayout,
  studentOptionText,
} from './result-logic.js';
import { classDataSet, termOptions } from './result-core.js';
import { autoDetectAcademicYear, loadActiveAcademicYear } from './lib/academic-year.js';
import { loadClassRecords } from './lib/class-data.js';
import { downloadBlob } from './lib/download.js';
import { createImagePdf } from './lib/image-pdf.js';
import { createJpegEncoder } from './lib/canvas-jpeg.js';
import { safeHtml } from './lib/escape.js';
import { photoSrc } from './lib/host.js';
import { openPrintHtml, printDocument } from './lib/print.js';
import { byId, el, errorText, fillSelect, populateClassSelect, runAction, startPage } from './lib/page.js';
import { getAllMarksheetLayouts, loadSchoolInfo, saveMarksheetLayout } from './lib/stores.js';
import { showToast } from './lib/toast.js';
import { getBuiltinDefaultLayout, layoutMode, seedProfessionalPresets } from './result/layouts.js';
import { renderMarksheetFromLayout } from './result/render.js';

const CONTEXT = 'Result page error';
const PRINT_DELAY_MS = 800;
const PDF_SCALE = 2;
const PDF_TOAST_MS = 15000;

const rs = {
  load: 0,
  data: null,
  term: '',
  school: {},
  activeYear: '',
  orientation: 'landscape',
  layouts: [],
  layout: null,
  layoutsReadable: true,
  tab: 'preview',
};

// ---- Sheets ----

function session() {
  return sheetSession(byId('rs-session').value, rs.activeYear);
}

function activeLayout() {
  return rs.layout || getBuiltinDefaultLayout(rs.orientation);
}

// One student's sheet for the chosen term, as safe markup.
async function buildMarksheetForTerm(student, term) {
  if (!isAnnualTerm(term))
    return buildSimpleMarksheet({ data: rs.data, student, term, session: session(), school: rs.school });
  return renderMarksheetFromLayout(student, activeLayout(), session(), {
    data: rs.data,
    school: rs.school,
    now: new Date(),
    photoSrc: await photoSrc(student.photo),
  });
}

function examLabel(term) {
  const exam = rs.data.exams.find((e) => e.key === term);
  return exam ? exam.label : term;
}

// ---- Class and term ----

async function onClassChange() {
  const classId = byId('rs-class').value;
  const load = ++rs.load;
  const termSelect = byId('rs-term');
  if (!classId) {
    rs.data = null;
    fillSelect(termSelect, [], '— Select Term —');
    termSelect.disabled = true;
    return onTermChange();
  }
  const records = await loadClassRecords(Number(classId));
  if (load !== rs.load) return;
  rs.data = classDataSet(records);
  const options = termOptions(rs.data);
  const keep = options.some(([value]) => value === rs.term) ? rs.term : '';
  fillSelect(termSelect, options, '— Select Term —');
  termSelect.value = keep;
  termSelect.disabled = false;
  await onTermChange();
}

async function onTermChange() {
  rs.term = rs.data ? byId('rs-term').value : '';
  const chosen = Boolean(rs.data && rs.term);
  byId('rs-start').hidden = chosen;
  byId('rs-tabs').hidden = !chosen;
  byId('rs-annual-bar').hidden = !(chosen && isAnnualTerm(rs.term));
  switchResultTab(rs.tab);
  if (!chosen) return;
  fillPreviewStudents();
  await renderPreview();
  renderBulkList();
}

function switchResultTab(tab) {
  rs.tab = tab;
  const chosen = Boolean(rs.data && rs.term);
  for (const button of document.querySelectorAll('.rs-tab'))
    button.setAttribute('aria-selected', String(button.dataset.tab === tab));
  byId('tab-preview').hidden = !chosen || tab !== 'preview';
  byId('tab-bulk').hidden = !chosen || tab !== 'bulk';
}

// ---- Layouts ----

function setOrientationRadio(orientation) {
  for (const radio of document.querySelectorAll('input[name="rs-orientation"]'))
    radio.checked = radio.value === orientation;
}

function getAnnualFmt() {
  const checked = document.querySelector('input[name="rs-orientation"]:checked');
  return checked && checked.value === 'portrait' ? 'portrait' : 'landscape';
}

// The layout list of the chosen orientation; activates that orientation's layout when the active
// one has another.
function populateLayoutSelect() {
  const select = byId('rs-layout');
  if (!rs.layoutsReadable) {
    fillSelect(select, [['', 'Default']]);
    return;
  }
  const { pairs, active } = layoutChoices(rs.layouts, rs.orientation, rs.layout ? rs.layout.id : null);
  rs.layout = active;
  fillSelect(select, pairs);
  select.value = active ? String(active.id) : '';
}

// At load: the default layout (else the first); an empty store gets the built-in landscape
// default stored. A failure leaves the built-in default in use.
async function loadAndActivateLayout() {
  try {
    rs.layouts = await getAllMarksheetLayouts();
    if (!rs.layouts.length) {
      const layout = getBuiltinDefaultLayout('landscape');
      layout.id = await saveMarksheetLayout(layout);
      rs.layouts = [layout];
    }
    rs.layout = startingLayout(rs.layouts);
    rs.orientation = layoutMode(rs.layout);
    rs.layoutsReadable = true;
  } catch (error) {
    console.warn('Marksheet layouts could not be read; the built-in layout is used:', error);
    rs.layouts = [];
    rs.layout = null;
    rs.layoutsReadable = false;
  }
  setOrientationRadio(rs.orientation);
  populateLayoutSelect();
}

async function onAnnualFmtChange() {
  rs.orientation = getAnnualFmt();
  rs.layout = null;
  populateLayoutSelect();
  if (isAnnualTerm(rs.term)) await renderPreview();
}

async function onLayoutSelectChange() {
  const id = Number(byId('rs-layout').value);
  const layout = rs.layouts.find((l) => l.id === id);
  if (!layout) return;
  rs.layout = layout;
  rs.orientation = layoutMode(layout);
  setOrientationRadio(rs.orientation);
  if (isAnnualTerm(rs.term)) await renderPreview();
}

// ---- Preview ----

function fillPreviewStudents() {
  const students = rs.data.students;
  const select = byId('rs-preview-student');
  fillSelect(
    select,
    students.map((student) => [student.id, studentOptionText(student)]),
  );
  byId('rs-preview-empty').hidden = students.length > 0;
  byId('rs-preview-body').hidden = students.length === 0;
}

function previewStudent() {
  const id = Number(byId('rs-preview-student').value);
  return rs.data.students.find((student) => student.id === id) || rs.data.students[0] || null;
}

async function renderPreview() {
  const student = rs.data && rs.term ? previewStudent() : null;
  const view = byId('rs-sheet');
  if (!student) {
    view.replaceChildren();
    return;
  }
  const load = rs.load;
  const term = rs.term;
  const sheet = await buildMarksheetForTerm(student, term);
  if (load !== rs.load || term !== rs.term) return;
  view.innerHTML = isAnnualTerm(term) ? sheet.html : safeHtml`<div class="ss-grid">${sheet}</div>`.html;
}

// ---- Bulk list ----

function renderBulkList() {
  const list = byId('rs-bulk-list');
  const rows = bulkRows(rs.data, rs.term);
  byId('rs-bulk-empty').hidden = rows.length > 0;
  list.replaceChildren(
    ...rows.map((row) => {
      const label = el('label', 'rs-bulk-row');
      const box = el('input');
      box.type = 'checkbox';
      box.checked = true;
      box.value = String(row.student.id);
      const textBox = el('span');
      const [pct, grade] = row.line.split(' · ');
      const line = el('span', 'rs-bulk-line', `${pct} · ${grade} · `);
      line.append(el('span', row.pass ? 'rs-pass' : 'rs-fail', row.pass ? 'PASS' : 'FAIL'));
      textBox.append(el('span', 'rs-bulk-name', row.text), line);
      label.append(box, textBox);
      return label;
    }),
  );
}

function selectAll(checked) {
  for (const box of byId('rs-bulk-list').querySelectorAll('input[type="checkbox"]')) box.checked = checked;
}

function tickedStudents() {
  const ids = new Set(
    [...byId('rs-bulk-list').querySelectorAll('input[type="checkbox"]:checked')].map((box) => Number(box.value)),
  );
  return rs.data.students.filter((student) => ids.has(student.id));
}

// ---- Printing ----

function documentKind() {
  return { annual: isAnnualTerm(rs.term), orientation: rs.orientation };
}

async function buildPrintHTML(students) {
  const kind = documentKind();
  const sheets = [];
  for (const student of students) sheets.push(await buildMarksheetForTerm(student, rs.term));
  const perPage = singleSheetsPerPage(rs.data.subjects.length);
  return printDocument({
    title: 'Marksheets',
    style: printStyle(kind),
    body: printBody(sheets, { ...kind, perPage }),
    printDelayMs: PRINT_DELAY_MS,
  });
}

async function browserPrintSingle() {
  const student = previewStudent();
  if (!student) return showToast('Select class and term', 'warning');
  await openPrintHtml(await buildPrintHTML([student]));
}

async function browserPrintBulk() {
  if (!rs.data || !rs.term || !rs.data.students.length) return showToast('Select class and term', 'warning');
  const students = tickedStudents();
  if (!students.length) return showToast('No student selected', 'warning');
  await openPrintHtml(await buildPrintHTML(students));
}

// ---- PDF ----

const loadedScripts = new Map();

// The PDF libraries are large and most visits print nothing, so they load on first use.
function loadScript(src) {
  if (!loadedScripts.has(src)) {
    loadedScripts.set(
      src,
      new Promise((resolve, reject) => {
        const script = document.createElement('script');
        script.src = src;
        script.onload = resolve;
        script.onerror = () => {
          loadedScripts.delete(src);
          reject(new Error(`${src} could not be loaded`));
        };
        document.head.append(script);
      }),
    );
  }
  return loadedScripts.get(src);
}

// html2canvas is large and most visits print nothing, so it loads on first use.
async function pdfLibraries() {
  await loadScript('/JS/html2canvas.min.js');
  return { html2canvas: window.html2canvas };
}

function offscreenBox(widthPx) {
  const box = el('div', 'rs-pdf-box');
  box.style.cssText = `position:fixed;left:-12000px;top:0;width:${widthPx}px;background:#fff;color:#111`;
  document.body.append(box);
  return box;
}

// Waits until the pictures in the box are decoded, so that html2canvas draws them.
async function picturesReady(box) {
  await Promise.all([...box.querySelectorAll('img')].map((img) => img.decode().catch(() => {})));
}

// The pages of the PDF, each put into the box in turn: yields the element to draw and how many
// students are drawn once it is.
async function* pdfPageElements(students, kind, box) {
  if (kind.annual) {
    for (const [at, student] of students.entries()) {
      box.innerHTML = (await buildMarksheetForTerm(student, rs.term)).html;
      await picturesReady(box);
      yield { element: box.firstElementChild, done: at + 1 };
    }
    return;
  }
  const perPage = singleSheetsPerPage(rs.data.subjects.length);
  for (let at = 0; at < students.length; at += perPage) {
    const sheets = [];
    for (const student of students.slice(at, at + perPage)) sheets.push(await buildMarksheetForTerm(student, rs.term));
    box.innerHTML = printBody(sheets, { annual: false, perPage }).html;
    box.firstElementChild.style.padding = '0';
    await picturesReady(box);
    yield { element: box.querySelector('.ss-grid'), done: Math.min(at + perPage, students.length) };
  }
}

// Makes the PDF of these students and saves it; resolves once the file has been handed to the
// download. `progress(done, total)` follows each page. Each page's picture is encoded while the
// next sheet is drawn; only one waits at a time, so memory holds at most two pictures (the
// encoder empties each canvas as it takes its picture) besides the PDF, whose JPEGs stay Blobs.
async function openPrintWindow(students, progress = () => {}) {
  const kind = documentKind();
  const libs = await pdfLibraries();
  const box = offscreenBox(pdfBoxWidthPx(kind));
  const doc = createImagePdf();
  const encoder = createJpegEncoder(PDF_JPEG_QUALITY);
  let waiting = null;
  const addWaitingPage = async () => {
    if (!waiting) return;
    const { jpeg, width, height, done } = waiting;
    waiting = null;
    doc.addPage(await jpeg, width, height, pdfPlacement(kind, width, height));
    progress(done, students.length);
  };
  try {
    for await (const { element, done } of pdfPageElements(students, kind, box)) {
      const canvas = await libs.html2canvas(element, {
        scale: PDF_SCALE,
        backgroundColor: '#ffffff',
        useCORS: true,
        logging: false,
      });
      await addWaitingPage();
      const { width, height } = canvas;
      const jpeg = encoder.encode(canvas);
      // A failure is reported where the page is added; until then it must not count as unhandled.
      jpeg.catch(() => {});
      waiting = { jpeg, width, height, done };
    }
    await addWaitingPage();
    const fileName = pdfFileName({
      className: rs.data.cls ? rs.data.cls.name : '',
      annual: kind.annual,
      orientation: kind.orientation,
      examLabel: examLabel(rs.term),
      session: session(),
    });
    downloadBlob(doc.toBlob(), fileName, 60000);
  } finally {
    encoder.close();
    box.remove();
  }
}

async function makePdf(students, progress) {
  showToast('PDF is generating...', 'info', PDF_TOAST_MS);
  try {
    await openPrintWindow(students, progress);
    showToast('✅ PDF has been downloaded!', 'success');
    return true;
  } catch (error) {
    console.error('PDF error:', error);
    showToast('PDF error: ' + (error && error.message ? error.message : String(error)), 'error', 6000);
    return false;
  }
}

async function downloadSingle() {
  const student = previewStudent();
  if (!student) return showToast('Select class and term', 'warning');
  await makePdf([student]);
}

// The bulk PDF behind the overlay and its progress bar; "ready" only once the file is made.
async function generateBulkPrint(students) {
  if (!rs.data || !rs.term || !rs.data.students.length) return showToast('Select class and term', 'warning');
  if (!students.length) return showToast('No student is selected', 'warning');
  const overlay = byId('rs-overlay');
  const bar = byId('rs-progress');
  byId('rs-overlay-count').textContent = `${students.length} students`;
  bar.max = students.length;
  bar.value = 0;
  overlay.hidden = false;
  try {
    const made = await makePdf(students, (done) => {
      bar.value = done;
    });
    if (made) showToast(readyText(students.length), 'success');
  } catch (error) {
    showToast(errorText(error), 'error');
  } finally {
    overlay.hidden = true;
  }
}

// ---- Start ----

function addSheetStyle() {
  const style = document.createElement('style');
  style.textContent = SINGLE_SHEET_CSS;
  document.head.append(style);
}

function wire() {
  byId('rs-class').addEventListener('change', () => runAction(null, onClassChange, CONTEXT));
  byId('rs-term').addEventListener('change', () => runAction(null, onTermChange, CONTEXT));
  byId('rs-session').addEventListener('input', () => runAction(null, renderPreview, CONTEXT));
  byId('rs-preview-student').addEventListener('change', () => runAction(null, renderPreview, CONTEXT));
  byId('rs-layout').addEventListener('change', () => runAction(null, onLayoutSelectChange, CONTEXT));
  for (const radio of document.querySelectorAll('input[name="rs-orientation"]'))
    radio.addEventListener('change', () => runAction(null, onAnnualFmtChange, CONTEXT));
  for (const tab of document.querySelectorAll('.rs-tab'))
    tab.addEventListener('click', () => switchResultTab(tab.dataset.tab));
  const button = (id, work) =>
    byId(id).addEventListener('click', (event) => runAction(event.currentTarget, work, CONTEXT));
  button('rs-print-one', browserPrintSingle);
  button('rs-print-bulk', browserPrintBulk);
  button('rs-pdf-one', downloadSingle);
  button('rs-pdf-all', () => generateBulkPrint(rs.data ? rs.data.students : []));
  button('rs-pdf-bulk', () => generateBulkPrint(rs.data ? tickedStudents() : []));
  button('rs-select-all', () => selectAll(true));
  button('rs-deselect-all', () => selectAll(false));
}

startPage(
  'result.html',
  async () => {
    addSheetStyle();
    wire();
    const now = new Date();
    rs.school = (await loadSchoolInfo()) || {};
    rs.activeYear = await loadActiveAcademicYear(now);
    byId('rs-session').value = autoDetectAcademicYear(now);
    await populateClassSelect(byId('rs-class'));
    try {
      await seedProfessionalPresets(now);
    } catch (error) {
      console.warn('The factory marksheet layouts could not be seeded:', error);
    }
    await loadAndActivateLayout();
  },
  { context: CONTEXT },
);
