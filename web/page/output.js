// SPDX-License-Identifier: MIT
// The files of the output, as the run left them: each chosen file's path in
// the output, and how its bytes are made again from its source. An archive
// is one file, written again with its images' changes; a loose image is its
// source with the changed bytes set; anything else is its source as it is.

import { applyChanges } from '../shared/changes.js';
import { JOB } from '../shared/protocol.js';

// An archive's changes, keyed by entry index; an inner archive's by its
// entries' in turn.
function archiveEdits(rows) {
  const edits = {};
  for (const row of rows) {
    if (row.status !== 'converted' || row.changes.length === 0) {
      continue;
    }
    const [entry, inner] = row.at;
    if (row.at.length === 1) {
      edits[entry] = { changes: row.changes, packed: row.packed };
    } else {
      edits[entry] ??= { inner: {} };
      edits[entry].inner[inner] = { changes: row.changes };
    }
  }
  return edits;
}

// A copied file up to this size is read and written as its bytes.
export const READ_UP_TO = 16 * 1024 ** 2;

// The file of the output that chosen file `input` gives, from its rows,
// { path, input, kind, changed }: kind 'copy' (the source as it is),
// 'image', 'gzip' or 'zip'; changed when its bytes differ from its
// source's. Null for a file refused on its own, which the output leaves
// out; one refused in a chosen folder is carried over.
export function outputOf(input, rows) {
  const copy = { path: input.out, input, kind: 'copy', changed: false };
  if (input.archive && !rows.some((row) => row.at.length === 0)) {
    const edits = archiveEdits(rows);
    const changed = Object.keys(edits).length > 0;
    return changed ? { ...copy, kind: 'zip', edits, changed } : copy;
  }
  const [row] = rows;
  if (!row || (row.status === 'refused' && !input.inFolder)) {
    return null;
  }
  if (row.status === 'converted' && row.changes.length > 0) {
    return { ...copy, kind: row.packed === 'gzip' ? 'gzip' : 'image', changes: row.changes, changed: true };
  }
  return copy;
}

// Every file the output holds, in the order chosen.
export function outputFiles(state) {
  return state.inputs.map((input, index) => outputOf(input, state.outputs[index].flat())).filter(Boolean);
}

// The source with each changed byte set: slices of the File and the new
// bytes between them, which the browser reads only when it writes them.
function patched(file, changes) {
  const parts = [];
  let at = 0;
  for (const [offset, byte] of [...changes].sort((a, b) => a[0] - b[0])) {
    parts.push(file.slice(at, offset), Uint8Array.of(byte));
    at = offset + 1;
  }
  parts.push(file.slice(at));
  return new Blob(parts);
}

// Starts making a file's bytes before its write is ready for them: a loose
// image, or another small file copied, is read and an image's changes set
// while the browser makes the file. Gives write => a promise, which writes
// the file as writeContent does, a small one as its bytes: a slice of the
// File, or a Blob of parts, would cost the browser more, and handing it the
// File would have the page wait for its size.
export function prepareContent(pool, item) {
  const small = item.kind === 'image' || (item.kind === 'copy' && item.input.size <= READ_UP_TO);
  if (!small) {
    return (write) => writeContent(pool, item, write);
  }
  const made = item.input.file.arrayBuffer().then((buffer) => applyChanges(new Uint8Array(buffer), item.changes ?? []));
  // A write that fails before it takes the bytes reports its own error.
  made.catch(() => {});
  return async (write) => write(await made);
}

// A file whose bytes a run made already, as prepareContent gives one:
// handed to the write as they are, without reading its source again.
export const madeContent = (bytes) => async (write) => write(bytes);

// Writes a file of the output through write(blob), a piece at a time for
// an archive, each piece written before the next is made.
export async function writeContent(pool, item, write) {
  const { file } = item.input;
  if (item.kind === 'copy') {
    await write(file);
  } else if (item.kind === 'image') {
    await write(patched(file, item.changes));
  } else if (item.kind === 'gzip') {
    await write(await pool.run(JOB.GZIP_OUT, { file, changes: item.changes }));
  } else {
    await pool.run(JOB.ZIP_OUT, { file, edits: item.edits }, { onChunk: write });
  }
}
