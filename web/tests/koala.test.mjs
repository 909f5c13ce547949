// SPDX-License-Identifier: MIT
// A Koala picture built with known colours, in a 10,003-byte program file
// over 40 sectors of two tracks in 1541 order, shows as a thumbnail of the
// screen's 320 by 200 pixels with the right colour at every pixel, from a D64 and from its G64, made here from
// its sectors. Files that only look like one get none.

import assert from 'node:assert/strict';

import {
  attribute, convertFiles, demoImage, noProblems, openPage, openRow, visibleText, withBrowser,
} from './browser.mjs';
import { blankImage, interleaved, setEntry, writeFile } from './d64.mjs';
import { gcrImage } from './gcr.mjs';
import {
  HEIGHT, PALETTE, WIDTH, expectedIndex, koalaFile,
} from './koala.mjs';

// A few points worked out by hand: (x, y) and the colour there.
const SAMPLES = [
  [0, 0, 0x352879], // cell 0, pair 00: the background, blue
  [1, 0, 0x000000], // pair 01: screen high nibble 0, black
  [2, 0, 0x70a4b2], // pair 10: screen low nibble 3, cyan
  [3, 0, 0xffffff], // pair 11: colour 1, white
  [0, 4, 0xffffff], // lower rows run backwards: pair 11
  [3, 7, 0x352879], // and end on the background
  [5, 0, 0xffffff], // cell 1: screen high nibble 1, white
  [6, 0, 0x9a6759], // screen low nibble 10, light red
  [7, 0, 0x352879], // colour 6, blue
  [81, 100, 0x959595], // cell 500, row 4, pair 10: low nibble 15, light grey
  [157, 192, 0xb8c76f], // cell 999, pair 01: high nibble 7, yellow
  [157, 199, 0x6f3d86], // cell 999, row 7, pair 10: low nibble 4, purple
];

function diskWithPictures() {
  const image = blankImage({ diskName: 'PICTURES' });
  const files = [
    // 10,003 bytes fill 39 sectors and 97 bytes of a 40th.
    { name: '?KOALA TEST', data: koalaFile(), sectors: [...interleaved(1), ...interleaved(2).slice(0, 19)] },
    {
      name: 'WRONG ADDRESS',
      data: koalaFile({ loadAddress: 0x4000 }),
      sectors: [...interleaved(3), ...interleaved(4)],
    },
    { name: 'ONE BYTE SHORT', data: koalaFile({ length: 10_002 }), sectors: [...interleaved(5), ...interleaved(6)] },
  ];
  files.forEach(({ name, data, sectors }, slot) => {
    const blocks = writeFile(image, sectors, data);
    setEntry(image, [18, 1], slot, { name, start: sectors[0], blocks });
  });
  return image;
}

await withBrowser(async (browser) => {
  const { page, problems } = await openPage(browser);
  const disk = diskWithPictures();
  await convertFiles(page, [{ name: 'pictures.d64', bytes: disk }, { name: 'pictures.g64', bytes: gcrImage(disk) },
    demoImage()], 'both');

  // The example has no picture; its opened row shows none.
  assert.equal(await (await openRow(page, 'demo.d64')).locator('canvas').count(), 0);
  for (const name of ['pictures.d64', 'pictures.g64']) {
    const section = await openRow(page, name);
    assert.equal((await visibleText(section.locator('pre.listing.before'))).split('\n')[1],
      '40   "?KOALA TEST"      PRG', 'the picture spans 40 blocks');
    const thumbnails = section.locator('canvas');
    assert.equal(await thumbnails.count(), 1, 'one thumbnail, for the one real picture');

    // Named after the file as it is after the conversion, on its disk.
    const canvas = section.locator(`canvas${attribute('data-picture', '♠KOALA TEST')}`);
    assert.equal(await canvas.getAttribute('role'), 'img');
    assert.equal(await canvas.getAttribute('aria-label'), `Koala Painter picture "♠KOALA TEST" on ${name}`);

    const { width, height, shownWidth, shownHeight, pixels } = await canvas.evaluate((element) => {
      const box = element.getBoundingClientRect();
      return {
        width: element.width,
        height: element.height,
        shownWidth: box.width,
        shownHeight: box.height,
        pixels: [...element.getContext('2d').getImageData(0, 0, element.width, element.height).data],
      };
    });
    assert.deepEqual([width, height], [2 * WIDTH, HEIGHT], 'drawn by the engine two screen pixels to a pixel');
    assert.deepEqual([shownWidth, shownHeight], [320, 200], 'a pixel shown two screen pixels wide');

    // A Koala pixel is both screen pixels of its pair.
    const screenAt = (x, y) => {
      const i = (y * width + x) * 4;
      assert.equal(pixels[i + 3], 255, `pixel (${x}, ${y}) is not opaque`);
      return (pixels[i] << 16) | (pixels[i + 1] << 8) | pixels[i + 2];
    };
    const rgbAt = (x, y) => {
      assert.equal(screenAt(2 * x, y), screenAt(2 * x + 1, y), `pixel (${x}, ${y}) two screen pixels wide`);
      return screenAt(2 * x, y);
    };
    const show = (rgb) => `#${rgb.toString(16).padStart(6, '0')}`;
    for (const [x, y, rgb] of SAMPLES) {
      assert.equal(show(rgbAt(x, y)), show(rgb), `${name}: the colour at (${x}, ${y})`);
    }
    for (let y = 0; y < HEIGHT; y += 1) {
      for (let x = 0; x < WIDTH; x += 1) {
        const want = PALETTE[expectedIndex(x, y)];
        if (rgbAt(x, y) !== want) {
          assert.fail(`${name}: the colour at (${x}, ${y}) is ${show(rgbAt(x, y))}, not ${show(want)}`);
        }
      }
    }
  }
  noProblems(problems);
});
