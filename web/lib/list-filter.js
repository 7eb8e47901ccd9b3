// The list view's rules without the DOM: how a search is compared, which records pass, how far
// the next batch goes, and which rows a redraw keeps, refills, adds or drops. Node tests call
// them directly; list-view.js applies them to a table.

// A search as typed, the way every list compares it: trimmed and lower-case.
export function listSearchTerm(text) {
  return text === null || text === undefined ? '' : String(text).trim().toLowerCase();
}

// `textOf(record)` made once per record object and kept: a filter on every keystroke then only
// compares strings. A changed record is a new object, so it gets its text anew.
export function cachedSearchText(textOf) {
  const texts = new WeakMap();
  return (record) => {
    let text = texts.get(record);
    if (text === undefined) {
      text = textOf(record);
      texts.set(record, text);
    }
    return text;
  };
}

// The records of `ordered` that `keep` accepts (all, without it) and whose search text holds
// the search term (all, when the search is empty), in their order.
export function filterRecords(ordered, { search = '', searchText = null, keep = null } = {}) {
  const term = listSearchTerm(search);
  return ordered.filter((record) => (!keep || keep(record)) && (!term || searchText(record).includes(term)));
}

// The number of rows shown once the next batch is added.
export function nextBatchEnd(shown, total, batchSize) {
  return Math.min(total, shown + Math.max(1, batchSize));
}

// How to turn the rows shown (their keys, in order) into the rows wanted, touching as few as
// possible. Each wanted key gets a step: 'keep' (its row is shown and stays), 'refill' (the row
// at that place shows a record no longer kept: it shows this one instead, where it is) or 'add'
// (a row goes in there); `row` is the index of the shown row a step uses. `drop` lists the shown
// rows that go. A kept row never moves (moving a row lays it out anew): the rows kept are the
// longest run of shown rows that the wanted order keeps in the same order, which after a filter
// is every row that still passes. With `refill` false every record not kept is an 'add'.
export function planRowUpdate(shown, wanted, { refill = true } = {}) {
  const shownAt = new Map(shown.map((key, index) => [key, index]));
  const keptRows = longestIncreasing(wanted.map((key) => shownAt.get(key)));
  const steps = [];
  const drop = [];
  let next = 0; // the first shown row not yet used or dropped
  wanted.forEach((key, position) => {
    const at = shownAt.get(key);
    if (keptRows.has(at)) {
      for (let skipped = next; skipped < at; skipped++) drop.push(skipped);
      steps.push({ key, action: 'keep', row: at });
      next = at + 1;
    } else if (refill && next < shown.length && !keptRows.has(next)) {
      steps.push({ key, action: 'refill', row: next });
      next += 1;
    } else {
      steps.push({ key, action: 'add' });
    }
  });
  for (let rest = next; rest < shown.length; rest++) drop.push(rest);
  return { steps, drop };
}

// The values of a longest strictly increasing run within `values` (undefined ones skipped), as
// a set: patience sorting, n log n.
function longestIncreasing(values) {
  const tails = []; // tails[k]: index in values of the smallest end of a run of length k + 1
  const before = new Array(values.length);
  values.forEach((value, i) => {
    if (value === undefined) return;
    let low = 0;
    let high = tails.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (values[tails[middle]] < value) low = middle + 1;
      else high = middle;
    }
    before[i] = low > 0 ? tails[low - 1] : -1;
    tails[low] = i;
  });
  const run = new Set();
  for (let i = tails.length ? tails[tails.length - 1] : -1; i >= 0; i = before[i]) run.add(values[i]);
  return run;
}
