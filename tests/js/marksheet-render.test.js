// Drawing annual marksheets from layouts: each section type with its options, the factory
// layouts for a small class, a student without marks, and stored layouts or records whose texts,
// colours, fonts and sizes try to carry markup or style.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { classDataSet } from '../../web/result-core.js';
import { SafeHtml } from '../../web/lib/escape.js';
import { getBuiltinDefaultLayout, getProfessionalPresets } from '../../web/result/layouts.js';
import { GRADING_SCALE, activityIcon, renderMarksheetFromLayout } from '../../web/result/render.js';

const NOW = new Date(2026, 11, 14, 10, 0, 0);
const PNG = 'data:image/png;base64,iVBORw0KGgo=';
const EXAMS = [
  { key: 't1', label: 'Term 1', maxMarks: 50, order: 1 },
  { key: 't2', label: 'Term 2', maxMarks: 50, order: 2 },
];
const SUBJECTS = [
  { id: 1, classId: 1, name: 'हिंदी', type: 'Main', entryType: 'marks' },
  { id: 2, classId: 1, name: 'Maths', type: 'Main', entryType: 'marks' },
  { id: 3, classId: 1, name: 'Computer', type: 'Optional', entryType: 'marks' },
  { id: 4, classId: 1, name: 'Art', type: 'Optional', entryType: 'grade' },
];
const STUDENTS = [
  {
    id: 1,
    classId: 1,
    name: 'Asha Verma',
    rollNo: '1',
    fatherName: 'Ravi',
    dob: '2015-04-05',
    section: 'A',
    srNo: '77',
  },
  { id: 2, classId: 1, name: 'Bina', rollNo: '2' },
  { id: 3, classId: 1, name: 'Chetan', rollNo: '3' },
];
const MARKS = [
  { studentId: 1, subjectId: 1, t1: 45, t2: 48 },
  { studentId: 1, subjectId: 2, t1: 40, t2_ab: true },
  { studentId: 1, subjectId: 3, t1: 30, t2: 35 },
  { studentId: 1, subjectId: 4, t1: 'A', t2: 'B' },
  // Bina passes with a D: 36 %.
  { studentId: 2, subjectId: 1, t1: 18, t2: 18 },
  { studentId: 2, subjectId: 2, t1: 18, t2: 18 },
];
const SCHOOL = {
  name: 'सरस्वती विद्या मंदिर',
  address: 'Station Road, Kota',
  contact1: '98290 00000',
  contact2: '0744-222222',
  board: 'RBSE',
  affNo: '1234',
  schoolCode: 'SC-9',
  logo: PNG,
  seal: PNG,
};

function fixture({ subjects = SUBJECTS, activities = [{ id: 7, name: 'Drawing', order: 1 }] } = {}) {
  return classDataSet({
    cls: { id: 1, name: 'Class 5' },
    students: STUDENTS,
    subjects,
    exams: EXAMS,
    marks: MARKS,
    activities,
    activityMarks: [{ studentId: 1, act_7: 'A+' }],
    workingDays: [
      { classId: 1, studentId: '', totalWorkingDays: 200, promotedTo: 'Class 6', resultDate: '2027-03-31' },
      { classId: 1, studentId: 1, totalPresent: 180 },
    ],
  });
}

const layoutOf = (sections, extra = {}) => ({
  name: 'Test',
  mode: 'landscape',
  colors: {},
  fonts: {},
  rows: [{ id: 'r1', sections }],
  ...extra,
});
const one = (type, config, templateId) => layoutOf([{ id: 's1', type, templateId, config }]);

function draw(layout, { student = STUDENTS[0], school = SCHOOL, data = fixture() } = {}) {
  const out = renderMarksheetFromLayout(student, layout, '2026-27', { data, school, now: NOW });
  assert.ok(out instanceof SafeHtml);
  return out.html;
}

// Configurations of each section type and what the sheet must and must not then show.
const SECTION_CASES = [
  [
    'header, name and every line',
    'header',
    {},
    [
      'सरस्वती विद्या मंदिर'.toUpperCase(),
      'Station Road, Kota',
      'Affiliated to RBSE | Affiliation No. 1234 | School Code: SC-9',
      '98290 00000 | 0744-222222',
      'Session : 2026-27',
      'Progress Report',
      `src="${PNG}"`,
    ],
    [],
  ],
  [
    'header, banner at the right',
    'header',
    { reportBanner: true, titleUppercase: true, reportTitleText: 'Report Card' },
    ['REPORT CARD', 'ACADEMIC SESSION : 2026-27'],
    ['Session : 2026-27<', 'Progress Report'],
  ],
  [
    'header, banner as typed',
    'header',
    { reportBanner: true, titleUppercase: false, reportTitleText: 'Report Card' },
    ['Report Card'],
    [],
  ],
  [
    'header, hidden parts',
    'header',
    {
      logoPosn: 'hidden',
      showAddr: false,
      showContact: false,
      showAffiliation: false,
      showTitle: false,
      sessionPosn: 'hidden',
    },
    [],
    ['Station Road', '98290', 'Affiliated', 'Session', '<img'],
  ],
  ['header, stars', 'header', { decorLine: 'stars' }, ['✦ \u00a0 ✦ \u00a0 ✦'], []],
  ['header, diamond', 'header', { decorLine: 'diamond' }, ['─ \u00a0 ◆ \u00a0 ─'], []],
  ['header, double line', 'header', { decorLine: 'doubleline' }, ['═'.repeat(18)], []],
  [
    'header, double border',
    'header',
    { borderStyle: 'double', borderWidth: 3, borderColor: '#123456' },
    ['border-bottom:6px double #123456'],
    [],
  ],
  ['header, circle logo', 'header', { logoShape: 'circle' }, ['border-radius:50%'], []],
  [
    'student, every field',
    'student',
    {},
    ['Name of Student', 'ASHA VERMA', 'RAVI', '05 APR 2015', 'CLASS 5', '👤', '🧾', 'SR No.', '>77<'],
    [],
  ],
  [
    'student, fields off and labels',
    'student',
    { showFather: false, showDob: false, rollLabel: 'Anukramank', showIcons: false, valUppercase: false },
    ['Anukramank', 'Asha Verma'],
    ['Father Name', 'Date of Birth', '🪪'],
  ],
  ['student, photo placeholder at the left', 'student', { photoPosn: 'left' }, ['ms-photo-empty'], []],
  ['student, photo hidden', 'student', { photoPosn: 'hidden' }, [], ['ms-photo']],
  [
    'marks, columns and total',
    'marks',
    {},
    ['TERM 1 (50)', 'TOTAL (100)', 'ALL TERMS', 'हिंदी', '>93<', '>A<', 'ms-total', 'COMPUTER'],
    [],
  ],
  [
    'marks, no group header, no total, no optional',
    'marks',
    { showGroupHdr: false, showTotal: false, showOptional: false },
    ['TERM 1 (50)'],
    ['ALL TERMS', 'ms-total', 'COMPUTER'],
  ],
  [
    'marks, labels as typed',
    'marks',
    { hdrUppercase: false, subjUppercase: false, totalLabel: 'Kul Yog' },
    ['Term 1 (50)', 'Maths', 'Kul Yog'],
    ['MATHS'],
  ],
  [
    'marks, zebra and colours',
    'marks',
    { zebraRows: true, zebraColor: '#abcdef', gradeColor: '#fedcba', obtColor: '#0a0b0c' },
    ['background:#abcdef', 'color:#fedcba', 'color:#0a0b0c'],
    [],
  ],
  ['activities, icons and values', 'oa', {}, ['Co-Scholastic Activities', 'EVALUATION', '🎨', 'Drawing', 'A+'], []],
  [
    'activities, no title, no icons',
    'oa',
    { showTitle: false, showIcons: false, actColLabel: 'AREAS' },
    ['AREAS'],
    ['Co-Scholastic', '🎨'],
  ],
  [
    'summary, all figures',
    'summary',
    {},
    ['Max. Marks', '>200<', 'Obtained', 'Percentage', '>FIRST<', 'Class 6', 'Working Days', '>200<', '>180<'],
    [],
  ],
  [
    'summary, some figures off',
    'summary',
    { showMaxMarks: false, showWorkDays: false, showPresent: false, borderStyle: 'solid' },
    ['1px solid'],
    ['Max. Marks', 'Working Days'],
  ],
  [
    'footer, date, two signatures and the seal between them',
    'footer',
    {},
    ['Dated : 31 Mar 2027', 'Class Teacher Sign.', 'Principal Sign.', 'ms-seal'],
    ['Coordinator'],
  ],
  [
    'footer, one unnamed signature and a note',
    'footer',
    { sigCount: 1, sig1Label: '', showDate: false, showNote: true, showSeal: false },
    ['>Sign.<', 'computer generated'],
    ['Dated', 'ms-seal'],
  ],
  [
    'overall, stacked with stars and grade remark',
    'overall',
    {},
    ['OVERALL PERFORMANCE', '★ ★ ★', 'Total Marks Obtained', 'Percentage', 'Division', 'Promoted to'],
    ['Total Working Days', 'Rank'],
  ],
  [
    'overall, side with attendance figures',
    'overall',
    { layout: 'side', showWorkDays: true, showPresent: true, showStars: false },
    ['flex:0 0 46%', 'Total Working Days', 'Total Present'],
    ['★ ★ ★'],
  ],
  [
    'grading scale, table with remarks',
    'gradescale',
    {},
    ['GRADING SCALE', 'Marks Range', 'Remarks', 'Needs Improvement', '0–40'],
    [],
  ],
  ['grading scale, two columns', 'gradescale', { twoColumn: true }, ['>Range<'], ['Remarks']],
  [
    'grading scale, strip',
    'gradescale',
    { strip: true, titleLabel: 'Grades' },
    ['Grades :', 'Below 40', '(Outstanding)'],
    ['0–40'],
  ],
  ['attendance, cards', 'attendance', {}, ['ATTENDANCE RECORD', 'Days Absent', '>20<', '90.0%', '📅'], []],
  [
    'attendance, list without icons',
    'attendance',
    { layout: 'vertical', showIcons: false, showPct: false },
    ['Days Present'],
    ['📅', 'Attendance %'],
  ],
  ['remarks, lines', 'remarks', { showLines: true, minHeight: 45 }, ['REMARKS'], []],
  ['remarks, a set text', 'remarks', { defaultText: 'Keep it up' }, ['Keep it up'], []],
];

describe('section types and their options', () => {
  for (const [name, type, config, present, absent] of SECTION_CASES) {
    test(name, () => {
      const html = draw(one(type, { ...config }, undefined));
      for (const part of present) assert.ok(html.includes(part), `${name}: shows ${part}`);
      for (const part of absent) assert.ok(!html.includes(part), `${name}: does not show ${part}`);
    });
  }

  test('ruled remarks draw as many 22 px lines as fit the height, rounded up', () => {
    const lines = (minHeight) => draw(one('remarks', { showLines: true, minHeight })).split('height:21px').length - 1;
    assert.deepEqual([lines(44), lines(45), lines(70)], [2, 3, 4]);
  });

  test('a section with config null draws with its template, a column with its subsections', () => {
    const html = draw(layoutOf([{ id: 's', type: 'oa', templateId: 'oa_3', config: null }]));
    assert.ok(!html.includes('Co-Scholastic Activities'), 'oa_3 has no title');
    const column = draw(layoutOf([{ id: 'c', type: 'column', templateId: 'col_sum_oa', config: null }]));
    assert.ok(column.indexOf('ms-summary') < column.indexOf('ms-activities'));
  });

  test('a row of two sections without shares splits 50/50; an empty row and unknown types draw nothing', () => {
    const html = draw(
      layoutOf([
        { id: 'a', type: 'summary', config: null },
        { id: 'b', type: 'remarks', config: null },
      ]),
    );
    assert.equal(html.split('flex:0 1 50%').length - 1, 2);
    const empty = draw({
      mode: 'portrait',
      rows: [
        { id: 'r', sections: [] },
        { id: 'q', sections: [{ type: 'video' }] },
      ],
    });
    assert.ok(empty.includes('max-width:794px'));
    assert.ok(!empty.includes('ms-section'));
  });

  test('a layout font size fills the size the header leaves unset', () => {
    assert.ok(draw(one('header', {}), {}).includes('font-size:17px'));
    const bigger = { ...one('header', {}), fonts: { schoolName: 24 } };
    assert.ok(draw(bigger).includes('font-size:24px'));
  });
});

describe('the marks table grouped by maxima', () => {
  test('all subjects at the exam maxima draw one header', () => {
    const html = draw(one('marks', { showGroupHdr: false }));
    assert.equal(html.split('TOTAL (100)').length - 1, 1);
  });

  test('a subject with another maximum comes first under its own header, then the default header', () => {
    const subjects = [SUBJECTS[0], { ...SUBJECTS[1], mm_t2: 30 }, SUBJECTS[2]];
    const html = draw(one('marks', { showGroupHdr: false }), { data: fixture({ subjects }) });
    const odd = html.indexOf('TERM 2 (30)');
    const maths = html.indexOf('MATHS');
    const normal = html.indexOf('TERM 2 (50)');
    const hindi = html.indexOf('हिंदी');
    assert.ok(
      odd > 0 && odd < maths && maths < normal && normal < hindi,
      'odd header, odd subject, default header, the rest',
    );
    assert.ok(html.includes('TOTAL (80)'));
  });
});

describe('overall performance, the grading scale and the school record', () => {
  test('a failing student reads FAIL in red whatever the ribbon says', () => {
    const html = draw(one('overall', { remarkText: 'EXCELLENT' }), { student: STUDENTS[2] });
    assert.ok(html.includes('>FAIL<'));
    assert.ok(!html.includes('EXCELLENT'));
    assert.ok(html.includes('color:#c0392b'));
  });

  test('a new section reads the remark of the grade; a text the user set stays', () => {
    assert.ok(draw(one('overall', null, 'ovr_1'), { student: STUDENTS[1] }).includes('NEEDS IMPROVEMENT'));
    assert.ok(!draw(one('overall', null, 'ovr_1'), { student: STUDENTS[1] }).includes('EXCELLENT'));
    assert.ok(draw(one('overall', { remarkText: 'Shabaash' }), { student: STUDENTS[1] }).includes('>Shabaash<'));
  });

  test('a rank shows only when switched on and known', () => {
    const ranked = { ...STUDENTS[0], rank: 2 };
    assert.ok(!draw(one('overall', {}), { student: ranked }).includes('Rank'));
    assert.ok(draw(one('overall', { showRank: true }), { student: ranked }).includes('Rank'));
    assert.ok(!draw(one('overall', { showRank: true })).includes('Rank'));
  });

  test('the printed scale has seven rows ending with D 0–40, also for an F student', () => {
    assert.deepEqual(
      GRADING_SCALE.map((row) => row.grade),
      ['A1', 'A2', 'B1', 'B2', 'C1', 'C2', 'D'],
    );
    const html = draw(one('gradescale', {}), { student: STUDENTS[2] });
    assert.ok(html.includes('>D<') && html.includes('0–40') && !html.includes('>F<'));
  });

  test('a school without logo, seal or name shows the placeholder, signatures only and "School Name"', () => {
    const html = draw(
      layoutOf([
        { id: 'h', type: 'header', config: null, templateId: 'hdr_1' },
        { id: 'f', type: 'footer', config: null },
      ]),
      {
        school: {},
      },
    );
    assert.ok(html.includes('ms-logo-empty'));
    assert.ok(html.includes('SCHOOL NAME'));
    assert.ok(!html.includes('ms-seal'));
    assert.ok(html.includes('Class Teacher Sign.'));
  });

  test('the seal comes from the stamp when there is no seal, and goes after a single signature', () => {
    const html = draw(one('footer', { sigCount: 1 }), { school: { stamp: PNG } });
    assert.ok(html.indexOf('Class Teacher Sign.') < html.indexOf('ms-seal'));
  });

  test('activity icons by name', () => {
    const cases = [
      ['Art & Craft', '🎨'],
      ['P.E.', '🏃'],
      ['Physical Education', '🏃'],
      ['Work Experience', '🛠️'],
      ['Discipline', '🤝'],
      ['Moral Values', '🌱'],
      ['Music', '🎵'],
      ['Dance', '💃'],
      ['Computer', '💻'],
      ['IT', '💻'],
      ['Library', '📚'],
      ['Writing', '⭐'],
      ['Speech', '⭐'],
      ['Yoga', '🧘'],
      ['', '⭐'],
    ];
    for (const [name, icon] of cases) assert.equal(activityIcon(name), icon, name);
  });

  test('without activities the panel says so', () => {
    assert.ok(draw(one('oa', {}), { data: fixture({ activities: [] }) }).includes('No activities defined'));
  });
});

describe('whole layouts', () => {
  const layouts = [
    getBuiltinDefaultLayout('landscape', NOW),
    getBuiltinDefaultLayout('portrait', NOW),
    ...getProfessionalPresets(NOW),
  ];

  test('every factory and built-in layout draws every student of the class, also one without marks', () => {
    for (const layout of layouts) {
      for (const student of STUDENTS) {
        const html = draw(layout, { student });
        assert.ok(html.includes(student.name.toUpperCase()), `${layout.name}: ${student.name}`);
        assert.ok(html.includes(layout.mode === 'portrait' ? 'max-width:794px' : 'max-width:1050px'));
      }
    }
    const noMarks = draw(layouts[2], { student: STUDENTS[2] });
    assert.ok(noMarks.includes('0.00%') && noMarks.includes('>FAIL<'));
  });

  test('no marks, no activities, no working days and no school still draw', () => {
    const bare = classDataSet({ cls: null, students: [STUDENTS[0]], exams: EXAMS });
    for (const layout of layouts) assert.ok(draw(layout, { data: bare, school: null }).includes('—'));
  });
});

// A tag that carries an event handler attribute (text that merely reads "onerror=" is harmless).
const TAG_WITH_HANDLER = /<[a-z][^>]*\son[a-z]+\s*=/i;

describe('hostile layouts and records', () => {
  const HOSTILE_TEXT = '<img src=x onerror=alert(1)>"\'';
  const HOSTILE_STYLE = 'red;background:url(javascript:alert(1))';
  const hostileConfig = {
    bg: HOSTILE_STYLE,
    nameColor: '#000" onmouseover="alert(1)',
    titleBg: '</style><script>alert(1)</script>',
    titleLabel: HOSTILE_TEXT,
    titleText: HOSTILE_TEXT,
    totalLabel: HOSTILE_TEXT,
    nameLabel: HOSTILE_TEXT,
    dateLabel: HOSTILE_TEXT,
    remarkText: HOSTILE_TEXT,
    actColLabel: HOSTILE_TEXT,
    maxMarksLabel: HOSTILE_TEXT,
    defaultText: HOSTILE_TEXT,
    tableFont: "Arial'; } * { display:none } {",
    nameFont: 'x</style>',
    logoSize: '60px;position:fixed',
    hdrFontSize: '12px;position:fixed',
    cellPadding: '1e9',
    sectionMarginTop: '5px;position:fixed',
    sectionBgWrap: 'url(javascript:alert(1))',
    borderStyle: 'solid;position:fixed',
    layout: 'side" onclick="x',
    sigCount: '<3',
    reportBanner: true,
  };
  const TYPES = [
    'header',
    'student',
    'marks',
    'oa',
    'summary',
    'footer',
    'overall',
    'gradescale',
    'attendance',
    'remarks',
  ];

  test('no setting of any section can open a tag, an attribute or a style value', () => {
    const layout = layoutOf(
      TYPES.map((type, i) => ({ id: 's' + i, type, config: { ...hostileConfig }, colPercent: '10%;position:fixed' })),
      {
        colors: { hdrBg: HOSTILE_STYLE, tblHdrBg: 'expression(alert(1))' },
        fonts: { schoolName: '19;position:fixed' },
      },
    );
    const html = draw(layout, { school: { name: 'School' } });
    assert.doesNotMatch(html, TAG_WITH_HANDLER);
    for (const bad of [
      '<img',
      '<script',
      'url(',
      'javascript:',
      'position:fixed',
      'display:none',
      'expression(',
      '</style>',
    ])
      assert.ok(!html.includes(bad), `no ${bad}`);
    assert.ok(html.includes('&lt;img src=x onerror=alert(1)&gt;&quot;&#39;'));
  });

  test('record texts are escaped: names, school details, activity values, photo and logo that are no images', () => {
    const student = {
      ...STUDENTS[0],
      name: HOSTILE_TEXT,
      fatherName: '</table>father-end',
      photo: 'javascript:alert(1)',
    };
    const school = { name: HOSTILE_TEXT, address: '<b>x</b>', logo: 'javascript:alert(1)', seal: '" onload="alert(1)' };
    const data = classDataSet({
      cls: { id: 1, name: '<script>1</script>' },
      students: [student],
      subjects: [{ id: 1, name: '<i>s</i>', type: 'Main' }],
      exams: [{ key: 't1', label: '<u>T</u>', maxMarks: 10 }],
      marks: [{ studentId: 1, subjectId: 1, t1: '<b>9</b>' }],
      activities: [{ id: 2, name: '<svg onload=x>' }],
      activityMarks: [{ studentId: 1, act_2: '<img>' }],
      workingDays: [{ studentId: '', promotedTo: '<marquee>' }],
    });
    for (const layout of getProfessionalPresets(NOW)) {
      const html = renderMarksheetFromLayout(student, layout, '<i>2026</i>', { data, school, now: NOW }).html;
      for (const bad of [
        '<img',
        '<script',
        '<svg',
        '<marquee',
        '<b>x',
        '<b>9',
        '<i>',
        '<u>',
        'javascript:',
        '</table>father-end',
      ])
        assert.ok(!html.toLowerCase().includes(bad), `${layout.presetKey}: no ${bad}`);
      assert.doesNotMatch(html, TAG_WITH_HANDLER);
    }
  });
});
