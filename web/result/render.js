// Drawing one annual marksheet from a layout (result/layouts.js) for one student: each row of
// the layout a strip of sections, each section drawn by its type from its configuration, every
// figure from the result computation (result-core.js) and the school's details from the school
// record. Pure: records in, markup of safeHtml out; the result page, its print documents and PDF
// files, and the builder's live preview all draw through renderMarksheetFromLayout.
//
// API
//   renderMarksheetFromLayout(student, layout, session, {data, school, now, photoSrc})
//       -> SafeHtml of one sheet. `data` is the class data set (classDataSet of result-core.js),
//          `school` the school record, `now` the moment "today" means (result date without one),
//          `photoSrc` an optional address for the student's photo the page has already resolved
//          (a stored photo that is an image data URL is used without it).
//   resolveSectionConfig(type, templateId, config)  the configuration a section is drawn with.
//   GRADING_SCALE                                   the seven printed rows of the grading scale.
//   activityIcon(name)                              the icon shown before an activity.
//   laurelLeaves()                                  where the badge's fourteen leaves sit.
//
// Settings reach styles only through lib/style-values.js: colours must have a colour's form,
// fonts come from the fixed list, sizes are numbers held in range, keywords come from their
// list; anything else falls back to the type's default. A layout's `colors` and `fonts` fill the
// section settings a configuration leaves empty or unset (the base palette and sizes of
// layouts.js). Every text, from the layout or the records, is escaped by safeHtml.

import { ANNUAL_TERM, computeResult, examCell, activityValue, sheetFigures } from '../result-core.js';
import { formatDate } from '../lib/dates.js';
import { SafeHtml, safeHtml as h } from '../lib/escape.js';
import { getEffectiveMM } from '../lib/exam-rules.js';
import { isImageDataUrl } from '../lib/host.js';
import { cssChoice, cssColor, cssFontStack, cssNumber } from '../lib/style-values.js';
import { DEFAULT_CONFIGS, FS_DEFS, VCP_DEFS, getTemplateConfig, layoutMode } from './layouts.js';

const NONE = '—';
const SHEET_WIDTH = { landscape: 1050, portrait: 794 };
const FAIL_RED = '#c0392b';

// Joins markup parts (each from safeHtml) into one.
function join(parts, separator = '') {
  return new SafeHtml(
    parts
      .filter((part) => part !== null && part !== undefined && part !== '')
      .map((part) => {
        if (!(part instanceof SafeHtml)) throw new TypeError('join takes markup of safeHtml only');
        return part.html;
      })
      .join(separator),
  );
}

const EMPTY = new SafeHtml('');
const isEmpty = (value) => value === undefined || value === null || value === '';
const text = (value) => (isEmpty(value) ? NONE : String(value));
const upper = (value, on) => (on ? String(value).toUpperCase() : String(value));

// ---------------------------------------------------------------------------------------------
// Checked settings. `cfg` is a section's configuration with its type's defaults under it.

// The layout's palette and sizes fill these settings when a configuration leaves them empty.
const PALETTE_KEYS = {
  header: { bg: 'hdrBg', nameColor: 'hdrText', addrColor: 'hdrAddr', titleBgColor: 'rprtTitle' },
  student: { bg: 'siBg', lblColor: 'siLbl', valColor: 'siVal' },
  marks: { hdrBg: 'tblHdrBg', hdrText: 'tblHdrText', bodyBg: 'tblBodyBg', bodyText: 'tblBodyText' },
  oa: { bodyBg: 'oaBg', bodyText: 'oaText' },
  summary: { bg: 'sumBg', valColor: 'sumText' },
  footer: { bg: 'ftrBg', dateColor: 'ftrText', sigColor: 'ftrText' },
  overall: { bg: 'opBg', statValColor: 'opText' },
  gradescale: { bodyBg: 'gradeTblBg', bodyText: 'gradeTblText' },
  attendance: { hdrText: 'attText' },
};
const SIZE_KEYS = {
  header: { nameFontSize: 'schoolName', addrFontSize: 'schoolAddr' },
  student: { lblFontSize: 'siLbl', valFontSize: 'siVal' },
  marks: { hdrFontSize: 'tblHdr', bodyFontSize: 'tblBody' },
  oa: { bodyFontSize: 'oa' },
  summary: { lblFontSize: 'sum', valFontSize: 'sum' },
  footer: { dateFontSize: 'ftr', sigFontSize: 'ftr' },
  gradescale: { fontSize: 'gradeTbl' },
  attendance: { labelFontSize: 'attLbl', valueFontSize: 'attVal' },
};

export function resolveSectionConfig(type, templateId, config) {
  if (config === null || config === undefined || typeof config !== 'object') return getTemplateConfig(type, templateId);
  const defaults = Object.hasOwn(DEFAULT_CONFIGS, type) ? DEFAULT_CONFIGS[type] : {};
  return { ...defaults, ...config };
}

// The checked-value readers of one section, bound to its configuration and the sheet's palette.
function settings(type, cfg, sheet) {
  const defaults = Object.hasOwn(DEFAULT_CONFIGS, type) ? DEFAULT_CONFIGS[type] : {};
  const paletteOf = PALETTE_KEYS[type] || {};
  const sizeOf = SIZE_KEYS[type] || {};
  const colorFallback = (key, fallback) => {
    const base = paletteOf[key] ? sheet.colors[paletteOf[key]] : undefined;
    return cssColor(base, cssColor(defaults[key], fallback));
  };
  return {
    cfg,
    color(key, fallback = 'transparent') {
      const value = cfg[key];
      if (isEmpty(value) || value === false) return colorFallback(key, fallback);
      return cssColor(value, colorFallback(key, fallback));
    },
    size(key, fallback, min = 4, max = 200) {
      const base = sizeOf[key] ? sheet.fonts[sizeOf[key]] : undefined;
      const fromDefaults = cssNumber(defaults[key], cssNumber(base, fallback, min, max), min, max);
      const value = cfg[key];
      return isEmpty(value) ? cssNumber(base, fromDefaults, min, max) : cssNumber(value, fromDefaults, min, max);
    },
    font(key = 'tableFont') {
      return cssFontStack(cfg[key], 'Arial');
    },
    choice(key, choices) {
      return cssChoice(cfg[key], choices, cssChoice(defaults[key], choices, choices[0]));
    },
    on(key) {
      const value = Object.hasOwn(cfg, key) ? cfg[key] : defaults[key];
      return value === true || value === 'true';
    },
    label(key) {
      const value = Object.hasOwn(cfg, key) ? cfg[key] : defaults[key];
      return isEmpty(value) ? '' : String(value);
    },
  };
}

// A table border of a thin/medium/none style.
function lineBorder(s, key = 'borderStyle', colorKey = 'borderColor') {
  const style = s.choice(key, ['thin', 'medium', 'none', 'single', 'solid', 'dashed', 'double']);
  if (style === 'none') return 'none';
  const width = style === 'medium' ? 2 : 1;
  return `${width}px solid ${s.color(colorKey, '#aaaaaa')}`;
}

function titleBar(
  s,
  labelKey = 'titleLabel',
  { bgKey = 'titleBg', textKey = 'titleText', sizeKey = 'titleFontSize' } = {},
) {
  const style =
    `background:${s.color(bgKey, '#1a3c6e')};color:${s.color(textKey, '#ffffff')};` +
    `font-size:${s.size(sizeKey, 11, 6, 40)}px;font-weight:bold;padding:4px 8px;letter-spacing:.4px`;
  return h`<div class="ms-title" style="${style}">${s.label(labelKey)}</div>`;
}

// ---------------------------------------------------------------------------------------------
// Header.

function logoMarkup(s, school) {
  const size = s.size('logoSize', 60, 16, 200);
  const shape = s.choice('logoShape', ['square', 'circle']);
  const radius = shape === 'circle' ? '50%' : `${s.size('logoRadius', 4, 0, 100)}px`;
  const borderWidth = { '1px': 1, '2px': 2, '3px': 3 }[s.cfg.logoBorder] || 0;
  const border = borderWidth ? `${borderWidth}px solid ${s.color('logoBorderColor', '#cccccc')}` : 'none';
  const box = `width:${size}px;height:${size}px;border-radius:${radius};border:${border};flex:0 0 auto;box-sizing:border-box`;
  if (school && isImageDataUrl(school.logo))
    return h`<img class="ms-logo" src="${school.logo}" alt="" style="${box};object-fit:contain;background:#fff">`;
  return h`<div class="ms-logo ms-logo-empty" style="${box};display:flex;align-items:center;justify-content:center;background:#f0f4f8;font-size:${Math.round(size * 0.5)}px">🏫</div>`;
}

function decoration(s) {
  const kind = s.choice('decorLine', ['none', 'stars', 'diamond', 'line', 'doubleline']);
  if (kind === 'none') return EMPTY;
  const signs = { stars: ['✦', '✦', '✦'], diamond: ['─', '◆', '─'] };
  const body = signs[kind] ? signs[kind].join(' \u00a0 ') : (kind === 'line' ? '─' : '═').repeat(18);
  return h`<div class="ms-decor" style="color:${s.color('decorColor', '#cccccc')};opacity:.75;line-height:1.1">${body}</div>`;
}

function affiliationLine(school) {
  const parts = [];
  if (!isEmpty(school.affiliation)) parts.push(String(school.affiliation));
  else if (!isEmpty(school.board)) parts.push('Affiliated to ' + school.board);
  const number = !isEmpty(school.affNo) ? school.affNo : school.affiliationNo;
  if (!isEmpty(number)) parts.push('Affiliation No. ' + number);
  const code = !isEmpty(school.schoolCode) ? school.schoolCode : school.code;
  if (!isEmpty(code)) parts.push('School Code: ' + code);
  return parts.join(' | ');
}

function sessionMarkup(s, session) {
  const size = s.size('sessionFontSize', 11, 6, 30);
  const boxed = s.on('sessionBox');
  const style = boxed
    ? `display:inline-block;background:${s.color('sessionBoxBg', '#f0f4f8')};color:${s.color('sessionBoxText', '#1a3c6e')};padding:3px 10px;border-radius:4px;font-weight:bold;font-size:${size}px`
    : `font-size:${size}px;font-weight:bold;color:${s.color('nameColor', '#000000')}`;
  return h`<div class="ms-session" style="${style}">Session : ${session}</div>`;
}

// A block as wide as its content rather than an inline-block: html2canvas leaves out the text of
// a block inside an inline-block, so the PDF would lose the report title.
function bannerMarkup(s, session) {
  const title = upper(s.label('reportTitleText') || 'PROGRESS REPORT', s.cfg.titleUppercase !== false);
  const bg = s.color('titleBgColor', s.color('nameColor', '#000000'));
  const radius = s.size('titleBorderRadius', 6, 0, 40);
  const pill =
    s.choice('sessionPosn', ['right', 'below', 'hidden']) === 'hidden'
      ? EMPTY
      : h`<div class="ms-banner-session" style="margin-top:4px;display:inline-block;background:${s.color('sessionBoxBg', s.color('nameColor', '#000000'))};color:${s.color('sessionBoxText', '#ffffff')};border-radius:999px;padding:2px 10px;font-size:${s.size('sessionFontSize', 10.5, 6, 30)}px;font-weight:bold">ACADEMIC SESSION : ${session}</div>`;
  return h`<div class="ms-banner" style="display:block;width:fit-content;margin:0 auto;text-align:center;background:${bg};color:#ffffff;border-radius:${radius}px;padding:6px 14px"><div style="font-size:${s.size('titleFontSize', 12, 6, 40)}px;font-weight:bold;letter-spacing:1px">${title}</div>${pill}</div>`;
}

function titleMarkup(s) {
  const content = upper(s.label('titleText'), s.on('titleUppercase'));
  const size = s.size('titleFontSize', 12, 6, 40);
  const weight = s.on('titleBold') ? 'bold' : 'normal';
  if (s.on('titleBg'))
    return h`<div class="ms-report-title" style="display:inline-block;margin-top:4px;background:${s.color('titleBgColor', '#1a3c6e')};color:${s.color('titleBgText', '#ffffff')};border-radius:${s.size('titleBorderRadius', 4, 0, 40)}px;padding:3px 14px;font-size:${size}px;font-weight:${weight}">${content}</div>`;
  return h`<div class="ms-report-title" style="margin-top:4px;color:${s.color('nameColor', '#000000')};font-size:${size}px;font-weight:${weight}">${content}</div>`;
}

function drawHeader(s, ctx) {
  const school = ctx.school || {};
  const logoPosn = s.choice('logoPosn', ['left', 'right', 'hidden', 'top-center']);
  const sessionPosn = s.choice('sessionPosn', ['right', 'below', 'hidden']);
  const banner = s.on('reportBanner');
  const bannerPosn = s.choice('bannerPosn', ['right', 'below']);
  const decorPosn = s.choice('decorPosn', ['below-name', 'above-name', 'above-addr']);
  const nameColor = s.color('nameColor', '#000000');
  const addrStyle = `color:${s.color('addrColor', '#444444')};font-size:${s.size('addrFontSize', 11, 6, 40)}px;line-height:1.35`;
  const name = upper(isEmpty(school.name) ? 'School Name' : school.name, s.on('nameUppercase'));
  const contacts = [school.contact1, school.contact2].filter((part) => !isEmpty(part)).join(' | ');
  const affiliation = s.on('showAffiliation') ? affiliationLine(school) : '';
  const decor = decoration(s);
  const centre = join([
    logoPosn === 'top-center'
      ? h`<div style="display:flex;justify-content:center;margin-bottom:4px">${logoMarkup(s, school)}</div>`
      : null,
    decorPosn === 'above-name' ? decor : null,
    h`<div class="ms-school-name" style="color:${nameColor};font-family:${s.font('nameFont')};font-size:${s.size('nameFontSize', 17, 8, 60)}px;font-weight:${s.on('nameBold') ? 'bold' : 'normal'};line-height:1.2">${name}</div>`,
    decorPosn !== 'above-name' ? decor : null,
    s.on('showAddr') && !isEmpty(school.address)
      ? h`<div class="ms-school-addr" style="${addrStyle}">${school.address}</div>`
      : null,
    affiliation ? h`<div class="ms-affiliation" style="${addrStyle}">${affiliation}</div>` : null,
    s.on('showContact') && contacts ? h`<div class="ms-contact" style="${addrStyle}">${contacts}</div>` : null,
    s.on('showTitle') && !banner ? titleMarkup(s) : null,
    banner && bannerPosn === 'below' ? h`<div style="margin-top:6px">${bannerMarkup(s, ctx.session)}</div>` : null,
    sessionPosn === 'below' && !banner ? h`<div style="margin-top:4px">${sessionMarkup(s, ctx.session)}</div>` : null,
  ]);
  let right = EMPTY;
  if (banner && bannerPosn === 'right') right = bannerMarkup(s, ctx.session);
  else if (sessionPosn === 'right' && !banner) right = sessionMarkup(s, ctx.session);
  const width = s.size('borderWidth', 2, 0, 12);
  const borderStyle = s.choice('borderStyle', ['single', 'none', 'double']);
  const lineColor = s.color('borderColor', nameColor);
  const bottom =
    borderStyle === 'none'
      ? 'none'
      : borderStyle === 'double'
        ? `${width * 2}px double ${lineColor}`
        : `${width}px solid ${lineColor}`;
  const band =
    `display:flex;align-items:center;gap:${s.size('logoGap', 14, 0, 80)}px;background:${s.color('bg', '#ffffff')};` +
    `padding:${s.size('paddingTop', 10, 0, 80)}px ${s.size('paddingRight', 16, 0, 80)}px ${s.size('paddingBottom', 10, 0, 80)}px ${s.size('paddingLeft', 16, 0, 80)}px;border-bottom:${bottom}`;
  return h`<div class="ms-header" style="${band}">${logoPosn === 'left' ? logoMarkup(s, school) : EMPTY}<div class="ms-header-centre" style="flex:1 1 auto;min-width:0;text-align:center">${centre}</div>${logoPosn === 'right' ? logoMarkup(s, school) : EMPTY}${right === EMPTY ? EMPTY : h`<div class="ms-header-right" style="flex:0 0 auto;text-align:center">${right}</div>`}</div>`;
}

// ---------------------------------------------------------------------------------------------
// Student details.

const STUDENT_FIELDS = [
  ['Name', 'nameLabel', '👤', (st) => st.name, 'left'],
  ['Father', 'fatherLabel', '👨', (st) => st.fatherName, 'left'],
  ['Mother', 'motherLabel', '👩', (st) => st.motherName, 'left'],
  ['Dob', 'dobLabel', '📅', (st) => (isEmpty(st.dob) ? '' : formatDate(st.dob)), 'left'],
  ['Roll', 'rollLabel', '🪪', (st) => st.rollNo, 'right'],
  ['Class', 'classLabel', '🎓', (st, ctx) => (ctx.data.cls ? ctx.data.cls.name : ''), 'right'],
  ['Section', 'sectionLabel', '👥', (st) => st.section, 'right'],
  ['SrNo', 'srNoLabel', '🧾', (st) => st.srNo, 'right'],
];

function photoMarkup(s, ctx) {
  const width = s.size('photoSize', 75, 20, 200);
  const box = `width:${width}px;height:${Math.round(width * 1.2)}px;flex:0 0 auto;border-radius:4px;box-sizing:border-box`;
  const src = ctx.photoSrc || (isImageDataUrl(ctx.student.photo) ? ctx.student.photo : '');
  if (src)
    return h`<img class="ms-photo" src="${src}" alt="" style="${box};object-fit:cover;border:1px solid ${s.color('borderColor', '#aaaaaa')}">`;
  return h`<div class="ms-photo ms-photo-empty" style="${box};border:1px dashed #999;display:flex;align-items:center;justify-content:center;color:#999;font-size:${Math.round(width * 0.45)}px">👤</div>`;
}

function drawStudent(s, ctx) {
  const padding = s.size('cellPadding', 4, 0, 30);
  const inner = s.on('innerBorders') ? `1px solid ${s.color('borderColor', '#aaaaaa')}` : 'none';
  const lblStyle =
    `color:${s.color('lblColor', '#555555')};font-size:${s.size('lblFontSize', 11, 6, 30)}px;` +
    `font-style:${s.on('lblItalic') ? 'italic' : 'normal'};font-weight:${s.on('lblBold') ? 'bold' : 'normal'};white-space:nowrap;padding:${padding}px 4px;border-bottom:${inner}`;
  const valStyle =
    `color:${s.color('valColor', '#000000')};font-size:${s.size('valFontSize', 12, 6, 30)}px;` +
    `font-weight:${s.on('valBold') ? 'bold' : 'normal'};padding:${padding}px 4px;border-bottom:${inner};overflow-wrap:anywhere`;
  const column = (side) =>
    join(
      STUDENT_FIELDS.filter(([key, , , , at]) => at === side && s.on('show' + key)).map(([, labelKey, icon, value]) => {
        const label = upper(s.label(labelKey), s.on('lblUppercase'));
        const shown = upper(text(value(ctx.student, ctx)), s.on('valUppercase'));
        const iconMark = s.on('showIcons')
          ? h`<span style="color:${s.color('iconColor', '#1a3c6e')};margin-right:4px">${icon}</span>`
          : EMPTY;
        return h`<tr><td style="${lblStyle}">${iconMark}${label}</td><td style="${lblStyle};padding-left:0;padding-right:0">:</td><td style="${valStyle}">${shown}</td></tr>`;
      }),
    );
  const tableStyle = 'width:100%;border-collapse:collapse';
  const border = lineBorder(s);
  const photoPosn = s.on('showPhoto') ? s.choice('photoPosn', ['right', 'left', 'hidden']) : 'hidden';
  const photo = photoPosn === 'hidden' ? EMPTY : photoMarkup(s, ctx);
  const columns = h`<div style="flex:1 1 50%;min-width:0;border-right:${inner}"><table style="${tableStyle}">${column('left')}</table></div><div style="flex:1 1 50%;min-width:0"><table style="${tableStyle}">${column('right')}</table></div>`;
  return h`<div class="ms-student" style="display:flex;gap:10px;align-items:center;background:${s.color('bg', '#ffffff')};border:${border};border-radius:${s.size('borderRadius', 8, 0, 40)}px;padding:6px 10px;font-family:${s.font()}">${photoPosn === 'left' ? photo : EMPTY}${columns}${photoPosn === 'right' ? photo : EMPTY}</div>`;
}

// ---------------------------------------------------------------------------------------------
// Marks table.

const sameList = (a, b) => a.length === b.length && a.every((value, i) => value === b[i]);

function drawMarks(s, ctx) {
  const { data, result } = ctx;
  const exams = data.exams;
  const border = lineBorder(s);
  const padding = s.size('cellPadding', 4, 0, 30);
  const bodySize = s.size('bodyFontSize', 10, 6, 30);
  const marksSize = s.size('marksFontSize', bodySize, 6, 30);
  const cell = `border:${border};padding:${padding}px;text-align:center`;
  const hdrStyle =
    `${cell};background:${s.color('hdrBg', '#d4e8f7')};color:${s.color('hdrText', '#111111')};` +
    `font-size:${s.size('hdrFontSize', 10, 6, 30)}px;font-weight:${s.on('hdrBold') ? 'bold' : 'normal'}`;
  const hdr = (value) => upper(value, s.on('hdrUppercase'));
  const subjStyle =
    `border:${border};padding:${padding}px;text-align:left;min-width:${s.size('subjMinWidth', 90, 20, 400)}px;` +
    `font-size:${s.size('subjFontSize', bodySize, 6, 30)}px;font-weight:${s.on('subjBold') ? 'bold' : 'normal'}`;
  const gradeStyle = `${cell};font-size:${marksSize}px;color:${s.color('gradeColor', '#0f4c75')};font-weight:${s.on('gradeBold') ? 'bold' : 'normal'}`;
  const obtStyle = `${cell};font-size:${marksSize}px;font-weight:bold;color:${s.color('obtColor', s.color('bodyText', '#111111'))}`;
  const markStyle = `${cell};font-size:${marksSize}px`;
  const defaultMax = exams.map((exam) => Number(exam.maxMarks) || 0);
  const rowsOf = result.rows;
  const mainRows = rowsOf.filter((row) => row.subj.type === 'Main');
  const maxList = (row) => exams.map((exam) => Number(getEffectiveMM(row.subj, exam.key, exam)) || 0);
  const headerRow = (maxima, withGroup) => {
    const total = maxima.reduce((sum, value) => sum + value, 0);
    const totalText = hdr(`TOTAL (${total})`);
    const examCells = join(
      exams.map((exam, i) => h`<th style="${hdrStyle}">${hdr(`${exam.label} (${maxima[i]})`)}</th>`),
    );
    if (withGroup)
      return h`<tr><th rowspan="2" style="${hdrStyle};text-align:left">${hdr('Subject')}</th><th colspan="${exams.length}" style="${hdrStyle}">${hdr('All Terms')}</th><th rowspan="2" style="${hdrStyle}">${totalText}</th><th rowspan="2" style="${hdrStyle}">${hdr('GRADE')}</th></tr><tr>${examCells}</tr>`;
    return h`<tr><th style="${hdrStyle};text-align:left">${hdr('Subject')}</th>${examCells}<th style="${hdrStyle}">${totalText}</th><th style="${hdrStyle}">${hdr('GRADE')}</th></tr>`;
  };
  let zebra = 0;
  const zebraOn = s.on('zebraRows');
  const mainRow = (row) => {
    const bg = zebraOn && zebra++ % 2 === 1 ? s.color('zebraColor', '#f0f6ff') : s.color('bodyBg', '#ffffff');
    const cells = join(row.termMarks.map((mark) => h`<td style="${markStyle}">${examCell(mark)}</td>`));
    return h`<tr style="background:${bg}"><td style="${subjStyle}">${upper(row.subj.name ?? '', s.on('subjUppercase'))}</td>${cells}<td style="${obtStyle}">${row.obtained}</td><td style="${gradeStyle}">${row.grade.grade}</td></tr>`;
  };
  const parts = [];
  const odd = mainRows.filter((row) => !sameList(maxList(row), defaultMax));
  const withGroup = s.on('showGroupHdr');
  if (odd.length) {
    parts.push(headerRow(maxList(odd[0]), withGroup));
    parts.push(...odd.map(mainRow));
    parts.push(headerRow(defaultMax, false));
    parts.push(...mainRows.filter((row) => !odd.includes(row)).map(mainRow));
  } else {
    parts.push(headerRow(defaultMax, withGroup));
    parts.push(...mainRows.map(mainRow));
  }
  if (s.on('showTotal')) {
    const totalStyle = `${cell};background:${s.color('totalBg', '#d4e8f7')};color:${s.color('totalText', '#111111')};font-weight:${s.on('totalBold') ? 'bold' : 'normal'}`;
    parts.push(
      h`<tr class="ms-total"><td colspan="${exams.length + 1}" style="${totalStyle};text-align:left">${s.label('totalLabel')}</td><td style="${totalStyle}">${result.mainObtained}</td><td style="${totalStyle}">${result.mainGrade.grade}</td></tr>`,
    );
  }
  if (s.on('showOptional')) {
    const optBg = s.color('optBg', '#fffde7');
    for (const row of rowsOf.filter((r) => r.subj.type !== 'Main')) {
      const cells = join(
        row.termMarks.map(
          (mark) => h`<td style="${markStyle}">${row.isGradeSubj ? text(mark.val) : examCell(mark)}</td>`,
        ),
      );
      const obtained = row.isGradeSubj ? NONE : row.obtained;
      const grade = row.isGradeSubj ? NONE : row.grade.grade;
      parts.push(
        h`<tr class="ms-optional" style="background:${optBg}"><td style="${subjStyle}">${upper(row.subj.name ?? '', s.on('subjUppercase'))}</td>${cells}<td style="${obtStyle}">${obtained}</td><td style="${gradeStyle}">${grade}</td></tr>`,
      );
    }
  }
  return h`<table class="ms-marks" style="width:100%;border-collapse:collapse;color:${s.color('bodyText', '#111111')};background:${s.color('bodyBg', '#ffffff')};font-size:${bodySize}px;font-family:${s.font()}">${join(parts)}</table>`;
}

// ---------------------------------------------------------------------------------------------
// Activities.

const ACTIVITY_ICONS = [
  [/art|craft|draw|paint/, '🎨'],
  [/health|physical|sport|game|\bp\.?\s?e\b\.?/, '🏃'],
  [/work|skill/, '🛠️'],
  [/disciplin|conduct|behav/, '🤝'],
  [/value|moral|ethic/, '🌱'],
  [/music|sing|song/, '🎵'],
  [/dance/, '💃'],
  [/comput|\bit\b|tech/, '💻'],
  [/read|library|liter/, '📚'],
  [/yoga|medit/, '🧘'],
];

// "it" and "pe" count only as words: as parts of words they would turn "Writing" into computing
// and "Speech" into sport.
export function activityIcon(name) {
  const lower = String(name ?? '').toLowerCase();
  const found = ACTIVITY_ICONS.find(([pattern]) => pattern.test(lower));
  return found ? found[1] : '⭐';
}

function drawActivities(s, ctx) {
  const border = lineBorder(s);
  const padding = s.size('cellPadding', 4, 0, 30);
  const bodySize = s.size('bodyFontSize', 10, 6, 30);
  const hdrSize = s.size('oaHdrFontSize', s.size('hdrFontSize', 10, 6, 30), 6, 30);
  const gradeSize = s.size('oaGradeFontSize', s.size('gradeFontSize', bodySize + 1, 6, 30), 6, 30);
  const hdrStyle = `border:${border};padding:${padding}px;background:${s.color('hdrBg', '#d4e8f7')};color:${s.color('hdrText', '#111111')};font-size:${hdrSize}px;font-weight:bold`;
  const title = s.on('showTitle')
    ? h`<div class="ms-title" style="background:${s.color('titleBg', '#d4e8f7')};color:${s.color('titleText2', '#111111')};font-size:${s.size('titleFontSize', 10, 6, 30)}px;font-weight:${s.on('titleBold') ? 'bold' : 'normal'};font-style:${s.on('titleItalic') ? 'italic' : 'normal'};padding:4px 8px">${upper(s.label('titleText'), s.on('titleUppercase'))}</div>`
    : EMPTY;
  const activities = ctx.data.activities;
  let body;
  if (!activities.length) {
    body = h`<tr><td colspan="2" style="border:${border};padding:${padding}px;text-align:center;color:#777">No activities defined</td></tr>`;
  } else {
    const zebraOn = s.on('zebraRows');
    body = join(
      activities.map((activity, i) => {
        const bg = zebraOn && i % 2 === 1 ? s.color('zebraColor', '#f5f8ff') : s.color('bodyBg', '#ffffff');
        const icon = s.on('showIcons')
          ? h`<span style="margin-right:5px">${activityIcon(activity.name)}</span>`
          : EMPTY;
        return h`<tr style="background:${bg}"><td style="border:${border};padding:${padding}px;font-size:${s.size('actFontSize', bodySize, 6, 30)}px">${icon}${activity.name ?? ''}</td><td style="border:${border};padding:${padding}px;text-align:center;font-size:${gradeSize}px;color:${s.color('gradeColor', '#111111')};font-weight:${s.on('gradeBold') ? 'bold' : 'normal'}">${activityValue(ctx.data, ctx.student, activity)}</td></tr>`;
      }),
    );
  }
  return h`<div class="ms-activities" style="font-family:${s.font()}">${title}<table style="width:100%;border-collapse:collapse;color:${s.color('bodyText', '#111111')};font-size:${bodySize}px"><tr><th style="${hdrStyle};text-align:left;min-width:${s.size('actMinWidth', 100, 20, 400)}px">${s.label('actColLabel')}</th><th style="${hdrStyle};width:${s.size('gradeWidth', 55, 20, 300)}px">${s.label('gradeColLabel')}</th></tr>${body}</table></div>`;
}

// ---------------------------------------------------------------------------------------------
// Summary.

const SUMMARY_FIGURES = [
  ['MaxMarks', 'maxMarksLabel', 'maxMarks'],
  ['Obtained', 'obtainedLabel', 'obtained'],
  ['Pct', 'pctLabel', 'percentage'],
  ['Division', 'divisionLabel', 'division'],
  ['Promoted', 'promotedLabel', 'promotedTo'],
  ['WorkDays', 'workDaysLabel', 'workingDays'],
  ['Present', 'presentLabel', 'daysPresent'],
];

function drawSummary(s, ctx) {
  const style = s.choice('borderStyle', ['dashed', 'solid', 'none', 'dotted', 'double']);
  const line = style === 'none' ? 'none' : `1px ${style} ${s.color('borderColor', '#cccccc')}`;
  const padding = s.size('padding', 5, 0, 40);
  const lblStyle =
    `color:${s.color('lblColor', '#555555')};font-size:${s.size('lblFontSize', 10, 6, 30)}px;opacity:${s.size('lblOpacity', 70, 0, 100) / 100};` +
    `font-weight:${s.on('lblBold') ? 'bold' : 'normal'};font-style:${s.on('lblItalic') ? 'italic' : 'normal'}`;
  const valStyle = `color:${s.color('valColor', '#111111')};font-size:${s.size('valFontSize', 10, 6, 30)}px;font-weight:${s.on('valBold') ? 'bold' : 'normal'};text-align:right`;
  const rows = SUMMARY_FIGURES.filter(([key]) => s.on('show' + key)).map(
    ([, labelKey, figure], i) =>
      h`<div style="display:flex;justify-content:space-between;gap:8px;padding:${padding}px 8px;${i ? `border-top:${line}` : ''}"><span style="${lblStyle}">${s.label(labelKey)}</span><span style="${valStyle}">${ctx.figures[figure]}</span></div>`,
  );
  return h`<div class="ms-summary" style="background:${s.color('bg', '#ffffff')};font-family:${s.font()}">${join(rows)}</div>`;
}

// ---------------------------------------------------------------------------------------------
// Footer.

function drawFooter(s, ctx) {
  const school = ctx.school || {};
  const style = s.choice('borderStyle', ['solid', 'none', 'dashed', 'double']);
  const top =
    style === 'none' ? 'none' : `${s.size('borderWidth', 2, 0, 12)}px ${style} ${s.color('borderColor', '#555555')}`;
  const dateSize = s.size('dateFontSize', 11, 6, 30);
  const date = s.on('showDate')
    ? h`<div class="ms-date" style="color:${s.color('dateColor', '#555555')};font-size:${dateSize}px;align-self:flex-end">${s.label('dateLabel')} ${ctx.figures.resultDate}</div>`
    : h`<div class="ms-date"></div>`;
  const count = Math.round(cssNumber(s.cfg.sigCount, 2, 1, 3));
  const sigs = [1, 2, 3].slice(0, count).map((n) => {
    const label = s.label(`sig${n}Label`) || 'Sign.';
    return h`<div class="ms-sign" style="text-align:center;min-width:120px;padding-top:${s.size('sigSpaceTop', 40, 0, 200)}px"><div style="border-top:${s.size('sigLineWidth', 1, 0, 6)}px solid ${s.color('sigLineColor', '#555555')};margin:0 6px 3px"></div><div style="color:${s.color('sigColor', '#555555')};font-size:${s.size('sigFontSize', 11, 6, 30)}px">${label}</div></div>`;
  });
  const sealImage = isImageDataUrl(school.seal) ? school.seal : isImageDataUrl(school.stamp) ? school.stamp : '';
  if (s.on('showSeal') && sealImage) {
    const size = s.size('sealSize', 62, 16, 200);
    const seal = h`<img class="ms-seal" src="${sealImage}" alt="" style="width:${size}px;height:${size}px;object-fit:contain;align-self:flex-end">`;
    sigs.splice(sigs.length >= 2 ? 1 : sigs.length, 0, seal);
  }
  const note =
    s.on('showNote') && s.label('noteText')
      ? h`<div class="ms-note" style="font-size:${Math.max(6, dateSize - 1)}px;color:${s.color('dateColor', '#555555')};max-width:220px;text-align:right;align-self:flex-end">${s.label('noteText')}</div>`
      : EMPTY;
  return h`<div class="ms-footer" style="display:flex;justify-content:space-between;align-items:flex-end;gap:12px;background:${s.color('bg', '#ffffff')};border-top:${top};padding:${s.size('paddingTop', 12, 0, 80)}px 16px ${s.size('paddingBottom', 8, 0, 80)}px;font-family:${s.font()}">${date}${join(sigs)}${note}</div>`;
}

// ---------------------------------------------------------------------------------------------
// Overall performance.

// Seven leaves on each side of the badge, along an arc from near the bottom up to near the top:
// each leaf's position in percent of the badge and its turn in degrees (along the arc).
export function laurelLeaves() {
  const leaves = [];
  for (const side of [-1, 1]) {
    for (let i = 0; i < 7; i++) {
      const angle = 155 - i * 19;
      const rad = (angle * Math.PI) / 180;
      const x = 50 + side * Math.sin(rad) * 44;
      const y = 50 - Math.cos(rad) * 44;
      leaves.push({ x: Math.round(x * 10) / 10, y: Math.round(y * 10) / 10, turn: side * (angle - 90) });
    }
  }
  return leaves;
}

const OVERALL_FIGURES = [
  ['Obtained', 'obtainedLabel', '🏆', (f) => `${f.obtained} / ${f.maxMarks}`, true],
  ['Pct', 'pctLabel', '📊', (f) => f.percentage, true],
  ['Rank', 'rankLabel', '⭐', (f) => f.rank, false],
  ['Division', 'divisionLabel', '🎯', (f) => f.division, true],
  ['Promoted', 'promotedLabel', '🏅', (f) => f.promotedTo, true],
  ['WorkDays', 'workDaysLabel', '📅', (f) => f.workingDays, false],
  ['Present', 'presentLabel', '✅', (f) => f.daysPresent, false],
];

function drawOverall(s, ctx) {
  const { figures, result } = ctx;
  const passed = result.pass;
  const gradeColor = passed ? s.color('gradeColor', '#1a3c6e') : FAIL_RED;
  const gradeSize = s.size('gradeFontSize', 48, 12, 120);
  const badgeSize = Math.round(gradeSize * 2.6);
  const laurel = s.color('laurelColor', '#d4af37');
  const leaves = join(
    laurelLeaves().map(
      (leaf) =>
        h`<span style="position:absolute;left:${leaf.x}%;top:${leaf.y}%;width:${Math.round(badgeSize * 0.09)}px;height:${Math.round(badgeSize * 0.17)}px;margin:-${Math.round(badgeSize * 0.085)}px 0 0 -${Math.round(badgeSize * 0.045)}px;background:${laurel};border-radius:50%;transform:rotate(${leaf.turn}deg)"></span>`,
    ),
  );
  const stars = s.on('showStars')
    ? h`<div class="ms-stars" style="color:${s.color('starColor', '#d4af37')};font-size:14px;letter-spacing:2px">★ ★ ★</div>`
    : EMPTY;
  const remark = passed ? s.label('remarkText') || figures.remark.remark : 'FAIL';
  const ribbonStyle = passed
    ? `background:${s.color('remarkBg', '#1a3c6e')};color:${s.color('remarkColor', '#ffffff')}`
    : `background:${FAIL_RED};color:#ffffff`;
  const badge = h`<div class="ms-badge" style="display:flex;flex-direction:column;align-items:center;gap:4px">${stars}<div class="ms-laurel" style="position:relative;width:${badgeSize}px;height:${badgeSize}px">${leaves}<div class="ms-grade" style="position:absolute;inset:0;display:flex;align-items:center;justify-content:center;color:${gradeColor};font-size:${gradeSize}px;font-weight:bold;font-family:Georgia, serif">${figures.grade}</div></div><div class="ms-ribbon" style="${ribbonStyle};padding:3px 14px;border-radius:3px;font-weight:bold;font-size:11px;letter-spacing:1px;white-space:nowrap">${remark}</div></div>`;
  const statSize = s.size('statFontSize', 11, 6, 30);
  const stats = OVERALL_FIGURES.filter(([key, , , value, onByDefault]) => {
    if (key === 'Rank') return s.on('showRank') && value(figures) !== null;
    if (onByDefault) return s.cfg['show' + key] !== false;
    return s.on('show' + key);
  }).map(
    ([, labelKey, icon, value]) =>
      h`<div style="display:flex;justify-content:space-between;gap:8px;padding:3px 0;border-bottom:1px dotted #ddd;font-size:${statSize}px"><span style="color:${s.color('statLblColor', '#555555')}">${icon} ${s.label(labelKey)}</span><b style="color:${s.color('statValColor', '#1a3c6e')};white-space:nowrap;text-align:right">${text(value(figures))}</b></div>`,
  );
  const side = s.choice('layout', ['stacked', 'side']) === 'side';
  const body = side
    ? h`<div style="display:flex;align-items:center;gap:10px"><div style="flex:0 0 46%;display:flex;justify-content:center">${badge}</div><div style="flex:1 1 auto;min-width:0">${join(stats)}</div></div>`
    : h`${badge}<div style="margin-top:8px">${join(stats)}</div>`;
  const borderStyle = s.choice('borderStyle', ['single', 'double', 'none']);
  const border =
    borderStyle === 'none'
      ? 'none'
      : `${borderStyle === 'double' ? '3px double' : '1px solid'} ${s.color('borderColor', '#1a3c6e')}`;
  return h`<div class="ms-overall" style="background:${s.color('bg', '#ffffff')};border:${border};border-radius:${s.size('borderRadius', 6, 0, 40)}px;overflow:hidden;font-family:${s.font()}">${titleBar(s)}<div style="padding:${s.size('padding', 10, 0, 40)}px">${body}</div></div>`;
}

// ---------------------------------------------------------------------------------------------
// Grading scale.

export const GRADING_SCALE = Object.freeze(
  [
    ['A1', '91–100', 'Outstanding'],
    ['A2', '81–90', 'Excellent'],
    ['B1', '71–80', 'Very Good'],
    ['B2', '61–70', 'Good'],
    ['C1', '51–60', 'Average'],
    ['C2', '41–50', 'Satisfactory'],
    ['D', '0–40', 'Needs Improvement'],
  ].map(([grade, range, remark]) => Object.freeze({ grade, range, remark })),
);

function drawGradeScale(s) {
  const border = lineBorder(s);
  const padding = s.size('cellPadding', 4, 0, 30);
  const size = s.size('fontSize', 10, 6, 30);
  const bodyColor = s.color('bodyText', '#111111');
  const remarks = s.on('showRemarks');
  if (s.on('strip')) {
    const items = GRADING_SCALE.map((row) => {
      const range = row.grade === 'D' ? 'Below 40' : row.range;
      return h`<span style="white-space:nowrap"><b>${row.grade}</b> ${range}${remarks ? h` (${row.remark})` : EMPTY}</span>`;
    });
    return h`<div class="ms-gradescale ms-strip" style="display:flex;flex-wrap:wrap;align-items:center;gap:4px 8px;background:${s.color('bodyBg', '#ffffff')};color:${bodyColor};border:${border};border-radius:${s.size('borderRadius', 6, 0, 40)}px;overflow:hidden;font-size:${size}px;font-family:${s.font()}"><span style="background:${s.color('titleBg', '#1a3c6e')};color:${s.color('titleText', '#ffffff')};font-weight:bold;padding:4px 8px">${s.label('titleLabel')} :</span>${join(items, ' <span style="color:#999">|</span> ')}</div>`;
  }
  const hdrStyle = `border:${border};padding:${padding}px;background:${s.color('hdrBg', '#e8edf5')};color:${s.color('hdrText', '#1a3c6e')}`;
  const cellStyle = `border:${border};padding:${padding}px;text-align:center`;
  const table = (rows, withRemarks, rangeLabel) =>
    h`<table style="width:100%;border-collapse:collapse;font-size:${size}px;color:${bodyColor};background:${s.color('bodyBg', '#ffffff')}"><tr><th style="${hdrStyle}">Grade</th><th style="${hdrStyle}">${rangeLabel}</th>${withRemarks ? h`<th style="${hdrStyle}">Remarks</th>` : EMPTY}</tr>${join(
      rows.map(
        (row) =>
          h`<tr><td style="${cellStyle};font-weight:bold">${row.grade}</td><td style="${cellStyle}">${row.range}</td>${withRemarks ? h`<td style="${cellStyle}">${row.remark}</td>` : EMPTY}</tr>`,
      ),
    )}</table>`;
  const content = s.on('twoColumn')
    ? h`<div style="display:flex;gap:6px;align-items:flex-start"><div style="flex:1 1 50%">${table(GRADING_SCALE.slice(0, 4), false, 'Range')}</div><div style="flex:1 1 50%">${table(GRADING_SCALE.slice(4), false, 'Range')}</div></div>`
    : table(GRADING_SCALE, remarks, 'Marks Range');
  return h`<div class="ms-gradescale" style="background:${s.color('bg', '#ffffff')};border-radius:${s.size('borderRadius', 6, 0, 40)}px;overflow:hidden;font-family:${s.font()}">${titleBar(s)}<div style="padding:4px">${content}</div></div>`;
}

// ---------------------------------------------------------------------------------------------
// Attendance.

const ATTENDANCE_FIGURES = [
  ['WorkDays', 'workDaysLabel', '📅', 'workingDays'],
  ['Present', 'presentLabel', '✅', 'daysPresent'],
  ['Absent', 'absentLabel', '❌', 'daysAbsent'],
  ['Pct', 'pctLabel', '📊', 'attendancePct'],
];

function drawAttendance(s, ctx) {
  const border = `1px solid ${s.color('borderColor', '#aaaaaa')}`;
  const valueStyle = `color:${s.color('hdrBg', '#e8edf5')};font-size:${s.size('valueFontSize', 18, 6, 60)}px;font-weight:bold`;
  const labelStyle = `color:${s.color('hdrText', '#1a3c6e')};font-size:${s.size('labelFontSize', 10, 6, 30)}px`;
  const shown = ATTENDANCE_FIGURES.filter(([key]) => s.on('show' + key));
  const icons = s.on('showIcons');
  const vertical = s.choice('layout', ['horizontal', 'vertical']) === 'vertical';
  const items = shown.map(([, labelKey, icon, figure]) => {
    const iconMark = icons ? h`<span style="margin-right:4px">${icon}</span>` : EMPTY;
    if (vertical)
      return h`<div style="display:flex;justify-content:space-between;padding:4px 8px;border-bottom:${border}"><span style="${labelStyle}">${iconMark}${s.label(labelKey)}</span><span style="${valueStyle}">${ctx.figures[figure]}</span></div>`;
    return h`<div style="flex:1 1 0;text-align:center;border:${border};border-radius:6px;padding:6px 4px">${icons ? h`<div>${icon}</div>` : EMPTY}<div style="${labelStyle}">${s.label(labelKey)}</div><div style="${valueStyle}">${ctx.figures[figure]}</div></div>`;
  });
  const body = vertical ? join(items) : h`<div style="display:flex;gap:6px">${join(items)}</div>`;
  return h`<div class="ms-attendance" style="background:${s.color('bg', '#ffffff')};border-radius:${s.size('borderRadius', 6, 0, 40)}px;overflow:hidden;font-family:${s.font()}">${titleBar(s)}<div style="padding:6px">${body}</div></div>`;
}

// ---------------------------------------------------------------------------------------------
// Remarks.

const REMARK_LINE_PX = 22;

function drawRemarks(s) {
  const minHeight = s.size('minHeight', 60, 0, 600);
  const content = s.label('defaultText');
  let area;
  if (content) area = h`<div style="white-space:pre-wrap;min-height:${minHeight}px">${content}</div>`;
  else if (s.on('showLines')) {
    const lines = Math.ceil(minHeight / REMARK_LINE_PX);
    const line = h`<div style="height:${REMARK_LINE_PX - 1}px;border-bottom:1px solid ${s.color('lineColor', '#dddddd')}"></div>`;
    area = join(Array.from({ length: lines }, () => line));
  } else area = h`<div style="min-height:${minHeight}px"></div>`;
  const borderStyle = s.choice('borderStyle', ['single', 'none']);
  const border = borderStyle === 'none' ? 'none' : `1px solid ${s.color('borderColor', '#cccccc')}`;
  return h`<div class="ms-remarks" style="background:${s.color('bg', '#ffffff')};border:${border};border-radius:${s.size('borderRadius', 6, 0, 40)}px;overflow:hidden;font-family:${s.font()}">${titleBar(s)}<div style="padding:${s.size('padding', 12, 0, 60)}px;color:${s.color('textColor', '#333333')};font-size:${s.size('fontSize', 12, 6, 30)}px">${area}</div></div>`;
}

// ---------------------------------------------------------------------------------------------
// Sections, rows and the sheet.

const DRAW = {
  header: drawHeader,
  student: drawStudent,
  marks: drawMarks,
  oa: drawActivities,
  summary: drawSummary,
  footer: drawFooter,
  overall: drawOverall,
  gradescale: drawGradeScale,
  attendance: drawAttendance,
  remarks: drawRemarks,
};

// The wrapper's spacing: only the fields that hold something.
function wrapperStyle(cfg) {
  const parts = ['overflow:hidden', 'box-sizing:border-box'];
  const px = (key, property) => {
    const value = cssNumber(cfg[key], 0, 0, 200);
    if (value) parts.push(`${property}:${value}px`);
  };
  px('sectionMarginTop', 'margin-top');
  px('sectionMarginBottom', 'margin-bottom');
  px('sectionPaddingTop', 'padding-top');
  px('sectionPaddingBottom', 'padding-bottom');
  px('sectionPaddingLeft', 'padding-left');
  px('sectionPaddingRight', 'padding-right');
  px('sectionBorderRadius', 'border-radius');
  const bg = isEmpty(cfg.sectionBgWrap) ? '' : cssColor(cfg.sectionBgWrap, '');
  if (bg) parts.push(`background:${bg}`);
  return parts.join(';');
}

function drawSection(section, ctx, depth = 0) {
  if (!section || typeof section !== 'object') return EMPTY;
  const type = section.type;
  if (type === 'column') {
    if (depth > 0) return EMPTY;
    const cfg = resolveSectionConfig('column', section.templateId, section.config);
    const subsections = Array.isArray(cfg.subsections) ? cfg.subsections : [];
    return h`<div class="ms-column" style="display:flex;flex-direction:column;gap:6px">${join(subsections.map((sub) => drawSection(sub, ctx, depth + 1)))}</div>`;
  }
  if (!Object.hasOwn(DRAW, type)) return EMPTY;
  const cfg = resolveSectionConfig(type, section.templateId, section.config);
  const drawn = DRAW[type](settings(type, cfg, ctx), ctx);
  return h`<div class="ms-section ms-${type}-wrap" style="${wrapperStyle(cfg)}">${drawn}</div>`;
}

function drawRow(row, ctx) {
  const sections = row && Array.isArray(row.sections) ? row.sections : [];
  if (!sections.length) return EMPTY;
  const space = cssNumber(row.marginBottom, 0, 0, 200);
  const rowStyle = `display:flex;gap:8px;align-items:stretch${space ? `;margin-bottom:${space}px` : ''}`;
  if (sections.length === 1)
    return h`<div class="ms-row" style="${rowStyle}"><div style="flex:1 1 100%;min-width:0">${drawSection(sections[0], ctx)}</div></div>`;
  const share = 100 / sections.length;
  const cells = sections.map((section) => {
    const width = cssNumber(section && section.colPercent, share, 1, 100);
    return h`<div style="flex:0 1 ${width}%;min-width:0">${drawSection(section, ctx)}</div>`;
  });
  return h`<div class="ms-row" style="${rowStyle}">${join(cells)}</div>`;
}

// Only keys of the base palette and sizes are taken from a layout; each value is checked where
// it is used.
function overlay(base, over) {
  const merged = { ...base };
  if (over && typeof over === 'object')
    for (const key of Object.keys(base)) if (!isEmpty(over[key])) merged[key] = over[key];
  return merged;
}

export function renderMarksheetFromLayout(
  student,
  layout,
  session,
  { data, school = {}, now = new Date(), photoSrc = '' } = {},
) {
  if (!data) throw new TypeError('renderMarksheetFromLayout needs the class data set');
  const mode = layoutMode(layout);
  const result = computeResult(data, student, ANNUAL_TERM);
  const ctx = {
    student,
    data,
    school: school || {},
    session: isEmpty(session) ? '' : String(session),
    result,
    figures: sheetFigures(data, student, result, now),
    photoSrc: typeof photoSrc === 'string' ? photoSrc : '',
    colors: overlay(VCP_DEFS, layout && layout.colors),
    fonts: overlay(FS_DEFS, layout && layout.fonts),
  };
  const rows = layout && Array.isArray(layout.rows) ? layout.rows : [];
  return h`<div class="marksheet ms-${mode}" style="max-width:${SHEET_WIDTH[mode]}px;background:#ffffff;border:2px solid #333;font-family:'Arial', 'Mukta', sans-serif;font-size:12px;color:#111;box-sizing:border-box;padding:6px">${join(rows.map((row) => drawRow(row, ctx)))}</div>`;
}
