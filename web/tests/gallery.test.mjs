// SPDX-License-Identifier: MIT
// The gallery holds every Koala picture of a run: a disk's pictures named
// with "?" and with the inverted spade, none for a file of a picture's
// length at another address or one byte longer, counted on every disk,
// loose, in a .gz, inside a .zip and as a G64. Each tile shows its picture
// pixel for pixel with its name after the conversion; the filters narrow
// it; its PNG and the .zip of all of them hold each picture at 320 by 200
// in the palette's colours exactly, as a download or into the file picked;
// the arrow keys move through the grid and Enter shows a picture at twice
// its size until Escape. Of 2,016 pictures only the tiles in view are
// drawn.

import assert from 'node:assert/strict';

import {
  attribute, convertFiles, demoImage, download, noProblems, openPage, requireModule, withBrowser,
} from './browser.mjs';
import { gzipOf } from './collection.mjs';
import {
  blankImage, interleaved, setEntry, writeFile,
} from './d64.mjs';
import { gcrImage } from './gcr.mjs';
import {
  HEIGHT, PALETTE, WIDTH, expectedIndex, koalaFile,
} from './koala.mjs';
import {
  PICKED, pickers, readFolder, save, saveState, standInState,
} from './pickers.mjs';
import { readPng } from './png.mjs';
import { entryOf, zipBytes } from './zipfile.mjs';

// Two tracks of sectors per file, from track `first` on.
const sectorsFrom = (first) => [...interleaved(first), ...interleaved(first + 1)];

// The files of the disk by slot, slot 4 left empty: each picture with a
// background of its own, so that no tile can show another's.
const FILES = [
  { slot: 0, name: '?FIRST', data: koalaFile({ background: 0x06 }), background: 0x06, after: '♠FIRST' },
  { slot: 1, name: 'AT 2000', data: koalaFile({ loadAddress: 0x2000 }) },
  { slot: 2, name: '\x81SECOND', data: koalaFile({ background: 0x02 }), background: 0x02, after: '?SECOND' },
  { slot: 3, name: 'ONE BYTE LONGER', data: koalaFile({ length: 10_004 }) },
  { slot: 5, name: '?THIRD/3', data: koalaFile({ background: 0x0d }), background: 0x0d, after: '♠THIRD/3' },
];
const PICTURES = FILES.filter((file) => file.after);

function galleryDisk() {
  const image = blankImage({ diskName: 'GALLERY' });
  FILES.forEach(({ slot, name, data }, i) => {
    const sectors = sectorsFrom(1 + 2 * i);
    setEntry(image, [18, 1], slot, { name, start: sectors[0], blocks: writeFile(image, sectors, data) });
  });
  return image;
}

const disk = galleryDisk();
const DISKS = ['gallery.d64', 'gallery.g64', 'gallery.d64.gz', 'pictures/disks/gallery.d64'];

// The colour at each of a picture's pixels, `scale` screen pixels wide each.
function expectedPixels(background, scale) {
  const rgb = new Uint32Array(scale * WIDTH * HEIGHT);
  for (let y = 0; y < HEIGHT; y += 1) {
    for (let x = 0; x < scale * WIDTH; x += 1) {
      rgb[y * scale * WIDTH + x] = PALETTE[expectedIndex(Math.floor(x / scale), y, background)];
    }
  }
  return rgb;
}

function samePixels(what, rgba, width, background) {
  const want = expectedPixels(background, width / WIDTH);
  assert.equal(rgba.length, want.length * 4, `${what}: its size`);
  for (let i = 0; i < want.length; i += 1) {
    const got = (rgba[4 * i] << 16) | (rgba[4 * i + 1] << 8) | rgba[4 * i + 2];
    if (got !== want[i] || rgba[4 * i + 3] !== 255) {
      assert.fail(`${what}: the pixel at (${i % width}, ${Math.floor(i / width)}) is `
        + `${got.toString(16)}/${rgba[4 * i + 3]}, not ${want[i].toString(16)}`);
    }
  }
}

const tiles = (page) => page.locator('#gallery-box [data-picture]').evaluateAll((elements) => elements.map(
  (tile) => ({ path: tile.dataset.path, slot: Number(tile.dataset.slot) })));

// The tiles the filter text leaves: every picture of each disk whose path
// holds it, in path order.
async function checkTiles(page, text) {
  await page.fill('#filter-text', text);
  const shown = DISKS.filter((path) => path.includes(text)).sort();
  const expected = shown.flatMap((path) => PICTURES.map(({ slot }) => ({ path, slot })));
  await page.waitForFunction((count) => document.querySelectorAll('#gallery-box [data-picture]').length === count,
    expected.length);
  assert.deepEqual(await tiles(page), expected, `the tiles of the disks holding "${text}"`);
  for (const { path, slot } of expected) {
    const { after, background } = PICTURES.find((picture) => picture.slot === slot);
    const what = `${path}, slot ${slot}`;
    const tile = page.locator(`#gallery-box ${attribute('data-path', path)}${attribute('data-slot', String(slot))}`);
    assert.equal(await tile.getAttribute('data-picture'), after, `${what}: named as after the conversion`);
    assert.equal(await tile.locator('.tile-name .c64-name').textContent(), after, `${what}: its name shown`);
    assert.equal(await tile.locator('.tile-path').textContent(), path, `${what}: its disk's path`);
    const canvas = tile.locator('canvas');
    await canvas.evaluate((element) => new Promise((resolve) => {
      const drawn = () => (element.width === 160 ? resolve() : requestAnimationFrame(drawn));
      drawn();
    }));
    const { width, box, rgba } = await canvas.evaluate((element) => ({
      width: element.width,
      box: [element.getBoundingClientRect().width, element.getBoundingClientRect().height],
      rgba: [...element.getContext('2d').getImageData(0, 0, element.width, element.height).data],
    }));
    assert.deepEqual(box, [2 * WIDTH, HEIGHT], `${what}: shown two screen pixels to a Koala pixel`);
    samePixels(what, rgba, width, background);
  }
}

await withBrowser(async (browser) => {
  requireModule('fflate');
  const { page, problems } = await openPage(browser);
  const archive = zipBytes([entryOf('notes.txt', Buffer.from('not a disk')), entryOf('disks/gallery.d64', disk)]);
  await convertFiles(page, [
    { name: 'gallery.d64', bytes: disk }, { name: 'gallery.g64', bytes: gcrImage(disk) },
    { name: 'gallery.d64.gz', bytes: gzipOf(disk, 'gallery.d64') }, { name: 'pictures.zip', bytes: archive },
    demoImage(),
  ], 'both');
  assert.equal(await page.getAttribute('#gallery', 'data-count'), String(DISKS.length * PICTURES.length),
    'every picture of the run, loose, packed, in the archive and on the G64');
  assert.equal(await page.isVisible('#gallery'), true);
  for (const text of ['.g64', 'disks/', '.gz', 'gallery.d64']) {
    await checkTiles(page, text);
  }
  await page.fill('#filter-text', '');

  // A tile's PNG, named after the picture without its marker.
  const first = `#gallery-box ${attribute('data-path', 'gallery.d64')}${attribute('data-slot', '0')}`;
  const png = await download(page, `${first} button.png`);
  assert.equal(png.name, 'FIRST.png');
  const read = readPng(png.bytes);
  assert.deepEqual([read.width, read.height], [2 * WIDTH, HEIGHT]);
  samePixels('FIRST.png', read.rgba, read.width, PICTURES[0].background);

  // All of them in one .zip, by disk, slot and name, the "/" of a name made
  // "_".
  const { unzipSync } = requireModule('fflate');
  const zip = await download(page, '#gallery-download');
  assert.equal(zip.name, 'd64marker-pictures.zip');
  const entries = unzipSync(new Uint8Array(zip.bytes));
  const named = ({ slot, after }) => `${slot}-${after.slice(1).replaceAll('/', '_')}.png`;
  assert.deepEqual(Object.keys(entries), [...DISKS].sort().flatMap(
    (path) => PICTURES.map((picture) => `${path}/${named(picture)}`)));
  for (const [name, bytes] of Object.entries(entries)) {
    const picture = PICTURES.find((candidate) => name.endsWith(`/${named(candidate)}`));
    const entry = readPng(bytes);
    assert.deepEqual([entry.width, entry.height], [2 * WIDTH, HEIGHT], name);
    samePixels(name, entry.rgba, entry.width, picture.background);
  }

  // The keyboard: one Tab stop, the arrows through the grid, Enter opens
  // the picture at twice its size, Escape closes it.
  await page.focus('#gallery-box');
  const focused = () => page.evaluate(() => {
    const tile = document.activeElement.closest('[data-picture]');
    return tile ? Number(tile.getAttribute('aria-posinset')) : null;
  });
  const columns = await page.locator('#gallery-box [data-picture]').evaluateAll((elements) => elements
    .filter((tile) => tile.style.top === elements[0].style.top).length);
  assert.ok(columns > 1, 'a grid of more than one column');
  // Each tile shows its picture two screen pixels to a Koala pixel, with
  // its name and path inside it, and the tiles of a row stand apart.
  const [leftTile, nextTile] = await page.locator('#gallery-box [data-picture]').evaluateAll((elements) => elements
    .slice(0, 2).map((tile) => {
      const [box, canvas, path] = [tile, tile.querySelector('canvas'), tile.querySelector('.tile-path')]
        .map((element) => element.getBoundingClientRect());
      return { box, canvas: [canvas.width, canvas.height], pathBottom: path.bottom };
    }));
  assert.deepEqual([leftTile.canvas, nextTile.canvas], [[2 * WIDTH, HEIGHT], [2 * WIDTH, HEIGHT]], 'pictures at 2:1');
  assert.ok(leftTile.pathBottom <= leftTile.box.bottom, 'the path inside its tile');
  assert.ok(nextTile.box.left >= leftTile.box.right, 'tiles side by side, apart');
  for (const [key, at] of [['ArrowRight', 1], ['ArrowRight', 2], ['ArrowDown', 2 + columns], ['ArrowLeft', 1 + columns],
    ['ArrowUp', 1]]) {
    await page.keyboard.press(key);
    assert.equal(await focused(), at, `${key} moves to tile ${at}`);
  }
  assert.equal(await page.locator('#gallery-box [tabindex="0"], #gallery-box button:not([tabindex="-1"])').count(), 0,
    'the gallery is one Tab stop');
  await page.keyboard.press('Enter');
  const dialog = page.locator('#gallery-dialog');
  await dialog.evaluate((element) => element.open || new Promise((resolve) => {
    new MutationObserver(() => element.open && resolve()).observe(element, { attributes: true });
  }));
  assert.equal(await dialog.getAttribute('data-slot'), '0');
  const large = await page.locator('#gallery-dialog-canvas').evaluate((element) => {
    const box = element.getBoundingClientRect();
    return { size: [box.width, box.height], rgba: [...element.getContext('2d').getImageData(0, 0, element.width,
      element.height).data], width: element.width };
  });
  assert.deepEqual(large.size, [4 * WIDTH, 2 * HEIGHT], 'twice the size of a tile');
  samePixels('the picture opened', large.rgba, large.width, PICTURES[0].background);
  const fromDialog = await download(page, '#gallery-dialog-png');
  assert.equal(fromDialog.name, 'FIRST.png', 'the picture opened saved');
  assert.deepEqual(fromDialog.bytes, png.bytes);
  await page.focus('#gallery-dialog-close');
  await page.keyboard.press('Escape');
  assert.equal(await dialog.evaluate((element) => element.open), false, 'Escape closes it');
  assert.equal(await focused(), 1, 'the keyboard back on its tile');

  // 2,016 pictures: 14 disks whose 144 entries all name one picture's chain.
  // The page draws the tiles in view only, at the top and at the bottom.
  const full = blankImage({ diskName: 'FULL', directory: Array.from({ length: 18 }, (_, i) => [18, i + 1]) });
  const sectors = sectorsFrom(1);
  const blocks = writeFile(full, sectors, koalaFile());
  for (let slot = 0; slot < 144; slot += 1) {
    setEntry(full, [18, 1 + Math.floor(slot / 8)], slot % 8, { name: `?PICTURE ${slot}`, start: sectors[0], blocks });
  }
  await convertFiles(page, Array.from({ length: 14 }, (_, i) => ({ name: `full${i}.d64`, bytes: full })), 'both');
  assert.equal(await page.getAttribute('#gallery', 'data-count'), '2016');
  const nodes = () => page.evaluate(() => document.getElementsByTagName('*').length);
  assert.ok(await nodes() < 6000, `${await nodes()} elements at the top`);
  await page.locator('#gallery-box').evaluate((box) => { box.scrollTop = box.scrollHeight; });
  await page.waitForSelector('#gallery-box [aria-posinset="2016"]');
  const bottom = await nodes();
  assert.ok(bottom < 6000, `${bottom} elements at the bottom`);
  console.log(`figures: a gallery of 2,016 pictures drawn in ${bottom} elements of the page`);
  noProblems(problems);

  // Where the browser has showSaveFilePicker, into the file picked, with
  // #save-progress: a tile's PNG and the .zip, which #save-cancel stops.
  {
    const picking = await openPage(browser, { initScript: pickers() });
    await convertFiles(picking.page, [{ name: 'gallery.d64', bytes: disk }], 'both');
    const third = `#gallery-box ${attribute('data-slot', '5')} button.png`;
    assert.equal(await save(picking.page, { button: third }), null);
    assert.equal(await saveState(picking.page), 'done');
    // Cancelled while its writes wait: the file picked is removed.
    await picking.page.evaluate(() => { window.standIn.faults = [{ name: 'd64marker-pictures.zip', at: 'hold' }]; });
    await picking.page.click('#gallery-download');
    await picking.page.waitForFunction(() => window.standIn.holding.includes('d64marker-pictures.zip'));
    await picking.page.click('#save-cancel');
    await picking.page.waitForSelector('#save-progress[data-state="cancelled"]', { state: 'attached' });
    assert.deepEqual(Object.keys((await readFolder(picking.page, PICKED)).files), ['THIRD_3.png'],
      'the .zip cancelled is removed');
    await picking.page.evaluate(() => { window.standIn.faults = []; });
    assert.equal(await save(picking.page, { button: '#gallery-download' }), null);
    assert.equal(await saveState(picking.page), 'done');
    assert.deepEqual((await standInState(picking.page)).saved,
      ['THIRD_3.png', 'd64marker-pictures.zip', 'd64marker-pictures.zip']);
    const { files } = await readFolder(picking.page, PICKED);
    const picked = readPng(files['THIRD_3.png']);
    samePixels('THIRD_3.png', picked.rgba, picked.width, PICTURES[2].background);
    assert.deepEqual(Object.keys(unzipSync(new Uint8Array(files['d64marker-pictures.zip']))),
      PICTURES.map((picture) => `gallery.d64/${named(picture)}`));
    noProblems(picking.problems);
  }
});
