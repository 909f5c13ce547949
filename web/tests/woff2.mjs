// SPDX-License-Identifier: MIT
// Reads what the font test checks in a WOFF2 font: the code points of its
// character map and the advance of the glyph drawn for each, in units of
// its em. A WOFF2 file is a table directory and one Brotli stream holding
// the font's tables one after another; of these only glyf and loca are
// ever stored transformed, and neither is read here.

import { brotliDecompressSync } from 'node:zlib';

const HEADER_SIZE = 48;
// The tags that a directory entry names by index, as far as they are read
// here; glyf (10) and loca (11) are the ones whose transform version 0 is a
// transform rather than none.
const KNOWN_TAGS = ['cmap', 'head', 'hhea', 'hmtx'];
const GLYF = 10;
const LOCA = 11;
const OWN_TAG = 0x3f;

// A number of one to five bytes, seven bits in each, the top bit set on all
// but the last.
function base128(view, at) {
  let value = 0;
  for (let length = 1; length <= 5; length += 1) {
    const byte = view.getUint8(at.offset);
    at.offset += 1;
    value = value * 128 + (byte & 0x7f);
    if ((byte & 0x80) === 0) {
      return value;
    }
  }
  throw new Error('a WOFF2 number longer than five bytes');
}

// The font's tables by tag, as DataViews.
function tables(bytes) {
  const file = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (file.getUint32(0) !== 0x774f4632) {
    throw new Error('not a WOFF2 font');
  }
  const count = file.getUint16(12);
  const compressedSize = file.getUint32(20);
  const at = { offset: HEADER_SIZE };
  const entries = [];
  for (let i = 0; i < count; i += 1) {
    const flags = file.getUint8(at.offset);
    at.offset += 1;
    const index = flags & OWN_TAG;
    let tag = KNOWN_TAGS[index] ?? `#${index}`;
    if (index === OWN_TAG) {
      tag = String.fromCharCode(...bytes.subarray(at.offset, at.offset + 4));
      at.offset += 4;
    }
    const version = flags >> 6;
    const transformed = index === GLYF || index === LOCA ? version === 0 : version !== 0;
    const length = base128(file, at);
    entries.push({ tag, length: transformed ? base128(file, at) : length });
  }
  const stream = brotliDecompressSync(bytes.subarray(at.offset, at.offset + compressedSize));
  const found = new Map();
  let offset = 0;
  for (const { tag, length } of entries) {
    found.set(tag, new DataView(stream.buffer, stream.byteOffset + offset, length));
    offset += length;
  }
  return found;
}

// Code point to glyph index, from the Unicode subtable of format 12 (every
// plane) or else of format 4 (plane 0).
function characterMap(cmap) {
  const subtables = [];
  for (let i = 0; i < cmap.getUint16(2); i += 1) {
    const record = 4 + i * 8;
    const offset = cmap.getUint32(record + 4);
    subtables.push({ platform: cmap.getUint16(record), format: cmap.getUint16(offset), offset });
  }
  const glyphs = new Map();
  const full = subtables.find(({ platform, format }) => platform !== 1 && format === 12);
  if (full) {
    const groups = cmap.getUint32(full.offset + 12);
    for (let g = 0; g < groups; g += 1) {
      const group = full.offset + 16 + g * 12;
      const [first, last, glyph] = [0, 4, 8].map((field) => cmap.getUint32(group + field));
      for (let code = first; code <= last; code += 1) {
        glyphs.set(code, glyph + code - first);
      }
    }
    return glyphs;
  }
  const basic = subtables.find(({ platform, format }) => platform !== 1 && format === 4);
  if (!basic) {
    throw new Error('the font has no Unicode character map');
  }
  const segments = cmap.getUint16(basic.offset + 6) / 2;
  const ends = basic.offset + 14;
  const starts = ends + segments * 2 + 2;
  const deltas = starts + segments * 2;
  const rangeOffsets = deltas + segments * 2;
  for (let s = 0; s < segments; s += 1) {
    const [start, end] = [cmap.getUint16(starts + s * 2), cmap.getUint16(ends + s * 2)];
    const delta = cmap.getInt16(deltas + s * 2);
    const rangeOffset = cmap.getUint16(rangeOffsets + s * 2);
    for (let code = start; code <= end && code !== 0xffff; code += 1) {
      let glyph = code;
      if (rangeOffset !== 0) {
        glyph = cmap.getUint16(rangeOffsets + s * 2 + rangeOffset + (code - start) * 2);
        if (glyph === 0) {
          continue;
        }
      }
      glyphs.set(code, (glyph + delta) & 0xffff);
    }
  }
  return glyphs;
}

// { unitsPerEm, advances }: advances maps each code point of the character
// map to its glyph's advance.
export function readWoff2(bytes) {
  const found = tables(bytes);
  const [head, hhea, hmtx, cmap] = ['head', 'hhea', 'hmtx', 'cmap'].map((tag) => {
    const table = found.get(tag);
    if (!table) {
      throw new Error(`the font has no ${tag} table`);
    }
    return table;
  });
  // Glyphs past the last metric share its advance.
  const metrics = hhea.getUint16(34);
  const advance = (glyph) => hmtx.getUint16(Math.min(glyph, metrics - 1) * 4);
  const advances = new Map();
  for (const [code, glyph] of characterMap(cmap)) {
    advances.set(code, advance(glyph));
  }
  return { unitsPerEm: head.getUint16(18), advances };
}
