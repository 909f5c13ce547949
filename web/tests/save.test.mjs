// SPDX-License-Identifier: MIT
// A set as people keep it, one zip per disk, with a .gz, a loose image, a
// damaged image and a text file beside them, chosen as a folder and saved
// into another with #output-folder after the run: each file lands at its path, the zips as
// zips of their entries in order with their names, dates and comments and
// the program's bytes for each image, the .gz packed again under its
// header, byte for byte, the image converted, the damaged image and the
// text as they were. Into an empty folder no dialog asks anything. Into a
// folder that holds some of those names, the replace dialog gives their
// number; Cancel writes nothing, Replace writes them all and leaves the
// folder's other files alone.

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

import {
  changeDirection, currentRun, noProblems, noViolations, openPage, rows, waitForRunAfter, withBrowser,
} from './browser.mjs';
import { gzipMember, realDiskPaths, withScratchFolder, writeTree } from './collection.mjs';
import { imageWithNames, loopedImage } from './d64.mjs';
import { checkOutput } from './outputs.mjs';
import {
  pickers, readFolder, save, saveMessages, saveState, standInState, writeFolder,
} from './pickers.mjs';
import { entryOf, zipBytes } from './zipfile.mjs';

const text = (value) => Buffer.from(value, 'utf8');

const dated = (year, month, day) => new Date(year, month - 1, day, 12, 34, 56);
const oneImageZip = (name, bytes, options) => zipBytes([entryOf(name, bytes, options)]);

const SET = {
  'Set/Game 001 (1985)(Maker)[!].zip': oneImageZip('Game 001 (1985)(Maker)[!].d64', imageWithNames('GAME 1', '?\x81?'),
    { mtime: dated(1985, 3, 1), comment: 'verified' }),
  'Set/Game 002 (1986)(Maker)[a].zip': zipBytes([
    entryOf('FILE_ID.DIZ', text('Game 002\r\nan alternative dump\r\n'), { mtime: dated(1999, 9, 9) }),
    entryOf('Game 002 (1986)(Maker)[a].d64', imageWithNames('GAME 2', '\x81\x81A'), { mtime: dated(1986, 7, 4) }),
  ], { comment: 'the archive has a comment too' }),
  // Stored, not deflated.
  'Set/Disks/Game 003.zip': oneImageZip('Game 003.d64', imageWithNames('GAME 3', 'B?'), { level: 0 }),
  'Set/extra.d64.gz': gzipMember(imageWithNames('EXTRA', '?'), {
    name: 'EXTRA.D64', mtime: 500_000_000, os: 11, extra: Buffer.from('XY\x02\x00ok', 'latin1'), comment: 'extra',
    hcrc: true,
  }),
  'Set/loose.d64': imageWithNames('LOOSE', '\x81?'),
  'Set/broken.d64': loopedImage('BROKEN'),
  'Set/readme.txt': text('Read me first.\n'),
};

// Two of the real disks, each in a zip of its own, where they are at hand.
function realZips() {
  const paths = realDiskPaths()?.slice(0, 2) ?? [];
  return Object.fromEntries(paths.map((path) => {
    const name = path.split('/').pop();
    return [`Set/Real/${name.replace(/\.d64$/i, '')}.zip`, oneImageZip(name, readFileSync(path))];
  }));
}

// What the page shows of the folder chosen, then its saves.
async function checkSaves(page, given) {
  const shown = await rows(page);
  assert.deepEqual(shown.filter(({ status }) => status === 'refused').map(({ path }) => path), ['Set/broken.d64'],
    'the rows refused');
  const messages = await page.locator('#messages li').allTextContents();
  assert.equal(messages.length, 1, `the messages: ${messages.join(' | ')}`);
  assert.match(messages[0], /broken\.d64/);

  // Into an empty folder: no question.
  assert.equal(await save(page, { path: 'empty' }), null, 'a dialog opened over an empty folder');
  assert.deepEqual(await saveMessages(page), []);
  assert.equal(await saveState(page), 'done');
  const bar = await page.locator('#save-progress progress').evaluate(({ value, max }) => ({ value, max }));
  assert.equal(bar.value, bar.max, 'the progress bar at the end of the write');
  const written = await readFolder(page, 'empty');
  checkOutput('std', given, written.files, 'the folder written');
  assert.deepEqual(written.folders, [...new Set(Object.keys(given).flatMap(
    (path) => path.split('/').slice(0, -1).map((_, i, parts) => parts.slice(0, i + 1).join('/'))))].sort(),
  'the folders written');
  // The next run writes nowhere until a folder is chosen again.
  await page.click('#output-folder-clear');

  // Into a folder holding two of the names, and a file of its own.
  await changeDirection(page, 'koala');
  const held = {
    'Set/loose.d64': text('an older loose image'),
    'Set/Disks/Game 003.zip': text('an older archive'),
    'Set/mine.txt': text('not the page\'s'),
  };
  await writeFolder(page, 'partial', held);
  const writes = (await standInState(page)).writes.length;
  const asked = await save(page, { path: 'partial', answer: 'cancel' });
  assert.match(asked ?? '', /(^|\D)2(\D|$)/, `the dialog does not give the number of files replaced: ${asked}`);
  assert.deepEqual((await readFolder(page, 'partial')).files, held, 'Cancel wrote into the folder');
  assert.equal((await standInState(page)).writes.length, writes, 'Cancel opened a file for writing');

  const again = await save(page, {
    path: 'partial', whileOpen: () => noViolations(page, 'with the replace dialog open'),
  });
  assert.match(again ?? '', /(^|\D)2(\D|$)/, `the dialog the second time: ${again}`);
  assert.equal(await saveState(page), 'done');
  const replaced = (await readFolder(page, 'partial')).files;
  assert.ok(replaced['Set/mine.txt'].equals(held['Set/mine.txt']), 'the folder\'s own file');
  delete replaced['Set/mine.txt'];
  checkOutput('koala', given, replaced, 'the folder written over');
  assert.deepEqual((await standInState(page)).modes, ['readwrite', 'readwrite', 'readwrite'], 'the pickers\' mode');
}

await withBrowser(async (browser) => {
  const given = { ...SET, ...realZips() };
  const { page, problems, requests } = await openPage(browser, { initScript: pickers() });
  // Before any run, the folder to write into alone.
  assert.deepEqual(await page.locator('#save-box button').evaluateAll(
    (buttons) => buttons.filter((button) => button.checkVisibility()).map((button) => button.id)),
  ['output-folder'], 'the ways out before any run');

  // The folder stays on the disk: a write reads its files again.
  await withScratchFolder('d64marker-save-', async (folder) => {
    writeTree(folder, given);
    await page.check('#direction-std');
    const run = await currentRun(page);
    await page.setInputFiles('#folder-input', join(folder, 'Set'));
    await waitForRunAfter(page, run, 'std');
    await checkSaves(page, given);
  });
  await noViolations(page, 'after the folder is written');
  assert.deepEqual(requests.filter((url) => !/^(file|blob|data):/.test(url)), [], 'requests beyond the page');
  noProblems(problems);
});
