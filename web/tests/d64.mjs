// SPDX-License-Identifier: MIT
// Builds D64 images for the browser tests, byte by byte, as a 1541 lays
// them out: 35 tracks of 21, 19, 18 or 17 sectors of 256 bytes, the header
// at track 18 sector 0, the directory chain from 18/1 on.

export const SECTOR_SIZE = 256;
export const IMAGE_SIZE = 683 * SECTOR_SIZE;
export const PADDING = 0xa0;
export const PRG = 0x82;
export const SEQ = 0x81;
export const USR = 0x83;
export const SPADE = 0x81;
export const QUESTION = 0x3f;
const ENTRY_SIZE = 32;
const NAME_LENGTH = 16;
const DATA_PER_SECTOR = SECTOR_SIZE - 2;

export function sectorsOnTrack(track) {
  if (track <= 17) return 21;
  if (track <= 24) return 19;
  if (track <= 30) return 18;
  return 17;
}

export function offsetOf(track, sector) {
  let offset = 0;
  for (let t = 1; t < track; t += 1) {
    offset += sectorsOnTrack(t) * SECTOR_SIZE;
  }
  return offset + sector * SECTOR_SIZE;
}

// Name bytes from a string of single-byte characters ("\x81" is the
// inverted spade), padded to 16 with 0xA0.
export function nameBytes(text) {
  const bytes = new Uint8Array(NAME_LENGTH).fill(PADDING);
  for (let i = 0; i < text.length && i < NAME_LENGTH; i += 1) {
    bytes[i] = text.charCodeAt(i);
  }
  return bytes;
}

// An image with a header (disk name, id "ID", DOS type "2A", every track of
// the allocation map fully free) and directory sectors chained in the given
// order, the last ending the chain.
export function blankImage({ diskName = 'TEST DISK', directory = [[18, 1]] } = {}) {
  const image = new Uint8Array(IMAGE_SIZE);
  const header = offsetOf(18, 0);
  image[header + 2] = 0x41;
  for (let track = 1; track <= 35; track += 1) {
    image[header + 4 * track] = sectorsOnTrack(track);
  }
  image.set(nameBytes(diskName), header + 0x90);
  image.set([PADDING, PADDING, 0x49, 0x44, PADDING, 0x32, 0x41, PADDING, PADDING, PADDING, PADDING],
    header + 0xa0);
  let from = header;
  for (const [track, sector] of directory) {
    image[from] = track;
    image[from + 1] = sector;
    from = offsetOf(track, sector);
  }
  image[from] = 0;
  image[from + 1] = 0xff;
  return image;
}

// Writes a directory entry; its first two bytes, which in slot 0 are the
// sector's link, stay as they are.
export function setEntry(image, [track, sector], slot, { type = PRG, name, start = [0, 0], blocks = 0 }) {
  const entry = offsetOf(track, sector) + slot * ENTRY_SIZE;
  image[entry + 2] = type;
  image[entry + 3] = start[0];
  image[entry + 4] = start[1];
  image.set(nameBytes(name), entry + 5);
  image[entry + 30] = blocks & 0xff;
  image[entry + 31] = blocks >> 8;
}

// Stores a file's bytes in the given sectors, chained in that order: each
// sector's link names the next; the last one's link track is 0 and its
// second byte the index of its last byte in use. Returns the block count.
export function writeFile(image, sectors, data) {
  const needed = Math.max(1, Math.ceil(data.length / DATA_PER_SECTOR));
  if (sectors.length < needed) {
    throw new Error(`${data.length} bytes need ${needed} sectors, not ${sectors.length}`);
  }
  for (let i = 0; i < needed; i += 1) {
    const offset = offsetOf(...sectors[i]);
    const chunk = data.subarray(i * DATA_PER_SECTOR, (i + 1) * DATA_PER_SECTOR);
    image.set(chunk, offset + 2);
    if (i + 1 < needed) {
      image[offset] = sectors[i + 1][0];
      image[offset + 1] = sectors[i + 1][1];
    } else {
      image[offset] = 0;
      image[offset + 1] = chunk.length + 1;
    }
  }
  return needed;
}

// Every sector of a track, ten apart as a 1541 writes a file; the step must
// share no factor with the track's sector count, or sectors would repeat.
export function interleaved(track, step = 10) {
  const count = sectorsOnTrack(track);
  const sectors = Array.from({ length: count }, (_, k) => [track, (k * step) % count]);
  if (new Set(sectors.map(([, sector]) => sector)).size !== count) {
    throw new Error(`a step of ${step} does not reach every sector of track ${track}`);
  }
  return sectors;
}

// An image whose entries' names begin with the given characters ("\x81" is
// the inverted spade), one per slot of the first directory sector, each
// named after the disk and its slot.
export function imageWithNames(diskName, firsts) {
  const image = blankImage({ diskName });
  [...firsts].forEach((first, slot) => setEntry(image, [18, 1], slot, { name: `${first}${diskName} ${slot}` }));
  return image;
}

// An image whose directory sector links back to itself: the program
// refuses it.
export function loopedImage(diskName) {
  const image = imageWithNames(diskName, '?\x81');
  image.set([18, 1], offsetOf(18, 1));
  return image;
}
