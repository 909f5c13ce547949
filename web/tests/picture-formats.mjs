// SPDX-License-Identifier: MIT
// A picture of each format the gallery reads, built with known colours as a
// program file, and the colour a C64 shows at each pixel of its screen, for
// the browser tests. The offsets are counted after the load address.

import { PALETTE } from './koala.mjs';

export const SCREEN_WIDTH = 320;
export const SCREEN_HEIGHT = 200;
const CELLS = 1000;
const BITMAP_BYTES = 8000;

// key, name, load address, length with it, and where the bitmap, screen,
// colour and background bytes are (null: the format has none).
export const FORMATS = [
  ['art-studio', 'Art Studio', 0x2000, 9009, 0, 8000, null, null],
  ['doodle', 'Doodle', 0x5c00, 9218, 1024, 0, null, null],
  ['image-system-hires', 'Image System (hires)', 0x4000, 9194, 0, 8192, null, null],
  ['artist-64', 'Artist 64', 0x4000, 10242, 0, 8192, 9216, 10239],
  ['advanced-art-studio', 'Advanced Art Studio', 0x2000, 10018, 0, 8000, 9016, 9001],
  ['blazing-paddles', 'Blazing Paddles', 0xa000, 10242, 0, 8192, 9216, 8064],
  ['koala', 'Koala Painter', 0x6000, 10003, 0, 8000, 9000, 10000],
  ['image-system', 'Image System (multicolour)', 0x3c00, 10218, 1024, 9216, 0, 9215],
  ['vidcom-64', 'Vidcom 64', 0x5800, 10050, 2048, 1024, 0, 2024],
  ['cdu-paint', 'CDU Paint', 0x7eef, 10277, 273, 8273, 9273, 10273],
].map(([key, name, load, length, bitmap, screen, colour, background]) => ({
  key, name, load, length, bitmap, screen, colour, background, multicolour: colour !== null,
}));

export const formatOf = (key) => FORMATS.find((format) => format.key === key);

// The file of a picture, its colours shifted by `seed` so that pictures of
// one run differ: every bitmap byte a mix of its cell and row, so that all
// four bit pairs and both bits occur in every colour of the cells; the
// screen and colour bytes per cell, each with a high nibble that a C64
// ignores where it ignores it; `load` and `length` to build a near miss.
export function pictureFile(format, { seed = 0, load = format.load, length = format.length } = {}) {
  const file = new Uint8Array(Math.max(length, format.length));
  file[0] = load & 0xff;
  file[1] = load >> 8;
  const at = (offset) => 2 + offset;
  for (let i = 0; i < BITMAP_BYTES; i += 1) {
    file[at(format.bitmap + i)] = (i * 37 + (i >> 3) * 11 + 0x5a + seed) & 0xff;
  }
  for (let cell = 0; cell < CELLS; cell += 1) {
    file[at(format.screen + cell)] = (((cell + seed) % 16) << 4) | ((cell * 7 + 3 + seed) % 16);
    if (format.colour !== null) {
      file[at(format.colour + cell)] = 0xf0 | ((cell * 5 + 1 + seed) % 16);
    }
  }
  if (format.background !== null) {
    file[at(format.background)] = 0xf0 | ((seed + 6) % 16);
  }
  return file.subarray(0, length);
}

// The RGB a C64 shows at screen pixel (x, y) of that file: a hires bit of
// 1 takes the screen byte's high nibble, 0 its low; a multicolour pixel,
// two screen pixels wide, takes for its bit pair 00 the background, 01 the
// screen's high nibble, 10 its low, 11 the colour byte.
export function expectedRgb(format, file, x, y) {
  const byte = (offset) => file[2 + offset];
  const cell = Math.floor(y / 8) * 40 + Math.floor(x / 8);
  const bits = byte(format.bitmap + cell * 8 + (y % 8));
  const screen = byte(format.screen + cell);
  if (!format.multicolour) {
    return PALETTE[(bits >> (7 - (x % 8))) & 1 ? screen >> 4 : screen & 0x0f];
  }
  const pair = (bits >> (6 - 2 * Math.floor((x % 8) / 2))) & 3;
  return PALETTE[[byte(format.background), screen >> 4, screen, byte(format.colour + cell)][pair] & 0x0f];
}

// Where a picture's RGBA of the screen's size differs from that file's
// colours: the first pixel that does, or null.
export function firstDifference(format, file, rgba) {
  for (let y = 0; y < SCREEN_HEIGHT; y += 1) {
    for (let x = 0; x < SCREEN_WIDTH; x += 1) {
      const i = 4 * (y * SCREEN_WIDTH + x);
      const got = (rgba[i] << 16) | (rgba[i + 1] << 8) | rgba[i + 2];
      const want = expectedRgb(format, file, x, y);
      if (got !== want || rgba[i + 3] !== 255) {
        return `(${x}, ${y}) is ${got.toString(16)}/${rgba[i + 3]}, not ${want.toString(16)}`;
      }
    }
  }
  return null;
}
