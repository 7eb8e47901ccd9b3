// The list view's parts without the DOM: the search term, kept search texts, filtering, batches,
// and the plan that turns the rows shown into the rows wanted while touching as few as possible.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import './support/load.js';
import {
  cachedSearchText,
  filterRecords,
  listSearchTerm,
  nextBatchEnd,
  planRowUpdate,
} from '../../web/lib/list-filter.js';

describe('filtering', () => {
  test('a search as typed is compared trimmed and in lower case', () => {
    const cases = [
      ['  Asha ', 'asha'],
      ['RAHUL', 'rahul'],
      ['राहुल', 'राहुल'],
      ['<SCRIPT>', '<script>'],
      ['', ''],
      ['   ', ''],
      [null, ''],
      [undefined, ''],
      [42, '42'],
    ];
    for (const [typed, term] of cases) assert.equal(listSearchTerm(typed), term, String(typed));
  });

  test('records pass the test and the search, in their order', () => {
    const records = [
      { id: 1, name: 'Asha Verma', cls: 1 },
      { id: 2, name: "D'Souza Neil", cls: 2 },
      { id: 3, name: 'राहुल शर्मा', cls: 1 },
      { id: 4, name: '<img src=x>', cls: 2 },
      { id: 5, name: 'asha rani', cls: 2 },
    ];
    const searchText = (r) => r.name.toLowerCase();
    const cases = [
      [{}, [1, 2, 3, 4, 5]],
      [{ search: 'ASHA', searchText }, [1, 5]],
      [{ search: "  d'souza ", searchText }, [2]],
      [{ search: 'शर्मा', searchText }, [3]],
      [{ search: '<img', searchText }, [4]],
      [{ search: 'zzz', searchText }, []],
      [{ keep: (r) => r.cls === 2 }, [2, 4, 5]],
      [{ search: 'asha', searchText, keep: (r) => r.cls === 2 }, [5]],
      [{ search: '   ', searchText, keep: (r) => r.cls === 1 }, [1, 3]],
    ];
    for (const [options, expected] of cases) {
      const ids = filterRecords(records, options).map((r) => r.id);
      assert.deepEqual(ids, expected, JSON.stringify({ ...options, keep: Boolean(options.keep) }));
    }
  });

  test('a search text is made once per record object, and anew for a changed record', () => {
    let made = 0;
    const textOf = cachedSearchText((r) => {
      made += 1;
      return r.name.toLowerCase();
    });
    const asha = { id: 1, name: 'Asha' };
    assert.equal(textOf(asha), 'asha');
    assert.equal(textOf(asha), 'asha');
    assert.equal(made, 1);
    const renamed = { ...asha, name: 'Asha Verma' };
    assert.equal(textOf(renamed), 'asha verma');
    assert.equal(made, 2);
    // An empty text is kept too, not made again.
    const empty = { id: 2, name: '' };
    textOf(empty);
    textOf(empty);
    assert.equal(made, 3);
  });

  test('batches: the next batch, never past the end, and at least one row', () => {
    const cases = [
      [0, 120, 50, 50],
      [50, 120, 50, 100],
      [100, 120, 50, 120],
      [120, 120, 50, 120],
      [0, 3, 50, 3],
      [0, 0, 50, 0],
      [0, 10, 0, 1],
    ];
    for (const [shown, total, size, end] of cases)
      assert.equal(nextBatchEnd(shown, total, size), end, JSON.stringify([shown, total, size]));
  });
});

// Carries out a plan on rows named by their index in `shown`, the way the view does: dropped
// rows leave, kept and refilled rows stay where they are, added rows go in. Gives the keys the
// rows then show, which rows moved, and the counts of each kind of step.
function carryOut(shown, wanted, plan) {
  const rows = shown.map((key, index) => ({ key, index }));
  const dropped = new Set(plan.drop);
  let dom = rows.filter((row) => !dropped.has(row.index));
  const placed = [];
  const moved = [];
  plan.steps.forEach((step, position) => {
    assert.equal(step.key, wanted[position], 'steps follow the wanted order');
    let row;
    if (step.action === 'add') row = { key: step.key, index: -1 };
    else {
      row = rows[step.row];
      assert.ok(!dropped.has(step.row), `row ${step.row} is both used and dropped`);
      if (step.action === 'refill') row.key = step.key;
      else assert.equal(row.key, step.key, 'a kept row shows its own record');
    }
    // Where the row is put: after the one placed before it.
    const before = placed.length ? dom.indexOf(placed.at(-1)) + 1 : 0;
    if (dom[before] !== row) {
      if (dom.includes(row)) moved.push(row.index);
      dom = dom.filter((r) => r !== row);
      dom.splice(before, 0, row);
    }
    placed.push(row);
  });
  const count = (action) => plan.steps.filter((s) => s.action === action).length;
  return {
    keys: dom.map((r) => r.key),
    moved,
    keep: count('keep'),
    refill: count('refill'),
    add: count('add'),
    drop: plan.drop.length,
  };
}

describe('the plan from the rows shown to the rows wanted', () => {
  const letters = (text) => (text ? text.split('') : []);
  // [shown, wanted, refill allowed, expected {keep, refill, add, drop}]
  const cases = [
    ['', 'abc', true, { keep: 0, refill: 0, add: 3, drop: 0 }],
    ['abc', '', true, { keep: 0, refill: 0, add: 0, drop: 3 }],
    ['abc', 'abc', true, { keep: 3, refill: 0, add: 0, drop: 0 }],
    // A narrower search: the rows that still pass stay, the others go.
    ['abcdef', 'bdf', true, { keep: 3, refill: 0, add: 0, drop: 3 }],
    // A wider one: new rows go in between, the rows shown stay.
    ['bdf', 'abcdef', true, { keep: 3, refill: 0, add: 3, drop: 0 }],
    // Everything different: each row is refilled where it is.
    ['abc', 'xyz', true, { keep: 0, refill: 3, add: 0, drop: 0 }],
    ['abc', 'xyz', false, { keep: 0, refill: 0, add: 3, drop: 3 }],
    ['abcd', 'xy', true, { keep: 0, refill: 2, add: 0, drop: 2 }],
    ['ab', 'wxyz', true, { keep: 0, refill: 2, add: 2, drop: 0 }],
    // Some kept, some replaced in place.
    ['abcde', 'axcye', true, { keep: 3, refill: 2, add: 0, drop: 0 }],
    ['abcde', 'axcye', false, { keep: 3, refill: 0, add: 2, drop: 2 }],
    // A row the next record keeps is not refilled for a new record before it.
    ['ab', 'xab', true, { keep: 2, refill: 0, add: 1, drop: 0 }],
    // A new order (the data changed): rows out of order are rebuilt, none is moved.
    ['abc', 'cba', true, { keep: 1, refill: 0, add: 2, drop: 2 }],
    ['abc', 'cab', false, { keep: 2, refill: 0, add: 1, drop: 1 }],
    // One record moved to the top: only its row is built again.
    ['abcdefg', 'gabcdef', true, { keep: 6, refill: 0, add: 1, drop: 1 }],
  ];
  for (const [shown, wanted, refill, expected] of cases) {
    test(`${shown || '(none)'} → ${wanted || '(none)'}${refill ? '' : ' without refilling'}`, () => {
      const s = letters(shown);
      const w = letters(wanted);
      const result = carryOut(s, w, planRowUpdate(s, w, { refill }));
      assert.deepEqual(result.keys, w, 'the rows show what is wanted, in order');
      assert.deepEqual(result.moved, [], 'no row shown stays and moves');
      const { keep, refill: refilled, add, drop } = result;
      assert.deepEqual({ keep, refill: refilled, add, drop }, expected);
    });
  }

  test('a search typed letter by letter over a large list keeps every row that still passes', () => {
    const names = Array.from({ length: 300 }, (_, i) => `${['asha', 'ravi', 'sharma', 'singh'][i % 4]}${i}`);
    let shown = [];
    for (const term of ['', 's', 'sh', 'sha', 'shar', 'sharm', 'sharma', 'sharm', '']) {
      const wanted = names.filter((n) => n.includes(term)).slice(0, 50);
      const plan = planRowUpdate(shown, wanted);
      const result = carryOut(shown, wanted, plan);
      assert.deepEqual(result.keys, wanted, term);
      assert.deepEqual(result.moved, [], term);
      const stillWanted = shown.filter((key) => wanted.includes(key)).length;
      assert.equal(result.keep, stillWanted, `${term}: every row that still passes stays`);
      shown = wanted;
    }
  });
});
