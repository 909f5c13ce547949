// SPDX-License-Identifier: MIT
// Builds the CMD drives' disks for the browser tests, byte by byte: a
// native partition (a DNP on its own) of tracks of 256 sectors, with a
// subdirectory, and a D2M whose partition table holds it beside a 1541
// partition.

import { blankImage, nameBytes, PADDING, PRG, SEQ, setEntry, writeFile } from './d64.mjs';

const SECTOR_SIZE = 256;
const TRACK_SIZE = 256 * SECTOR_SIZE;
const ENTRY_SIZE = 32;
const DIRECTORY_TYPE = 0x86;
const D2M_SIZE = 1_658_880;
const D2M_TABLE = 0x190800;
const CMD_BLOCK = 512;
const D64_SIZE = 683 * SECTOR_SIZE;

const offsetOf = (track, sector) => ((track - 1) * 256 + sector) * SECTOR_SIZE;

// A directory's header: the link to its first directory sector, "H", its
// name and id, and the "1H" of the format.
function writeHeader(partition, [track, sector], first, name) {
  const at = offsetOf(track, sector);
  partition.set([...first, 0x48, 0], at);
  partition.set(nameBytes(name), at + 4);
  partition.set([PADDING, PADDING, 0x43, 0x44, PADDING, 0x31, 0x48, PADDING, PADDING], at + 0x14);
}

// A file's bytes over the sectors from `first` on, chained in order; the
// last one's second byte the index of its last byte.
function writeChain(partition, [track, first], data) {
  const count = Math.max(1, Math.ceil(data.length / 254));
  for (let i = 0; i < count; i += 1) {
    const at = offsetOf(track, first + i);
    const chunk = data.subarray(i * 254, (i + 1) * 254);
    partition.set(chunk, at + 2);
    partition.set(i + 1 < count ? [track, first + i + 1] : [0, chunk.length + 1], at);
  }
  return count;
}

function writeEntry(partition, [track, sector], slot, { type, name, start, blocks }) {
  const at = offsetOf(track, sector) + slot * ENTRY_SIZE;
  partition[at + 2] = type;
  partition.set(start, at + 3);
  partition.set(nameBytes(name), at + 5);
  partition.set([blocks & 0xff, blocks >> 8], at + 30);
}

// A native partition of `tracks` tracks: its root, headed at 1/1 with its
// allocation map at 1/2, holds `files.root` and the subdirectory "PICS",
// which holds `files.pics`; each file is { name, data, type }, stored on
// track 2 one after another.
export function nativePartition(tracks, files, diskName = 'NATIVE DISK') {
  const partition = new Uint8Array(tracks * TRACK_SIZE);
  writeHeader(partition, [1, 1], [1, 34], diskName);
  partition[offsetOf(1, 2) + 8] = tracks;
  for (let track = 2; track <= tracks; track += 1) {
    partition.fill(0xff, offsetOf(1, 2) + 0x20 + (track - 1) * 32, offsetOf(1, 2) + 0x20 + track * 32);
  }
  let next = 0;
  const directory = (sector, entries) => {
    entries.forEach(({ name, data, type = PRG }, slot) => {
      const start = [2, next];
      const blocks = writeChain(partition, start, data);
      next += blocks;
      writeEntry(partition, [1, sector], slot, { type, name, start, blocks });
    });
    partition.set([0, 0xff], offsetOf(1, sector));
  };
  directory(34, files.root);
  writeEntry(partition, [1, 34], files.root.length, { type: DIRECTORY_TYPE, name: 'PICS', start: [1, 40], blocks: 2 });
  writeHeader(partition, [1, 40], [1, 41], 'PICS');
  directory(41, files.pics);
  return partition;
}

// A D64 holding `files` on tracks 1 and 2 on, as a 1541 partition holds it.
export function d64With(files) {
  const image = blankImage({ diskName: 'EMULATED' });
  let track = 1;
  files.forEach(({ name, data, type = PRG }, slot) => {
    const sectors = [];
    while (sectors.length < Math.ceil(data.length / 254)) {
      for (let sector = 0; sector < 17 && sectors.length < Math.ceil(data.length / 254); sector += 1) {
        sectors.push([track, sector]);
      }
      track += 1;
    }
    const blocks = writeFile(image, sectors, data);
    setEntry(image, [18, 1], slot, { name, start: sectors[0], blocks, type });
  });
  return image;
}

// A D2M: the SYSTEM entry, then partition 1, native, of the given bytes at
// the start, then partition 2, a 1541's D64 after it, in the table on the
// last track.
export function d2mWith(native, d64) {
  const disk = new Uint8Array(D2M_SIZE);
  const entry = (number, type, name, start, size) => {
    const at = D2M_TABLE + number * ENTRY_SIZE;
    disk[at + 2] = type;
    disk.set(nameBytes(name), at + 5);
    disk.set([start >> 16, (start >> 8) & 0xff, start & 0xff], at + 0x15);
    disk.set([size >> 16, (size >> 8) & 0xff, size & 0xff], at + 0x1d);
  };
  entry(0, 0xff, 'SYSTEM', 0, 0);
  disk.set([0, 0xff], D2M_TABLE);
  disk.set(native, 0);
  entry(1, 1, 'NATIVE', 0, native.length / CMD_BLOCK);
  disk.set(d64, native.length);
  entry(2, 2, 'GAMES', native.length / CMD_BLOCK, Math.ceil(D64_SIZE / CMD_BLOCK));
  return disk;
}

export { SEQ };
