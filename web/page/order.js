// SPDX-License-Identifier: MIT
// The rows in path order, as a person reads a folder: "img2" before
// "img10", "B" beside "b", whatever the browser's language. Each row that
// arrives is put in its place; the list is never sorted again.

const COLLATOR = new Intl.Collator('en', { numeric: true, sensitivity: 'base' });

// Paths the collator holds equal ("Game.d64", "game.d64") by their UTF-16
// code units, so that every run gives the same order.
export function comparePaths(a, b) {
  return COLLATOR.compare(a, b) || (a < b ? -1 : Number(a > b));
}

// The same path twice (a folder's file and an archive's entry may land on
// one): the order chosen, then the archive's.
function compareRows(a, b) {
  const byPath = comparePaths(a.path, b.path);
  if (byPath !== 0) {
    return byPath;
  }
  const first = [a.input, ...a.at];
  const second = [b.input, ...b.at];
  for (let i = 0; i < Math.min(first.length, second.length); i += 1) {
    if (first[i] !== second[i]) {
      return first[i] - second[i];
    }
  }
  return first.length - second.length;
}

// What the filters count: every row, those whose names changed, those
// refused and those carried over.
export const emptyTally = () => ({ all: 0, changed: 0, refused: 0, carried: 0 });

function tally(state, row, sign) {
  const { tally: counts } = state.view;
  counts.all += sign;
  if (row.status === 'converted' && row.changed > 0) {
    counts.changed += sign;
  }
  if (row.status !== 'converted') {
    counts[row.status] += sign;
  }
}

// Puts the row of chosen file `input` in its place: after every row that
// comes before it or equal to it, found by halving.
export function insertRow(state, input, row) {
  const placed = Object.assign(row, { input });
  const { rows } = state;
  let low = 0;
  let high = rows.length;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (compareRows(rows[middle], placed) <= 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  rows.splice(low, 0, placed);
  tally(state, placed, 1);
  state.view.changedRows = true;
}

// Takes these rows out of the list, as when a chosen file turns out damaged.
export function removeRows(state, gone) {
  if (gone.length === 0) {
    return;
  }
  const leaving = new Set(gone);
  state.rows = state.rows.filter((row) => !leaving.has(row));
  gone.forEach((row) => tally(state, row, -1));
  state.view.changedRows = true;
}
