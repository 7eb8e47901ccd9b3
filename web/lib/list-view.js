// A long list of records in a table: the page gives the records to show (already filtered and in
// order), a row builder and, where it can, a row filler; the view draws the first batch of rows
// at once and the next whenever the user scrolls near the end of the table (or presses "Show
// more"), keeps a count, shows an empty row when nothing passes, and redraws on every keystroke
// of a search box and every change of a filter.
//
// A school has thousands of records, and a list is filtered on every keystroke. Laying out a
// table of thousands of rows takes longer than a keystroke may, so a redraw lays out one batch
// whatever the school's size; and within that batch it touches only what changed: a row still
// shown stays where it is, and a row whose record no longer passes is refilled in place with a
// record that does (its cells keep their boxes; only changed texts are laid out again). Search
// texts are made once per record, so a keystroke compares strings and nothing else.
//
// The rules it follows (filtering, batches, which rows to redraw) are in list-filter.js.

import { nextBatchEnd, planRowUpdate } from './list-filter.js';
import { actionButton, el } from './page.js';

// One observer for every "Show more" row of every list: the next batch is drawn once the row
// comes near view.
let moreObserver = null;
const viewOfMoreRow = new WeakMap();

function observeMoreRow(row, view) {
  if (!moreObserver) {
    moreObserver = new IntersectionObserver(
      (entries) => {
        for (const entry of entries) {
          const owner = viewOfMoreRow.get(entry.target);
          if (entry.isIntersecting && entry.target.isConnected && owner) owner.showMore();
        }
      },
      { rootMargin: '400px 0px' },
    );
  }
  viewOfMoreRow.set(row, view);
  moreObserver.observe(row);
}

function forgetMoreRow(row) {
  if (!row) return;
  if (moreObserver) moreObserver.unobserve(row);
  viewOfMoreRow.delete(row);
  row.remove();
}

// options:
//   body       the <tbody> the rows go into; its table's head gives the number of columns
//   records    () => the records to show now, filtered and in order (read on every redraw)
//   buildRow   (record) => a new <tr> showing the record
//   fillRow    (row, record) => makes a row built by buildRow show another record; optional:
//              without it a record's row is built once and kept, and moved in and out
//   key        (record) => the record's key (default: its id); rows carry it as data-id
//   numbered   the first cell of each row shows the row's place in the list, from 1
//   emptyRow   () => the <tr> shown when no record passes
//   count      (n) => shows the number of records that pass (a label, a badge)
//   search     an <input> whose every keystroke redraws
//   filters    elements whose every change redraws (drop-downs)
//   batchSize  rows drawn at once, and added each time the user reaches the end (50)
//   moreClass  the class of the "Show more" row
export function createListView({
  body,
  records,
  buildRow,
  fillRow = null,
  key = (record) => record.id,
  numbered = false,
  emptyRow,
  count = null,
  search = null,
  filters = [],
  batchSize = 50,
  moreClass = 'list-more',
}) {
  let list = [];
  let shown = 0; // rows of `list` drawn
  let drawn = []; // the drawn rows, in order: { key, record, row }
  let moreRow = null;
  let emptyShown = null;
  const kept = new Map(); // without fillRow: key → { record, row }, each row built once

  const columns = () => body.closest('table').tHead.rows[0].cells.length;

  // A row showing `record`: a kept one (built again when its record changed), a spare one
  // refilled, or a new one.
  function rowFor(record, spare) {
    const k = key(record);
    if (!fillRow) {
      let entry = kept.get(k);
      if (!entry || entry.record !== record) {
        entry = { record, row: buildRow(record) };
        kept.set(k, entry);
      }
      return entry.row;
    }
    if (spare && spare.length) {
      const row = spare.pop();
      fillRow(row, record);
      return row;
    }
    return buildRow(record);
  }

  // The row's key as data-id (for onRowAction) and, in a numbered list, its place.
  function label(row, k, position) {
    if (row.dataset.id !== k) row.dataset.id = k;
    if (!numbered) return;
    const text = String(position + 1);
    if (row.firstChild.textContent !== text) row.firstChild.textContent = text;
  }

  // The "Show more" row after the rows drawn while some are left; kept from one redraw to the
  // next (only its count changes) and watched again, so a list short enough to leave it in view
  // goes on to its next batch.
  function showMoreRow() {
    if (shown >= list.length) {
      forgetMoreRow(moreRow);
      moreRow = null;
      return;
    }
    if (!moreRow) {
      moreRow = el('tr', moreClass);
      const cell = el('td');
      cell.colSpan = columns();
      cell.append('', actionButton('Show more', 'btn btn-sm', 'more'));
      moreRow.append(cell);
    } else if (moreObserver) {
      moreObserver.unobserve(moreRow);
    }
    const label = moreRow.firstChild.firstChild;
    const text = `Showing ${shown} of ${list.length} `;
    if (label.data !== text) label.data = text;
    if (moreRow !== body.lastChild) body.append(moreRow);
    observeMoreRow(moreRow, view);
  }

  // Draws the first batch of `list` over the rows drawn now, touching only what differs.
  function drawFirstBatch() {
    if (emptyShown) {
      emptyShown.remove();
      emptyShown = null;
    }
    const end = Math.min(list.length, Math.max(1, batchSize));
    const wanted = list.slice(0, end);
    const plan = planRowUpdate(
      drawn.map((d) => d.key),
      wanted.map(key),
      { refill: Boolean(fillRow) },
    );
    const spare = [];
    for (const index of plan.drop) {
      const row = drawn[index].row;
      row.remove();
      if (fillRow) spare.push(row);
    }
    const next = [];
    let previous = null;
    plan.steps.forEach((step, position) => {
      const record = wanted[position];
      let row;
      if (step.action === 'add') {
        row = rowFor(record, spare);
      } else {
        row = drawn[step.row].row;
        if (step.action === 'refill' || drawn[step.row].record !== record) {
          if (fillRow) fillRow(row, record);
          else {
            const fresh = rowFor(record);
            row.replaceWith(fresh);
            row = fresh;
          }
        }
      }
      const place = previous ? previous.nextSibling : body.firstChild;
      if (row !== place) body.insertBefore(row, place);
      label(row, String(step.key), position);
      next.push({ key: step.key, record, row });
      previous = row;
    });
    drawn = next;
    shown = end;
  }

  function showEmpty() {
    for (const d of drawn) d.row.remove();
    drawn = [];
    shown = 0;
    forgetMoreRow(moreRow);
    moreRow = null;
    if (!emptyShown) {
      emptyShown = emptyRow();
      emptyShown.querySelector('td').colSpan = columns();
      body.replaceChildren(emptyShown);
    }
  }

  const view = {
    // Reads the records again and draws the first batch.
    redraw() {
      list = records();
      if (count) count(list.length);
      if (!list.length) showEmpty();
      else {
        drawFirstBatch();
        showMoreRow();
      }
    },
    // Adds the next batch under the rows drawn.
    showMore() {
      if (shown >= list.length) return;
      const end = nextBatchEnd(shown, list.length, batchSize);
      const fragment = document.createDocumentFragment();
      for (let position = shown; position < end; position++) {
        const record = list[position];
        const row = rowFor(record);
        label(row, String(key(record)), position);
        fragment.append(row);
        drawn.push({ key: key(record), record, row });
      }
      shown = end;
      body.insertBefore(fragment, moreRow && moreRow.parentNode === body ? moreRow : null);
      showMoreRow();
    },
  };

  body.addEventListener('click', (event) => {
    const button = event.target.closest('button[data-action="more"]');
    if (button && body.contains(button)) view.showMore();
  });
  if (search) search.addEventListener('input', () => view.redraw());
  for (const control of filters) control.addEventListener('change', () => view.redraw());
  return view;
}
