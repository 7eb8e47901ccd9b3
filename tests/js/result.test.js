// The result page's rules: the session printed, the layout lists by orientation, the single-exam
// sheet and its fallbacks, pages of sheets, the print style, PDF page geometry and file names.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { ANNUAL_TERM, classDataSet } from '../../web/result-core.js';
import {
  buildSimpleMarksheet,
  bulkRows,
  layoutChoices,
  pagesOf,
  pdfFileName,
  pdfPlacement,
  printBody,
  printStyle,
  readyText,
  sheetSession,
  singleSheetsPerPage,
  startingLayout,
  studentOptionText,
} from '../../web/result-logic.js';
import { safeHtml } from '../../web/lib/escape.js';

const EXAMS = [{ key: 'sa1', label: 'SA1', maxMarks: 80, order: 1 }];

test('the session: as typed, else the active academic year', () => {
  const cases = [
    ['2026-27', '2025-26', '2026-27'],
    ['  2023-24 ', '2025-26', '2023-24'],
    ['', '2025-26', '2025-26'],
    [null, '2027-28', '2027-28'],
  ];
  for (const [field, active, expected] of cases) assert.equal(sheetSession(field, active), expected);
});

test('student choices with and without a roll number', () => {
  assert.equal(studentOptionText({ name: 'Asha', rollNo: '4' }), '4. Asha');
  assert.equal(studentOptionText({ name: 'Asha', rollNo: '' }), 'Asha');
});

describe('layout lists by orientation', () => {
  const layouts = [
    { id: 1, name: 'A', mode: 'landscape' },
    { id: 2, name: 'B', isDefault: true },
    { id: 3, name: 'P1', mode: 'portrait' },
    { id: 4, name: '<P2>', mode: 'portrait' },
  ];

  test('a missing mode counts as landscape, the default is starred and chosen', () => {
    const { pairs, active } = layoutChoices(layouts, 'landscape', null);
    assert.deepEqual(pairs, [
      ['1', 'A'],
      ['2', 'B ★'],
    ]);
    assert.equal(active.id, 2);
  });

  test('the active layout stays when it has the orientation; otherwise the first', () => {
    assert.equal(layoutChoices(layouts, 'landscape', 1).active.id, 1);
    assert.equal(layoutChoices(layouts, 'portrait', 1).active.id, 3);
  });

  test('an orientation without layouts has one entry and no active layout', () => {
    assert.deepEqual(layoutChoices(layouts.slice(2), 'landscape', null), {
      pairs: [['', 'No landscape layouts']],
      active: null,
    });
  });

  test('the page starts with the default layout, else the first, else none', () => {
    assert.equal(startingLayout(layouts).id, 2);
    assert.equal(startingLayout([layouts[2], layouts[3]]).id, 3);
    assert.equal(startingLayout([]), null);
  });
});

describe('the single-exam sheet', () => {
  const data = classDataSet({
    cls: { id: 1, name: 'Class 5' },
    students: [],
    subjects: [
      { id: 1, name: 'हिंदी', type: 'Main' },
      { id: 2, name: 'Art', type: 'Optional', entryType: 'grade' },
    ],
    exams: EXAMS,
    marks: [
      { studentId: 1, subjectId: 1, sa1: 60 },
      { studentId: 1, subjectId: 2, sa1: 'A' },
    ],
  });

  test('figures, header and the older field names', () => {
    const student = { id: 1, name: 'Asha', rollNo: '3', srno: 'S-9', father: 'Ravi', mother: '' };
    const html = buildSimpleMarksheet({
      data,
      student,
      term: 'sa1',
      session: '2026-27',
      school: { name: 'Vidya Mandir' },
    }).html;
    for (const part of [
      'VIDYA MANDIR',
      'SA1 | 2026-27',
      'S-9',
      'Ravi',
      '60 / 80',
      'A / —',
      '75.00%',
      '>B1<',
      'Class Teacher',
      'Principal',
    ])
      assert.ok(html.includes(part), part);
    assert.ok(html.includes('<th>Mother</th><td colspan="3">—</td>'));
  });

  test('a school without a name prints "School"; names are escaped', () => {
    const student = { id: 2, name: '<b>x</b>', rollNo: '' };
    const html = buildSimpleMarksheet({ data, student, term: 'sa1', session: '2026-27', school: null }).html;
    assert.ok(html.includes('>SCHOOL<'));
    assert.ok(html.includes('&lt;b&gt;x&lt;/b&gt;') && !html.includes('<b>x'));
    assert.ok(html.includes('0 / 80'));
  });

  test('the bulk line of each student', () => {
    const rows = bulkRows({ ...data, students: [{ id: 1, name: 'Asha', rollNo: '3' }] }, ANNUAL_TERM);
    assert.deepEqual(
      rows.map((r) => [r.text, r.line, r.pass]),
      [['3. Asha', '75.00% · B1 · PASS', true]],
    );
  });
});

describe('print documents', () => {
  const sheet = (n) => safeHtml`<div class="ss-sheet">${n}</div>`;

  test('sheets per page by the number of subjects, and pages of them', () => {
    assert.deepEqual([1, 8, 9, 20].map(singleSheetsPerPage), [9, 9, 6, 6]);
    assert.deepEqual(
      pagesOf([1, 2, 3, 4, 5, 6, 7], 6).map((p) => p.length),
      [6, 1],
    );
  });

  test('paper and pages', () => {
    assert.match(printStyle({ annual: true, orientation: 'landscape' }), /size: A4 landscape; margin: 0/);
    assert.match(printStyle({ annual: true, orientation: 'portrait' }), /size: A4 portrait/);
    assert.match(printStyle({ annual: false, orientation: 'landscape' }), /size: A4 portrait[\s\S]*\.ss-grid/);
    const seven = Array.from({ length: 7 }, (_, i) => sheet(i));
    const count = (html) => html.split('class="print-page"').length - 1;
    assert.equal(count(printBody(seven, { annual: false, perPage: 9 }).html), 1);
    assert.equal(count(printBody(seven, { annual: false, perPage: 6 }).html), 2);
    assert.equal(count(printBody(seven, { annual: true }).html), 7);
  });
});

describe('PDF files', () => {
  test('page and image geometry', () => {
    const cases = [
      // annual landscape: 281 mm wide, the page as tall as the image plus 16 mm
      [{ annual: true, orientation: 'landscape' }, 2100, 1400, 'landscape', [297, 281 * (2 / 3) + 16], 281],
      // a landscape sheet taller than wide keeps its size on a page turned upright
      [{ annual: true, orientation: 'landscape' }, 1000, 1200, 'portrait', [297, 281 * 1.2 + 16], 281],
      [{ annual: true, orientation: 'portrait' }, 1588, 2000, 'portrait', 'a4', 194],
      [{ annual: false, orientation: 'landscape' }, 1588, 1000, 'portrait', 'a4', 194],
    ];
    for (const [kind, w, h, orientation, format, width] of cases) {
      const place = pdfPlacement(kind, w, h);
      assert.equal(place.orientation, orientation);
      assert.deepEqual(place.format, format);
      assert.equal(place.width, width);
      assert.deepEqual([place.x, place.y], [8, 8]);
    }
    const tall = pdfPlacement({ annual: false }, 1000, 2000);
    assert.equal(tall.height, 281);
    assert.equal(tall.width, 140.5);
  });

  test('file names', () => {
    const cases = [
      [
        { className: 'Class 5', annual: true, orientation: 'landscape', session: '2026-27' },
        'Class 5_Annual_landscape_2026-27.pdf',
      ],
      [
        { className: 'Class 5', annual: true, orientation: 'portrait', session: '2026-27' },
        'Class 5_Annual_portrait_2026-27.pdf',
      ],
      [{ className: '', annual: false, examLabel: 'FA1', session: '2026-27' }, 'Marksheet_FA1_2026-27.pdf'],
      [{ className: 'X/../Y', annual: false, examLabel: 'SA:1', session: '2026-27' }, 'X_._Y_SA_1_2026-27.pdf'],
    ];
    for (const [input, expected] of cases) assert.equal(pdfFileName(input), expected);
    assert.equal(readyText(60), '60 marksheets ready!');
  });
});
