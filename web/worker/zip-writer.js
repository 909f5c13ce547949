// SPDX-License-Identifier: MIT
// The .zip of a whole output, written in one worker while the page hands it
// the entries in their order: a file that other workers deflated, packed as
// it is; a small file, deflated here when there are no other workers; any
// other file made here by its plan, as every way out makes it, and stored. Only the
// workers touch the entries' bytes: the page's thread hands them on.

import { BlobReader, ZipWriter } from '@zip.js/zip.js/lib/zip-core-native.js';

import { MADE } from '../shared/output-plan.js';
import { LEVEL, deflatedFile, makeFile } from './make-file.js';
import { DEFLATED } from './zip-reader.js';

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

// A file stored as it is in the output, made by its plan: an archive
// streamed as it is written again, any other file whole or, as it was, as
// it is read.
async function addStored(writer, path, { plan, file }) {
  if (plan.made === MADE.REWRITTEN) {
    const { readable, writable } = new TransformStream();
    await Promise.all([makeFile(plan, file, writable), writer.add(path, readable, { level: 0 })]);
    return;
  }
  const made = await makeFile(plan, file);
  await writer.add(path, made instanceof Blob ? new BlobReader(made) : wholeReader(made), { level: 0 });
}

// Writes the entries that next() gives, until it gives null, into `target`
// (a WritableStream), and tells added(count) after each. An entry is
// { path, deflated: { data, crc, size } }, { path, bytes, plan } or
// { path, stored: { plan, file } }. An error names the entry's path.
export async function writeBundle(target, next, added) {
  const writer = new ZipWriter(target, { keepOrder: true, bufferedWrite: false });
  let count = 0;
  for (let entry = await next(); entry; entry = await next()) {
    try {
      if (entry.stored) {
        await addStored(writer, entry.path, entry.stored);
      } else {
        const { data, crc, size } = entry.deflated ?? await deflatedFile(entry.plan, entry.bytes);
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
