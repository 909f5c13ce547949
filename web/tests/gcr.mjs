// SPDX-License-Identifier: MIT
// Builds G64 and G71 files for the browser tests from the sectors of a D64
// or D71, as a 1541 writes its tracks: each track a ring of GCR bytes, its
// length set by its speed zone, holding every sector of the track in turn
// (a sync, the header block, a gap, a sync, the data block) and gap bytes
// after the last one. A G71 holds side two's tracks, 36 to 70, from table
// entry 84 on.

import { IMAGE_SIZE, SECTOR_SIZE, offsetOf, sectorsOnTrack } from './d64.mjs';

// Each nibble as five bits, the high nibble of a byte first.
const GCR_CODES = [0x0a, 0x0b, 0x12, 0x13, 0x0e, 0x0f, 0x16, 0x17, 0x09, 0x19, 0x1a, 0x1b, 0x0d, 0x1d, 0x1e, 0x15];
const SYNC = new Uint8Array(5).fill(0xff);
const GAP = 0x55;
const HEADER_GAP = 9;
const HEADER_BLOCK = 0x08;
const DATA_BLOCK = 0x07;
const SIDE_TRACKS = 35;
const SIDE_TWO_ENTRY = 84;
// The four speed zones of a side, from the outer tracks in: their last
// track, the length of their rings and their speed.
const ZONES = [
  { last: 17, ring: 7692, speed: 3 },
  { last: 24, ring: 7142, speed: 2 },
  { last: 30, ring: 6666, speed: 1 },
  { last: SIDE_TRACKS, ring: 6250, speed: 0 },
];

// Bytes, four at a time, as GCR bytes, five for four.
export function gcrOf(bytes) {
  const out = new Uint8Array((bytes.length / 4) * 5);
  let bits = 0;
  let count = 0;
  let at = 0;
  for (const byte of bytes) {
    for (const nibble of [byte >> 4, byte & 0x0f]) {
      bits = ((bits << 5) | GCR_CODES[nibble]) & 0xffff;
      count += 5;
      if (count >= 8) {
        count -= 8;
        out[at] = (bits >> count) & 0xff;
        at += 1;
      }
    }
  }
  return out;
}

const xor = (bytes) => bytes.reduce((sum, byte) => sum ^ byte, 0);

// The ring of a track: every sector of it in order, then gap bytes. The
// header blocks carry the disk id ("ID" for an id1 of 'I' and an id2 of
// 'D').
function ring(image, track, [id1, id2]) {
  const sideTrack = ((track - 1) % SIDE_TRACKS) + 1;
  const zone = ZONES.find(({ last }) => sideTrack <= last);
  const bytes = new Uint8Array(zone.ring).fill(GAP);
  const start = (track > SIDE_TRACKS ? IMAGE_SIZE : 0) + offsetOf(sideTrack, 0);
  let at = 0;
  const put = (part) => {
    bytes.set(part, at);
    at += part.length;
  };
  for (let sector = 0; sector < sectorsOnTrack(sideTrack); sector += 1) {
    const data = image.subarray(start + sector * SECTOR_SIZE, start + (sector + 1) * SECTOR_SIZE);
    put(SYNC);
    put(gcrOf([HEADER_BLOCK, sector ^ track ^ id2 ^ id1, sector, track, id2, id1, 0x0f, 0x0f]));
    at += HEADER_GAP;
    put(SYNC);
    put(gcrOf([DATA_BLOCK, ...data, xor(data), 0x00, 0x00]));
  }
  return { bytes, speed: zone.speed };
}

// The G64 of a D64 of 35 tracks, or the G71 of a D71, its tracks at the
// even entries of the tables (full tracks), none at the odd ones (half
// tracks).
export function gcrImage(image) {
  const twoSides = image.length === 2 * IMAGE_SIZE;
  const entries = twoSides ? 2 * SIDE_TWO_ENTRY : SIDE_TWO_ENTRY;
  const header = offsetOf(18, 0);
  const id = [image[header + 0xa2], image[header + 0xa3]];
  const rings = Array.from({ length: twoSides ? 2 * SIDE_TRACKS : SIDE_TRACKS },
    (_, i) => ring(image, i + 1, id));
  const largest = Math.max(...rings.map(({ bytes }) => bytes.length));
  const tablesEnd = 12 + 8 * entries;
  const file = new Uint8Array(tablesEnd + rings.length * (2 + largest));
  const view = new DataView(file.buffer);
  file.set(new TextEncoder().encode(twoSides ? 'GCR-1571' : 'GCR-1541'));
  file[9] = entries;
  view.setUint16(10, largest, true);
  rings.forEach(({ bytes, speed }, i) => {
    const track = i + 1;
    const entry = track > SIDE_TRACKS ? SIDE_TWO_ENTRY + 2 * (track - SIDE_TRACKS - 1) : 2 * (track - 1);
    const offset = tablesEnd + i * (2 + largest);
    view.setUint32(12 + 4 * entry, offset, true);
    view.setUint32(12 + 4 * (entries + entry), speed, true);
    view.setUint16(offset, bytes.length, true);
    file.set(bytes, offset + 2);
  });
  return file;
}
