// The marksheet builder's editing rules on layouts: a table of operations with the widths,
// rows and messages they leave, ids made in one millisecond, stored ids kept, copies and names,
// and the values the settings panel shows for hostile stored settings.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import './support/load.js';
import * as engine from '../../web/result/builder-engine.js';
import { FIELD_GROUPS, SPACING_GROUP, fieldGroupsFor, fieldValue } from '../../web/result/builder-fields.js';
import {
  DEFAULT_CONFIGS,
  SECTION_TYPES,
  getBuiltinDefaultLayout,
  getProfessionalPresets,
  getTemplateConfig,
} from '../../web/result/layouts.js';

const NOW = new Date('2026-12-14T10:00:00Z');
const MS = NOW.getTime();

const sec = (id, type = 'summary', colPercent) => ({
  id,
  type,
  templateId: type === 'summary' ? 'sum_1' : 'oa_1',
  ...(colPercent === undefined ? {} : { colPercent }),
  config: null,
});
const fixture = (...rows) => ({
  name: 'Fixture',
  rows: rows.map((sections, i) => ({ id: `r${i + 1}`, sections })),
});
const widths = (layout, rowId) => engine.findRow(layout, rowId).sections.map((s) => s.colPercent);
const rowIds = (layout) => layout.rows.map((r) => r.id);

describe('editing operations', () => {
  // [what, layout, operation, check]
  const cases = [
    [
      'a third section shares out 34, 33, 33',
      () => fixture([sec('a', 'summary', 50), sec('b', 'summary', 50)]),
      (l) => engine.addSection(l, 'r1', 'oa', undefined, MS),
      (l, out) => {
        assert.deepEqual(widths(l, 'r1'), [34, 33, 33]);
        assert.equal(out.section.templateId, 'oa_1');
        assert.deepEqual(out.section.config, getTemplateConfig('oa', 'oa_1'));
      },
    ],
    [
      'a stacked column starts as activities over the summary',
      () => fixture([sec('a')]),
      (l) => engine.addSection(l, 'r1', 'column', undefined, MS),
      (l, out) => {
        assert.equal(out.section.templateId, 'col_oa_sum');
        assert.deepEqual(
          out.section.config.subsections.map((s) => s.type),
          ['oa', 'summary'],
        );
      },
    ],
    [
      'a fifth section is refused and the row stays',
      () => fixture(['a', 'b', 'c', 'd'].map((id) => sec(id, 'summary', 25))),
      (l) => engine.addSection(l, 'r1', 'oa', undefined, MS),
      (l, out) => {
        assert.equal(out.error, 'Ek row mein maximum 4 sections ho sakte hain.');
        assert.deepEqual(widths(l, 'r1'), [25, 25, 25, 25]);
      },
    ],
    [
      'widening the first of two halves by 40 gives 85 and 15',
      () => fixture([sec('a', 'summary', 50), sec('b', 'summary', 50)]),
      (l) => engine.resizeSection(l, 'r1', 'a', 40),
      (l) => assert.deepEqual(widths(l, 'r1'), [85, 15]),
    ],
    [
      'narrowing below 15 stops at 15',
      () => fixture([sec('a', 'summary', 50), sec('b', 'summary', 50)]),
      (l) => engine.resizeSection(l, 'r1', 'a', -45),
      (l) => assert.deepEqual(widths(l, 'r1'), [15, 85]),
    ],
    [
      'the neighbour never gives up more than down to 15',
      () => fixture([sec('a', 'summary', 34), sec('b', 'summary', 33), sec('c', 'summary', 33)]),
      (l) => engine.resizeSection(l, 'r1', 'a', 30),
      (l) => assert.deepEqual(widths(l, 'r1'), [52, 15, 33]),
    ],
    [
      'the last section of a row is not resized',
      () => fixture([sec('a', 'summary', 50), sec('b', 'summary', 50)]),
      (l) => engine.resizeSection(l, 'r1', 'b', 10),
      (l, out) => {
        assert.equal(out, false);
        assert.deepEqual(widths(l, 'r1'), [50, 50]);
      },
    ],
    [
      'sections without a width resize from their equal share',
      () => fixture([sec('a'), sec('b')]),
      (l) => engine.setSectionWidth(l, 'r1', 'a', 70),
      (l) => assert.deepEqual(widths(l, 'r1'), [70, 30]),
    ],
    [
      'the only row is not deleted',
      () => fixture([sec('a')]),
      (l) => engine.deleteRow(l, 'r1'),
      (l, out) => {
        assert.equal(out.error, 'Kam se kam ek row zaroori hai.');
        assert.deepEqual(rowIds(l), ['r1']);
      },
    ],
    [
      'removing the only section of the only row leaves an empty row',
      () => fixture([sec('a')]),
      (l) => engine.removeSection(l, 'r1', 'a'),
      (l) => assert.deepEqual(l.rows, [{ id: 'r1', sections: [] }]),
    ],
    [
      'removing the only section of a row takes the row when others exist',
      () => fixture([sec('a')], [sec('b')]),
      (l) => engine.removeSection(l, 'r2', 'b'),
      (l, out) => {
        assert.equal(out.rowRemoved, true);
        assert.deepEqual(rowIds(l), ['r1']);
      },
    ],
    [
      'removing one of three shares the widths out again',
      () => fixture([sec('a', 'summary', 60), sec('b', 'summary', 20), sec('c', 'summary', 20)]),
      (l) => engine.removeSection(l, 'r1', 'b'),
      (l) => assert.deepEqual(widths(l, 'r1'), [50, 50]),
    ],
    [
      'rows do not move past the ends',
      () => fixture([sec('a')], [sec('b')]),
      (l) => [engine.moveRow(l, 'r1', -1), engine.moveRow(l, 'r2', 1), engine.moveRow(l, 'r2', -1)],
      (l, out) => {
        assert.deepEqual(out, [false, false, true]);
        assert.deepEqual(rowIds(l), ['r2', 'r1']);
      },
    ],
    [
      'sections swap with their neighbour, not past the ends',
      () => fixture([sec('a', 'summary', 70), sec('b', 'oa', 30)]),
      (l) => [engine.moveSection(l, 'r1', 'a', -1), engine.moveSection(l, 'r1', 'a', 1)],
      (l, out) => {
        assert.deepEqual(out, [false, true]);
        assert.deepEqual(
          engine.findRow(l, 'r1').sections.map((s) => [s.id, s.colPercent]),
          [
            ['b', 30],
            ['a', 70],
          ],
        );
      },
    ],
    [
      'a new row goes after the given row, or last',
      () => fixture([sec('a')], [sec('b')]),
      (l) => [engine.addRow(l, 'r1', MS).id, engine.addRow(l, null, MS + 1).id],
      (l, out) => assert.deepEqual(rowIds(l), ['r1', out[0], 'r2', out[1]]),
    ],
    [
      'a new template drops the custom colours',
      () => fixture([sec('a', 'summary')]),
      (l) => {
        engine.updateConfig(l, 'r1', 'a', 'bg', '#ff0000');
        return engine.changeTemplate(l, 'r1', 'a', 'sum_3');
      },
      (l) => {
        const section = engine.findSection(l, 'r1', 'a');
        assert.equal(section.templateId, 'sum_3');
        assert.deepEqual(section.config, getTemplateConfig('summary', 'sum_3'));
      },
    ],
    [
      'a change to a section stored with config null starts from its template',
      () => fixture([{ id: 'a', type: 'summary', templateId: 'sum_3', config: null }]),
      (l) => engine.updateConfig(l, 'r1', 'a', 'valColor', '#222222'),
      (l) =>
        assert.deepEqual(engine.findSection(l, 'r1', 'a').config, {
          ...getTemplateConfig('summary', 'sum_3'),
          valColor: '#222222',
        }),
    ],
    [
      'subsections: added last, moved, and the column goes with its last one',
      () =>
        fixture(
          [
            sec('m', 'summary', 60),
            { id: 'col', type: 'column', templateId: 'col_oa_only', colPercent: 40, config: null },
          ],
          [sec('f')],
        ),
      (l) => [
        engine.addSubsection(l, 'r1', 'col', 'attendance'),
        engine.addSubsection(l, 'r1', 'col', 'column'),
        engine.moveSubsection(l, 'r1', 'col', 1, -1),
        engine.findSection(l, 'r1', 'col').config.subsections.map((s) => `${s.type}:${s.templateId}`),
        engine.removeSubsection(l, 'r1', 'col', 0),
        engine.removeSubsection(l, 'r1', 'col', 0),
      ],
      (l, out) => {
        assert.deepEqual(out.slice(0, 4), [true, false, true, ['attendance:att_1', 'oa:oa_1']]);
        assert.deepEqual(out[5], { sectionRemoved: true });
        assert.deepEqual(
          engine.findRow(l, 'r1').sections.map((s) => [s.id, s.colPercent]),
          [['m', 100]],
        );
      },
    ],
  ];
  for (const [what, make, run, check] of cases)
    test(what, () => {
      const layout = make();
      check(layout, run(layout));
    });
});

describe('ids', () => {
  test('rows and sections made in one millisecond get different ids', () => {
    const layout = fixture([sec('a')]);
    const rows = [engine.addRow(layout, null, MS), engine.addRow(layout, null, MS), engine.addRow(layout, null, MS)];
    const sections = ['oa', 'summary', 'remarks'].map(
      (type) => engine.addSection(layout, rows[0].id, type, '', MS).section,
    );
    const ids = [...rows, ...sections].map((item) => item.id);
    assert.equal(new Set(ids).size, ids.length, ids.join(' '));
    assert.deepEqual(ids.slice(0, 2), [`row_${MS}`, `row_${MS}_2`]);
    assert.equal(sections[0].id, `sec_${MS}`);
  });

  test('an id the layout already holds is not made again', () => {
    const layout = fixture([sec(`sec_${MS}`), sec(`sec_${MS}_2`)]);
    layout.rows[0].id = `row_${MS}`;
    assert.equal(engine.uniqueId(layout, 'sec_', MS), `sec_${MS}_3`);
    assert.equal(engine.uniqueId(layout, 'row_', MS), `row_${MS}_2`);
    assert.equal(engine.uniqueId(layout, 'row_', MS + 1), `row_${MS + 1}`);
  });

  test('stored ids are kept through editing; only a repeated id gets a new one', () => {
    const stored = {
      rows: [
        { id: 'row_1712000000000', sections: [sec('sec_1712000000000'), sec('sec_1712000000000')] },
        { id: 'row_1712000000000', sections: [sec('legacy-id')] },
        { id: 'header', sections: [] },
      ],
    };
    const layout = engine.copyLayout(stored);
    assert.equal(engine.repairDuplicateIds(layout, MS), 2);
    const ids = layout.rows.flatMap((r) => [r.id, ...r.sections.map((s) => s.id)]);
    assert.deepEqual(ids, ['row_1712000000000', 'sec_1712000000000', `sec_${MS}`, `row_${MS}`, 'legacy-id', 'header']);
    engine.addSection(layout, 'header', 'oa', '', MS);
    engine.moveRow(layout, 'header', -1);
    assert.deepEqual(
      layout.rows.map((r) => r.id),
      ['row_1712000000000', 'header', `row_${MS}`],
    );
    assert.equal(stored.rows[0].sections[1].id, 'sec_1712000000000', 'the stored record is untouched');
    // Ids are matched as text, as the page reads them from its data attributes.
    const numeric = {
      rows: [
        { id: 5, sections: [sec(7, 'summary', 60), sec(8, 'oa', 40)] },
        { id: 6, sections: [] },
      ],
    };
    assert.equal(engine.moveRow(numeric, '5', 1), true);
    assert.equal(engine.resizeSection(numeric, '5', '7', 10), true);
    assert.deepEqual(widths(numeric, 5), [70, 30]);
    assert.equal(engine.updateConfig(numeric, '5', '8', 'bg', '#eeeeee'), true);
    assert.equal(numeric.rows[1].sections[1].id, 8, 'the stored number stays');
    const clean = engine.copyLayout(getBuiltinDefaultLayout('portrait', NOW));
    assert.equal(engine.repairDuplicateIds(clean, MS), 0);
  });
});

describe('layouts', () => {
  test('a new layout is the built-in default of its mode under the given name, not default', () => {
    for (const mode of ['landscape', 'portrait']) {
      const layout = engine.newLayout(mode, 'Term <b>1</b>', NOW);
      assert.equal(layout.name, 'Term <b>1</b>');
      assert.equal(layout.isDefault, false);
      assert.equal(layout.mode, mode);
      assert.deepEqual(layout.rows, getBuiltinDefaultLayout(mode, NOW).rows);
    }
  });

  test('a copy is whole, new, not default and no longer a factory layout; the original stays', () => {
    const original = { ...getProfessionalPresets(NOW)[2], id: 7, isDefault: true, custom: { keep: 1 } };
    const before = structuredClone(original);
    const copy = engine.duplicateLayout(original, new Date('2027-01-02T03:04:05Z'));
    assert.deepEqual(original, before);
    assert.equal(copy.name, 'Navy & Gold (Vista) (Copy)');
    assert.equal(copy.isDefault, false);
    assert.equal(copy.id, undefined);
    assert.equal(copy.presetKey, undefined);
    assert.equal(copy.factoryVersion, undefined);
    assert.equal(copy.createdAt, '2027-01-02T03:04:05.000Z');
    assert.deepEqual(copy.rows, original.rows);
    assert.deepEqual(copy.custom, { keep: 1 });
    copy.rows[0].sections[0].config.bg = '#000000';
    assert.notEqual(original.rows[0].sections[0].config.bg, '#000000');
  });

  test('limits, the default, and names', () => {
    assert.deepEqual(engine.canAddLayout(23), {});
    assert.equal(engine.canAddLayout(24).error, 'Maximum 24 layouts ho gaye hain. Pehle koi ek delete karein.');
    assert.match(engine.deleteProblem({ isDefault: true }).error, /^Default layout delete nahi ho sakta\.\n/);
    assert.deepEqual(engine.deleteProblem({ isDefault: false }), {});
    const names = [
      ['  New name ', 'Old', 'New name'],
      ['Old', 'Old', ''],
      ['   ', 'Old', ''],
      [null, 'Old', ''],
      ['<img src=x onerror=alert(1)>', 'Old', '<img src=x onerror=alert(1)>'],
      ['विद्यालय "A"', 'Old', 'विद्यालय "A"'],
    ];
    for (const [answer, old, expected] of names)
      assert.equal(engine.renamedName(answer, old), expected, String(answer));
  });

  test('the preview class sorts first by name and its student comes first in store order', () => {
    const classes = [
      { id: 3, name: 'Class 10' },
      { id: 1, name: 'Class 2' },
      { id: 2, name: 'Class 9' },
    ];
    assert.equal(engine.previewClass(classes).id, 1);
    assert.equal(engine.previewClass([]), null);
    assert.equal(engine.previewStudent([{ id: 9 }, { id: 4 }]).id, 4);
    assert.equal(engine.previewStudent([]), null);
    assert.equal(engine.previewSession(new Date(2027, 2, 31)), '2026-27');
    assert.equal(engine.previewSession(new Date(2027, 3, 1)), '2027-28');
    assert.deepEqual([5, 20, 55.4, 120, 'x'].map(engine.clampZoom), [20, 20, 55, 100, 85]);
  });
});

describe('settings panel', () => {
  test('every field belongs to its type, and every type but the column has the spacing group', () => {
    for (const { type } of SECTION_TYPES) {
      const groups = fieldGroupsFor(type);
      if (type === 'column') {
        assert.deepEqual(groups, []);
        continue;
      }
      assert.equal(groups.at(-1), SPACING_GROUP);
      for (const field of FIELD_GROUPS[type].flatMap((g) => g.fields))
        assert.ok(
          Object.hasOwn(DEFAULT_CONFIGS[type], field.key) || field.base || /FontSize$/.test(field.key),
          `${type}.${field.key}`,
        );
    }
  });

  test('stored values reach a control only in a checked form', () => {
    const f = (key) =>
      [...FIELD_GROUPS.header, ...FIELD_GROUPS.footer, SPACING_GROUP]
        .flatMap((g) => g.fields)
        .find((x) => x.key === key);
    // [field key, stored value, shown]
    const cases = [
      ['bg', '#1A3C6E', '#1a3c6e'],
      ['bg', '#abc', '#aabbcc'],
      ['bg', 'red;background:url(x)', '#ffffff'],
      ['bg', 'navy', '#ffffff'],
      ['sectionBgWrap', '', ''],
      ['sectionBgWrap', '"><script>', ''],
      ['logoSize', 999, 100],
      ['logoSize', '45', 45],
      ['logoSize', '45px;x', 60],
      ['nameFontSize', undefined, 17],
      ['logoPosn', 'top-center<', 'left'],
      ['sigCount', 3, '3'],
      ['sigCount', '7', '2'],
      ['nameFont', "Arial';x", 'Arial'],
      ['nameFont', 'Georgia', 'Georgia'],
      ['showAddr', 'yes', false],
      ['showAddr', undefined, true],
      ['titleText', '<b>Report</b>', '<b>Report</b>'],
    ];
    for (const [key, stored, shown] of cases) {
      const type = ['sigCount'].includes(key) ? 'footer' : 'header';
      assert.equal(fieldValue(f(key), { [key]: stored }, type, {}), shown, `${key} = ${String(stored)}`);
    }
    assert.equal(fieldValue(f('nameFontSize'), {}, 'header', { schoolName: 19 }), 19, 'the layout font size');
  });
});
