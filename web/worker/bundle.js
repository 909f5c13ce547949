// SPDX-License-Identifier: MIT
// The .zip of a whole output, written in one worker while the page hands it
// the entries in their order: a file that other workers deflated, packed as
// it is; a small file, deflated here when there are no other workers; any
// other file made here as the page would make it (an archive written again,
// a gzip image packed again, anything else as it is) and stored. Only the
// workers touch the entries' bytes: the page's thread hands them on.

import { BlobReader, ZipWriter } from '@zip.js/zip.js/lib/zip-core-native.js';

import { applyChanges } from '../shared/changes.js';
import { regzipped } from './gzip.js';
import { LEVEL, deflatedFile, writeZip } from './write.js';
import { DEFLATED } from './zip.js';

// A zip.js reader of bytes already in memory, handed on in one piece: its
// own reader would copy them out in slices.
const wholeReader = (bytes) => ({
  size: bytes.length,
  readable: new ReadableStream({
    start(controller) {
      controller.enqueue(bytes);
      controller.close();
    },
  }),
});

// A file stored as it is in the output: an archive streamed as it is
// written again, any other file whole or as it is read.
async function addStored(writer, path, {
  kind, file, changes, edits,
}) {
  if (kind === 'zip') {
    const { readable, writable } = new TransformStream();
    await Promise.all([writeZip(file, edits, writable), writer.add(path, readable, { level: 0 })]);
  } else if (kind === 'gzip') {
    await writer.add(path, wholeReader(await regzipped(file, changes)), { level: 0 });
  } else if (kind === 'image') {
    const bytes = applyChanges(new Uint8Array(await file.arrayBuffer()), changes);
    await writer.add(path, wholeReader(bytes), { level: 0 });
  } else {
    await writer.add(path, new BlobReader(file), { level: 0 });
  }
}

// Writes the entries that next() gives, until it gives null, into `target`
// (a WritableStream), and tells added(count) after each. An entry is
// { path, deflated: { data, crc, size } }, { path, bytes, changes } or
// { path, stored }. An error names the entry's path.
export async function writeBundle(target, next, added) {
  const writer = new ZipWriter(target, { keepOrder: true, bufferedWrite: false });
  let count = 0;
  for (let entry = await next(); entry; entry = await next()) {
    try {
      if (entry.stored) {
        await addStored(writer, entry.path, entry.stored);
      } else {
        const { data, crc, size } = entry.deflated ?? deflatedFile(entry.bytes, entry.changes);
        // Packed as deflatedFile packed it: the entry's flags record its level.
        await writer.add(entry.path, wholeReader(data), {
          passThrough: true, compressionMethod: DEFLATED, level: LEVEL, uncompressedSize: size, signature: crc,
        });
      }
    } catch (error) {
      error.path = entry.path;
      throw error;
    }
    count += 1;
    added(count);
  }
  await writer.close();
}
