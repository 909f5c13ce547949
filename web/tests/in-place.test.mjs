// SPDX-License-Identifier: MIT
// A folder chosen with #open-folder and saved into itself with #save-back,
// which alone asks to write there (refused, nothing is written): only the files
// whose bytes change are written, with the program's bytes (a .gz under
// the header it had); the rest are not opened for writing. A second run, in the other direction, reads the
// files as written, not as first chosen: its counts and its second save
// are the program's over the bytes of the first.

import assert from 'node:assert/strict';
import { gunzipSync } from 'node:zlib';

import {
  changeDirection, currentRun, noProblems, openPage, rows, waitForRunAfter, withBrowser,
} from './browser.mjs';
import { gzipMember, programOutcomes, summary } from './collection.mjs';
import { imageWithNames } from './d64.mjs';
import { checkOutput, isImage } from './outputs.mjs';
import {
  pickers, readFolder, save, saveState, standInState, writeFolder,
} from './pickers.mjs';
import { entryOf, readZip, zipBytes } from './zipfile.mjs';

const COLLECTION = {
  'Games/one.d64': imageWithNames('ONE', '?\x81?'),
  'Games/three.d64.gz': gzipMember(imageWithNames('THREE', '?\x81'), {
    name: 'three.d64', mtime: 700_000_000, os: 11, comment: 'as it came', hcrc: true,
  }),
  // Neither marker: no direction changes it.
  'Games/plain.d64': imageWithNames('PLAIN', 'AB'),
  'Games/two.zip': zipBytes([
    entryOf('two.d64', imageWithNames('TWO', '?\x81')),
    entryOf('two.nfo', Buffer.from('two')),
  ]),
  'notes.txt': Buffer.from('notes\n'),
};
const CHANGED = ['one.d64', 'three.d64.gz', 'two.zip'];

// The files with the folder's name before their paths, as the page lists them.
const underFolder = (files) => Object.fromEntries(Object.entries(files).map(([path, bytes]) => [`Collection/${path}`,
  bytes]));

// The names changed, as the program counts them, over every image among
// the files, inside their zips and in their .gz files.
function namesChanged(direction, files) {
  const unpacked = ([path, bytes]) => {
    const name = path.split('/').pop();
    if (/\.zip$/.test(name)) {
      return readZip(bytes, ({ entries }) => entries.filter((entry) => isImage(entry.name, entry.size))
        .map((entry) => ({ path: entry.name, bytes: entry.bytes() })));
    }
    if (/\.gz$/.test(name)) {
      return [{ path: name.replace(/\.gz$/, ''), bytes: gunzipSync(bytes) }];
    }
    return [{ path: name, bytes }];
  };
  const images = Object.entries(files).flatMap(unpacked)
    .filter(({ path: name, bytes: data }) => isImage(name, data.length));
  return programOutcomes(direction, images).reduce((sum, { changed }) => sum + (changed ?? 0), 0);
}

// Saves the collection into itself and gives the names of the files opened
// for writing.
async function saveInPlace(page) {
  const before = (await standInState(page)).writes.length;
  await save(page, { button: '#save-back' });
  assert.equal(await saveState(page), 'done');
  return (await standInState(page)).writes.slice(before).sort();
}

await withBrowser(async (browser) => {
  const { page, problems } = await openPage(browser, { initScript: pickers() });
  await writeFolder(page, 'Collection', COLLECTION);
  await page.check('#direction-koala');
  const run = await currentRun(page);
  await page.evaluate(() => window.standIn.picks.push('Collection'));
  await page.click('#open-folder');
  await waitForRunAfter(page, run, 'koala');
  const listed = (await rows(page)).map(({ path }) => path);
  for (const path of ['Games/one.d64', 'Games/plain.d64', 'notes.txt']) {
    assert.ok(listed.includes(`Collection/${path}`), `no row of Collection/${path}: ${listed.join(', ')}`);
  }

  // The folder opened for reading, and #save-back there alone asks to
  // write, once clicked.
  assert.equal((await page.textContent('#save-back')).trim(), 'Save back into Collection');
  assert.deepEqual((await standInState(page)).permissions, [], 'the permissions asked before #save-back');
  // Refused, the page writes nothing and asks again at the next click.
  const opened = (await standInState(page)).writes.length;
  await page.evaluate(() => { window.standIn.refuse = true; });
  await page.click('#save-back');
  await page.waitForFunction(() => window.standIn.permissions.length === 1);
  await page.evaluate(() => { window.standIn.refuse = false; });
  assert.deepEqual((await standInState(page)).writes.slice(opened), [], 'the files opened for writing when refused');
  const kept = (await readFolder(page, 'Collection')).files;
  assert.deepEqual(Object.keys(kept).sort(), Object.keys(COLLECTION).sort(), 'the files after a refusal');
  for (const [path, bytes] of Object.entries(COLLECTION)) {
    assert.ok(Buffer.from(kept[path]).equals(Buffer.from(bytes)), `${path} after a refusal`);
  }
  assert.deepEqual(await saveInPlace(page), CHANGED, 'the files written in place');
  // A write the refused click began late would have opened its files before
  // this one's, which waited for it.
  assert.deepEqual((await standInState(page)).writes.slice(opened).sort(), CHANGED,
    'the files opened for writing since the refused click');
  const { modes, permissions } = await standInState(page);
  assert.deepEqual({ modes, permissions }, { modes: ['read'], permissions: ['readwrite', 'readwrite'] },
    'what the page asked for');
  const first = (await readFolder(page, 'Collection')).files;
  checkOutput('koala', underFolder(COLLECTION), underFolder(first), 'the folder written in place');

  // The second run reads what the first one wrote.
  await changeDirection(page, 'std');
  assert.equal((await summary(page)).changed, namesChanged('std', first), 'the names the second run changes');
  assert.notEqual(namesChanged('std', first), namesChanged('std', COLLECTION), 'the test tells the runs apart');
  assert.deepEqual(await saveInPlace(page), CHANGED, 'the files written in place the second time');
  checkOutput('std', underFolder(first), underFolder((await readFolder(page, 'Collection')).files),
    'the folder written in place the second time');
  noProblems(problems);
});
