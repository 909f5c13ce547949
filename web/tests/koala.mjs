// SPDX-License-Identifier: MIT
// A Koala picture built with known colours, as a program file, and the
// colour a C64 shows at each of its pixels, for the browser tests.

export const WIDTH = 160;
export const HEIGHT = 200;
const CELLS = 1000;
export const PALETTE = [
  0x000000, 0xffffff, 0x68372b, 0x70a4b2, 0x6f3d86, 0x588d43, 0x352879, 0xb8c76f,
  0x6f4f25, 0x433900, 0x9a6759, 0x444444, 0x6c6c6c, 0x9ad284, 0x6c5eb5, 0x959595,
];

// The picture: background blue unless told, with a high nibble that a C64
// ignores; per cell n a screen byte of n % 16 over (7n + 3) % 16 and a colour byte of
// (5n + 1) % 16, again with a high nibble to ignore. The top four rows of
// each cell hold the bit pairs 00 01 10 11 from the left, the lower four
// the same backwards.
const BACKGROUND = 0xf6;
const screenHigh = (cell) => cell % 16;
const screenLow = (cell) => (cell * 7 + 3) % 16;
const colour = (cell) => (cell * 5 + 1) % 16;
const TOP_ROWS = 0b00_01_10_11;
const BOTTOM_ROWS = 0b11_10_01_00;

export function koalaFile({ loadAddress = 0x6000, length = 10_003, background = BACKGROUND } = {}) {
  const file = new Uint8Array(length);
  file[0] = loadAddress & 0xff;
  file[1] = loadAddress >> 8;
  for (let cell = 0; cell < CELLS; cell += 1) {
    for (let row = 0; row < 8; row += 1) {
      file[2 + cell * 8 + row] = row < 4 ? TOP_ROWS : BOTTOM_ROWS;
    }
    file[8002 + cell] = (screenHigh(cell) << 4) | screenLow(cell);
    file[9002 + cell] = 0xf0 | colour(cell);
  }
  file[10_002] = background;
  return file.subarray(0, length);
}

// The colour index a C64 shows at (x, y), from how the picture was built.
export function expectedIndex(x, y, background = BACKGROUND) {
  const cell = Math.floor(y / 8) * 40 + Math.floor(x / 4);
  const column = x % 4;
  const pair = y % 8 < 4 ? column : 3 - column;
  return [background & 0x0f, screenHigh(cell), screenLow(cell), colour(cell)][pair];
}
