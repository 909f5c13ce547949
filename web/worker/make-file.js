// SPDX-License-Identifier: MIT
// A file of the output, made again from its source by its plan
// (shared/output-plan.js): the one place where the changes the run kept are
// set on a source, a gzip image packed again, and a zip archive written
// entry by entry in its order, with its names, dates and comments, the
// images converted and every other entry copied as it is packed.

import {
  BlobWriter, Uint8ArrayReader, ZipWriter,
} from '@zip.js/zip.js/lib/zip-core-native.js';

import { deflateSync } from 'fflate';

import { applyChanges } from '../shared/changes.js';
import { MADE } from '../shared/output-plan.js';
import { crc32 } from './crc.js';
import { gunzipped, gzippedLike } from './gzip.js';
import {
  entryBlob, entryBytes, zipEntries,
} from './zip-reader.js';

// How deflated a converted entry is packed again; a stored one stays stored.
export const LEVEL = 6;

const bytesOf = async (source) => (source instanceof Uint8Array ? source
  : new Uint8Array(await source.arrayBuffer()));
const blobOf = (source) => (source instanceof Blob ? source : new Blob([source]));

// The file of the output that `plan` makes of `source` (a Blob, or bytes,
// which are changed in place): as it was; with the changes set; for a gzip
// image, unpacked, changed and packed again under the header it came under,
// a file of several members as one; or an archive written again into
// `target` (a WritableStream or a zip.js Writer; a Blob when none is
// given), which gives what the writer gives on closing. A BlobWriter is
// made only then: each one starts a Blob read from its stream at once,
// and one left open for every other file holds the browser's Blob memory
// until the Blobs of a large .zip can no longer be made.
export async function makeFile(plan, source, target = null) {
  switch (plan.made) {
    case MADE.WITH_CHANGES:
      return applyChanges(await bytesOf(source), plan.changes);
    case MADE.REGZIPPED: {
      const blob = blobOf(source);
      return gzippedLike(blob, applyChanges(await gunzipped(blob), plan.changes));
    }
    case MADE.REWRITTEN:
      return writeZip(blobOf(source), plan.edits, target ?? new BlobWriter());
    default:
      return source;
  }
}

// A file of the output as its plan makes it, deflated whole for an entry of
// the .zip, with the CRC-32 and size of its bytes.
export async function deflatedFile(plan, source) {
  const bytes = await bytesOf(await makeFile(plan, source));
  return { data: deflateSync(bytes, { level: LEVEL }), crc: crc32(bytes), size: bytes.length };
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

// The new bytes of an edited entry, made by its plan: an image from its
// bytes, inflated and checked; a gzip image or an inner archive from its
// Blob.
async function editedBytes(entry, edit) {
  const source = edit.made === MADE.WITH_CHANGES ? await entryBytes(entry) : await entryBlob(entry);
  return bytesOf(await makeFile(edit, source));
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
