// SPDX-License-Identifier: MIT
// The rows in path order, as a person reads a folder: "img2" before
// "img10", "B" beside "b", whatever the browser's language. Each row that
// arrives is put in its place (by the run, which owns the rows); the list
// is never sorted again.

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
  const first = [a.inputIndex, ...a.at];
  const second = [b.inputIndex, ...b.at];
  for (let i = 0; i < Math.min(first.length, second.length); i += 1) {
    if (first[i] !== second[i]) {
      return first[i] - second[i];
    }
  }
  return first.length - second.length;
}

// Where a row goes among rows in path order: after every row that comes
// before it or equal to it, found by halving.
export function placeOf(rows, row) {
  let low = 0;
  let high = rows.length;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (compareRows(rows[middle], row) <= 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}
