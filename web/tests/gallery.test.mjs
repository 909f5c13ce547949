// SPDX-License-Identifier: MIT
// The gallery holds every Koala picture of a run: a disk's pictures named
// with "?" and with the inverted spade, none for a file of a picture's
// length at another address or one byte longer, counted on every disk,
// loose, in a .gz, inside a .zip and as a G64. Each tile shows its picture
// pixel for pixel with its name after the conversion; the filters narrow
// it; its PNG and the .zip of all of them hold each picture at 320 by 200
// in the palette's colours exactly, as a download or into the file picked;
// the arrow keys move through the grid and Enter shows a picture at twice
// its size until Escape, with its name and path above it; in it the arrow
// keys and Previous and Next step through the pictures shown, within the
// filters, stopping at either end. The heading counts the pictures, the
// grid is centred and a tile's long path keeps its disk's name in view. Of
// 2,016 pictures only the tiles in view are drawn, and the picture opened
// steps to one whose tile is not drawn.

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
// A path too long for a tile, whose folder gives way to the disk's name.
const LONG_PATH = 'the long folder names of a collection/of koala pictures on disks/koala collection.d64';
const DISKS = ['gallery.d64', 'gallery.g64', 'gallery.d64.gz', 'pictures/disks/gallery.d64', LONG_PATH];
// Every picture in the gallery's order: by disk in path order, then by slot.
const ORDER = [...DISKS].sort().flatMap((path) => PICTURES.map(({ slot, background }) => ({ path, slot, background })));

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
  assert.equal(await page.textContent('#gallery-heading'), expected.length === ORDER.length
    ? `${ORDER.length} pictures` : `${ORDER.length} pictures, ${expected.length} shown`, `the count, "${text}"`);
  assert.deepEqual(await tiles(page), expected, `the tiles of the disks holding "${text}"`);
  for (const { path, slot } of expected) {
    const { after, background } = PICTURES.find((picture) => picture.slot === slot);
    const what = `${path}, slot ${slot}`;
    const tile = page.locator(`#gallery-box ${attribute('data-path', path)}${attribute('data-slot', String(slot))}`);
    assert.equal(await tile.getAttribute('data-picture'), after, `${what}: named as after the conversion`);
    assert.equal(await tile.locator('.tile-name .c64-name').textContent(), after, `${what}: its name shown`);
    assert.equal(await tile.locator('.tile-path').textContent(), path, `${what}: its disk's path`);
    // The path's end, the disk's file name, is shown whole inside the tile;
    // a long path gives way in its folder.
    const ends = await tile.locator('.tile-path').evaluate((element) => {
      const [box, name] = [element, element.querySelector('.name')].map((part) => part.getBoundingClientRect());
      const folder = element.querySelector('.folder');
      return {
        nameInside: name.left >= box.left && name.right <= box.right && name.width > 0,
        nameWhole: element.querySelector('.name').scrollWidth <= element.querySelector('.name').clientWidth,
        folderCut: folder !== null && [...folder.children].some((part) => part.scrollWidth > part.clientWidth),
      };
    });
    assert.deepEqual(ends, { nameInside: true, nameWhole: true, folderCut: path === LONG_PATH },
      `${what}: the disk's file name in view`);
    const canvas = tile.locator('canvas');
    await canvas.evaluate((element) => new Promise((resolve) => {
      const drawn = () => (element.width === 2 * 160 ? resolve() : requestAnimationFrame(drawn));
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

// The picture the dialog shows: its disk's path and slot, its pixels once
// drawn, its name and whole path above it, and the step buttons that lead
// nowhere disabled.
async function checkOpened(page, { path, slot, background }, { first, last }, what) {
  const dialog = page.locator('#gallery-dialog');
  assert.deepEqual([await dialog.getAttribute('data-path'), await dialog.getAttribute('data-slot')],
    [path, String(slot)], `${what}: the picture shown`);
  await page.waitForFunction(() => !document.getElementById('gallery-dialog-canvas').hasAttribute('aria-busy'));
  const shown = await dialog.evaluate((element) => {
    const canvas = element.querySelector('canvas');
    const [title, where, picture] = ['#gallery-dialog-title', '#gallery-dialog-path', 'canvas']
      .map((selector) => element.querySelector(selector).getBoundingClientRect());
    const text = element.querySelector('#gallery-dialog-path');
    return {
      rgba: [...canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data],
      width: canvas.width,
      path: text.textContent,
      above: title.bottom <= where.top && where.bottom <= picture.top,
      whole: text.scrollWidth <= text.clientWidth && where.right <= picture.right,
      buttons: [element.querySelector('#gallery-dialog-prev').disabled,
        element.querySelector('#gallery-dialog-next').disabled],
    };
  });
  samePixels(what, shown.rgba, shown.width, background);
  assert.deepEqual({ path: shown.path, above: shown.above, whole: shown.whole, buttons: shown.buttons },
    { path, above: true, whole: true, buttons: [first, last] }, `${what}: the dialog`);
}

await withBrowser(async (browser) => {
  requireModule('fflate');
  const { page, problems } = await openPage(browser);
  const archive = zipBytes([entryOf('notes.txt', Buffer.from('not a disk')), entryOf('disks/gallery.d64', disk)]);
  await convertFiles(page, [
    { name: 'gallery.d64', bytes: disk }, { name: 'gallery.g64', bytes: gcrImage(disk) },
    { name: 'gallery.d64.gz', bytes: gzipOf(disk, 'gallery.d64') }, { name: 'pictures.zip', bytes: archive },
    { name: LONG_PATH, bytes: disk }, demoImage(),
  ], 'both');
  assert.equal(await page.getAttribute('#gallery', 'data-count'), String(DISKS.length * PICTURES.length),
    'every picture of the run, loose, packed, in the archive and on the G64');
  assert.equal(await page.textContent('#gallery-heading'), `${ORDER.length} pictures`);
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
  // The grid centred in its box: as much room left of its first column as
  // right of its last.
  const room = await page.locator('#gallery-box').evaluate((box) => {
    const inner = box.getBoundingClientRect().left + box.clientLeft;
    const row = [...box.querySelectorAll('[data-picture]')].filter((tile) => tile.style.top === '0px')
      .map((tile) => tile.getBoundingClientRect());
    return [Math.min(...row.map(({ left }) => left)) - inner, inner + box.clientWidth
      - Math.max(...row.map(({ right }) => right))];
  });
  assert.ok(Math.abs(room[0] - room[1]) <= 1, `the grid centred: ${room[0]} px left, ${room[1]} px right`);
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

  // Stepping: the arrow keys and the two buttons, in the gallery's order,
  // from disk to disk, stopping at either end. The name and path stand
  // above the picture, the path whole.
  await page.keyboard.press('Enter');
  await dialog.evaluate((element) => element.open || new Promise((resolve) => {
    new MutationObserver(() => element.open && resolve()).observe(element, { attributes: true });
  }));
  let at = 0;
  for (const [how, by] of [['ArrowLeft', 0], ['ArrowRight', 1], ['#gallery-dialog-next', 1],
    ['#gallery-dialog-next', 1], ['ArrowLeft', -1], ['#gallery-dialog-prev', -1],
    ...Array.from({ length: ORDER.length - 2 }, () => ['ArrowRight', 1]), ['ArrowRight', 0]]) {
    await (how.startsWith('#') ? page.click(how) : page.keyboard.press(how));
    at += by;
    await checkOpened(page, ORDER[at], { first: at === 0, last: at === ORDER.length - 1 }, `${how} to ${at}`);
  }
  await page.keyboard.press('Escape');
  // The dialog's close event, a task after Escape, moves the keyboard.
  await page.waitForFunction((last) => document.activeElement.closest('[data-picture]')
    ?.getAttribute('aria-posinset') === String(last), ORDER.length, { timeout: 5000 })
    .catch(() => {});
  assert.equal(await focused(), ORDER.length, 'the keyboard on the tile of the picture shown last');

  // Within the filters: the three pictures of the G64, and no further.
  await page.fill('#filter-text', '.g64');
  await page.waitForFunction(() => document.querySelectorAll('#gallery-box [data-picture]').length === 3);
  await page.click('#gallery-box [aria-posinset="1"] canvas');
  const onG64 = ORDER.filter(({ path }) => path === 'gallery.g64');
  for (const [index, key] of ['', 'ArrowRight', 'ArrowRight', 'ArrowRight'].entries()) {
    if (key) {
      await page.keyboard.press(key);
    }
    const shown = Math.min(index, 2);
    await checkOpened(page, onG64[shown], { first: shown === 0, last: shown === 2 }, `the G64's picture ${shown}`);
  }
  await page.keyboard.press('Escape');
  await page.fill('#filter-text', '');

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
  assert.equal(await page.textContent('#gallery-heading'), '2,016 pictures');
  const nodes = () => page.evaluate(() => document.getElementsByTagName('*').length);
  assert.ok(await nodes() < 6000, `${await nodes()} elements at the top`);
  await page.locator('#gallery-box').evaluate((box) => { box.scrollTop = box.scrollHeight; });
  await page.waitForSelector('#gallery-box [aria-posinset="2016"]');
  const bottom = await nodes();
  assert.ok(bottom < 6000, `${bottom} elements at the bottom`);
  console.log(`figures: a gallery of 2,016 pictures drawn in ${bottom} elements of the page`);
  // The first picture opened, then the grid scrolled to its end: the next
  // picture's tile is no longer drawn, and its picture is decoded anew.
  await page.locator('#gallery-box').evaluate((box) => { box.scrollTop = 0; });
  await page.click('#gallery-box [aria-posinset="1"] canvas');
  await page.locator('#gallery-box').evaluate((box) => { box.scrollTop = box.scrollHeight; });
  await page.waitForSelector('#gallery-box [aria-posinset="2"]', { state: 'detached' });
  await page.keyboard.press('ArrowRight');
  await checkOpened(page, { path: 'full0.d64', slot: 1 }, { first: false, last: false }, 'a tile not drawn');
  await page.keyboard.press('Escape');
  await page.fill('#filter-text', 'full1.');
  await page.waitForFunction(() => document.getElementById('gallery-heading').textContent.includes('shown'));
  assert.equal(await page.textContent('#gallery-heading'), '2,016 pictures, 144 shown');
  await page.fill('#filter-text', '');
  noProblems(problems);

  // On a narrow screen the picture opened is the widest the screen leaves,
  // never narrower than a tile, its name and long path wrapped above it.
  for (const width of [352, 375]) {
    const narrow = await openPage(browser, { viewport: { width, height: 800 } });
    await convertFiles(narrow.page, [{ name: LONG_PATH, bytes: disk }], 'both');
    await narrow.page.click('#gallery-box [aria-posinset="1"] canvas');
    await checkOpened(narrow.page, ORDER.find(({ path }) => path === LONG_PATH), { first: true, last: false },
      `${width} px`);
    const fit = await narrow.page.locator('#gallery-dialog').evaluate((element) => {
      const style = getComputedStyle(element);
      const inner = element.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
      const { left, right } = element.getBoundingClientRect();
      const path = element.querySelector('#gallery-dialog-path').getBoundingClientRect();
      return {
        canvas: element.querySelector('canvas').getBoundingClientRect().width, inner, left, right, lines: path.height,
      };
    });
    assert.ok(fit.left >= 0 && fit.right <= width, `${width} px: the dialog on the screen (${fit.left}, ${fit.right})`);
    assert.equal(fit.canvas, fit.inner, `${width} px: the picture as wide as the dialog leaves`);
    assert.ok(fit.canvas >= 2 * WIDTH, `${width} px: the picture ${fit.canvas} px wide, at least a tile's`);
    assert.ok(fit.lines > 30, `${width} px: the long path wraps over lines (${fit.lines} px)`);
    noProblems(narrow.problems);
    await narrow.context.close();
  }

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
