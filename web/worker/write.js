// SPDX-License-Identifier: MIT
// A file of the output, made again from its source and the changes the run
// kept: an image's bytes for its listings, a gzip image packed again, and a
// zip archive written entry by entry in its order, with its names, dates
// and comments, the images converted and every other entry copied as it is
// packed.

import {
  BlobWriter, Uint8ArrayReader, ZipWriter,
} from '@zip.js/zip.js/lib/zip-core-native.js';

import { deflateSync } from 'fflate';

import { applyChanges } from '../shared/changes.js';
import { crc32 } from './crc.js';
import { gunzipped, regzipped } from './gzip.js';
import {
  entryBlob, entryBytes, zipEntries,
} from './zip.js';

// How deflated a converted entry is packed again; a stored one stays stored.
export const LEVEL = 6;

// A file of the output, its bytes with its changes set, deflated whole for
// an entry of the .zip, with the CRC-32 and size of its bytes.
export function deflatedFile(source, changes) {
  const bytes = applyChanges(source, changes);
  return { data: deflateSync(bytes, { level: LEVEL }), crc: crc32(bytes), size: bytes.length };
}

// The file of the output that a chosen file's bytes give, from the answer
// its run gave: an image with its changes set, a gzip image packed again
// under the header it came under, anything else as it came. The bytes are
// the page's, moved here, and are changed in place.
export async function madeFile(answered, bytes) {
  const row = answered.row ?? answered.failed;
  if (row.status !== 'converted' || row.changes.length === 0) {
    return bytes;
  }
  if (row.packed === 'gzip') {
    return regzipped(new Blob([bytes]), row.changes);
  }
  return applyChanges(bytes, row.changes);
}

// The bytes before the run of the file at `at` inside `blob` (an entry's
// index, and an inner archive's entry's after it); unpacked, for a gzip
// image.
export async function sourceBytes(blob, at, packed) {
  if (at.length === 0) {
    return packed === 'gzip' ? gunzipped(blob) : new Uint8Array(await blob.arrayBuffer());
  }
  const { reader, entries } = await zipEntries(blob);
  try {
    const entry = entries[at[0]];
    if (at.length > 1 || packed === 'gzip') {
      const inner = await entryBlob(entry);
      return sourceBytes(inner, at.slice(1), packed);
    }
    return await entryBytes(entry);
  } finally {
    await reader.close();
  }
}

// An entry copied as it is packed: its CRC stays as recorded.
async function copyEntry(writer, entry) {
  if (entry.directory) {
    await writer.add(entry.filename, undefined, { entry });
    return;
  }
  const { readable, writable } = new TransformStream();
  await Promise.all([
    entry.getData(writable, { passThrough: true }),
    writer.add(entry.filename, readable, { entry, passThrough: true }),
  ]);
}

// The new bytes of an edited entry: an image with its changes set, a gzip
// image packed again, an inner archive written again.
async function editedBytes(entry, edit) {
  if (edit.inner) {
    const blob = await writeZip(await entryBlob(entry), edit.inner, new BlobWriter());
    return new Uint8Array(await blob.arrayBuffer());
  }
  if (edit.packed === 'gzip') {
    return regzipped(await entryBlob(entry), edit.changes, entry.filename);
  }
  return applyChanges(await entryBytes(entry), edit.changes);
}

// Writes the archive in `blob` into `target` (a WritableStream or a zip.js
// Writer), with the edits keyed by entry index. Gives what the writer gives
// on closing.
export async function writeZip(blob, edits, target) {
  const { reader, entries } = await zipEntries(blob);
  const writer = new ZipWriter(target, { keepOrder: true, bufferedWrite: false });
  try {
    for (const [index, entry] of entries.entries()) {
      const edit = edits[index];
      if (edit) {
        // One entry at a time: memory holds one image, not the archive.
        const bytes = await editedBytes(entry, edit);
        await writer.add(entry.filename, new Uint8ArrayReader(bytes),
          { entry, level: entry.compressionMethod === 0 ? 0 : LEVEL });
      } else {
        await copyEntry(writer, entry);
      }
    }
    const comment = reader.comment?.length ? reader.comment : undefined;
    return await writer.close(comment);
  } finally {
    await reader.close();
  }
}
