// The result page's rules without the page: the session a sheet prints, the layout lists by
// orientation, the single-exam sheet, how many of those go on a page, the print document's body
// and style, the PDF pages' geometry and the file names. Records in, texts and safe markup out.
//
// Single-exam sheets per page. A4 portrait with 8 mm margins leaves 194 × 281 mm; three sheets
// side by side leave each about 62 mm. The sheet below is drawn with fixed line heights, so its
// height is known from the number of subjects: a third of the page (about 354 CSS px in print)
// holds a sheet of up to SINGLE_NINE_MAX_SUBJECTS subjects, so those print nine to a page (3 × 3);
// a class with more subjects prints six to a page (3 × 2), whose half page holds about 22 subjects.
// The print window and the PDF use the same count, so they always agree.

import { ANNUAL_TERM, bulkLine, computeResult, singleExamFigures } from './result-core.js';
import { safeFileName } from './lib/download.js';
import { SafeHtml, safeHtml } from './lib/escape.js';
import { layoutMode } from './result/layouts.js';

export const SESSION_PLACEHOLDER = '2024-25';
const NONE = '—';
const isEmpty = (value) => value === undefined || value === null || String(value).trim() === '';

// The session a sheet prints: the field as typed, or, when empty, the active academic year
// (the office's working year) rather than a fixed year that would be wrong every other year.
export function sheetSession(field, activeYear) {
  return isEmpty(field) ? String(activeYear || '') : String(field).trim();
}

export function studentOptionText(student) {
  return isEmpty(student.rollNo) ? String(student.name ?? '') : `${student.rollNo}. ${student.name ?? ''}`;
}

// ---------------------------------------------------------------------------------------------
// Layouts by orientation.

// The list of an orientation's layouts: [value, text] pairs (" ★" after the default), and which
// layout is active after the change: the active one when it has this orientation, else the
// orientation's default, else its first, else none (the built-in default of the orientation).
export function layoutChoices(layouts, orientation, activeId) {
  const ofMode = layouts.filter((layout) => layoutMode(layout) === orientation);
  if (!ofMode.length) return { pairs: [['', `No ${orientation} layouts`]], active: null };
  const pairs = ofMode.map((layout) => [
    String(layout.id),
    `${layout.name ?? ''}${layout.isDefault === true ? ' ★' : ''}`,
  ]);
  const active =
    ofMode.find((layout) => layout.id === activeId) || ofMode.find((layout) => layout.isDefault === true) || ofMode[0];
  return { pairs, active };
}

// The layout a page starts with: the default, else the first; null when none is stored.
export function startingLayout(layouts) {
  return layouts.find((layout) => layout.isDefault === true) || layouts[0] || null;
}

// ---------------------------------------------------------------------------------------------
// The single-exam sheet.

const firstFilled = (...values) => values.find((value) => !isEmpty(value)) ?? '';

export function buildSimpleMarksheet({ data, student, term, session, school }) {
  const result = computeResult(data, student, term);
  const figures = singleExamFigures(result);
  const exam = data.exams.find((e) => e.key === term);
  const schoolName = isEmpty(school && school.name) ? 'School' : String(school.name);
  const info = (label, value) =>
    safeHtml`<tr><th>${label}</th><td colspan="3">${isEmpty(value) ? NONE : value}</td></tr>`;
  const subjects = figures.subjects.map((row) => safeHtml`<tr><td>${row.name}</td><td>${row.text}</td></tr>`);
  return safeHtml`<div class="ss-sheet"><div class="ss-head"><div class="ss-school">${schoolName.toUpperCase()}</div><div class="ss-exam">${exam ? exam.label : term} | ${session}</div></div><table class="ss-info">${info('Student', student.name)}<tr><th>Class</th><td>${isEmpty(data.cls && data.cls.name) ? NONE : data.cls.name}</td><th>Roll No.</th><td>${isEmpty(student.rollNo) ? NONE : student.rollNo}</td></tr>${info('SR No.', firstFilled(student.srNo, student.srno, student.sr_no))}${info('Father', firstFilled(student.fatherName, student.father))}${info('Mother', firstFilled(student.motherName, student.mother))}</table><table class="ss-marks"><tr><th>Subject</th><th>Marks / Max</th></tr>${joinHtml(subjects)}<tr class="ss-sum"><td>Total</td><td>${figures.total}</td></tr><tr class="ss-sum"><td>Percentage</td><td>${figures.percentage}</td></tr><tr class="ss-sum"><td>Grade</td><td>${figures.grade}</td></tr></table><div class="ss-signs"><span>Class Teacher</span><span>Principal</span></div></div>`;
}

function joinHtml(parts) {
  return new SafeHtml(parts.map((part) => safeHtml`${part}`.html).join(''));
}

// Fixed line heights: the sheet's height follows from its number of subjects alone (see above).
// A marks-table row is its line and its 1 px border; the fixed part is the heading (40), the five
// information rows, the table's gap, heading row and three sum rows, the signatures (33), the
// sheet's padding and border (11) and 2 px to spare.
const SS_LINE_PX = 14;
const SS_TABLE_ROW_PX = SS_LINE_PX + 1;
const SS_FIXED_PX = 40 + 5 * SS_LINE_PX + 6 + 4 * SS_TABLE_ROW_PX + 33 + 11 + 2;
// A third of A4's printable height (281 mm at 96 px to the inch) less the gaps between rows.
const PRINT_ROW_BUDGET_PX = Math.floor(((281 - 2 * 3) / 3) * (96 / 25.4));
export const SINGLE_NINE_MAX_SUBJECTS = Math.floor((PRINT_ROW_BUDGET_PX - SS_FIXED_PX) / SS_TABLE_ROW_PX);

export function singleSheetHeightPx(subjectCount) {
  return SS_FIXED_PX + subjectCount * SS_TABLE_ROW_PX;
}

export function singleSheetsPerPage(subjectCount) {
  return subjectCount <= SINGLE_NINE_MAX_SUBJECTS ? 9 : 6;
}

// The sheets in pages of `perPage`.
export function pagesOf(items, perPage) {
  const pages = [];
  for (let at = 0; at < items.length; at += perPage) pages.push(items.slice(at, at + perPage));
  return pages;
}

// The style of single-exam sheets, on screen, in print and in the PDF's off-screen box.
export const SINGLE_SHEET_CSS = `
.ss-grid { display: grid; grid-template-columns: repeat(3, minmax(0, 1fr)); gap: 3mm; align-content: start; }
.ss-sheet { border: 1.5px solid #333; padding: 4px 5px; font: 10px/${SS_LINE_PX}px 'Arial', 'Mukta', sans-serif; color: #111; background: #fff; box-sizing: border-box; overflow: hidden; break-inside: avoid; }
.ss-head { text-align: center; border-bottom: 1px solid #333; padding-bottom: 3px; margin-bottom: 4px; }
.ss-school { font-weight: bold; font-size: 11px; line-height: 16px; white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
.ss-exam { font-size: 10px; line-height: 16px; }
.ss-sheet table { width: 100%; border-collapse: collapse; table-layout: fixed; }
.ss-sheet th, .ss-sheet td { height: ${SS_LINE_PX}px; padding: 0 3px; white-space: nowrap; overflow: hidden; text-overflow: ellipsis; text-align: left; font-weight: normal; }
.ss-info th { color: #555; width: 30%; }
.ss-info td { font-weight: bold; }
.ss-marks { margin-top: 6px; }
.ss-marks th { background: #e8edf5; font-weight: bold; border: 1px solid #999; }
.ss-marks td { border: 1px solid #bbb; }
.ss-marks td + td, .ss-marks th + th { text-align: center; width: 42%; }
.ss-sum td { font-weight: bold; background: #f4f6fa; }
.ss-signs { display: flex; justify-content: space-between; margin-top: 20px; }
.ss-signs span { border-top: 1px solid #555; padding-top: 1px; min-width: 38%; text-align: center; font-size: 9px; line-height: 12px; }
`;

// ---------------------------------------------------------------------------------------------
// Printing.

// The style of a print document: paper, exact colours, the body's margin and type.
export function printStyle({ annual, orientation }) {
  const paper = annual && orientation === 'landscape' ? 'A4 landscape' : 'A4 portrait';
  return `@page { size: ${paper}; margin: 0; }
* { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
body { margin: 8mm; font: 12px Arial, 'Mukta', sans-serif; background: #fff; }
.print-page { break-after: page; page-break-after: always; }
.print-page:last-of-type { break-after: auto; page-break-after: auto; }
.marksheet { margin: 0 auto; }
${annual ? '' : SINGLE_SHEET_CSS}`;
}

// The body of a print document: one sheet per page for the annual result, the single-exam
// sheets in pages of `perPage` on a three-column grid.
export function printBody(sheets, { annual, perPage = 9 }) {
  if (annual) return joinHtml(sheets.map((sheet) => safeHtml`<div class="print-page">${sheet}</div>`));
  return joinHtml(
    pagesOf(sheets, perPage).map(
      (page) => safeHtml`<div class="print-page"><div class="ss-grid">${joinHtml(page)}</div></div>`,
    ),
  );
}

// ---------------------------------------------------------------------------------------------
// PDF files.

export const PDF_MARGIN_MM = 8;
export const PDF_JPEG_QUALITY = 0.95;

// Where one rendered image goes: the page (orientation and size in mm) and the image's box.
// Annual landscape: 297 mm wide pages as tall as the image plus the margins. Annual portrait: A4
// pages, the image 194 mm wide at its own height. Single exams: A4, 194 mm wide, at most 281 mm
// high (a taller image keeps its proportions and is narrowed instead of cut).
export function pdfPlacement({ annual, orientation }, widthPx, heightPx) {
  const ratio = widthPx > 0 ? heightPx / widthPx : 1;
  if (annual && orientation === 'landscape') {
    const width = 297 - 2 * PDF_MARGIN_MM;
    const height = width * ratio;
    const pageHeight = height + 2 * PDF_MARGIN_MM;
    // A sheet taller than wide gets a portrait page of the same size.
    const orientation = pageHeight > 297 ? 'portrait' : 'landscape';
    return { orientation, format: [297, pageHeight], x: PDF_MARGIN_MM, y: PDF_MARGIN_MM, width, height };
  }
  let width = 210 - 2 * PDF_MARGIN_MM;
  let height = width * ratio;
  const maxHeight = 297 - 2 * PDF_MARGIN_MM;
  if (!annual && height > maxHeight) {
    height = maxHeight;
    width = height / ratio;
  }
  return { orientation: 'portrait', format: 'a4', x: PDF_MARGIN_MM, y: PDF_MARGIN_MM, width, height };
}

// The off-screen box the sheets are drawn in for the PDF.
export function pdfBoxWidthPx({ annual, orientation }) {
  return annual && orientation === 'landscape' ? 1050 : 794;
}

export function pdfFileName({ className, annual, orientation, examLabel, session }) {
  const name = isEmpty(className) ? 'Marksheet' : String(className);
  const middle = annual ? `Annual_${orientation === 'portrait' ? 'portrait' : 'landscape'}` : String(examLabel ?? '');
  return safeFileName(`${name}_${middle}_${session}.pdf`, 'Marksheet.pdf');
}

export function readyText(count) {
  return `${count} marksheets ready!`;
}

// ---------------------------------------------------------------------------------------------
// The bulk list.

export function bulkRows(data, term) {
  return data.students.map((student) => {
    const result = computeResult(data, student, term);
    return { student, text: studentOptionText(student), line: bulkLine(result), pass: result.pass };
  });
}

export function isAnnualTerm(term) {
  return term === ANNUAL_TERM;
}
