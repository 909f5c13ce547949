// SPDX-License-Identifier: MIT
// Zip archives for the tests and the benchmark, written and read record by
// record (APPNOTE 4.3): the local header, the packed bytes, the central
// directory, zip64 records where a size, an offset or the count passes what
// the 16- and 32-bit fields hold. Built by hand, and not with a library,
// because the tests need archives that lie: an entry whose declared size or
// CRC is not its own, an entry of gigabytes of zeros that packs into a few
// megabytes. An entry is what the central directory says of it plus its
// packed bytes, which may be one buffer or an iterable of chunks.

import { closeSync, fstatSync, openSync, readSync, writeSync } from 'node:fs';
import { crc32, deflateRawSync, inflateRawSync, constants as zlibConstants } from 'node:zlib';

const LOCAL = 0x04034b50;
const CENTRAL = 0x02014b50;
const END = 0x06054b50;
const END64 = 0x06064b50;
const LOCATOR64 = 0x07064b50;
const ZIP64_EXTRA = 0x0001;
const UTF8_NAMES = 0x0800; // general purpose flag bit 11
const STORED = 0;
const DEFLATED = 8;
const MAX16 = 0xffff;
const MAX32 = 0xffffffff;
const VERSION = 20;
const VERSION64 = 45;

// MS-DOS time and date, to two seconds, as the fields hold them.
function dosTime(date) {
  return {
    time: (date.getHours() << 11) | (date.getMinutes() << 5) | (date.getSeconds() >> 1),
    date: ((date.getFullYear() - 1980) << 9) | ((date.getMonth() + 1) << 5) | date.getDate(),
  };
}

const DEFAULT_DATE = new Date(2001, 0, 2, 3, 4, 6);

// An entry holding `bytes`, deflated (or stored, with `level: 0`), with its
// own CRC and sizes; with `zip64`, its sizes and offset are in zip64 fields
// whatever they are, as some writers that stream give them.
export function entryOf(name, bytes, {
  level = 6, mtime = DEFAULT_DATE, comment = '', zip64 = false,
} = {}) {
  const method = level === 0 ? STORED : DEFLATED;
  return {
    name, method, crc: crc32(bytes), size: bytes.length, mtime, comment, zip64,
    packed: method === STORED ? Buffer.from(bytes) : deflateRawSync(bytes, { level }),
  };
}

// An entry of `size` zeros (a multiple of `chunk`), deflated chunk by chunk
// with a full flush after each: the deflater starts afresh, so every chunk
// packs to the same bytes, which are made once and repeated.
export function zerosEntry(name, size, { chunk = 64 * 2 ** 20, mtime = DEFAULT_DATE } = {}) {
  if (size % chunk !== 0) {
    throw new Error(`${size} is not a multiple of ${chunk}`);
  }
  const zeros = Buffer.alloc(chunk);
  const block = deflateRawSync(zeros, { finishFlush: zlibConstants.Z_FULL_FLUSH });
  const last = deflateRawSync(Buffer.alloc(0)); // an empty final block
  const count = size / chunk;
  let crc = 0;
  for (let i = 0; i < count; i += 1) {
    crc = crc32(zeros, crc);
  }
  const packed = {
    length: count * block.length + last.length,
    * [Symbol.iterator]() {
      for (let i = 0; i < count; i += 1) yield block;
      yield last;
    },
  };
  return { name, method: DEFLATED, crc, size, mtime, comment: '', packed };
}

const chunksOf = (packed) => (packed instanceof Uint8Array ? [packed] : packed);

function header(fields) {
  const length = fields.reduce((sum, [bytes]) => sum + bytes, 0);
  const buffer = Buffer.alloc(length);
  let at = 0;
  for (const [bytes, value] of fields) {
    if (bytes === 2) buffer.writeUInt16LE(value, at);
    else if (bytes === 4) buffer.writeUInt32LE(value, at);
    else buffer.writeBigUInt64LE(BigInt(value), at);
    at += bytes;
  }
  return buffer;
}

// Writes the entries, in order, through `write(buffer)`. An entry's
// `declaredSize` stands in for its size in both headers, to lie.
function writeEntries(entries, write, comment) {
  let offset = 0;
  const put = (buffer) => {
    write(buffer);
    offset += buffer.length;
  };
  const central = [];
  for (const entry of entries) {
    const name = Buffer.from(entry.name, 'utf8');
    const size = entry.declaredSize ?? entry.size;
    const packedSize = entry.packed.length;
    const large = entry.zip64 || size >= MAX32 || packedSize >= MAX32;
    const { time, date } = dosTime(entry.mtime ?? DEFAULT_DATE);
    const flags = /^[\x20-\x7e]*$/.test(entry.name) ? 0 : UTF8_NAMES;
    const start = offset;
    const localExtra = large ? header([[2, ZIP64_EXTRA], [2, 16], [8, size], [8, packedSize]]) : Buffer.alloc(0);
    put(header([[4, LOCAL], [2, large ? VERSION64 : VERSION], [2, flags], [2, entry.method], [2, time], [2, date],
      [4, entry.crc], [4, large ? MAX32 : packedSize], [4, large ? MAX32 : size], [2, name.length],
      [2, localExtra.length]]));
    put(name);
    put(localExtra);
    for (const chunk of chunksOf(entry.packed)) {
      put(chunk);
    }
    central.push({ entry, name, size, packedSize, time, date, flags, start });
  }
  const directoryStart = offset;
  for (const { entry, name, size, packedSize, time, date, flags, start } of central) {
    // In the zip64 field, in this order, those that the 32-bit fields give as all ones.
    const [wideSize, widePacked, wideStart] = [size, packedSize, start].map((value) => entry.zip64 || value >= MAX32);
    const wide = [[wideSize, size], [widePacked, packedSize], [wideStart, start]]
      .filter(([isWide]) => isWide).map(([, value]) => value);
    const extra = wide.length > 0 ? header([[2, ZIP64_EXTRA], [2, 8 * wide.length], ...wide.map((v) => [8, v])])
      : Buffer.alloc(0);
    const note = Buffer.from(entry.comment ?? '', 'utf8');
    const version = wide.length > 0 ? VERSION64 : VERSION;
    put(header([[4, CENTRAL], [2, version], [2, version], [2, flags], [2, entry.method], [2, time], [2, date],
      [4, entry.crc], [4, widePacked ? MAX32 : packedSize], [4, wideSize ? MAX32 : size],
      [2, name.length], [2, extra.length], [2, note.length], [2, 0], [2, 0], [4, 0],
      [4, wideStart ? MAX32 : start]]));
    put(name);
    put(extra);
    put(note);
  }
  const directorySize = offset - directoryStart;
  const count = central.length;
  if (count >= MAX16 || directoryStart >= MAX32 || directorySize >= MAX32) {
    const end64 = offset;
    put(header([[4, END64], [8, 44], [2, VERSION64], [2, VERSION64], [4, 0], [4, 0], [8, count], [8, count],
      [8, directorySize], [8, directoryStart]]));
    put(header([[4, LOCATOR64], [4, 0], [8, end64], [4, 1]]));
  }
  const note = Buffer.from(comment, 'utf8');
  put(header([[4, END], [2, 0], [2, 0], [2, Math.min(count, MAX16)], [2, Math.min(count, MAX16)],
    [4, Math.min(directorySize, MAX32)], [4, Math.min(directoryStart, MAX32)], [2, note.length]]));
  put(note);
  return offset;
}

// The archive in memory.
export function zipBytes(entries, { comment = '' } = {}) {
  const parts = [];
  writeEntries(entries, (buffer) => parts.push(buffer), comment);
  return Buffer.concat(parts);
}

// The archive written to a file, a piece at a time; gives its length.
export function writeZip(path, entries, { comment = '' } = {}) {
  const fd = openSync(path, 'w');
  try {
    return writeEntries(entries, (buffer) => writeSync(fd, buffer), comment);
  } finally {
    closeSync(fd);
  }
}

// Reads a range of the archive, from a buffer or a file descriptor.
function rangeReader(source) {
  if (source instanceof Uint8Array) {
    const bytes = Buffer.from(source.buffer, source.byteOffset, source.length);
    return { size: bytes.length, read: (at, length) => bytes.subarray(at, at + length), close: () => {} };
  }
  const fd = openSync(source, 'r');
  return {
    size: fstatSync(fd).size,
    read: (at, length) => {
      const buffer = Buffer.alloc(length);
      const got = readSync(fd, buffer, 0, length, at);
      if (got !== length) throw new Error(`the archive ends at ${at + got}, before ${at + length}`);
      return buffer;
    },
    close: () => closeSync(fd),
  };
}

// The entries of an archive (a buffer, or the path of a file), in the
// order of its central directory: what that directory says of each, and
// its packed bytes and unpacked bytes on request. `comment` is the
// archive's own.
export function readZip(source, use) {
  const reader = rangeReader(source);
  try {
    const tailLength = Math.min(reader.size, 22 + MAX16);
    const tail = reader.read(reader.size - tailLength, tailLength);
    let end = -1;
    for (let at = tail.length - 22; at >= 0 && end < 0; at -= 1) {
      if (tail.readUInt32LE(at) === END && at + 22 + tail.readUInt16LE(at + 20) === tail.length) end = at;
    }
    if (end < 0) throw new Error('the archive has no end record');
    let count = tail.readUInt16LE(end + 10);
    let directorySize = tail.readUInt32LE(end + 12);
    let directoryStart = tail.readUInt32LE(end + 16);
    const comment = tail.toString('utf8', end + 22, end + 22 + tail.readUInt16LE(end + 20));
    if (count === MAX16 || directorySize === MAX32 || directoryStart === MAX32) {
      if (tail.readUInt32LE(end - 20) !== LOCATOR64) throw new Error('the archive lacks its zip64 locator');
      const record = reader.read(Number(tail.readBigUInt64LE(end - 12)), 56);
      if (record.readUInt32LE(0) !== END64) throw new Error('the zip64 end record is not where its locator says');
      count = Number(record.readBigUInt64LE(32));
      directorySize = Number(record.readBigUInt64LE(40));
      directoryStart = Number(record.readBigUInt64LE(48));
    }
    const directory = reader.read(directoryStart, directorySize);
    const entries = [];
    for (let at = 0; entries.length < count;) {
      if (directory.readUInt32LE(at) !== CENTRAL) throw new Error(`entry ${entries.length}: no central header`);
      const nameLength = directory.readUInt16LE(at + 28);
      const extraLength = directory.readUInt16LE(at + 30);
      const commentLength = directory.readUInt16LE(at + 32);
      const fields = {
        name: directory.toString('utf8', at + 46, at + 46 + nameLength),
        flags: directory.readUInt16LE(at + 8),
        method: directory.readUInt16LE(at + 10),
        time: directory.readUInt16LE(at + 12),
        date: directory.readUInt16LE(at + 14),
        crc: directory.readUInt32LE(at + 16),
        packedSize: directory.readUInt32LE(at + 20),
        size: directory.readUInt32LE(at + 24),
        comment: directory.toString('utf8', at + 46 + nameLength + extraLength,
          at + 46 + nameLength + extraLength + commentLength),
      };
      let start = directory.readUInt32LE(at + 42);
      // The zip64 field holds, in this order, those that read all ones.
      for (let x = at + 46 + nameLength; x < at + 46 + nameLength + extraLength;) {
        const id = directory.readUInt16LE(x);
        const length = directory.readUInt16LE(x + 2);
        if (id === ZIP64_EXTRA) {
          let v = x + 4;
          const wide = () => {
            const value = Number(directory.readBigUInt64LE(v));
            v += 8;
            return value;
          };
          if (fields.size === MAX32) fields.size = wide();
          if (fields.packedSize === MAX32) fields.packedSize = wide();
          if (start === MAX32) start = wide();
        }
        x += 4 + length;
      }
      const dataStart = () => {
        const local = reader.read(start, 30);
        if (local.readUInt32LE(0) !== LOCAL) throw new Error(`${fields.name}: no local header at ${start}`);
        return start + 30 + local.readUInt16LE(26) + local.readUInt16LE(28);
      };
      const packed = () => reader.read(dataStart(), fields.packedSize);
      // An inflation stops, with an exception, past `limit` bytes.
      const bytes = (limit = 2 ** 31) => {
        if (fields.method === STORED) return packed();
        if (fields.method === DEFLATED) return inflateRawSync(packed(), { maxOutputLength: limit });
        throw new Error(`${fields.name}: method ${fields.method}`);
      };
      entries.push({ ...fields, packed, bytes });
      at += 46 + nameLength + extraLength + commentLength;
    }
    return use({ comment, entries });
  } finally {
    reader.close();
  }
}
