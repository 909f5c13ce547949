// SPDX-License-Identifier: MIT
// The CMD drives' disks in the page: a DNP and a D2M made here, each with a
// subdirectory and pictures in it, converted loose, in a .zip and in a .gz
// to the program's bytes; an opened row lists every partition and
// directory under where it is, its files saved from there; the pictures of
// every partition and directory reach the gallery, each knowing where it
// is.

import assert from 'node:assert/strict';

import {
  attribute, convertFiles, download, downloadZip, noProblems, noViolations, openPage, openRow, runProgram,
  withBrowser,
} from './browser.mjs';
import { gzipOf } from './collection.mjs';
import { SEQ, d2mWith, d64With, nativePartition } from './cmd.mjs';
import { firstDifference, formatOf, pictureFile } from './picture-formats.mjs';
import { entryOf, zipBytes } from './zipfile.mjs';

const NOTE = Uint8Array.from({ length: 600 }, (_, i) => (i * 13) & 0xff);
const files = {
  root: [{ name: '?ROOT KOALA', data: pictureFile(formatOf('koala'), { seed: 1 }) }, { name: 'README', data: NOTE, type: SEQ }],
  pics: [{ name: '\x81DEEP DOODLE', data: pictureFile(formatOf('doodle'), { seed: 2 }) }],
};
const GAMES = [{ name: '?GAMES VIDCOM', data: pictureFile(formatOf('vidcom-64'), { seed: 3 }) }];
const dnp = nativePartition(2, files);
const d2m = d2mWith(nativePartition(2, files, 'PARTITION ONE'), d64With(GAMES));

// Where each picture is, by its tile's path, and what it holds.
const PICTURES = {
  'disk.dnp': [['disk.dnp', 'koala', files.root[0]], ['disk.dnp:PICS', 'doodle', files.pics[0]]],
  'disk.d2m': [['disk.d2m:1', 'koala', files.root[0]], ['disk.d2m:1/PICS', 'doodle', files.pics[0]],
    ['disk.d2m:2', 'vidcom-64', GAMES[0]]],
};
const HEADINGS = {
  'disk.dnp': ['/', '/PICS'],
  'disk.d2m': ['Partition 1 "NATIVE"', 'Partition 1 "NATIVE" / PICS', 'Partition 2 "GAMES"'],
};

await withBrowser(async (browser) => {
  const { page, problems } = await openPage(browser);
  const archive = zipBytes([entryOf('disk.dnp', dnp), entryOf('disk.d2m', d2m)]);
  await convertFiles(page, [{ name: 'disk.dnp', bytes: dnp }, { name: 'disk.d2m', bytes: d2m },
    { name: 'disk.d2m.gz', bytes: gzipOf(d2m, 'disk.d2m') }, { name: 'cmd.zip', bytes: archive }], 'both');

  const rows = await page.locator('#results [data-path]').evaluateAll((all) => all.map(
    ({ dataset }) => [dataset.path, dataset.status, dataset.format]));
  assert.deepEqual(rows, [['cmd/disk.d2m', 'converted', 'D2M'], ['cmd/disk.dnp', 'converted', 'DNP'],
    ['disk.d2m', 'converted', 'D2M'], ['disk.d2m.gz', 'converted', 'D2M'], ['disk.dnp', 'converted', 'DNP']]);

  // The program's bytes, loose and in the archive.
  const { landed } = await downloadZip(page);
  for (const [path, source] of [['disk.dnp', dnp], ['disk.d2m', d2m], ['cmd/disk.dnp', dnp], ['cmd/disk.d2m', d2m]]) {
    const { ok, bytes } = runProgram('both', path.replace('cmd/', ''), source);
    assert.ok(ok, `the program converts ${path}`);
    assert.ok(Buffer.from(landed[path]).equals(bytes), `${path}: the program's bytes`);
  }

  // Each picture of every partition and directory, on every copy.
  assert.equal(await page.getAttribute('#gallery', 'data-count'), String(2 * 2 + 3 * 3));
  for (const path of ['disk.dnp', 'disk.d2m']) {
    await page.fill('#filter-text', path);
    const tiles = page.locator(`#gallery-box ${attribute('data-path', path)}`);
    await page.waitForFunction(([selector, count]) => document.querySelectorAll(selector).length === count,
      [`#gallery-box [data-path="${path}"]`, PICTURES[path].length]);
    for (const [index, [where, key, { data }]] of PICTURES[path].entries()) {
      const tile = tiles.nth(index);
      assert.deepEqual([await tile.getAttribute('data-format'), await tile.locator('.tile-path').getAttribute('title')],
        [key, where], `${path}: picture ${index}`);
      const canvas = tile.locator('canvas');
      await canvas.evaluate((element) => new Promise((resolve) => {
        const drawn = () => (element.width === 320 ? resolve() : requestAnimationFrame(drawn));
        drawn();
      }));
      const rgba = await canvas.evaluate((element) => [...element.getContext('2d').getImageData(0, 0, 320, 200).data]);
      assert.equal(firstDifference(formatOf(key), data, rgba), null, `${where}: its pixels`);
    }

    // The opened row: a pair of listings per directory, under where it is,
    // and a file of the subdirectory taken out.
    const section = await openRow(page, path);
    assert.deepEqual(await section.locator('h3.listing-place').allTextContents(), HEADINGS[path]);
    assert.equal(await section.locator('pre.listing.after').count(), HEADINGS[path].length);
    await noViolations(page, `${path} opened`);
    const deep = section.locator(`button[data-save-file]${attribute('data-directory', '1')}`);
    assert.equal(await deep.count(), 1, `${path}: the subdirectory's one file`);
    const where = PICTURES[path][1][0];
    assert.ok((await deep.getAttribute('aria-label')).endsWith(` file in ${where}`),
      `${path}: the subdirectory's file's button names where it is: ${await deep.getAttribute('aria-label')}`);
    const saved = await download(page, `#details ${attribute('data-file', path)} button[data-save-file]`
      + `${attribute('data-directory', '1')}`);
    assert.equal(saved.name, '0-DEEP DOODLE.prg');
    assert.ok(Buffer.from(files.pics[0].data).equals(saved.bytes), `${path}: the subdirectory's file, as its chain holds it`);
  }
  noProblems(problems);
});
