// SPDX-License-Identifier: MIT
// The README's picture of the page, docs/page.png, made from the built page
// in headless Chromium, driven as the browser tests drive it: the example
// image and two disks of Koala pictures made here, converted with -std, the
// example's row opened with its listings, and the gallery below. From the
// project's top folder, once the page is built:
//
//   node web/tests/readme-picture.mjs [picture.png]
//
// The page is build-web/d64marker.html unless D64MARKER_PAGE names another.

import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const top = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
process.env.D64MARKER_PAGE ??= join(top, 'build-web', 'd64marker.html');
const output = process.argv[2] ?? join(top, 'docs', 'page.png');

const { convertFiles, openPage, openRow, withBrowser } = await import('./browser.mjs');
const {
  SPADE, blankImage, interleaved, setEntry, writeFile,
} = await import('./d64.mjs');

// The C64's colours by their numbers.
const BLACK = 0;
const WHITE = 1;
const RED = 2;
const CYAN = 3;
const PURPLE = 4;
const GREEN = 5;
const BLUE = 6;
const YELLOW = 7;
const ORANGE = 8;
const BROWN = 9;
const DARK_GREY = 11;
const GREY = 12;
const LIGHT_GREEN = 13;
const LIGHT_BLUE = 14;
const LIGHT_GREY = 15;

const inCircle = (x, y, [cx, cy, r]) => ((x - cx) * 2) ** 2 + (y - cy) ** 2 < r * r;

// Scenes, a colour for each Koala pixel (two screen pixels wide).
const SCENES = {
  sunset: ({ sun, sky }) => (x, y) => {
    if (y < 112) {
      if (inCircle(x, y, sun)) {
        return inCircle(x, y, [sun[0], sun[1], sun[2] * 0.6]) ? WHITE : YELLOW;
      }
      return sky[Math.min(sky.length - 1, Math.floor(y / (112 / sky.length)))];
    }
    const glitter = Math.abs(x - sun[0]) < 24 - (y - 112) / 5 && y % 4 < 2;
    if (glitter) {
      return ORANGE;
    }
    return (x + 3 * y) % 20 < 2 ? LIGHT_BLUE : BLUE;
  },
  mountains: ({ ground, snow }) => (x, y) => {
    const ridge = 70 + 36 * Math.abs(Math.sin(x / 23)) + 14 * Math.abs(Math.sin(x / 9));
    if (y < ridge) {
      return y < 60 ? LIGHT_BLUE : CYAN;
    }
    if (y < 150) {
      if (y < ridge + 12) {
        return WHITE;
      }
      return Math.sin(x / 23) > 0 ? GREY : DARK_GREY;
    }
    return (x * 7 + y * 3) % 11 < 2 ? snow : ground;
  },
  city: ({ moon }) => (x, y) => {
    const building = Math.floor(x / 16);
    const roof = 90 + ((building * 37) % 60);
    if (y >= roof) {
      const window = x % 4 === 1 && y % 8 < 4 && (building * 5 + Math.floor(y / 8) * 3 + Math.floor(x / 4)) % 3 === 0;
      return window ? YELLOW : DARK_GREY;
    }
    if (inCircle(x, y, moon)) {
      return LIGHT_GREY;
    }
    return (x * 31 + y * 17) % 97 === 0 ? WHITE : BLACK;
  },
};

// A Koala Painter file of a scene: each cell of 4 by 8 pixels takes the
// background and its three commonest other colours, any other pixel the
// commonest; loaded at $6000.
function koalaPicture(colourAt, background) {
  const file = new Uint8Array(10_003);
  file[1] = 0x60;
  for (let cell = 0; cell < 1000; cell += 1) {
    const [left, top] = [(cell % 40) * 4, Math.floor(cell / 40) * 8];
    const counts = new Map();
    for (let y = top; y < top + 8; y += 1) {
      for (let x = left; x < left + 4; x += 1) {
        const colour = colourAt(x, y);
        if (colour !== background) {
          counts.set(colour, (counts.get(colour) ?? 0) + 1);
        }
      }
    }
    const colours = [...counts].sort((a, b) => b[1] - a[1]).map(([colour]) => colour).slice(0, 3);
    // Bit pairs 01 and 10 take the screen byte's high and low nibbles, 11
    // the colour byte's low nibble.
    const [high = BLACK, low = BLACK, third = BLACK] = colours;
    file[8002 + cell] = (high << 4) | low;
    file[9002 + cell] = third;
    for (let y = 0; y < 8; y += 1) {
      let byte = 0;
      for (let x = 0; x < 4; x += 1) {
        const colour = colourAt(left + x, top + y);
        const index = colours.indexOf(colour);
        const pair = colour === background ? 0 : 1 + (index < 0 ? 0 : index);
        byte |= pair << (6 - 2 * x);
      }
      file[2 + cell * 8 + y] = byte;
    }
  }
  file[10_002] = background;
  return file;
}

// A disk of pictures, each named with the inverted spade of a picture, on
// two tracks of its own.
function pictureDisk(diskName, pictures) {
  const image = blankImage({ diskName });
  pictures.forEach(({ name, data }, slot) => {
    const sectors = [...interleaved(1 + 2 * slot), ...interleaved(2 + 2 * slot)];
    setEntry(image, [18, 1], slot, {
      name: `${String.fromCharCode(SPADE)}${name}`, start: sectors[0], blocks: writeFile(image, sectors, data),
    });
  });
  return image;
}

const landscapes = pictureDisk('LANDSCAPES', [
  { name: 'SUNSET', data: koalaPicture(SCENES.sunset({ sun: [80, 104, 30], sky: [BLUE, PURPLE, RED, ORANGE] }), BLUE) },
  { name: 'MOUNTAINS', data: koalaPicture(SCENES.mountains({ ground: GREEN, snow: LIGHT_GREEN }), CYAN) },
  { name: 'CITY AT NIGHT', data: koalaPicture(SCENES.city({ moon: [120, 40, 22] }), BLACK) },
]);
const seasons = pictureDisk('SEASONS', [
  { name: 'WINTER PEAKS', data: koalaPicture(SCENES.mountains({ ground: WHITE, snow: LIGHT_GREY }), CYAN) },
  { name: 'AUTUMN DUSK', data: koalaPicture(SCENES.sunset({ sun: [40, 96, 22], sky: [PURPLE, RED, BROWN, ORANGE] }),
    BLUE) },
  { name: 'FULL MOON', data: koalaPicture(SCENES.city({ moon: [44, 52, 34] }), BLACK) },
]);

const file = (name, bytes) => ({ name, bytes });
await withBrowser(async (browser) => {
  const { page } = await openPage(browser, { viewport: { width: 1200, height: 800 } });
  await convertFiles(page, [
    file('demo.d64', readFileSync(join(top, 'examples', 'demo.d64'))),
    file('pictures/landscapes.d64', landscapes),
    file('pictures/seasons.d64', seasons),
  ], 'std');
  await openRow(page, 'demo.d64');
  // Every tile's pixels in, and the listings' font.
  await page.waitForFunction(() => {
    const canvases = [...document.querySelectorAll('#gallery-box [data-picture] canvas')];
    return canvases.length === 6 && canvases.every((canvas) => canvas.width === 320);
  });
  await page.evaluate(() => document.fonts.ready);
  await page.screenshot({ path: output, fullPage: true });
  console.log(`wrote ${output}`);
});
