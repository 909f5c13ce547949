// SPDX-License-Identifier: MIT
// Writes that fail half-way, as a full disk or a withdrawn permission makes
// them fail: the stream of one file throws at a write or at its close.
// Nothing half-written is left: a file that write made is gone, and the
// folders made for it; a file it replaced keeps its old bytes; every other
// file is as it was or whole; #save-messages names the file and the
// browser's error, and #save-progress says "failed". A .zip streamed into a
// file picked with showSaveFilePicker that fails is removed, and the page
// says that the old file is gone. A source that changed on the disk since
// the run is named, with a request to run again, and not written, in a
// folder or in the .zip.

import assert from 'node:assert/strict';
import { utimesSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import {
  convertFiles, currentRun, noProblems, openPage, waitForRunAfter, withBrowser,
} from './browser.mjs';
import { withScratchFolder, writeTree } from './collection.mjs';
import { imageWithNames } from './d64.mjs';
import { checkFile } from './outputs.mjs';
import {
  PICKED, pickers, readFolder, save, saveMessages, saveState, writeFolder,
} from './pickers.mjs';
import { entryOf, zipBytes } from './zipfile.mjs';

const DIRECTION = 'koala';
const SET = {
  'Set/a.d64': imageWithNames('A', '?\x81'),
  'Set/Sub/b.d64': imageWithNames('B', '??'),
  'Set/New/Deep/c.zip': zipBytes([entryOf('c.d64', imageWithNames('C', '?')), entryOf('c.nfo', Buffer.from('notes'))]),
  'Set/notes.txt': Buffer.from('notes\n'),
};
// What the target folder holds before: one file the write replaces, one of its own.
const HELD = {
  'Set/a.d64': Buffer.from('the old a.d64'),
  'Set/mine.txt': Buffer.from('not the page\'s'),
};
const ERROR = { error: 'QuotaExceededError', message: 'The stand-in disk is full.' };
const CASES = [
  // A new file, in folders that the write makes for it.
  { fault: { name: 'c.zip', at: 'write', ...ERROR }, path: 'Set/New/Deep/c.zip' },
  { fault: { name: 'a.d64', at: 'close', ...ERROR }, path: 'Set/a.d64' },
];

const foldersOf = (paths) => [...new Set(paths.flatMap(
  (path) => path.split('/').slice(0, -1).map((_, i, parts) => parts.slice(0, i + 1).join('/'))))];

// Each of CASES, saved into a folder of its own.
async function failHalfWay(page) {
  for (const [n, { fault, path }] of CASES.entries()) {
    const target = `target-${n}`;
    await writeFolder(page, target, HELD);
    await page.evaluate((faulty) => { window.standIn.faults = [faulty]; }, fault);
    await save(page, { path: target });
    assert.equal(await saveState(page), 'failed', `${fault.name}, at ${fault.at}: #save-progress`);
    const messages = await saveMessages(page);
    const named = messages.filter((message) => message.includes(path));
    assert.equal(named.length, 1, `${fault.name}, at ${fault.at}: an item naming ${path}: ${messages.join(' | ')}`);
    assert.ok(named[0].includes(fault.error) && named[0].includes(fault.message),
      `the item does not give the browser's error: ${named[0]}`);

    const { files, folders } = await readFolder(page, target);
    if (HELD[path]) {
      assert.ok(files[path]?.equals(HELD[path]), `${path}, replaced, keeps its old bytes`);
    } else {
      assert.equal(files[path], undefined, `${path}, half-written, is left`);
    }
    for (const [other, bytes] of Object.entries(files).filter(([name]) => name !== path)) {
      if (!(HELD[other] ?? Buffer.alloc(0)).equals(bytes)) {
        checkFile(DIRECTION, other, Buffer.from(SET[other] ?? []), bytes);
      }
    }
    assert.deepEqual(folders, foldersOf([...Object.keys(HELD), ...Object.keys(files)]).sort(),
      'a folder made for nothing is left');
  }
}

// The image at CHANGED, in `folder`, changed after the run: the write into
// a folder leaves it out and gives the rest whole, and the .zip streamed
// into a picked file fails and leaves nothing of it.
const CHANGED = 'Set/Sub/b.d64';
async function changedSinceRun(page, folder) {
  writeFileSync(join(folder, CHANGED), imageWithNames('B', '\x81?'));
  const later = new Date(Date.now() + 60_000);
  utimesSync(join(folder, CHANGED), later, later);
  await page.evaluate(() => { window.standIn.faults = []; });
  const target = 'target-changed';
  await save(page, { path: target });
  assert.equal(await saveState(page), 'failed', 'a changed source: #save-progress');
  const [message, ...others] = await saveMessages(page);
  assert.deepEqual(others, [], 'messages beside the changed source');
  assert.match(message, /^'Set\/Sub\/b\.d64' was not written: NotReadableError: .* run again/);
  const { files } = await readFolder(page, target);
  assert.deepEqual(Object.keys(files).sort(), Object.keys(SET).filter((path) => path !== CHANGED).sort(),
    'the files written');
  for (const [path, bytes] of Object.entries(files)) {
    checkFile(DIRECTION, path, Buffer.from(SET[path]), bytes);
  }

  await save(page, { button: '#download-zip' });
  assert.equal(await saveState(page), 'failed', 'a changed source in the .zip: #save-progress');
  const said = (await saveMessages(page)).join(' | ');
  assert.match(said, /^'Set\/Sub\/b\.d64' was not written: NotReadableError: .* run again .* gone/);
  assert.deepEqual(Object.keys((await readFolder(page, PICKED)).files), [], 'the picked file is left');
}

await withBrowser(async (browser) => {
  const { page, problems } = await openPage(browser, { initScript: pickers() });
  // The folder stays on the disk until the last write: a write reads its
  // files again.
  await withScratchFolder('d64marker-failure-', async (folder) => {
    writeTree(folder, SET);
    await page.check(`#direction-${DIRECTION}`);
    const run = await currentRun(page);
    await page.setInputFiles('#folder-input', join(folder, 'Set'));
    await waitForRunAfter(page, run, DIRECTION);
    await failHalfWay(page);
    await changedSinceRun(page, folder);
  });

  // A .zip streamed into a picked file, whose write fails; the runs write
  // into no folder.
  await page.click('#output-folder-clear');
  await convertFiles(page, [{ name: 'a.d64', bytes: SET['Set/a.d64'] }, { name: 'b.d64', bytes: SET['Set/Sub/b.d64'] }],
    DIRECTION);
  await page.evaluate((faulty) => { window.standIn.faults = [faulty]; },
    { name: 'd64marker-images.zip', at: 'write', ...ERROR });
  await save(page, { button: '#download-zip' });
  assert.equal(await saveState(page), 'failed', 'the picked file: #save-progress');
  const said = (await saveMessages(page)).join(' | ');
  assert.match(said, /gone/, 'the page does not say that the picked file is gone');
  assert.match(said, /d64marker-images\.zip/);
  assert.deepEqual(Object.keys((await readFolder(page, PICKED)).files), [], 'the picked file is left');
  noProblems(problems);
});
