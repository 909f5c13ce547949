// SPDX-License-Identifier: MIT
// Zip archives, read by range from their Blob with zip.js: its central
// directory from the end, each entry's bytes where its header says, checked
// against the size and CRC-32 it declares.

import {
  BlobWriter, configure, Reader, Uint8ArrayWriter, ZipReader,
} from '@zip.js/zip.js/lib/zip-core-native.js';

import { inflateSync } from 'fflate';

import { crc32 } from './crc.js';

// An entry's compression method: deflated.
export const DEFLATED = 8;

// Inside the page's own workers zip.js starts none of its own, and inflates
// with the browser's DecompressionStream.
configure({ useWebWorkers: false, useCompressionStream: true });

// An archive, or an entry of one, that cannot be unpacked, with the reason.
export class Unpackable extends Error {}

// What is said of an archive, or an entry, whose bytes end too soon or
// whose headers are damaged.
const CUT_SHORT = 'it is cut short or its directory is damaged';

// Why zip.js could not read an archive or an entry, in the words of the
// page's messages.
export function unpackReason(error, name = '') {
  if (error instanceof Unpackable) {
    return error.message;
  }
  const text = String(error?.message ?? error);
  const of = name ? ` of '${name}'` : '';
  if (/CRC/i.test(text)) {
    return `the CRC${of} does not match`;
  }
  if (/uncompressed size/i.test(text)) {
    return `the size${of} disagrees with its header`;
  }
  if (/central directory|signature|format is not recognized|out of bounds|header not found/i.test(text)) {
    return CUT_SHORT;
  }
  return text;
}

// A worker reads its share of an archive's entries in order: the Blob is
// read a window of this size at a time, so that each entry's header and
// bytes come from memory rather than from a read of their own.
const WINDOW_BYTES = 4 * 1024 ** 2;

// zip.js's reader over a Blob, read through one window of WINDOW_BYTES.
export class WindowReader extends Reader {
  constructor(blob) {
    super();
    Object.assign(this, { blob, size: blob.size, window: null });
  }

  async readUint8Array(offset, length) {
    const { window } = this;
    if (window && offset >= window.start && offset + length <= window.start + window.bytes.length) {
      return window.bytes.subarray(offset - window.start, offset - window.start + length);
    }
    const end = Math.min(this.blob.size, offset + Math.max(length, WINDOW_BYTES));
    const bytes = new Uint8Array(await this.blob.slice(offset, end).arrayBuffer());
    if (length <= WINDOW_BYTES) {
      this.window = { start: offset, bytes };
    }
    return bytes.subarray(0, length);
  }
}

// An archive read from a Blob, or through a reader of zip.js's own.
export const openZip = (source) => new ZipReader(source instanceof Reader ? source : new WindowReader(source), {
  checkCrc32: true, filenameValidation: 'tolerant', strictness: 'tolerant',
});

// The archive's entries, from its central directory.
export async function zipEntries(blob) {
  const reader = openZip(blob);
  try {
    return { reader, entries: await reader.getEntries() };
  } catch (error) {
    throw new Unpackable(unpackReason(error));
  }
}

// Hands each entry of the archive `zip` (from openZip) to use, in order,
// with its index, as the central directory is read: none is kept.
export async function eachEntry(zip, use) {
  try {
    const entries = zip.getEntriesGenerator();
    for (let index = 0; ; index += 1) {
      let next;
      try {
        next = await entries.next();
      } catch (error) {
        throw new Unpackable(unpackReason(error));
      }
      if (next.done) {
        return;
      }
      await use(next.value, index);
    }
  } finally {
    await zip.close();
  }
}

// The room an image is inflated into, one for the worker, kept from entry
// to entry and grown to the largest: a new one per entry would leave the
// collector a buffer of every image of the archive to find.
const room = { bytes: new Uint8Array(0) };

function scratch(size) {
  if (room.bytes.length < size) {
    room.bytes = new Uint8Array(size);
  }
  return room.bytes.subarray(0, size);
}

// A local header's fixed part, before its name and extra field; its
// signature, and where the lengths of those two are.
const LOCAL_HEADER = 30;
const LOCAL_SIGNATURE = 0x04034b50;
const LOCAL_NAME_LENGTH = 26;
const LOCAL_EXTRA_LENGTH = 28;

// An entry's packed bytes, read through `reader` (a WindowReader whose
// offsets are the archive's own): a view of its window, made no copy of,
// good until the reader reads again.
async function packedBytes(reader, entry) {
  const header = await reader.readUint8Array(entry.offset, LOCAL_HEADER);
  const fields = new DataView(header.buffer, header.byteOffset, header.byteLength);
  if (header.length < LOCAL_HEADER || fields.getUint32(0, true) !== LOCAL_SIGNATURE) {
    throw new Unpackable(CUT_SHORT);
  }
  const start = entry.offset + LOCAL_HEADER + fields.getUint16(LOCAL_NAME_LENGTH, true)
    + fields.getUint16(LOCAL_EXTRA_LENGTH, true);
  const packed = await reader.readUint8Array(start, entry.compressedSize);
  if (packed.length < entry.compressedSize) {
    throw new Unpackable(CUT_SHORT);
  }
  return packed;
}

// An entry's bytes, inflated and checked: one that gives more or less than
// it declares, or fails its CRC, is refused. With `reuse`, a deflated
// entry's bytes are the worker's own room, good until the next entry is
// read so; given its archive's `reader`, its packed bytes are read from the
// reader's window, not copied out of it.
export async function entryBytes(entry, { reuse = false, reader = null } = {}) {
  if (entry.compressionMethod !== DEFLATED || entry.encrypted) {
    return checkedBytes(entry, () => entry.getData(new Uint8ArrayWriter()));
  }
  // An image is small: its packed bytes are read whole and inflated at once
  // by fflate, into room for what the entry declares, and its CRC-32
  // checked here. That is quicker than a stream per entry.
  return checkedBytes(entry, async () => {
    const packed = reader ? await packedBytes(reader, entry)
      : await entry.getData(new Uint8ArrayWriter(), { passThrough: true });
    // One byte of room beyond what it declares tells an entry that
    // inflates to more.
    const bytes = inflateSync(packed, {
      out: reuse ? scratch(entry.uncompressedSize + 1) : new Uint8Array(entry.uncompressedSize + 1),
    });
    if (bytes.length !== entry.uncompressedSize) {
      throw new Unpackable(`the size of '${entry.filename}' disagrees with its header`);
    }
    if (crc32(bytes) !== entry.crc32 >>> 0) {
      throw new Unpackable(`the CRC of '${entry.filename}' does not match`);
    }
    return bytes;
  });
}

async function checkedBytes(entry, read) {
  let bytes;
  try {
    bytes = await read();
  } catch (error) {
    throw new Unpackable(unpackReason(error, entry.filename));
  }
  if (bytes.length !== entry.uncompressedSize) {
    throw new Unpackable(`the size of '${entry.filename}' disagrees with its header`);
  }
  return bytes;
}

// An inner archive, inflated into a Blob to be read by range in its turn.
export async function entryBlob(entry) {
  try {
    return await entry.getData(new BlobWriter());
  } catch (error) {
    throw new Unpackable(unpackReason(error, entry.filename));
  }
}

// The file at `at` inside `blob` (an entry's index, and an inner archive's
// entry's after it) as a Blob: `blob` itself when `at` is empty.
export async function fileAt(blob, at) {
  if (at.length === 0) {
    return blob;
  }
  const { reader, entries } = await zipEntries(blob);
  try {
    return await fileAt(await entryBlob(entries[at[0]]), at.slice(1));
  } finally {
    await reader.close();
  }
}

// An entry's path inside its archive's folder. Parts of a name that would
// climb out of the folder the .zip is unpacked into ("..", a leading "/",
// a drive) are dropped, as unzip tools do.
export function entryPath(name) {
  const parts = name.split(/[/\\]/).filter((part) => !['', '.', '..'].includes(part) && !/^[A-Za-z]:$/.test(part));
  return parts.join('/') || 'unnamed';
}
