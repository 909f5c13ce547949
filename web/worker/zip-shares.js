// SPDX-License-Identifier: MIT
// A chosen archive shared among the workers: its central directory is read
// once, by the worker that identifies the archive, which notes where in the
// directory each share's entries begin. Each share is then read as an
// archive of its own: the archive's bytes up to the end of the share's part
// of the directory, and end records, made here, that name only that part.
// So no worker reads another's entries from the directory.

import { WindowReader, eachEntry, openZip } from './zip-reader.js';

// An archive is shared among the workers in pieces of at least this many
// entries, so that a small one is read by one worker,
const SHARE_ENTRIES = 64;
// and among this many workers at most: each worker reading a share holds
// its own buffers and garbage of the archive, so that the memory of a run
// grows with them, and beyond about this many the run is hardly quicker.
const SHARE_WORKERS = 12;

// A central directory header's fixed part, before its name, extra field
// and comment.
const CENTRAL_HEADER = 46;
const MAX16 = 0xffff;
const MAX32 = 0xffffffff;
const ZIP64_EXTRA = 0x0001;

// Where the central directory places an entry's local header, as the
// archive's own offsets count: from the start of the zip, not of any bytes
// prepended to it, a self-extractor's. `header` is the fixed part of the
// entry's central header; an offset too large for it is in the zip64 extra
// field, after the sizes that are there too.
function declaredOffset(header, extra) {
  const offset = header.getUint32(42, true);
  const fields = new DataView(extra.buffer, extra.byteOffset, extra.byteLength);
  for (let at = 0; offset === MAX32 && at + 4 <= extra.length; at += 4 + fields.getUint16(at + 2, true)) {
    if (fields.getUint16(at, true) === ZIP64_EXTRA) {
      const sizes = [24, 20].filter((field) => header.getUint32(field, true) === MAX32).length;
      return Number(fields.getBigUint64(at + 4 + 8 * sizes, true));
    }
  }
  return offset;
}

// The archive's shares for up to `workers` workers, and its count of
// entries. A share is its entries from `start` to `end`, the bytes of the
// central directory that hold them, from `from` to `to`, and `base`, where
// the zip starts in the file: its offsets count from there.
export async function archiveShares(blob, workers) {
  const zip = openZip(blob);
  // Where every SHARE_ENTRIES-th entry's header is, and then the end of
  // the last one.
  const marks = [];
  let count = 0;
  let at = 0;
  let base = 0;
  await eachEntry(zip, async (entry, index) => {
    if (index === 0) {
      at = zip.directoryOffset;
      const header = new DataView(await blob.slice(at, at + CENTRAL_HEADER).arrayBuffer());
      base = entry.offset - declaredOffset(header, entry.rawExtraField);
    }
    if (index % SHARE_ENTRIES === 0) {
      marks.push(at);
    }
    at += CENTRAL_HEADER + entry.rawFilename.length + entry.rawExtraField.length + entry.rawComment.length;
    count = index + 1;
  });
  marks.push(at);
  // Each share is as many runs of SHARE_ENTRIES entries as the others, or
  // one fewer.
  const runs = marks.length - 1;
  const pieces = Math.min(workers, SHARE_WORKERS, runs);
  const shares = Array.from({ length: pieces }, (_, i) => {
    const [first, last] = [i, i + 1].map((piece) => Math.floor((piece * runs) / pieces));
    return {
      start: first * SHARE_ENTRIES, end: Math.min(count, last * SHARE_ENTRIES), from: marks[first], to: marks[last], base,
    };
  });
  return { count, shares };
}

// Writes each [size, value] of `fields` into `view` from `at` on, little-endian.
function putFields(view, at, fields) {
  for (const [size, value] of fields) {
    if (size === 8) {
      view.setBigUint64(at, BigInt(value), true);
    } else if (size === 4) {
      view.setUint32(at, value, true);
    } else {
      view.setUint16(at, value, true);
    }
    at += size;
  }
}

// The end of an archive of one share: a zip64 end record, its locator and
// the end record, whose fields all say to read the zip64 one. With them the
// share is an archive of any count of entries, at any offset.
function endRecords({ start, end, from, to, base }) {
  const view = new DataView(new ArrayBuffer(56 + 20 + 22));
  const count = end - start;
  // The zip64 end record: its size after this field, versions 4.5, disks 0,
  // the entries on this disk and in all, the directory's size and offset.
  putFields(view, 0, [[4, 0x06064b50], [8, 44], [2, 45], [2, 45], [4, 0], [4, 0], [8, count], [8, count],
    [8, to - from], [8, from - base]]);
  // Its locator: on disk 0, where the record is, of one disk.
  putFields(view, 56, [[4, 0x07064b50], [4, 0], [8, to - base], [4, 1]]);
  putFields(view, 76, [[4, 0x06054b50], [2, 0], [2, 0], [2, MAX16], [2, MAX16], [4, MAX32], [4, MAX32], [2, 0]]);
  return new Uint8Array(view.buffer);
}

// A share read as an archive: the file from `base` to the end of the
// share's part of the directory, then the end records.
class ShareReader extends WindowReader {
  constructor(blob, share) {
    super(blob.slice(share.base, share.to));
    this.end = endRecords(share);
    this.size = this.blob.size + this.end.length;
  }

  async readUint8Array(offset, length) {
    const inside = this.blob.size;
    const stop = Math.min(offset + length, this.size);
    if (stop <= inside) {
      return super.readUint8Array(offset, stop - offset);
    }
    const bytes = new Uint8Array(stop - offset);
    if (offset < inside) {
      bytes.set(await super.readUint8Array(offset, inside - offset));
    }
    const from = Math.max(offset, inside);
    bytes.set(this.end.subarray(from - inside, stop - inside), from - offset);
    return bytes;
  }
}

// Hands each entry of the share to use, in order, with its index in the
// whole archive and the share's reader, through which its bytes may be read.
export async function eachShareEntry(blob, share, use) {
  const reader = new ShareReader(blob, share);
  await eachEntry(openZip(reader), (entry, index) => use(entry, share.start + index, reader));
}
