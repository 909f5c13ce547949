// SPDX-License-Identifier: MIT
// How each file of the output is made from its source, decided here once
// from its rows and followed by every way out (a folder, the folder it came
// from, a download, the .zip of a whole output, the folder chosen first):
// as it was, its source with the pass's changes set, a gzip image packed
// again under the header it came under, or an archive written again entry
// by entry, each entry by a plan of its own.

export const MADE = Object.freeze({
  AS_IT_WAS: 'as-it-was',
  WITH_CHANGES: 'with-changes',
  REGZIPPED: 'regzipped',
  REWRITTEN: 'rewritten',
});

// How the file of one row is made: a loose file's, or an archive entry's.
export function madeOf(row) {
  if (row.status !== 'converted' || row.changes.length === 0) {
    return MADE.AS_IT_WAS;
  }
  return row.packed === 'gzip' ? MADE.REGZIPPED : MADE.WITH_CHANGES;
}

// An archive's entries that change, keyed by entry index, each with its
// plan; an inner archive's by its own entries' in turn.
function archiveEdits(rows) {
  const edits = {};
  for (const row of rows) {
    const made = madeOf(row);
    if (made === MADE.AS_IT_WAS) {
      continue;
    }
    const [entry, inner] = row.at;
    if (row.at.length === 1) {
      edits[entry] = { made, changes: row.changes };
    } else {
      edits[entry] ??= { made: MADE.REWRITTEN, edits: {} };
      edits[entry].edits[inner] = { made, changes: row.changes };
    }
  }
  return edits;
}

// The plan of the file a chosen file gives, from its rows: { made, changes }
// or, for an archive written again, { made, edits }. Null for a file
// refused on its own, which the output leaves out; one refused in a chosen
// folder is carried over.
export function planOf(rows, { archive, inFolder }) {
  if (archive && !rows.some((row) => row.at.length === 0)) {
    const edits = archiveEdits(rows);
    return Object.keys(edits).length > 0 ? { made: MADE.REWRITTEN, edits } : { made: MADE.AS_IT_WAS };
  }
  const [row] = rows;
  if (!row || (row.status === 'refused' && !inFolder)) {
    return null;
  }
  return { made: madeOf(row), changes: row.changes ?? [] };
}
