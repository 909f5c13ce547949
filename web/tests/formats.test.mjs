// SPDX-License-Identifier: MIT
// A picture of every format the engine reads, on a D64 and on its G64, with
// files that only look like one: each picture is a tile of the screen's 320
// by 200 pixels with its format, drawn in the colours it was built with,
// which #gallery-format narrows the gallery to; a hires and a multicolour
// PNG read back pixel for pixel; and the files taken out of the opened row
// hold exactly the bytes their chains hold.

import assert from 'node:assert/strict';

import {
  attribute, convertFiles, download, noProblems, openPage, openRow, withBrowser,
} from './browser.mjs';
import {
  SEQ, USR, blankImage, offsetOf, sectorsOnTrack, setEntry, writeFile,
} from './d64.mjs';
import { gcrImage } from './gcr.mjs';
import { readPng } from './png.mjs';
import {
  FORMATS, SCREEN_HEIGHT, SCREEN_WIDTH, firstDifference, formatOf, pictureFile,
} from './picture-formats.mjs';

const DIRECTORY = [[18, 1], [18, 4], [18, 7]];
const ENTRIES_PER_SECTOR = 8;

// The files of the disk, in slot order: a picture of each format, then the
// near misses, a file whose name the page's rule leaves empty, and one
// whose chain leaves the disk.
const FILES = [
  // The Koala picture is a USR file, whose type its saved file keeps.
  ...FORMATS.map((format, seed) => ({
    name: `?${format.key.toUpperCase().slice(0, 15)}`, data: pictureFile(format, { seed }), format,
    type: format.key === 'koala' ? USR : undefined,
  })),
  { name: 'KOALA LONGER', data: pictureFile(formatOf('koala'), { length: 10_004 }) },
  { name: 'ART STUDIO SHORT', data: pictureFile(formatOf('art-studio'), { length: 9008 }) },
  { name: 'DOODLE AT 6000', data: pictureFile(formatOf('doodle'), { load: 0x6000 }) },
  { name: 'VIDCOM AT A000', data: pictureFile(formatOf('vidcom-64'), { load: 0xa000 }) },
  { name: '?', data: Uint8Array.from({ length: 300 }, (_, i) => (i * 7) & 0xff), type: SEQ },
  { name: 'BROKEN', data: null },
];

// The disk: each file in the next free sectors, track by track, track 18
// left to the directory.
function pictureDisk() {
  const image = blankImage({ diskName: 'FORMATS', directory: DIRECTORY });
  const free = [];
  for (let track = 1; track <= 35; track += 1) {
    for (let sector = 0; track !== 18 && sector < sectorsOnTrack(track); sector += 1) {
      free.push([track, sector]);
    }
  }
  FILES.forEach(({ name, data, type }, slot) => {
    const where = [DIRECTORY[Math.floor(slot / ENTRIES_PER_SECTOR)], slot % ENTRIES_PER_SECTOR];
    if (!data) {
      setEntry(image, ...where, { name, start: [40, 0], blocks: 1 });
      return;
    }
    const sectors = free.splice(0, Math.ceil(data.length / 254));
    const blocks = writeFile(image, sectors, data);
    setEntry(image, ...where, { name, start: sectors[0], blocks, type });
  });
  // Another directory sector's first bytes are its link: the last one's
  // ends the chain.
  assert.equal(image[offsetOf(18, 7)], 0);
  return image;
}

const DISKS = ['formats.d64', 'formats.g64'];
const shownTiles = (page) => page.locator('#gallery-box [data-picture]').evaluateAll((tiles) => tiles.map(
  (tile) => ({ path: tile.dataset.path, format: tile.dataset.format, shown: tile.querySelector('.tile-format').textContent })));

async function tilePixels(tile) {
  const canvas = tile.locator('canvas');
  await canvas.evaluate((element) => new Promise((resolve) => {
    const drawn = () => (element.width === 320 ? resolve() : requestAnimationFrame(drawn));
    drawn();
  }));
  return canvas.evaluate((element) => [...element.getContext('2d').getImageData(0, 0, 320, 200).data]);
}

await withBrowser(async (browser) => {
  const { page, problems } = await openPage(browser);
  const disk = pictureDisk();
  await convertFiles(page, [{ name: DISKS[0], bytes: disk }, { name: DISKS[1], bytes: gcrImage(disk) }], 'both');
  const pictures = FILES.filter(({ format }) => format);
  assert.equal(await page.getAttribute('#gallery', 'data-count'), String(DISKS.length * pictures.length),
    'every format counted, no near miss');
  assert.deepEqual(await page.locator('#gallery-format option').evaluateAll((options) => options.map(
    ({ value, textContent }) => [value, textContent])),
  [['', 'Every format'], ...FORMATS.map(({ key, name }) => [key, name])], 'a choice per format');

  // Each format alone: its tile on both disks, in its colours.
  for (const { format, data } of pictures) {
    await page.selectOption('#gallery-format', format.key);
    await page.waitForFunction((key) => {
      const tiles = [...document.querySelectorAll('#gallery-box [data-picture]')];
      return tiles.length === 2 && tiles.every((tile) => tile.dataset.format === key);
    }, format.key);
    assert.equal(await page.textContent('#gallery-heading'), `${DISKS.length * pictures.length} pictures, 2 shown`);
    assert.deepEqual(await shownTiles(page), DISKS.map((path) => ({ path, format: format.key, shown: format.name })));
    for (const path of DISKS) {
      const tile = page.locator(`#gallery-box ${attribute('data-path', path)}`);
      assert.equal(firstDifference(format, data, await tilePixels(tile)), null, `${path}, ${format.key}: its pixels`);
    }
  }

  // A hires and a multicolour PNG, pixel for pixel.
  for (const key of ['art-studio', 'koala']) {
    await page.selectOption('#gallery-format', key);
    await page.waitForFunction((wanted) => document.querySelector('#gallery-box [data-picture]')?.dataset.format
      === wanted, key);
    const { data } = pictures.find(({ format }) => format.key === key);
    const png = await download(page, `#gallery-box ${attribute('data-path', DISKS[0])} button.png`);
    const read = readPng(png.bytes);
    assert.deepEqual([read.width, read.height], [SCREEN_WIDTH, SCREEN_HEIGHT], `${key}: the PNG's size`);
    assert.equal(firstDifference(formatOf(key), data, read.rgba), null, `${key}: the PNG's pixels`);
  }
  // The picture opened offers its own file, as its chain holds it.
  await page.click(`#gallery-box ${attribute('data-path', DISKS[1])} canvas`);
  await page.locator('#gallery-dialog[open]').waitFor();
  assert.equal(await page.getAttribute('#gallery-dialog', 'data-format'), 'koala');
  const own = await download(page, '#gallery-dialog-file');
  assert.equal(own.name, '6-KOALA.usr', 'the opened picture\'s file, of its entry\'s type');
  assert.ok(Buffer.from(pictures.find(({ format }) => format.key === 'koala').data).equals(own.bytes),
    'the opened picture\'s file: its chain\'s bytes, from the G64');
  await page.keyboard.press('Escape');
  await page.selectOption('#gallery-format', '');
  await page.waitForFunction((count) => document.getElementById('gallery-heading').textContent === `${count} pictures`,
    DISKS.length * pictures.length);

  // Every file of the listing after, its chain's bytes exactly, from the
  // D64 and the G64.
  for (const path of DISKS) {
    const section = await openRow(page, path);
    const buttons = section.locator('button[data-save-file]');
    assert.deepEqual(await buttons.evaluateAll((all) => all.map((button) => Number(button.dataset.slot))),
      FILES.flatMap(({ data }, slot) => (data ? [slot] : [])), `${path}: a button for each file whose chain reads`);
    assert.equal(await section.locator('pre.listing.after button').count(), 0, 'none inside the listing');
    for (const slot of [6, 10, FILES.length - 2]) {
      const button = `#details ${attribute('data-file', path)} button[data-save-file]${attribute('data-slot', String(slot))}`;
      const saved = await download(page, button);
      const name = { 6: '6-KOALA.usr', 10: '10-KOALA LONGER.prg', [FILES.length - 2]: `${FILES.length - 2}-file.seq` }[slot];
      assert.equal(saved.name, name, `${path}, slot ${slot}: its name`);
      assert.match(await page.getAttribute(button, 'aria-label'), new RegExp(`^Save ${name}, `), 'says what it saves');
      assert.ok(Buffer.from(FILES[slot].data).equals(saved.bytes), `${path}, slot ${slot}: the chain's bytes`);
    }
  }
  noProblems(problems);
});
