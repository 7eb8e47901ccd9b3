// Marksheet layouts: the checks every stored style value passes, the template catalogue and its
// configuration resolution, the built-in default layout, the factory layouts, and seeding them
// into the store (fake-indexeddb).
import { describe, test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { freshDatabase, dropDatabase } from './support/load.js';
import { FONT_FAMILIES, cssChoice, cssColor, cssFontStack, cssNumber } from '../../web/lib/style-values.js';
import {
  DEFAULT_CONFIGS,
  DEFAULT_PRESET_KEY,
  PRESET_VERSION,
  SECTION_TYPES,
  TEMPLATES,
  getBuiltinDefaultLayout,
  getProfessionalPresets,
  getTemplateConfig,
  getTemplatesForType,
  newSection,
  planPresetSeeding,
  seedProfessionalPresets,
} from '../../web/result/layouts.js';
import {
  getAllMarksheetLayouts,
  getDefaultMarksheetLayout,
  saveMarksheetLayout,
  setDefaultMarksheetLayout,
} from '../../web/lib/stores.js';

const NOW = new Date('2026-12-14T10:00:00Z');

describe('style values from stored settings', () => {
  test('colours keep only a colour form', () => {
    const cases = [
      ['#1a3c6e', '#1a3c6e'],
      ['#FFF', '#FFF'],
      ['#11223344', '#11223344'],
      ['rgb(10, 20, 30)', 'rgb(10, 20, 30)'],
      ['rgba(10,20,30,0.5)', 'rgba(10,20,30,0.5)'],
      ['navy', 'navy'],
      ['  #abc  ', '#abc'],
      ['red;background:url(x)', 'FB'],
      ['#abc" onmouseover="x', 'FB'],
      ['</style><script>alert(1)</script>', 'FB'],
      ['expression(alert(1))', 'FB'],
      ['url(javascript:alert(1))', 'FB'],
      ['#12', 'FB'],
      ['', 'FB'],
      [null, 'FB'],
      [12, 'FB'],
      ['लाल', 'FB'],
    ];
    for (const [value, expected] of cases) assert.equal(cssColor(value, 'FB'), expected, String(value));
  });

  test('fonts come from the fixed list, with Mukta after each for Hindi', () => {
    assert.equal(cssFontStack('Georgia'), "'Georgia', 'Mukta', serif");
    assert.equal(cssFontStack('Verdana'), "'Verdana', 'Mukta', sans-serif");
    assert.equal(cssFontStack('Courier New'), "'Courier New', 'Mukta', monospace");
    for (const hostile of ["Arial'; } body { display:none", 'Comic Sans MS', '', undefined, '</style>'])
      assert.equal(cssFontStack(hostile), "'Arial', 'Mukta', sans-serif", String(hostile));
    assert.ok(FONT_FAMILIES.includes('Palatino Linotype') && FONT_FAMILIES.includes('Impact'));
  });

  test('sizes are numbers held in range; choices come from their list', () => {
    const cases = [
      [12, 12],
      ['14', 14],
      ['10.5', 10.5],
      [500, 100],
      [-3, 4],
      ['12px;color:red', 9],
      ['', 9],
      [null, 9],
      [NaN, 9],
      [Infinity, 9],
      ['1e3', 9],
    ];
    for (const [value, expected] of cases) assert.equal(cssNumber(value, 9, 4, 100), expected, String(value));
    assert.equal(cssChoice('double', ['single', 'double'], 'single'), 'double');
    assert.equal(cssChoice('double;x', ['single', 'double'], 'single'), 'single');
  });
});

describe('section types and templates', () => {
  test('every type has defaults and templates, and every template resolves over the defaults', () => {
    for (const { type, label } of SECTION_TYPES) {
      assert.ok(label, type);
      assert.ok(DEFAULT_CONFIGS[type], type);
      const templates = getTemplatesForType(type);
      assert.ok(templates.length > 0, type);
      for (const template of templates) {
        const config = getTemplateConfig(type, template.id);
        for (const key of Object.keys(DEFAULT_CONFIGS[type])) assert.ok(key in config, `${template.id}.${key}`);
        for (const [key, value] of Object.entries(template.config)) assert.deepEqual(config[key], value);
        assert.ok(template.label && template.desc && template.thumb, template.id);
      }
    }
    assert.deepEqual(getTemplatesForType('nonsense'), []);
    assert.deepEqual(getTemplatesForType('__proto__'), []);
  });

  test('an unknown template gives the defaults, and each call gives a fresh copy', () => {
    assert.deepEqual(getTemplateConfig('marks', 'mt_99'), JSON.parse(JSON.stringify(DEFAULT_CONFIGS.marks)));
    const first = getTemplateConfig('column', 'col_oa_sum');
    first.subsections.push({ type: 'oa' });
    assert.equal(getTemplateConfig('column', 'col_oa_sum').subsections.length, 2);
    assert.throws(() => {
      TEMPLATES.header[0].config.bg = 'red';
    });
  });

  test('spacing fields are in every type but the stacked column', () => {
    for (const { type } of SECTION_TYPES) {
      const config = DEFAULT_CONFIGS[type];
      assert.equal('sectionMarginTop' in config && 'sectionBgWrap' in config, type !== 'column', type);
    }
  });

  test('new overall sections take the grade remark instead of a fixed EXCELLENT', () => {
    for (const template of getTemplatesForType('overall'))
      assert.equal(getTemplateConfig('overall', template.id).remarkText, '', template.id);
    const made = newSection('overall', undefined, 'sec_1');
    assert.equal(made.templateId, 'ovr_1');
    assert.equal(made.config.remarkText, '');
  });
});

describe('built-in and factory layouts', () => {
  const sectionsOf = (layout) =>
    layout.rows.map((row) => row.sections.map((s) => `${s.type}:${s.templateId}:${s.colPercent ?? ''}`));

  test('the built-in default of each orientation', () => {
    assert.deepEqual(sectionsOf(getBuiltinDefaultLayout('landscape', NOW)), [
      ['header:hdr_2:'],
      ['student:si_1:'],
      ['marks:mt_1:68', 'column:col_oa_sum:32'],
      ['footer:ftr_1:'],
    ]);
    const portrait = getBuiltinDefaultLayout('portrait', NOW);
    assert.deepEqual(sectionsOf(portrait), [
      ['header:hdr_2:'],
      ['student:si_1:'],
      ['marks:mt_1:'],
      ['oa:oa_1:60', 'summary:sum_1:40'],
      ['footer:ftr_1:'],
    ]);
    assert.equal(portrait.name, 'Default Layout');
    assert.equal(portrait.isDefault, true);
    assert.equal(portrait.createdAt, NOW.toISOString());
    assert.deepEqual([portrait.colors, portrait.fonts], [{}, {}]);
  });

  test('twelve factory layouts with their keys, names, modes and one default key', () => {
    const presets = getProfessionalPresets(NOW);
    assert.deepEqual(
      presets.map((p) => [p.presetKey, p.mode]),
      [
        ['simple_ls', 'landscape'],
        ['simple_pt', 'portrait'],
        ['pro_ls_navy', 'landscape'],
        ['pro_ls_teal', 'landscape'],
        ['pro_ls_maroon', 'landscape'],
        ['pro_ls_royal', 'landscape'],
        ['pro_ls_emerald', 'landscape'],
        ['pro_ls_slate', 'landscape'],
        ['pro_pt_navy', 'portrait'],
        ['pro_pt_teal', 'portrait'],
        ['pro_pt_maroon', 'portrait'],
        ['pro_pt_royal', 'portrait'],
      ],
    );
    assert.equal(presets.find((p) => p.presetKey === DEFAULT_PRESET_KEY).name, 'Navy & Gold (Vista)');
    for (const preset of presets) {
      assert.equal(preset.factoryVersion, PRESET_VERSION);
      const ids = preset.rows.flatMap((row) => row.sections.map((s) => s.id));
      assert.equal(new Set(ids).size, ids.length, preset.presetKey + ' section ids are unique');
      for (const row of preset.rows) {
        const shares = row.sections.map((s) => s.colPercent).filter((p) => p !== undefined);
        if (shares.length > 1)
          assert.equal(
            shares.reduce((a, b) => a + b, 0),
            100,
            preset.presetKey,
          );
      }
    }
  });

  test('the professional designs: teal has a summary and three signatures, the rest an overall panel', () => {
    const presets = Object.fromEntries(getProfessionalPresets(NOW).map((p) => [p.presetKey, p]));
    const side = (key) => presets[key].rows[2].sections[1].config.subsections.map((s) => s.type);
    const sigs = (key) => presets[key].rows.at(-1).sections[0].config.sigCount;
    assert.deepEqual(side('pro_ls_navy'), ['oa', 'overall']);
    assert.deepEqual(side('pro_ls_teal'), ['oa', 'summary']);
    assert.equal(sigs('pro_ls_navy'), 2);
    assert.equal(sigs('pro_ls_teal'), 3);
    assert.equal(sigs('pro_pt_teal'), 3);
    assert.deepEqual(
      presets.pro_pt_maroon.rows[3].sections.map((s) => [s.type, s.colPercent]),
      [
        ['overall', 36],
        ['oa', 32],
        ['gradescale', 32],
      ],
    );
    const navyOverall = presets.pro_ls_navy.rows[2].sections[1].config.subsections[1].config;
    assert.equal(navyOverall.laurelColor, '#c9a227');
    assert.equal(navyOverall.remarkText, '');
    assert.equal(presets.pro_ls_royal.rows[2].sections[1].config.subsections[1].config.laurelColor, '#d4af37');
  });
});

describe('seeding the factory layouts', () => {
  beforeEach(freshDatabase);
  afterEach(dropDatabase);

  test('an empty store gets the twelve layouts with the navy landscape one as default', async () => {
    await seedProfessionalPresets(NOW);
    const all = await getAllMarksheetLayouts();
    assert.equal(all.length, 12);
    assert.equal(all.filter((l) => l.isDefault).length, 1);
    assert.equal((await getDefaultMarksheetLayout()).presetKey, 'pro_ls_navy');
  });

  test('seeding again changes nothing, and a default the user chose stays', async () => {
    await seedProfessionalPresets(NOW);
    const user = await saveMarksheetLayout({ name: 'Mine', mode: 'portrait', rows: [] });
    await setDefaultMarksheetLayout(user);
    const before = await getAllMarksheetLayouts();
    const plan = await seedProfessionalPresets(new Date('2027-01-01T00:00:00Z'));
    assert.deepEqual([plan.inserts.length, plan.replaces.length, plan.makeDefault], [0, 0, false]);
    assert.deepEqual(await getAllMarksheetLayouts(), before);
  });

  test('an older factory layout is replaced under its id and creation time, and navy is default again', async () => {
    const oldId = await saveMarksheetLayout({
      presetKey: 'pro_ls_teal',
      name: 'Teal (edited)',
      factoryVersion: 6,
      createdAt: '2024-01-01T00:00:00.000Z',
      rows: [],
    });
    const user = await saveMarksheetLayout({ name: 'Mine', isDefault: true, rows: [] });
    await seedProfessionalPresets(NOW);
    const all = await getAllMarksheetLayouts();
    const teal = all.find((l) => l.presetKey === 'pro_ls_teal');
    assert.equal(teal.id, oldId);
    assert.equal(teal.createdAt, '2024-01-01T00:00:00.000Z');
    assert.equal(teal.name, 'Teal & Navy (Sunrise)');
    assert.equal(teal.factoryVersion, PRESET_VERSION);
    assert.equal(all.length, 13);
    assert.equal((await getDefaultMarksheetLayout()).presetKey, 'pro_ls_navy');
    assert.equal(all.find((l) => l.id === user).name, 'Mine');
  });

  test('the plan leaves layouts without a preset key alone and counts a missing version as 0', () => {
    const presets = getProfessionalPresets(NOW);
    const plan = planPresetSeeding(
      [
        { id: 1, name: 'Mine' },
        { id: 2, presetKey: 'simple_ls' },
      ],
      presets,
    );
    assert.equal(plan.inserts.length, 11);
    assert.deepEqual(
      plan.replaces.map((l) => [l.id, l.presetKey]),
      [[2, 'simple_ls']],
    );
    assert.equal(plan.makeDefault, true);
  });
});
