// SPDX-License-Identifier: MIT
// Gzip files: one that holds an image is unpacked, converted and, when
// written, packed again under the name its header had; one of anything else
// is carried over without being unpacked.

import { Gunzip, gzipSync } from 'fflate';

import { applyChanges } from '../shared/changes.js';
import { LARGEST_IMAGE } from '../shared/kinds.js';
import { crc32 } from './crc.js';
import { Unpackable } from './zip.js';

const GZIP_NAME = /\.gz$/i;
// A gzip member's header and trailer take at least this many bytes.
const SMALLEST_GZIP = 18;


// The last eight bytes hold the CRC-32 and the length of what is packed.
async function trailerOf(blob) {
  if (blob.size < SMALLEST_GZIP) {
    throw new Unpackable('it is cut short');
  }
  const view = new DataView(await blob.slice(blob.size - 8).arrayBuffer());
  return { crc: view.getUint32(0, true), size: view.getUint32(4, true) };
}

// The bytes packed in a gzip file no larger than an image, checked against
// its trailer.
export async function gunzipped(blob) {
  const trailer = await trailerOf(blob);
  if (trailer.size > LARGEST_IMAGE) {
    throw new Unpackable('it unpacks to more than any disk image');
  }
  const inner = new Uint8Array(trailer.size);
  let length = 0;
  let over = false;
  // Inflated a piece at a time; what goes beyond the length the trailer
  // declares is never kept.
  const gunzip = new Gunzip((piece) => {
    if (length + piece.length > inner.length) {
      over = true;
      return;
    }
    inner.set(piece, length);
    length += piece.length;
  });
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
    throw new Unpackable('it unpacks to more than its trailer declares');
  }
  if (length !== trailer.size) {
    throw new Unpackable('its size disagrees with its trailer');
  }
  if (crc32(inner) !== trailer.crc) {
    throw new Unpackable('its CRC does not match');
  }
  return inner;
}

// Whether the gzip file holds an image, told by the name without ".gz" or
// the length its trailer gives, before anything is unpacked.
export async function holdsImage(kinds, blob, name) {
  const { size } = await trailerOf(blob);
  return kinds.imageNamed(name.replace(GZIP_NAME, '')) || kinds.imageSized(size);
}

// The gzip file again, holding the image with the changes set.
export async function regzipped(blob, changes, name) {
  return gzipped(applyChanges(await gunzipped(blob), changes), name);
}

// An image packed as a gzip file of that name, without ".gz" in its header.
export const gzipped = (bytes, name) => gzipSync(bytes, {
  level: 9, filename: name.replace(GZIP_NAME, '').split('/').pop(),
});
