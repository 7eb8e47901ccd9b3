// The settings the builder offers for each section type: one control per configuration key,
// grouped as the panel shows them, and the value a control shows for a stored configuration.
// Stored layouts come from the store and from backup files, so a value may hold anything: the
// control shows it only after the renderer's own checks (lib/style-values.js), and a value of
// another form shows the type's default instead.
//
// The attendance figures also offer their value and label colours: the values start in a very
// light colour that can hardly be read on white, and without the control nothing could change it.
//
// API
//   FIELD_GROUPS[type]            [{title, fields: [{key, label, kind, min, max, options, base}]}]
//                                 kind: color | range | select | switch | text | font.
//   SPACING_GROUP                 "Spacing & Layout", every type but the stacked column.
//   fieldGroupsFor(type)          the type's groups, the spacing group last.
//   fieldValue(field, config, type, fonts)  what the control shows.
//   parseFieldValue(field, raw)   what a control's raw value stores.

import { cssChoice, cssColor, cssNumber, FONT_FAMILIES } from '../lib/style-values.js';
import { DEFAULT_CONFIGS, FS_DEFS } from './layouts.js';

const color = (key, label) => ({ key, label, kind: 'color' });
const range = (key, label, min, max, base) => ({ key, label, kind: 'range', min, max, base });
const select = (key, label, options) => ({ key, label, kind: 'select', options });
const toggle = (key, label) => ({ key, label, kind: 'switch' });
const textField = (key, label) => ({ key, label, kind: 'text' });
const font = (key = 'tableFont', label = 'Font') => ({ key, label, kind: 'font' });
const group = (title, ...fields) => ({ title, fields });
const pairs = (...values) => values.map((v) => (Array.isArray(v) ? v : [v, v[0].toUpperCase() + v.slice(1)]));
const titleBar = () =>
  group(
    'Title',
    textField('titleLabel', 'Title text'),
    color('titleBg', 'Title background'),
    color('titleText', 'Title text colour'),
  );
const switches = (...entries) =>
  entries.flatMap(([name, text]) => [
    toggle(`show${name}`, text),
    textField(`${name[0].toLowerCase()}${name.slice(1)}Label`, `${text} label`),
  ]);

export const FIELD_GROUPS = Object.freeze({
  header: [
    group(
      'Logo',
      select('logoPosn', 'Logo position', pairs('left', 'right', 'hidden')),
      range('logoSize', 'Logo size', 30, 100),
      select('logoShape', 'Logo shape', pairs('square', 'circle')),
      select('logoBorder', 'Logo border', pairs('none', '1px', '2px', '3px')),
      color('logoBorderColor', 'Logo border colour'),
    ),
    group(
      'School name',
      font('nameFont', 'Name font'),
      color('nameColor', 'Name colour'),
      range('nameFontSize', 'Name size', 10, 36, 'schoolName'),
      toggle('nameBold', 'Name bold'),
      toggle('nameUppercase', 'Name in capitals'),
    ),
    group(
      'Address & contact',
      toggle('showAddr', 'Show address'),
      toggle('showContact', 'Show contact'),
      color('addrColor', 'Address colour'),
      range('addrFontSize', 'Address size', 7, 16, 'schoolAddr'),
    ),
    group(
      'Report title',
      toggle('showTitle', 'Show title'),
      textField('titleText', 'Title text'),
      range('titleFontSize', 'Title size', 9, 22),
      toggle('titleBg', 'Title in a box'),
      color('titleBgColor', 'Box colour'),
      color('titleBgText', 'Box text colour'),
    ),
    group(
      'Session & decoration',
      select('sessionPosn', 'Session position', pairs('right', 'below', 'hidden')),
      select('decorLine', 'Decorative line', pairs('none', 'stars', 'diamond', 'line')),
      color('decorColor', 'Decoration colour'),
    ),
    group(
      'Band',
      color('bg', 'Background'),
      select('borderStyle', 'Border style', pairs('none', 'single', 'double')),
      range('paddingTop', 'Padding top', 4, 30),
      range('paddingBottom', 'Padding bottom', 4, 30),
    ),
  ],
  student: [
    group(
      'Photo',
      select('photoPosn', 'Photo position', pairs('left', 'right', 'hidden')),
      range('photoSize', 'Photo size', 40, 120),
    ),
    group(
      'Look',
      color('bg', 'Background'),
      color('lblColor', 'Label colour'),
      color('valColor', 'Value colour'),
      font(),
      range('cellPadding', 'Cell padding', 2, 12),
      range('lblFontSize', 'Label size', 7, 14, 'siLbl'),
      range('valFontSize', 'Value size', 7, 14, 'siVal'),
      toggle('lblItalic', 'Labels italic'),
      toggle('valBold', 'Values bold'),
      toggle('valUppercase', 'Values in capitals'),
      toggle('innerBorders', 'Inner borders'),
      toggle('showIcons', 'Field icons'),
      color('iconColor', 'Icon colour'),
      color('borderColor', 'Border colour'),
    ),
    group(
      'Fields',
      ...switches(
        ['Name', 'Name'],
        ['Father', 'Father'],
        ['Mother', 'Mother'],
        ['Dob', 'Date of birth'],
        ['Roll', 'Roll No.'],
        ['Class', 'Class'],
        ['Section', 'Section'],
        ['SrNo', 'SR No.'],
      ),
    ),
  ],
  marks: [
    group(
      'Header',
      color('hdrBg', 'Header background'),
      color('hdrText', 'Header text'),
      range('hdrFontSize', 'Header size', 7, 16, 'tblHdr'),
      toggle('hdrBold', 'Header bold'),
      font(),
    ),
    group(
      'Body',
      color('bodyBg', 'Body background'),
      color('bodyText', 'Body text'),
      range('bodyFontSize', 'Body size', 7, 16, 'tblBody'),
      range('marksFontSize', 'Marks / grade size', 7, 16, 'tblBody'),
      range('cellPadding', 'Cell padding', 2, 12),
      toggle('zebraRows', 'Zebra rows'),
      color('zebraColor', 'Zebra colour'),
    ),
    group(
      'Subjects',
      range('subjFontSize', 'Subject size', 7, 16, 'tblBody'),
      range('subjMinWidth', 'Subject column width', 60, 200),
      toggle('subjUppercase', 'Subjects in capitals'),
    ),
    group(
      'Total & grade',
      toggle('showTotal', 'Show total row'),
      textField('totalLabel', 'Total label'),
      color('totalBg', 'Total background'),
      color('totalText', 'Total text'),
      color('gradeColor', 'Grade colour'),
      toggle('showOptional', 'Show optional subjects'),
      color('optBg', 'Optional rows background'),
    ),
  ],
  oa: [
    group(
      'Title',
      toggle('showTitle', 'Show title'),
      textField('titleText', 'Title text'),
      color('titleBg', 'Title background'),
      color('titleText2', 'Title colour'),
    ),
    group(
      'Table',
      color('hdrBg', 'Header background'),
      color('hdrText', 'Header text'),
      color('bodyBg', 'Body background'),
      color('bodyText', 'Body text'),
      range('hdrFontSize', 'Header size', 7, 16),
      range('bodyFontSize', 'Subject size', 7, 16, 'oa'),
      range('cellPadding', 'Padding', 2, 12),
      font(),
    ),
    group(
      'Columns',
      textField('actColLabel', 'Activity column label'),
      textField('gradeColLabel', 'Grade column label'),
      range('actMinWidth', 'Activity column width', 60, 200),
      range('actFontSize', 'Activity size', 7, 16, 'oa'),
      color('gradeColor', 'Grade colour'),
      range('gradeFontSize', 'Grade size', 7, 16, 'oa'),
    ),
  ],
  summary: [
    group(
      'Look',
      color('bg', 'Background'),
      range('padding', 'Padding', 2, 16),
      select('borderStyle', 'Divider', pairs('none', 'solid', 'dashed')),
      color('lblColor', 'Label colour'),
      range('lblFontSize', 'Label size', 7, 16, 'sum'),
      color('valColor', 'Value colour'),
      range('valFontSize', 'Value size', 7, 16, 'sum'),
      toggle('valBold', 'Values bold'),
      font(),
    ),
    group(
      'Figures',
      ...switches(
        ['MaxMarks', 'Max. marks'],
        ['Obtained', 'Obtained'],
        ['Pct', 'Percentage'],
        ['Division', 'Division'],
        ['Promoted', 'Promoted to'],
        ['WorkDays', 'Working days'],
        ['Present', 'Present'],
      ),
    ),
  ],
  footer: [
    group(
      'Band',
      color('bg', 'Background'),
      select('borderStyle', 'Border style', pairs('none', 'solid', 'double')),
      color('borderColor', 'Border colour'),
      range('paddingTop', 'Padding top', 4, 30),
      range('paddingBottom', 'Padding bottom', 4, 30),
      font(),
    ),
    group(
      'Date',
      toggle('showDate', 'Show date'),
      textField('dateLabel', 'Date label'),
      color('dateColor', 'Date colour'),
    ),
    group(
      'Signatures',
      select('sigCount', 'Signatures', [
        [1, '1'],
        [2, '2'],
        [3, '3'],
      ]),
      textField('sig1Label', 'Signature 1'),
      textField('sig2Label', 'Signature 2'),
      textField('sig3Label', 'Signature 3'),
      color('sigColor', 'Signature text colour'),
      color('sigLineColor', 'Signature line colour'),
      range('sigSpaceTop', 'Space above the line', 20, 80),
      range('sigFontSize', 'Label size', 7, 14, 'ftr'),
    ),
    group(
      'Seal & note',
      toggle('showSeal', 'Show seal'),
      range('sealSize', 'Seal size', 30, 100),
      toggle('showNote', 'Show note'),
      textField('noteText', 'Note'),
    ),
  ],
  overall: [
    titleBar(),
    group(
      'Badge',
      color('gradeColor', 'Grade colour'),
      color('gradeBg', 'Circle background'),
      range('gradeFontSize', 'Grade size', 24, 72),
      toggle('showStars', 'Show stars'),
      color('starColor', 'Star colour'),
      color('remarkBg', 'Badge colour'),
      color('remarkColor', 'Badge text colour'),
      textField('remarkText', 'Badge text (empty: the grade remark)'),
    ),
    group(
      'Figures',
      color('statLblColor', 'Label colour'),
      color('statValColor', 'Value colour'),
      range('statFontSize', 'Figure size', 9, 16),
      font(),
      ...switches(
        ['Obtained', 'Obtained'],
        ['Pct', 'Percentage'],
        ['Division', 'Division'],
        ['Promoted', 'Promoted to'],
        ['WorkDays', 'Working days'],
        ['Present', 'Present'],
        ['Rank', 'Rank'],
      ),
    ),
  ],
  gradescale: [
    titleBar(),
    group(
      'Table',
      color('hdrBg', 'Header background'),
      color('hdrText', 'Header text'),
      color('bodyBg', 'Body background'),
      color('bodyText', 'Body text'),
      range('fontSize', 'Size', 8, 14, 'gradeTbl'),
      range('cellPadding', 'Padding', 2, 10),
      font(),
      toggle('twoColumn', 'Two columns'),
      toggle('showRemarks', 'Show remarks'),
    ),
  ],
  attendance: [
    titleBar(),
    group(
      'Figures',
      select('layout', 'Style', pairs('horizontal', 'vertical')),
      toggle('showIcons', 'Show icons'),
      range('valueFontSize', 'Value size', 12, 28, 'attVal'),
      range('labelFontSize', 'Label size', 8, 14, 'attLbl'),
      color('hdrBg', 'Value colour'),
      color('hdrText', 'Label colour'),
      font(),
      ...switches(
        ['WorkDays', 'Working days'],
        ['Present', 'Days present'],
        ['Absent', 'Days absent'],
        ['Pct', 'Attendance %'],
      ),
    ),
  ],
  remarks: [
    titleBar(),
    group(
      'Writing area',
      color('bg', 'Background'),
      color('textColor', 'Text colour'),
      range('fontSize', 'Size', 9, 16),
      range('padding', 'Padding', 6, 24),
      range('minHeight', 'Minimum height', 40, 150),
      toggle('showLines', 'Show lines'),
      color('lineColor', 'Line colour'),
      font(),
    ),
  ],
  column: [],
});

// One left/right padding sets both sides: the panel writes sectionPaddingLeft and the glue copies
// it to sectionPaddingRight.
export const SPACING_GROUP = Object.freeze(
  group(
    'Spacing & Layout',
    range('sectionMarginTop', 'Margin top', 0, 30),
    range('sectionMarginBottom', 'Margin bottom', 0, 30),
    range('sectionPaddingTop', 'Padding top', 0, 30),
    range('sectionPaddingBottom', 'Padding bottom', 0, 30),
    range('sectionPaddingLeft', 'Padding left / right', 0, 30),
    range('sectionBorderRadius', 'Border radius', 0, 20),
    { key: 'sectionBgWrap', label: 'Wrapper background', kind: 'color', clearable: true },
  ),
);

export function fieldGroupsFor(type) {
  if (!Object.hasOwn(FIELD_GROUPS, type)) return [];
  return type === 'column' ? [] : [...FIELD_GROUPS[type], SPACING_GROUP];
}

// A colour input takes #rrggbb only: a checked #rgb is written out in full, any other checked
// form (a keyword, rgb()) shows the default.
function hexForInput(value) {
  const checked = cssColor(value, '');
  if (/^#[0-9a-f]{6}$/i.test(checked)) return checked.toLowerCase();
  if (/^#[0-9a-f]{3}$/i.test(checked)) return ('#' + [...checked.slice(1)].map((c) => c + c).join('')).toLowerCase();
  return '';
}

function defaultOf(field, type, fonts) {
  const defaults = Object.hasOwn(DEFAULT_CONFIGS, type) ? DEFAULT_CONFIGS[type] : {};
  if (defaults[field.key] !== undefined && defaults[field.key] !== '') return defaults[field.key];
  if (field.base) {
    const size = fonts && fonts[field.base] !== undefined ? fonts[field.base] : FS_DEFS[field.base];
    return cssNumber(size, FS_DEFS[field.base], field.min, field.max);
  }
  return undefined;
}

export function fieldValue(field, config, type, fonts) {
  const value = config ? config[field.key] : undefined;
  const fallback = defaultOf(field, type, fonts);
  switch (field.kind) {
    case 'color':
      return hexForInput(value) || hexForInput(fallback) || (field.clearable ? '' : '#000000');
    case 'range':
      return cssNumber(value, cssNumber(fallback, field.min, field.min, field.max), field.min, field.max);
    case 'select': {
      const choices = field.options.map(([v]) => String(v));
      return cssChoice(String(value), choices, String(fallback ?? choices[0]));
    }
    case 'font':
      return FONT_FAMILIES.includes(value) ? value : FONT_FAMILIES.includes(fallback) ? fallback : 'Arial';
    case 'switch':
      return value === undefined ? fallback === true : value === true;
    default:
      return value === undefined || value === null ? String(fallback ?? '') : String(value);
  }
}

export function parseFieldValue(field, raw) {
  switch (field.kind) {
    case 'range':
      return Number(raw);
    case 'switch':
      return raw === true;
    case 'select': {
      const option = field.options.find(([v]) => String(v) === String(raw));
      return option ? option[0] : raw;
    }
    default:
      return String(raw);
  }
}
