// SPDX-License-Identifier: MIT
// Gzip files: one that holds an image is unpacked, converted and, when
// written, packed again under the header it had; one of anything else is
// carried over without being unpacked.

import { Gunzip, deflateSync } from 'fflate';

import { LARGEST_IMAGE } from '../shared/kinds.js';
import { crc32 } from './crc.js';
import { Unpackable } from './zip-reader.js';

// A gzip member's header and trailer take at least this many bytes.
const SMALLEST_GZIP = 18;
// A member's header (RFC 1952): ten bytes, the flags at byte 3, then the
// fields the flags name, in this order.
const FIXED_HEADER = 10;
const FLAGS_AT = 3;
const FHCRC = 0x02;
const FEXTRA = 0x04;
const FNAME = 0x08;
const FCOMMENT = 0x10;
const MAGIC = [0x1f, 0x8b, 0x08];
// A header is looked for in this many bytes first, then in four times as
// many, and so on: its name and comment may be of any length.
const HEADER_READ = 4096;
// How hard an image is deflated when it is packed again.
const LEVEL = 9;

// The last eight bytes hold the CRC-32 and the length of what is packed.
async function trailerAt(blob, end) {
  const view = new DataView(await blob.slice(end - 8, end).arrayBuffer());
  return { crc: view.getUint32(0, true), size: view.getUint32(4, true) };
}

async function trailerOf(blob) {
  if (blob.size < SMALLEST_GZIP) {
    throw new Unpackable('it is cut short');
  }
  return trailerAt(blob, blob.size);
}

// The length of the header at the start of `bytes`: the fixed ten bytes,
// the extra field, the name, the comment and the header's CRC-16, as the
// flags say; null when `bytes` ends before it does.
function headerLength(bytes) {
  if (bytes.length < FIXED_HEADER) {
    return null;
  }
  const flags = bytes[FLAGS_AT];
  let at = FIXED_HEADER;
  if (flags & FEXTRA) {
    at += 2 + (bytes[at] | (bytes[at + 1] << 8));
  }
  for (const flag of [FNAME, FCOMMENT]) {
    if (flags & flag) {
      const end = at < bytes.length ? bytes.indexOf(0, at) : -1;
      if (end < 0) {
        return null;
      }
      at = end + 1;
    }
  }
  if (flags & FHCRC) {
    at += 2;
  }
  return at <= bytes.length ? at : null;
}

// The header of the file's first member, byte for byte.
async function headerOf(blob) {
  for (let size = HEADER_READ; ; size *= 4) {
    const bytes = new Uint8Array(await blob.slice(0, size).arrayBuffer());
    if (MAGIC.some((byte, i) => bytes[i] !== byte)) {
      throw new Unpackable('it is not a gzip file');
    }
    const length = headerLength(bytes);
    if (length !== null) {
      return bytes.slice(0, length);
    }
    if (size >= blob.size) {
      throw new Unpackable('its header is cut short');
    }
  }
}

// The bytes packed in a gzip file no larger than an image, each member
// checked against its own trailer; a file of several members gives theirs
// one after another.
export async function gunzipped(blob) {
  const trailer = await trailerOf(blob);
  if (trailer.size > LARGEST_IMAGE) {
    throw new Unpackable('it unpacks to more than any disk image');
  }
  // Room for what the last member declares, which is all of it when there
  // is one member; grown for more.
  let inner = new Uint8Array(trailer.size);
  let length = 0;
  let over = false;
  // Where each member starts in the file and in what it unpacks to.
  const members = [{ start: 0, at: 0 }];
  // Inflated a piece at a time; nothing beyond the largest image is kept.
  const gunzip = new Gunzip((piece) => {
    if (length + piece.length > LARGEST_IMAGE) {
      over = true;
      return;
    }
    if (length + piece.length > inner.length) {
      const grown = new Uint8Array(Math.min(LARGEST_IMAGE, Math.max(2 * inner.length, length + piece.length)));
      grown.set(inner.subarray(0, length));
      inner = grown;
    }
    inner.set(piece, length);
    length += piece.length;
  });
  gunzip.onmember = (start) => members.push({ start, at: length });
  const reader = blob.stream().getReader();
  try {
    for (let read = await reader.read(); !read.done && !over; read = await reader.read()) {
      gunzip.push(read.value, false);
    }
    if (!over) {
      gunzip.push(new Uint8Array(0), true);
    }
  } catch {
    throw new Unpackable('it is cut short or damaged');
  } finally {
    reader.cancel().catch(() => {});
  }
  if (over) {
    throw new Unpackable('it unpacks to more than any disk image');
  }
  for (const [index, { at }] of members.entries()) {
    const next = members[index + 1];
    const { crc, size } = next ? await trailerAt(blob, next.start) : trailer;
    const bytes = inner.subarray(at, next ? next.at : length);
    if (bytes.length !== size) {
      throw new Unpackable('its size disagrees with its trailer');
    }
    if (crc32(bytes) !== crc) {
      throw new Unpackable('its CRC does not match');
    }
  }
  return inner.length === length ? inner : inner.slice(0, length);
}

// Whether the gzip file holds an image, told by the name without ".gz" or
// the length its trailer gives, before anything is unpacked.
export async function holdsImage(kinds, blob, name) {
  const { size } = await trailerOf(blob);
  return kinds.imageNamed(kinds.withoutExtension(name, 'gzip')) || kinds.imageSized(size);
}

// An image packed as one gzip member under the header of the gzip file
// `source` came in, as it was: its flags, time, extra flags and OS byte,
// its extra field, name and comment, and its header's CRC-16, which covers
// those same bytes. Then the image deflated anew, its CRC-32 and length.
export async function gzippedLike(source, bytes) {
  const header = await headerOf(source);
  const body = deflateSync(bytes, { level: LEVEL });
  const packed = new Uint8Array(header.length + body.length + 8);
  packed.set(header);
  packed.set(body, header.length);
  const trailer = new DataView(packed.buffer, header.length + body.length);
  trailer.setUint32(0, crc32(bytes), true);
  trailer.setUint32(4, bytes.length, true);
  return packed;
}
