// SPDX-License-Identifier: MIT
// A folder chosen with #output-folder before the files: the run writes each
// file into it as it is converted, each at its path,
// every one with the program's bytes, each loose image, .gz and carried
// file read once by the page and never handed to a worker, the .zip written
// once all its entries are done. A change of direction runs again and asks
// once, naming how many of the run's names the folder holds. Chosen after a
// run, a folder takes its files at once. A write that fails, or #cancel,
// stops the writing: the file half-written is gone, the files written stay
// whole, and #save-messages names the failure and the files not written.
// Where the browser cannot pick a folder, the control is hidden.

import assert from 'node:assert/strict';
import { join } from 'node:path';

import {
  currentRun, noProblems, noViolations, openPage, waitForRunAfter, withBrowser,
} from './browser.mjs';
import { gzipOf, withScratchFolder, writeTree } from './collection.mjs';
import { imageWithNames, loopedImage } from './d64.mjs';
import { checkFile, checkOutput } from './outputs.mjs';
import {
  pickers, readFolder, saveMessages, saveState, standInState,
} from './pickers.mjs';
import { entryOf, zipBytes } from './zipfile.mjs';

const MIXED = {
  'Mixed/one.d64': imageWithNames('ONE', '?\x81?'),
  'Mixed/Sub/two.d64': imageWithNames('TWO', '\x81\x81'),
  'Mixed/broken.d64': loopedImage('BROKEN'),
  'Mixed/three.d64.gz': gzipOf(imageWithNames('THREE', '??'), 'three.d64'),
  'Mixed/notes.txt': Buffer.from('notes\n'),
  'Mixed/release.zip': zipBytes([
    entryOf('release.nfo', Buffer.from('a release\r\n')),
    entryOf('disk.d64', imageWithNames('DISK', '?\x81')),
  ], { comment: 'the release' }),
};
const ERROR = { error: 'QuotaExceededError', message: 'The stand-in disk is full.' };

// Runs in the page before its own script: each read of a chosen file's
// bytes, and each chosen file handed to a worker (which could read it
// there), counted by the file's path.
function countReads() {
  const counts = { reads: {}, handed: {} };
  window.chosenReads = counts;
  const keyOf = (file) => file.webkitRelativePath || file.name;
  const add = (table, file) => {
    table[keyOf(file)] = (table[keyOf(file)] ?? 0) + 1;
  };
  for (const method of ['arrayBuffer', 'bytes', 'stream', 'slice', 'text']) {
    const original = Blob.prototype[method];
    if (original) {
      Blob.prototype[method] = function countedRead(...args) {
        if (this instanceof File) add(counts.reads, this);
        return original.apply(this, args);
      };
    }
  }
  const post = Worker.prototype.postMessage;
  Worker.prototype.postMessage = function countedPost(message, ...rest) {
    Object.values(message ?? {}).filter((value) => value instanceof File).forEach((file) => add(counts.handed, file));
    return post.call(this, message, ...rest);
  };
}

const ENDS = ['done', 'failed', 'cancelled'];
const writesEnded = async (page) => (await standInState(page)).saveStates.filter((s) => ENDS.includes(s)).length;

// Waits until #save-progress has ended `count` writes.
const waitForWrites = (page, count) => page.waitForFunction(([ends, n]) => window.standIn.saveStates
  .filter((state) => ends.includes(state)).length >= n, [ENDS, count], { polling: 50, timeout: 300_000 });

// Picks the folder at `path` with #output-folder.
async function chooseOutputFolder(page, path) {
  await page.evaluate((at) => window.standIn.picks.push(at), path);
  await page.click('#output-folder');
  await page.waitForFunction((name) => document.getElementById('output-folder-name').textContent.includes(name),
    path.split('/').pop());
}

// Empties the folder at `path`, leaving the handle the page holds to it.
const emptyFolder = (page, path) => page.evaluate(async (at) => {
  const folder = await (await navigator.storage.getDirectory()).getDirectoryHandle(at);
  for await (const name of folder.keys()) await folder.removeEntry(name, { recursive: true });
}, path);

const loose = (names, direction) => Object.fromEntries(names.map((name, i) => [name,
  imageWithNames(`${direction.toUpperCase()} ${i}`, '?\x81')]));
const asChosen = (files) => Object.entries(files).map(([name, bytes]) => (
  { name, mimeType: 'application/octet-stream', buffer: Buffer.from(bytes) }));

// The folder chosen first, then the mixed folder: one pass, each source
// read once; then a change of direction, which asks once.
async function onePass(page, folder) {
  await chooseOutputFolder(page, 'out');
  assert.equal(await page.locator('#output-folder-clear').isVisible(), true, 'forgetting once a folder is set');
  assert.match(await page.textContent('#output-folder-name'), /out/);

  writeTree(folder, MIXED);
  await page.check('#direction-std');
  const run = await currentRun(page);
  await page.setInputFiles('#folder-input', join(folder, 'Mixed'));
  await waitForRunAfter(page, run, 'std');
  await waitForWrites(page, 1);
  const counts = await page.evaluate(() => window.chosenReads);
  assert.equal(await saveState(page), 'done', `the write: ${(await saveMessages(page)).join(' | ')}`);
  assert.equal((await standInState(page)).dialogs.length, 0, 'a dialog over an empty folder');
  checkOutput('std', MIXED, (await readFolder(page, 'out')).files, 'the folder written in one pass');
  for (const path of Object.keys(MIXED).filter((name) => !name.endsWith('.zip'))) {
    assert.equal(counts.reads[path], 1, `the reads of ${path}: ${JSON.stringify(counts)}`);
    assert.equal(counts.handed[path], undefined, `${path} handed to a worker: ${JSON.stringify(counts)}`);
  }
  const told = await page.textContent('#save-text');
  assert.match(told, /6 files/, `#save-text: ${told}`);
  assert.match(told, /'out'/, `#save-text: ${told}`);
  const bar = await page.locator('#save-bar').evaluate(({ value, max }) => ({ value, max }));
  assert.deepEqual(bar, { value: 6, max: 6 }, 'the bar counts the files written');

  // Another direction: the folder holds all six names.
  const ended = await writesEnded(page);
  const again = await currentRun(page);
  await page.check('#direction-koala');
  await page.waitForFunction(() => window.standIn.dialogs.length > 0);
  const dialog = await page.textContent('#replace-dialog');
  assert.match(dialog, /(^|\D)6(\D|$)/, `the dialog does not name the six files: ${dialog}`);
  await noViolations(page, 'with the replace dialog open over a run');
  await page.click('#replace-confirm');
  await waitForRunAfter(page, again, 'koala');
  await waitForWrites(page, ended + 1);
  assert.equal(await saveState(page), 'done');
  assert.equal((await standInState(page)).dialogs.length, 1, 'the dialogs of the second run');
  checkOutput('koala', MIXED, (await readFolder(page, 'out')).files, 'the folder written over');
}

// Chosen after the run, a folder takes its files at once.
async function chosenAfter(page) {
  const ended = await writesEnded(page);
  await chooseOutputFolder(page, 'after');
  await waitForWrites(page, ended + 1);
  assert.equal(await saveState(page), 'done');
  checkOutput('koala', MIXED, (await readFolder(page, 'after')).files, 'the folder chosen after the run');
  await emptyFolder(page, 'after');
}

// The close of one file fails: the writing stops, that file is gone, every
// file in the folder is whole, and each one not there is named.
async function failure(page) {
  const files = loose(['f0.d64', 'f1.d64', 'f2.d64', 'f3.d64', 'f4.d64'], 'koala');
  await page.evaluate((fault) => { window.standIn.faults = [fault]; }, { name: 'f2.d64', at: 'close', ...ERROR });
  const ended = await writesEnded(page);
  const run = await currentRun(page);
  await page.setInputFiles('#file-input', asChosen(files));
  await waitForRunAfter(page, run, 'koala');
  await waitForWrites(page, ended + 1);
  assert.equal(await saveState(page), 'failed');
  const messages = await saveMessages(page);
  const [named, ...others] = messages.filter((text) => text.includes('f2.d64'));
  assert.deepEqual(others, [], `the failed file named once: ${messages.join(' | ')}`);
  assert.ok(named.includes(ERROR.error) && named.includes(ERROR.message), `the failure: ${named}`);
  const written = (await readFolder(page, 'after')).files;
  assert.equal(written['f2.d64'], undefined, 'the file half-written is left');
  for (const [name, bytes] of Object.entries(written)) {
    checkFile('koala', name, Buffer.from(files[name]), bytes);
  }
  for (const name of Object.keys(files).filter((path) => !written[path] && path !== 'f2.d64')) {
    assert.equal(messages.filter((text) => text.includes(`'${name}'`)).length, 1, `${name} not written, named`);
  }
  await emptyFolder(page, 'after');
}

// Every write held: three let through, then #cancel while the run goes on.
async function cancelled(page) {
  const names = Array.from({ length: 40 }, (_, i) => `c${String(i).padStart(2, '0')}.d64`);
  const files = loose(names, 'koala');
  await page.evaluate((faults) => { window.standIn.faults = faults; }, names.map((name) => ({ name, at: 'hold' })));
  const ended = await writesEnded(page);
  await page.setInputFiles('#file-input', asChosen(files));
  // Far fewer places of the write than files, and each of the lanes that
  // convert waiting for one: the run cannot end.
  await page.waitForFunction(() => window.standIn.holding.length >= 8);
  const through = (await standInState(page)).holding.slice(0, 3);
  await page.evaluate((those) => those.forEach((name) => window.standIn.release(name)), through);
  await page.waitForFunction((those) => those.every((name) => window.standIn.closed.includes(name)), through);
  assert.equal(await page.getAttribute('#results', 'data-state'), 'working', 'the run before #cancel');
  await page.click('#cancel');
  await waitForWrites(page, ended + 1);
  assert.equal(await saveState(page), 'cancelled');
  const written = (await readFolder(page, 'after')).files;
  assert.deepEqual(Object.keys(written).sort(), [...through].sort(), 'the files written before #cancel');
  for (const [name, bytes] of Object.entries(written)) {
    checkFile('koala', name, Buffer.from(files[name]), bytes);
  }
  const messages = await saveMessages(page);
  assert.equal(messages.length, names.length - through.length, `the files not written: ${messages.join(' | ')}`);
  assert.match(await page.textContent('#save-text'), /^3 of 40 files written into 'after'/);
}

await withBrowser(async (browser) => {
  {
    // Four processors: four lanes convert, fewer than the write's places.
    const { page, problems } = await openPage(browser, {
      initScript: pickers(), initScripts: [countReads], processors: 4,
    });
    assert.equal(await page.locator('#output-folder-clear').isHidden(), true, 'forgetting before a folder is set');
    // The folder stays on the disk: the run reads its files, and the write
    // of a folder chosen after it reads them again.
    await withScratchFolder('d64marker-output-folder-', async (folder) => {
      await onePass(page, folder);
      await chosenAfter(page);
    });
    await page.evaluate(() => { window.standIn.faults = []; });
    await failure(page);
    await cancelled(page);
    await page.click('#output-folder-clear');
    assert.equal(await page.locator('#output-folder-name').isHidden(), true, 'the name once forgotten');
    assert.equal(await page.locator('#output-folder').isVisible(), true, '#output-folder once the folder is forgotten');
    noProblems(problems);
  }
  {
    const { page, problems } = await openPage(browser, {
      initScript: () => {
        delete window.showDirectoryPicker;
        delete Window.prototype.showDirectoryPicker;
      },
    });
    assert.equal(await page.locator('#output-folder').isHidden(), true, '#output-folder without a folder picker');
    assert.equal(await page.locator('#output-folder-hint').isHidden(), true, 'its hint');
    assert.equal(await page.locator('#save-back').isHidden(), true, '#save-back without a folder picker');
    noProblems(problems);
  }
});
