// SPDX-License-Identifier: MIT
// What the page must give back for a collection, file by file, against the
// built program: a loose image with the program's bytes (or, refused inside
// a chosen folder, as it was); a .gz whose image the program changes as
// one member around them under the header its first member had, byte for
// byte (as it was when nothing changes); a .zip with its entries in their
// order, names, dates and comments, each image entry the program converts
// holding the program's bytes, a .gz entry as a .gz is given, every other
// entry its packed bytes and CRC as they were; any other file byte for
// byte.

import assert from 'node:assert/strict';
import { crc32, gunzipSync, inflateRawSync } from 'node:zlib';

import { formatOfLength, programOutcomes } from './collection.mjs';
import { readZip } from './zipfile.mjs';

const IMAGE_NAME = /\.(d64|d71|d81|g64|g71)$/i;
const MAX_IMAGE = 16 * 2 ** 20;
// An image by its name or its length, as the page tells one.
export const isImage = (path, length) => IMAGE_NAME.test(path) || formatOfLength(length) !== '';

// The program's bytes for an image it converts, null for one it refuses.
function converted(direction, path, bytes) {
  const [outcome] = programOutcomes(direction, [{ path: path.split('/').pop(), bytes }]);
  return outcome.ok ? outcome.bytes : null;
}

// The header of a gzip file's first member (RFC 1952: ten bytes, then the
// extra field, the name, the comment and the header's CRC-16, as flag bits
// 2, 3, 4 and 1 say).
function gzipHeader(bytes) {
  const flags = bytes[3];
  let at = 10;
  if (flags & 4) {
    at += 2 + bytes.readUInt16LE(10);
  }
  for (const flag of [8, 16]) {
    if (flags & flag) {
      at = bytes.indexOf(0, at) + 1;
    }
  }
  return bytes.subarray(0, flags & 2 ? at + 2 : at);
}

// A gzip file the page packed again: the header of the one given, then one
// member holding the program's bytes.
function checkGzip(path, given, output, program) {
  const header = gzipHeader(given);
  assert.ok(output.subarray(0, header.length).equals(header), `the header of ${path}, as it was`);
  const { buffer, engine } = inflateRawSync(output.subarray(header.length), { info: true });
  assert.ok(buffer.equals(program), `the bytes inside ${path}`);
  assert.equal(header.length + engine.bytesWritten + 8, output.length, `${path} is one member`);
  assert.deepEqual([output.readUInt32LE(output.length - 8), output.readUInt32LE(output.length - 4)],
    [crc32(program), program.length], `the trailer of ${path}`);
}

export function checkZip(direction, path, given, output) {
  readZip(given, ({ entries: before }) => readZip(output, ({ entries: after }) => {
    assert.deepEqual(after.map(({ name }) => name), before.map(({ name }) => name), `the entries of ${path}`);
    before.forEach((entry, i) => {
      const out = after[i];
      const where = `${path}: ${entry.name}`;
      assert.deepEqual([out.time, out.date, out.comment], [entry.time, entry.date, entry.comment],
        `${where}: its time, date and comment`);
      if (/\.gz$/i.test(entry.name)) {
        const bytes = out.bytes();
        assert.deepEqual([out.crc, out.size], [crc32(bytes), bytes.length], `${where}: its CRC and size`);
        checkFile(direction, where, entry.bytes(), bytes);
        return;
      }
      // An image entry is converted when it inflates to its declared size,
      // no more, no less, with its CRC, and the program takes it.
      const inflated = (() => {
        if (entry.size > MAX_IMAGE || !isImage(entry.name, entry.size)) return null;
        try {
          const bytes = entry.bytes(entry.size + 1);
          return bytes.length === entry.size && crc32(bytes) === entry.crc ? bytes : null;
        } catch {
          return null;
        }
      })();
      const program = inflated && converted(direction, entry.name, inflated);
      if (program) {
        assert.deepEqual([out.crc, out.size], [crc32(program), program.length], `${where}: its CRC and size`);
        assert.ok(out.bytes().equals(program), `${where}: the program's bytes`);
      } else {
        assert.deepEqual([out.method, out.crc, out.size], [entry.method, entry.crc, entry.size],
          `${where}: carried over, its method, CRC and size`);
        assert.ok(out.packed().equals(entry.packed()), `${where}: carried over, its packed bytes`);
      }
    });
  }));
}

// Checks one file the page gave back against the file it was given.
export function checkFile(direction, path, given, output) {
  assert.ok(output, `${path} is not in the output`);
  if (/\.zip$/i.test(path)) {
    checkZip(direction, path, given, output);
  } else if (/\.gz$/i.test(path)) {
    const unpacked = gunzipSync(given);
    const program = converted(direction, path.replace(/\.gz$/i, ''), unpacked);
    if (program && !program.equals(unpacked)) {
      checkGzip(path, given, Buffer.from(output), program);
    } else {
      assert.ok(output.equals(given), `${path}, refused or unchanged, carried over as it was`);
    }
  } else {
    const program = isImage(path, given.length) ? converted(direction, path, given) : null;
    assert.ok(Buffer.from(output).equals(program ?? given), `the bytes of ${path}`);
  }
}

// Checks a whole output, a map of paths to bytes, against the files given,
// keyed by the paths they must land on.
export function checkOutput(direction, given, output, what) {
  assert.deepEqual(Object.keys(output).sort(), Object.keys(given).sort(), `the files of ${what}`);
  for (const [path, bytes] of Object.entries(given)) {
    checkFile(direction, path, Buffer.from(bytes), Buffer.from(output[path]));
  }
}
