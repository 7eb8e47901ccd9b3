// Marksheet layouts: the record format of the `marksheetLayouts` store, the section types with
// their configuration fields and defaults, the template catalogue sections start from, the
// built-in default layout and the factory layouts seeded into the store. The renderer
// (result/render.js), the result page and the builder read layouts only through this module.
//
// Layout record: {id, name, mode: 'landscape'|'portrait' (missing is landscape), isDefault,
//   createdAt, updatedAt, colors: {VCP_DEFS key: colour}, fonts: {FS_DEFS key: px}, rows,
//   presetKey and factoryVersion on factory layouts only}.
// Row: {id, sections: [section...] left to right, marginBottom (px)}; a row without sections
//   draws nothing.
// Section: {id, type, templateId, colPercent (missing: an equal share), config (null: the
//   template's)}. A `column` section's config is {subsections: [{type, templateId, config}]}.
//
// API
//   SECTION_TYPES            [{type, label}] in the builder's order; sectionTypeLabel(type).
//   VCP_DEFS, FS_DEFS        the base palette and base font sizes a layout's colors/fonts override.
//   SPACING_DEFAULTS         the spacing fields every type but column has.
//   DEFAULT_CONFIGS          each type's full default configuration.
//   TEMPLATES                {type: [{id, label, desc, thumb, config}]}.
//   getTemplateConfig(type, templateId)  a fresh copy of the type's defaults under the template's
//                                        settings (an unknown template gives the defaults).
//   getTemplatesForType(type)            the type's templates ([] for an unknown type).
//   newSection(type, templateId, id)     a section as the builder adds it.
//   getBuiltinDefaultLayout(mode, now)   the layout used when nothing is stored.
//   getProfessionalPresets(now)          the twelve factory layouts (PRESET_VERSION).
//   planPresetSeeding(stored, presets)   which factory layouts to insert or replace, and whether
//                                        the default factory layout becomes the default (pure).
//   seedProfessionalPresets(now)         applies that plan to the store in one transaction.
//   layoutMode(layout)                   'landscape' or 'portrait'.
//
// The overall-performance ribbon used to start as "EXCELLENT" in every new section, so a student
// with a D read EXCELLENT beside a grade of D. New sections and the factory layouts now start
// with an empty ribbon text, which the renderer fills with the remark of the student's grade;
// a text the user typed into a stored layout stays.

import { dbTransaction, promisify } from '../lib/db.js';

export const SECTION_TYPES = Object.freeze(
  [
    ['header', 'Header'],
    ['student', 'Student Info'],
    ['marks', 'Marks Table'],
    ['oa', 'OA / Activities'],
    ['summary', 'Summary'],
    ['footer', 'Footer'],
    ['column', 'Stacked Column'],
    ['overall', 'Overall Performance'],
    ['gradescale', 'Grade Scale'],
    ['attendance', 'Attendance Record'],
    ['remarks', 'Remarks'],
  ].map(([type, label]) => Object.freeze({ type, label })),
);

export function sectionTypeLabel(type) {
  const found = SECTION_TYPES.find((t) => t.type === type);
  return found ? found.label : '';
}

export const VCP_DEFS = Object.freeze({
  hdrBg: '#ffffff',
  hdrText: '#000000',
  hdrAddr: '#444444',
  siLbl: '#555555',
  siVal: '#000000',
  siBg: '#ffffff',
  tblHdrBg: '#d4e8f7',
  tblHdrText: '#111111',
  tblBodyBg: '#ffffff',
  tblBodyText: '#111111',
  oaBg: '#ffffff',
  oaText: '#111111',
  sumBg: '#ffffff',
  sumText: '#111111',
  ftrBg: '#ffffff',
  ftrText: '#555555',
  rprtTitle: '#1a3c6e',
  attBg: '#1a3c6e',
  attText: '#1a3c6e',
  gradeHdrBg: '#b8860b',
  gradeHdrText: '#ffffff',
  gradeTblBg: '#fffde7',
  gradeTblText: '#5c3d00',
  opBg: '#ffffff',
  opText: '#1a3c6e',
  opHdrBg: '#d4e8f7',
  opHdrText: '#1a3c6e',
});

export const FS_DEFS = Object.freeze({
  schoolName: 17,
  schoolAddr: 11,
  siLbl: 11,
  siVal: 12,
  tblHdr: 10,
  tblBody: 10,
  oa: 10,
  sum: 10,
  ftr: 11,
  rprtTitle: 13,
  gradeTbl: 10,
  opLbl: 10,
  opVal: 13,
  attLbl: 9,
  attVal: 16,
});

export const SPACING_DEFAULTS = Object.freeze({
  sectionMarginTop: 0,
  sectionMarginBottom: 0,
  sectionPaddingTop: 0,
  sectionPaddingBottom: 0,
  sectionPaddingLeft: 0,
  sectionPaddingRight: 0,
  sectionBorderRadius: 0,
  sectionBgWrap: '',
});

const withSpacing = (config) => Object.freeze({ ...SPACING_DEFAULTS, tableFont: 'Arial', ...config });

// Sizes marked "base" in the comments are absent here on purpose: the renderer takes them from the
// layout's font sizes (FS_DEFS under the layout's `fonts`) while the section leaves them unset.
export const DEFAULT_CONFIGS = Object.freeze({
  header: withSpacing({
    logoPosn: 'left',
    logoSize: 60,
    logoShape: 'square',
    logoRadius: 4,
    logoBorder: 'none',
    logoBorderColor: '#cccccc',
    logoGap: 14,
    showAddr: true,
    showContact: true,
    showAffiliation: true,
    showTitle: true,
    titleText: 'Progress Report',
    titleFontSize: 12,
    titleBold: true,
    titleUppercase: false,
    titleBg: false,
    titleBgColor: '#1a3c6e',
    titleBgText: '#ffffff',
    titleBorderRadius: 4,
    sessionPosn: 'right',
    sessionBox: false,
    sessionBoxBg: '#f0f4f8',
    sessionBoxText: '#1a3c6e',
    sessionFontSize: 11,
    decorLine: 'none',
    decorColor: '#cccccc',
    decorPosn: 'below-name',
    borderStyle: 'single',
    borderColor: '',
    borderWidth: 2,
    paddingTop: 10,
    paddingBottom: 10,
    paddingLeft: 16,
    paddingRight: 16,
    nameBold: true,
    nameUppercase: true,
    nameFont: 'Arial',
    // nameFontSize: base schoolName; addrFontSize: base schoolAddr
    bg: '#ffffff',
    nameColor: '#000000',
    addrColor: '#444444',
    reportBanner: false,
    bannerPosn: 'right',
    reportTitleText: 'PROGRESS REPORT',
  }),
  student: withSpacing({
    showPhoto: true,
    photoSize: 75,
    photoPosn: 'right',
    borderStyle: 'thin',
    borderColor: '#aaaaaa',
    cellPadding: 4,
    zebraRows: false,
    zebraColor: '#f5f8ff',
    lblBold: false,
    lblItalic: true,
    lblUppercase: false,
    valBold: true,
    valUppercase: true,
    bg: '#ffffff',
    lblColor: '#555555',
    valColor: '#000000',
    // lblFontSize / valFontSize: base siLbl / siVal
    showIcons: true,
    iconColor: '#1a3c6e',
    borderRadius: 8,
    innerBorders: false,
    showName: true,
    nameLabel: 'Name of Student',
    showFather: true,
    fatherLabel: 'Father Name',
    showMother: true,
    motherLabel: 'Mother Name',
    showDob: true,
    dobLabel: 'Date of Birth',
    showRoll: true,
    rollLabel: 'Roll No.',
    showClass: true,
    classLabel: 'Class',
    showSection: true,
    sectionLabel: 'Section',
    showSrNo: true,
    srNoLabel: 'SR No.',
  }),
  marks: withSpacing({
    hdrBg: '#d4e8f7',
    hdrText: '#111111',
    hdrFontSize: 10,
    hdrBold: true,
    hdrUppercase: true,
    bodyBg: '#ffffff',
    bodyText: '#111111',
    bodyFontSize: 10,
    // subjFontSize / marksFontSize: the body size while unset
    zebraRows: false,
    zebraColor: '#f0f6ff',
    cellPadding: 4,
    subjMinWidth: 90,
    subjUppercase: true,
    subjBold: false,
    totalBg: '#d4e8f7',
    totalText: '#111111',
    totalBold: true,
    showTotal: true,
    totalLabel: 'TOTAL',
    gradeColor: '#0f4c75',
    gradeBold: true,
    obtColor: '',
    showOptional: true,
    optBg: '#fffde7',
    optText: '',
    borderStyle: 'thin',
    borderColor: '#aaaaaa',
    showGroupHdr: true,
  }),
  oa: withSpacing({
    showTitle: true,
    titleText: 'Co-Scholastic Activities',
    titleBg: '#d4e8f7',
    titleText2: '#111111',
    titleFontSize: 10,
    titleBold: true,
    titleItalic: true,
    titleUppercase: false,
    hdrBg: '#d4e8f7',
    hdrText: '#111111',
    hdrFontSize: 10,
    bodyBg: '#ffffff',
    bodyText: '#111111',
    bodyFontSize: 10,
    // oaHdrFontSize, actFontSize, oaGradeFontSize / gradeFontSize: unset until chosen
    zebraRows: false,
    zebraColor: '#f5f8ff',
    cellPadding: 4,
    actColLabel: 'EVALUATION',
    actMinWidth: 100,
    gradeColLabel: 'GRADE',
    gradeWidth: 55,
    gradeBold: true,
    gradeColor: '#111111',
    showIcons: true,
    borderStyle: 'thin',
    borderColor: '#aaaaaa',
  }),
  summary: withSpacing({
    bg: '#ffffff',
    borderStyle: 'dashed',
    borderColor: '#cccccc',
    padding: 5,
    lblColor: '#555555',
    lblFontSize: 10,
    lblBold: false,
    lblItalic: false,
    lblOpacity: 70,
    valColor: '#111111',
    valFontSize: 10,
    valBold: true,
    showMaxMarks: true,
    maxMarksLabel: 'Max. Marks',
    showObtained: true,
    obtainedLabel: 'Obtained',
    showPct: true,
    pctLabel: 'Percentage',
    showDivision: true,
    divisionLabel: 'Division',
    showPromoted: true,
    promotedLabel: 'Promoted to',
    showWorkDays: true,
    workDaysLabel: 'Working Days',
    showPresent: true,
    presentLabel: 'Total Present',
  }),
  footer: withSpacing({
    bg: '#ffffff',
    borderStyle: 'solid',
    borderColor: '#555555',
    borderWidth: 2,
    paddingTop: 12,
    paddingBottom: 8,
    showDate: true,
    dateLabel: 'Dated :',
    dateFontSize: 11,
    dateColor: '#555555',
    sigCount: 2,
    sig1Label: 'Class Teacher Sign.',
    sig2Label: 'Principal Sign.',
    sig3Label: 'Coordinator Sign.',
    sigFontSize: 11,
    sigColor: '#555555',
    sigLineColor: '#555555',
    sigLineWidth: 1,
    sigSpaceTop: 40,
    showSeal: true,
    sealSize: 62,
    showNote: false,
    noteText: 'This is a computer generated report card and does not require any signature.',
  }),
  overall: withSpacing({
    bg: '#ffffff',
    titleBg: '#1a3c6e',
    titleText: '#ffffff',
    titleLabel: 'OVERALL PERFORMANCE',
    titleFontSize: 11,
    gradeFontSize: 48,
    gradeColor: '#1a3c6e',
    gradeBg: '#ffffff',
    // Empty: the remark of the student's grade (OUTSTANDING ... NEEDS IMPROVEMENT).
    remarkText: '',
    remarkColor: '#ffffff',
    remarkBg: '#1a3c6e',
    showStars: true,
    starColor: '#d4af37',
    laurelColor: '#d4af37',
    layout: 'stacked',
    showStats: true,
    statFontSize: 11,
    statLblColor: '#555555',
    statValColor: '#1a3c6e',
    showRank: false,
    rankLabel: 'Rank',
    borderStyle: 'single',
    borderColor: '#1a3c6e',
    borderRadius: 6,
    padding: 10,
    showObtained: true,
    obtainedLabel: 'Total Marks Obtained',
    showPct: true,
    pctLabel: 'Percentage',
    showDivision: true,
    divisionLabel: 'Division',
    showPromoted: true,
    promotedLabel: 'Promoted to',
    showWorkDays: false,
    workDaysLabel: 'Total Working Days',
    showPresent: false,
    presentLabel: 'Total Present',
  }),
  gradescale: withSpacing({
    bg: '#ffffff',
    titleBg: '#1a3c6e',
    titleText: '#ffffff',
    titleLabel: 'GRADING SCALE',
    titleFontSize: 11,
    hdrBg: '#e8edf5',
    hdrText: '#1a3c6e',
    bodyBg: '#ffffff',
    bodyText: '#111111',
    fontSize: 10,
    borderStyle: 'thin',
    borderColor: '#aaaaaa',
    cellPadding: 4,
    showRemarks: true,
    twoColumn: false,
    strip: false,
    borderRadius: 6,
  }),
  attendance: withSpacing({
    bg: '#ffffff',
    titleBg: '#1a3c6e',
    titleText: '#ffffff',
    titleLabel: 'ATTENDANCE RECORD',
    titleFontSize: 11,
    hdrBg: '#e8edf5',
    hdrText: '#1a3c6e',
    bodyBg: '#ffffff',
    bodyText: '#111111',
    valueFontSize: 18,
    labelFontSize: 10,
    borderStyle: 'thin',
    borderColor: '#aaaaaa',
    layout: 'horizontal',
    showIcons: true,
    borderRadius: 6,
    showWorkDays: true,
    workDaysLabel: 'Total Working Days',
    showPresent: true,
    presentLabel: 'Days Present',
    showAbsent: true,
    absentLabel: 'Days Absent',
    showPct: true,
    pctLabel: 'Attendance %',
  }),
  remarks: withSpacing({
    bg: '#ffffff',
    titleBg: '#1a3c6e',
    titleText: '#ffffff',
    titleLabel: 'REMARKS',
    titleFontSize: 11,
    textColor: '#333333',
    fontSize: 12,
    padding: 12,
    minHeight: 60,
    showLines: false,
    lineColor: '#dddddd',
    borderStyle: 'single',
    borderColor: '#cccccc',
    borderRadius: 6,
    defaultText: '',
  }),
  column: Object.freeze({ subsections: Object.freeze([]) }),
});

// ---------------------------------------------------------------------------------------------
// Template catalogue.

const t = (id, label, desc, thumb, config = {}) => ({ id, label, desc, thumb, config });

const columnOf = (...types) => ({
  subsections: types.map((type) => ({ type, templateId: type === 'oa' ? 'oa_1' : 'sum_1', config: null })),
});

const TEMPLATE_LIST = {
  header: [
    t('hdr_1', 'Classic — Logo Left', 'White band, logo at the left, session at the right', '🏫', {
      logoSize: 65,
      nameColor: '#1a3c6e',
      borderColor: '#1a3c6e',
    }),
    t('hdr_2', 'Royal Blue', 'Navy band, white name, gold session and title boxes', '🔷', {
      bg: '#1a3c6e',
      nameColor: '#ffffff',
      addrColor: '#dfe7f3',
      nameFont: 'Georgia',
      logoShape: 'circle',
      logoBorder: '2px',
      logoBorderColor: '#d4af37',
      sessionBox: true,
      sessionBoxBg: '#d4af37',
      sessionBoxText: '#1a3c6e',
      titleBg: true,
      titleBgColor: '#d4af37',
      titleBgText: '#1a3c6e',
      titleText: 'PROGRESS REPORT',
      borderStyle: 'double',
      borderColor: '#d4af37',
    }),
    t('hdr_3', 'Saffron & Green', 'Cream band, green logo and session, saffron title', '🟧', {
      bg: '#fff8ec',
      nameColor: '#1b5e20',
      addrColor: '#5d4037',
      logoShape: 'circle',
      logoBorder: '2px',
      logoBorderColor: '#2e7d32',
      sessionBox: true,
      sessionBoxBg: '#2e7d32',
      sessionBoxText: '#ffffff',
      titleBg: true,
      titleBgColor: '#f57c00',
      titleBgText: '#ffffff',
      decorLine: 'line',
      decorColor: '#f57c00',
      borderStyle: 'double',
      borderColor: '#2e7d32',
    }),
    t('hdr_4', 'Maroon & Gold', 'Maroon band, gold diamonds, annual title box', '🟥', {
      bg: '#6d1a1a',
      nameColor: '#f5d27a',
      addrColor: '#f3e3c3',
      decorLine: 'diamond',
      decorColor: '#f5d27a',
      titleBg: true,
      titleBgColor: '#f5d27a',
      titleBgText: '#6d1a1a',
      titleText: 'ANNUAL PROGRESS REPORT',
      sessionBox: true,
      sessionBoxBg: '#f5d27a',
      sessionBoxText: '#6d1a1a',
      borderColor: '#f5d27a',
    }),
    t('hdr_5', 'Sky Blue Clean', 'Light blue band with a blue rule', '🩵', {
      bg: '#e8f4fd',
      nameColor: '#0d47a1',
      addrColor: '#37474f',
      decorLine: 'line',
      decorColor: '#1e88e5',
      borderColor: '#1e88e5',
    }),
    t('hdr_6', 'Logo Top Center', 'Logo above the name, session box below, stars', '⭐', {
      logoPosn: 'top-center',
      sessionPosn: 'below',
      sessionBox: true,
      decorLine: 'stars',
      decorColor: '#b8860b',
      nameFont: 'Times New Roman',
      nameColor: '#1a3c6e',
    }),
    t('hdr_7', 'Green Nature', 'Green band, white text, diamonds', '🌿', {
      bg: '#2e7d32',
      nameColor: '#ffffff',
      addrColor: '#e8f5e9',
      decorLine: 'diamond',
      decorColor: '#c8e6c9',
      sessionBox: true,
      sessionBoxBg: '#ffffff',
      sessionBoxText: '#2e7d32',
      borderColor: '#1b5e20',
    }),
    t('hdr_8', 'Purple Prestige', 'Deep purple band, double rule, MARKSHEET box', '🟪', {
      bg: '#4a148c',
      nameColor: '#ffffff',
      addrColor: '#e1bee7',
      decorLine: 'doubleline',
      decorColor: '#e1bee7',
      titleBg: true,
      titleBgColor: '#ffffff',
      titleBgText: '#4a148c',
      titleText: 'MARKSHEET',
      sessionBox: true,
      sessionBoxBg: '#e1bee7',
      sessionBoxText: '#4a148c',
      borderColor: '#311b92',
    }),
    t('hdr_9', 'Minimal Black', 'Black on white, typewriter name, a plain rule', '⬛', {
      nameColor: '#000000',
      addrColor: '#333333',
      nameFont: 'Courier New',
      decorLine: 'line',
      decorColor: '#000000',
      borderColor: '#000000',
    }),
    t('hdr_10', 'Sunrise Orange', 'Orange band, stars, rounded white title box', '🌅', {
      bg: '#ef6c00',
      nameColor: '#ffffff',
      addrColor: '#fff3e0',
      decorLine: 'stars',
      decorColor: '#fff3e0',
      titleBg: true,
      titleBgColor: '#ffffff',
      titleBgText: '#ef6c00',
      titleText: 'PROGRESS REPORT',
      titleBorderRadius: 12,
      sessionBox: true,
      sessionBoxBg: '#ffffff',
      sessionBoxText: '#ef6c00',
      borderColor: '#e65100',
    }),
  ],
  student: [
    t('si_1', 'Standard — Photo Right', 'Two columns of details, photo at the right', '🧑', { photoPosn: 'right' }),
    t('si_2', 'Photo Left', 'Photo at the left', '🖼️', { photoPosn: 'left' }),
    t('si_3', 'No Photo', 'Details only', '📋', { showPhoto: false, photoPosn: 'hidden' }),
    t('si_4', 'Zebra Rows', 'Photo at the right, striped rows', '🦓', {
      photoPosn: 'right',
      zebraRows: true,
      zebraColor: '#e8f0fb',
    }),
    t('si_5', 'Compact — 4 Fields', 'Name, father, roll number and class', '🗂️', {
      showPhoto: false,
      photoPosn: 'hidden',
      showMother: false,
      showDob: false,
      showSrNo: false,
      showSection: false,
      cellPadding: 2,
    }),
  ],
  marks: [
    t('mt_1', 'Standard Blue', 'Light blue header', '📘', { hdrBg: '#d4e8f7', gradeColor: '#0f4c75' }),
    t('mt_2', 'Dark Header', 'Navy header with white text', '📕', {
      hdrBg: '#1a3c6e',
      hdrText: '#ffffff',
      totalBg: '#1a3c6e',
      totalText: '#ffffff',
    }),
    t('mt_3', 'Green Theme', 'Green header, striped rows', '📗', {
      hdrBg: '#2e7d32',
      hdrText: '#ffffff',
      zebraRows: true,
      zebraColor: '#e8f5e9',
      gradeColor: '#1b5e20',
      totalBg: '#e8f5e9',
    }),
    t('mt_4', 'Minimal — No Color', 'Grey header, black grades', '📄', {
      hdrBg: '#f0f0f0',
      gradeColor: '#000000',
      borderColor: '#999999',
      totalBg: '#f0f0f0',
    }),
    t('mt_5', 'Compact', 'Small type, tight cells', '🗜️', {
      cellPadding: 2,
      hdrFontSize: 9,
      bodyFontSize: 9,
      showGroupHdr: false,
    }),
  ],
  oa: [
    t('oa_1', 'Standard', 'Titled table of activities', '🎨'),
    t('oa_2', 'Dark Header', 'Navy title and header', '🎭', {
      titleBg: '#1a3c6e',
      titleText2: '#ffffff',
      hdrBg: '#1a3c6e',
      hdrText: '#ffffff',
    }),
    t('oa_3', 'Minimal', 'Grey header, no title', '▫️', { hdrBg: '#f0f0f0', showTitle: false }),
    t('oa_4', 'Zebra', 'Striped rows', '🦓', { zebraRows: true, zebraColor: '#e8f0fb' }),
  ],
  summary: [
    t('sum_1', 'Standard List', 'Figures with dashed lines', '📊', { borderStyle: 'dashed' }),
    t('sum_2', 'Solid Dividers', 'Figures with solid lines', '📏', { borderStyle: 'solid' }),
    t('sum_3', 'Colored BG', 'Light blue panel, larger values', '🟦', {
      bg: '#e8f4fd',
      valFontSize: 12,
      valBold: true,
    }),
    t('sum_4', 'Minimal — Key Stats', 'Obtained, percentage, division, promoted to', '🔑', {
      showMaxMarks: false,
      showWorkDays: false,
      showPresent: false,
    }),
    t('sum_5', 'Full Details', 'Every figure', '🧾'),
  ],
  footer: [
    t('ftr_1', '2 Signatures', 'Date, two signatures, seal', '✍️'),
    t('ftr_2', '3 Signatures', 'Date, three signatures, seal', '🖋️', { sigCount: 3 }),
    t('ftr_3', '1 Signature', 'Date and the principal', '🖊️', { sigCount: 1, sig1Label: 'Principal Sign.' }),
    t('ftr_4', 'No Date', 'Signatures only', '📝', { showDate: false }),
    t('ftr_5', 'Minimal', 'No top line', '➖', { borderStyle: 'none' }),
  ],
  column: [
    t('col_oa_sum', 'OA + Summary (stacked)', 'Activities over the summary', '🧱', columnOf('oa', 'summary')),
    t('col_sum_oa', 'Summary + OA (stacked)', 'The summary over activities', '🧱', columnOf('summary', 'oa')),
    t('col_oa_only', 'OA only (stacked)', 'Activities alone', '🧱', columnOf('oa')),
    t('col_sum_only', 'Summary only (stacked)', 'The summary alone', '🧱', columnOf('summary')),
  ],
  overall: [
    t('ovr_1', 'Classic Circle', 'Navy badge with laurel and ribbon', '🏅'),
    t('ovr_2', 'Green Success', 'Green title, grade and ribbon', '🟢', {
      titleBg: '#2e7d32',
      gradeColor: '#2e7d32',
      remarkBg: '#2e7d32',
      borderColor: '#2e7d32',
      statValColor: '#2e7d32',
    }),
    t('ovr_3', 'Gold Premium', 'Navy title, gold grade and ribbon', '🥇', {
      titleBg: '#1a3c6e',
      gradeColor: '#b8860b',
      remarkBg: '#d4af37',
      remarkColor: '#1a3c6e',
      borderColor: '#b8860b',
    }),
  ],
  gradescale: [
    t('gsc_1', 'Standard Table', 'Grade, range and remark', '📐', { showRemarks: true }),
    t('gsc_2', 'Two Column', 'Two short tables side by side', '📑', { twoColumn: true, showRemarks: false }),
    t('gsc_3', 'Compact — No Remarks', 'Grade and range only', '📏', { showRemarks: false, cellPadding: 2 }),
    t('gsc_strip', 'Single Row Strip', 'The whole scale on one line', '➖', { strip: true, showRemarks: true }),
  ],
  attendance: [
    t('att_1', 'Horizontal Cards', 'Four cards side by side', '📅', { layout: 'horizontal' }),
    t('att_2', 'Vertical List', 'One figure a line', '📃', { layout: 'vertical' }),
    t('att_3', 'Minimal — No Icons', 'Cards without icons', '▫️', { showIcons: false }),
  ],
  remarks: [
    t('rmk_1', 'Standard', 'Ruled, 70 px', '🗒️', { showLines: true, minHeight: 70 }),
    t('rmk_2', 'Compact', 'Ruled, 50 px', '🗒️', { showLines: true, minHeight: 50 }),
    t('rmk_3', 'Large', 'Ruled, 100 px', '🗒️', { showLines: true, minHeight: 100 }),
  ],
};

const deepFreeze = (value) => {
  if (value && typeof value === 'object') {
    Object.values(value).forEach(deepFreeze);
    Object.freeze(value);
  }
  return value;
};

export const TEMPLATES = deepFreeze(TEMPLATE_LIST);

const clone = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));

export function getTemplatesForType(type) {
  return Object.hasOwn(TEMPLATES, type) ? TEMPLATES[type] : [];
}

export function getTemplateConfig(type, templateId) {
  const defaults = Object.hasOwn(DEFAULT_CONFIGS, type) ? DEFAULT_CONFIGS[type] : {};
  const template = getTemplatesForType(type).find((entry) => entry.id === templateId);
  return clone({ ...defaults, ...(template ? template.config : {}) });
}

export function newSection(type, templateId, id) {
  const first = getTemplatesForType(type)[0];
  const chosen = templateId || (first ? first.id : '');
  return { id, type, templateId: chosen, config: getTemplateConfig(type, chosen) };
}

export function layoutMode(layout) {
  return layout && layout.mode === 'portrait' ? 'portrait' : 'landscape';
}

// ---------------------------------------------------------------------------------------------
// The built-in default layout.

const section = (id, type, templateId, colPercent, overrides = {}) => {
  const made = newSection(type, templateId, id);
  if (colPercent !== undefined) made.colPercent = colPercent;
  made.config = type === 'column' ? overrides : { ...made.config, ...overrides };
  return made;
};

const row = (id, sections, marginBottom = 0) => ({ id, sections, marginBottom });

export function getBuiltinDefaultLayout(mode, now = new Date()) {
  const portrait = mode === 'portrait';
  const stamp = now.toISOString();
  const rows = [
    row('row_header', [section('sec_header', 'header', 'hdr_2')]),
    row('row_student', [section('sec_student', 'student', 'si_1')]),
  ];
  if (portrait) {
    rows.push(row('row_marks', [section('sec_marks', 'marks', 'mt_1')]));
    rows.push(row('row_oa_sum', [section('sec_oa', 'oa', 'oa_1', 60), section('sec_sum', 'summary', 'sum_1', 40)]));
  } else {
    rows.push(
      row('row_marks', [
        section('sec_marks', 'marks', 'mt_1', 68),
        section('sec_col', 'column', 'col_oa_sum', 32, getTemplateConfig('column', 'col_oa_sum')),
      ]),
    );
  }
  rows.push(row('row_footer', [section('sec_footer', 'footer', 'ftr_1')]));
  return {
    name: 'Default Layout',
    mode: portrait ? 'portrait' : 'landscape',
    isDefault: true,
    createdAt: stamp,
    updatedAt: stamp,
    colors: {},
    fonts: {},
    rows,
  };
}

// ---------------------------------------------------------------------------------------------
// Factory layouts.

// The design version the factory layouts are written with. A stored factory layout of another
// version is replaced by this design (keeping its id and creation time). Raised from 6 when the
// factory ribbons stopped saying EXCELLENT to every student, so stores and backups holding the
// older designs take the grade's remark.
export const PRESET_VERSION = 7;
export const DEFAULT_PRESET_KEY = 'pro_ls_navy';

const THEMES = {
  navy: ['#16245a', '#c9a227', '#16245a', '#f4f6fc', '#d7deec', '#16245a', '#5b3a8e', '#b07d2b', '#127a6e', '#16245a'],
  teal: ['#16336b', '#0e8a8a', '#ffffff', '#eef6f6', '#cfe3e3', '#0e8a8a', '#5b3a8e', '#b07d2b', '#127a6e', '#16336b'],
  maroon: [
    '#5c1a1b',
    '#c8a24a',
    '#5c1a1b',
    '#f8f1e9',
    '#e6d6c2',
    '#7a2526',
    '#2e7d4f',
    '#b07d2b',
    '#127a6e',
    '#5c1a1b',
  ],
  royal: ['#1e2a78', '#3358c4', '#ffffff', '#eef1fb', '#d4dbf2', '#2e7d32', '#5b3a8e', '#c2641e', '#1f74c4', '#127a7a'],
  emerald: [
    '#145a32',
    '#27ae60',
    '#ffffff',
    '#f0faf4',
    '#c3e6d2',
    '#145a32',
    '#1a5276',
    '#b07d2b',
    '#117a65',
    '#145a32',
  ],
  slate: ['#2c3e50', '#17a589', '#ffffff', '#f2f4f4', '#d5d8dc', '#17a589', '#5b3a8e', '#b07d2b', '#117a65', '#2c3e50'],
};

function theme(name) {
  const [ink, accent, accentText, soft, line, overall, activities, grading, attendance, remarks] = THEMES[name];
  return { ink, accent, accentText, soft, line, overall, activities, grading, attendance, remarks };
}

const PRO_FONTS = { schoolName: 19, schoolAddr: 11, siLbl: 11, siVal: 12, tblHdr: 10, tblBody: 10 };

// The section settings every professional layout shares, in a theme's colours.
function proSections(th, { bannerPosn }) {
  const gold = th.accent === '#c9a227' || th.accent === '#c8a24a' ? th.accent : '#d4af37';
  return {
    header: [
      'header',
      'hdr_1',
      {
        bg: '#ffffff',
        logoSize: 64,
        logoShape: 'square',
        nameColor: th.ink,
        showAffiliation: true,
        showTitle: false,
        reportBanner: true,
        bannerPosn,
        reportTitleText: 'PROGRESS REPORT',
        titleBgColor: th.ink,
        titleFontSize: 16,
        titleBorderRadius: 6,
        sessionBoxBg: th.accent,
        sessionBoxText: th.accentText,
        sessionFontSize: 10.5,
        borderColor: th.ink,
      },
    ],
    student: [
      'student',
      'si_1',
      {
        photoPosn: 'right',
        photoSize: 84,
        iconColor: th.ink,
        lblColor: '#5b6472',
        lblItalic: false,
        valColor: th.ink,
        borderColor: th.line,
      },
    ],
    marks: [
      'marks',
      'mt_2',
      {
        hdrBg: th.ink,
        hdrText: '#ffffff',
        hdrFontSize: 9.5,
        zebraRows: true,
        zebraColor: th.soft,
        cellPadding: 5,
        subjMinWidth: 96,
        totalLabel: 'GRAND TOTAL',
        totalBg: th.ink,
        totalText: '#ffffff',
        showGroupHdr: false,
        optBg: '#fffdf2',
        gradeColor: th.ink,
        borderColor: th.line,
      },
    ],
    oa: [
      'oa',
      'oa_1',
      {
        titleText: 'CO-SCHOLASTIC AREAS',
        titleBg: th.activities,
        titleText2: '#ffffff',
        titleItalic: false,
        hdrBg: th.ink,
        hdrText: '#ffffff',
        actColLabel: 'AREAS',
        gradeColLabel: 'GRADE',
        gradeWidth: 54,
        zebraRows: true,
        zebraColor: th.soft,
        borderColor: th.line,
      },
    ],
    overall: [
      'overall',
      'ovr_1',
      {
        titleBg: th.overall,
        gradeFontSize: 42,
        gradeColor: th.ink,
        laurelColor: gold,
        starColor: gold,
        remarkText: '',
        remarkBg: th.ink,
        borderColor: th.line,
        statValColor: th.ink,
      },
    ],
    grading: ['gradescale', 'gsc_1', { titleBg: th.grading, hdrText: th.ink, borderColor: th.line }],
    attendance: ['attendance', 'att_1', { titleBg: th.attendance, hdrText: th.ink, borderColor: th.line }],
    remarks: ['remarks', 'rmk_1', { titleBg: th.remarks, showLines: true, minHeight: 46, borderColor: th.line }],
    footer: [
      'footer',
      'ftr_2',
      { dateLabel: 'Date :', sigSpaceTop: 34, sealSize: 62, showNote: false, borderColor: th.ink },
    ],
  };
}

// A section from a [type, templateId, settings] entry, with further settings on top.
function fromEntry(id, [type, templateId, settings], colPercent, more = {}) {
  return section(id, type, templateId, colPercent, { ...settings, ...more });
}

function stacked(id, colPercent, subsections) {
  const made = section(id, 'column', 'col_oa_sum', colPercent, { subsections: [] });
  made.config = {
    subsections: subsections.map(([type, templateId, settings]) => ({
      type,
      templateId,
      config: { ...getTemplateConfig(type, templateId), ...settings },
    })),
  };
  return made;
}

function proLandscape(key, name, themeName) {
  const th = theme(themeName);
  const s = proSections(th, { bannerPosn: 'right' });
  const teal = themeName === 'teal';
  const lower = teal
    ? ['summary', 'sum_2', { borderStyle: 'solid', borderColor: th.line, workDaysLabel: 'Total Working Days' }]
    : [s.overall[0], s.overall[1], { ...s.overall[2], layout: 'side', showWorkDays: true, showPresent: true }];
  return {
    presetKey: key,
    name,
    mode: 'landscape',
    colors: { tblHdrBg: th.ink, tblHdrText: '#ffffff' },
    fonts: { ...PRO_FONTS },
    rows: [
      row('row_header', [fromEntry('sec_header', s.header)], 8),
      row('row_student', [fromEntry('sec_student', s.student)], 8),
      row('row_marks', [fromEntry('sec_marks', s.marks, 64), stacked('sec_side', 36, [s.oa, lower])], 8),
      row('row_grading', [fromEntry('sec_grading', s.grading, undefined, { strip: true, titleBg: th.ink })], 8),
      row('row_footer', [fromEntry('sec_footer', s.footer, undefined, { sigCount: teal ? 3 : 2 })]),
    ],
  };
}

function proPortrait(key, name, themeName) {
  const th = theme(themeName);
  const s = proSections(th, { bannerPosn: 'below' });
  const overall = s.overall;
  const grading = [s.grading[0], 'gsc_2', { ...s.grading[2], twoColumn: true, showRemarks: false }];
  let panels;
  if (themeName === 'maroon') {
    panels = [
      fromEntry('sec_overall', overall, 36),
      fromEntry('sec_oa', s.oa, 32),
      fromEntry('sec_grading', [grading[0], 'gsc_1', s.grading[2]], 32),
    ];
  } else if (themeName === 'royal') {
    panels = [
      fromEntry('sec_oa', s.oa, 33),
      fromEntry('sec_grading', [grading[0], 'gsc_1', s.grading[2]], 33),
      fromEntry('sec_overall', overall, 34),
    ];
  } else {
    panels = [
      fromEntry('sec_oa', s.oa, 33),
      fromEntry('sec_overall', overall, 34),
      fromEntry('sec_grading', grading, 33),
    ];
  }
  return {
    presetKey: key,
    name,
    mode: 'portrait',
    colors: { tblHdrBg: th.ink, tblHdrText: '#ffffff' },
    fonts: { ...PRO_FONTS },
    rows: [
      row('row_header', [fromEntry('sec_header', s.header)], 7),
      row('row_student', [fromEntry('sec_student', s.student)], 7),
      row('row_marks', [fromEntry('sec_marks', s.marks)], 7),
      row('row_panels', panels, 7),
      row('row_attendance', [fromEntry('sec_attendance', s.attendance)], 7),
      row('row_remarks', [fromEntry('sec_remarks', s.remarks)], 7),
      row('row_footer', [fromEntry('sec_footer', s.footer, undefined, { sigCount: themeName === 'teal' ? 3 : 2 })]),
    ],
  };
}

const SIMPLE_HEADER = {
  bg: '#ffffff',
  nameColor: '#1a3c6e',
  addrColor: '#444444',
  logoBorder: 'none',
  titleText: 'Progress Report',
  titleBgColor: '#e8f4fd',
  titleBgText: '#1a3c6e',
  sessionBoxBg: '#e8f4fd',
  sessionBoxText: '#1a3c6e',
  borderColor: '#1a3c6e',
  borderStyle: 'single',
};
const SIMPLE_OA = { titleText: 'Co Scholastic Areas / Activities' };

function simpleLandscape() {
  return {
    presetKey: 'simple_ls',
    name: 'Simple — Landscape',
    mode: 'landscape',
    colors: {},
    fonts: {},
    rows: [
      row('row_header', [section('sec_header', 'header', 'hdr_2', undefined, SIMPLE_HEADER)], 6),
      row('row_student', [section('sec_student', 'student', 'si_1')], 6),
      row(
        'row_marks',
        [
          section('sec_marks', 'marks', 'mt_1', 68),
          stacked('sec_side', 32, [
            ['oa', 'oa_1', SIMPLE_OA],
            ['summary', 'sum_1', {}],
          ]),
        ],
        6,
      ),
      row('row_grading', [section('sec_grading', 'gradescale', 'gsc_strip')], 6),
      row('row_footer', [section('sec_footer', 'footer', 'ftr_1')]),
    ],
  };
}

function simplePortrait() {
  return {
    presetKey: 'simple_pt',
    name: 'Simple — Portrait',
    mode: 'portrait',
    colors: {},
    fonts: {},
    rows: [
      row('row_header', [section('sec_header', 'header', 'hdr_2', undefined, SIMPLE_HEADER)], 6),
      row('row_student', [section('sec_student', 'student', 'si_2')], 6),
      row('row_marks', [section('sec_marks', 'marks', 'mt_1')], 6),
      row('row_grading', [section('sec_grading', 'gradescale', 'gsc_strip')], 6),
      row('row_oa', [section('sec_oa', 'oa', 'oa_1', undefined, SIMPLE_OA)], 6),
      row('row_summary', [section('sec_sum', 'summary', 'sum_1')], 6),
      row('row_footer', [section('sec_footer', 'footer', 'ftr_1')]),
    ],
  };
}

export function getProfessionalPresets(now = new Date()) {
  const stamp = now.toISOString();
  const designs = [
    simpleLandscape(),
    simplePortrait(),
    proLandscape('pro_ls_navy', 'Navy & Gold (Vista)', 'navy'),
    proLandscape('pro_ls_teal', 'Teal & Navy (Sunrise)', 'teal'),
    proLandscape('pro_ls_maroon', 'Maroon & Gold (Eminence)', 'maroon'),
    proLandscape('pro_ls_royal', 'Royal Indigo (Global)', 'royal'),
    proLandscape('pro_ls_emerald', 'Emerald Professional', 'emerald'),
    proLandscape('pro_ls_slate', 'Modern Slate & Teal', 'slate'),
    proPortrait('pro_pt_navy', 'Navy & Gold (Vista)', 'navy'),
    proPortrait('pro_pt_teal', 'Teal & Navy (Sunrise)', 'teal'),
    proPortrait('pro_pt_maroon', 'Maroon & Gold (Eminence)', 'maroon'),
    proPortrait('pro_pt_royal', 'Royal Indigo (Global)', 'royal'),
  ];
  return designs.map((design) => ({
    ...design,
    isDefault: false,
    createdAt: stamp,
    updatedAt: stamp,
    factoryVersion: PRESET_VERSION,
  }));
}

// ---------------------------------------------------------------------------------------------
// Seeding.

// What seeding does to a store holding `stored`: factory layouts to insert (no stored layout has
// their key), stored factory layouts to replace by the current design (another factoryVersion,
// missing counting as 0; the id and creation time stay), and whether the default factory layout
// then becomes the default (the store was empty, or a factory layout was replaced). Layouts
// without a presetKey are never touched.
export function planPresetSeeding(stored, presets) {
  const byKey = new Map();
  for (const layout of stored)
    if (layout && layout.presetKey && !byKey.has(layout.presetKey)) byKey.set(layout.presetKey, layout);
  const inserts = [];
  const replaces = [];
  for (const preset of presets) {
    const old = byKey.get(preset.presetKey);
    if (!old) inserts.push(preset);
    else if ((Number(old.factoryVersion) || 0) !== preset.factoryVersion)
      replaces.push({
        ...preset,
        id: old.id,
        createdAt: old.createdAt || preset.createdAt,
        isDefault: old.isDefault === true,
      });
  }
  const makeDefault = stored.length === 0 || replaces.length > 0;
  return { inserts, replaces, makeDefault };
}

// Seeds the factory layouts in one transaction: inserted, replaced and the default moved all at
// once or not at all. Returns the plan it carried out.
export async function seedProfessionalPresets(now = new Date()) {
  const presets = getProfessionalPresets(now);
  return dbTransaction('marksheetLayouts', 'readwrite', async (tx) => {
    const store = tx.objectStore('marksheetLayouts');
    const stored = await promisify(store.getAll());
    const plan = planPresetSeeding(stored, presets);
    const ids = new Map();
    for (const layout of plan.replaces) {
      store.put(layout);
      ids.set(layout.presetKey, layout.id);
    }
    for (const layout of plan.inserts) ids.set(layout.presetKey, await promisify(store.add(layout)));
    if (plan.makeDefault && ids.has(DEFAULT_PRESET_KEY) === false) {
      const existing = stored.find((layout) => layout.presetKey === DEFAULT_PRESET_KEY);
      if (existing) ids.set(DEFAULT_PRESET_KEY, existing.id);
    }
    if (plan.makeDefault && ids.has(DEFAULT_PRESET_KEY)) {
      const defaultId = ids.get(DEFAULT_PRESET_KEY);
      const all = await promisify(store.getAll());
      for (const layout of all)
        if ((layout.isDefault === true) !== (layout.id === defaultId))
          store.put({ ...layout, isDefault: layout.id === defaultId });
    }
    return plan;
  });
}
