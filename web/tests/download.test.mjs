// SPDX-License-Identifier: MIT
// #download-zip gives one chosen file back as itself: a .zip, its entries
// in order with their names, dates and comments, its images converted and
// every other entry, a damaged image too, as it was; a .gz packed again
// under the header it had, byte for byte, a .gz of two members as one; an
// image converted; each under its own name, which the button names, and so
// is one image converted beside files refused on their own; a .gz whose
// names do not change, from its row too, as it came. In a browser without
// the pickers, no folder is offered to write into, "Choose a folder" opens
// the folder input, and a download leaves no progress on the page.
// With several files chosen it gives d64marker-images.zip, each chosen
// file an entry of it, and where the browser has showSaveFilePicker,
// streams that into the file picked there in place of a download, with
// #save-progress, with one worker as with many.

import assert from 'node:assert/strict';

import {
  attribute, convertFiles, download, downloadImage, noProblems, openPage, pathsWith, withBrowser,
} from './browser.mjs';
import { gzipMember, gzipOf } from './collection.mjs';
import { imageWithNames, loopedImage } from './d64.mjs';
import { checkFile } from './outputs.mjs';
import {
  PICKED, pickers, readFolder, save, saveState, standInState,
} from './pickers.mjs';
import { entryOf, readZip, zipBytes } from './zipfile.mjs';

// A gzip image as a packer elsewhere leaves it: a name of its own, a time,
// another system's OS byte, an extra field, a comment and the header's
// CRC-16; and the same image packed as two members.
const GZIP_HEADER = {
  name: 'Dated Disk.d64', mtime: 612_345_678, xfl: 2, os: 11, extra: Buffer.from('DM\x04\x00d64m', 'latin1'),
  comment: 'side A, as copied in 1989', hcrc: true,
};
const dated = imageWithNames('DATED', '?\x81?');
const datedGzip = gzipMember(dated, GZIP_HEADER);
const twoMembers = Buffer.concat([gzipMember(dated.subarray(0, 100_000), GZIP_HEADER),
  gzipMember(dated.subarray(100_000), { os: 3 })]);

const release = zipBytes([
  entryOf('release.nfo', Buffer.from('Greetings to everyone, ÄÖÜ\r\n'),
    { mtime: new Date(1992, 5, 6, 7, 8, 10), comment: 'the notes' }),
  entryOf('disks/one.d64', imageWithNames('ONE', '?\x81A?'), { mtime: new Date(1988, 0, 31, 23, 59, 58) }),
  entryOf('disks/more/TWO.D64', imageWithNames('TWO', '\x81\x81'), { level: 0 }),
  entryOf('disks/bad.d64', loopedImage('BAD')),
  entryOf('disks/dated.d64.gz', datedGzip, { level: 0 }),
], { comment: 'a release' });

// Each file alone, with the text of the button and the name it is given under.
const ALONE = [
  { name: 'release.zip', bytes: release, refused: ['release/disks/bad.d64'] },
  { name: 'single.d64.gz', bytes: gzipOf(imageWithNames('SINGLE', '??\x81'), 'single.d64'), refused: [] },
  { name: 'dated.d64.gz', bytes: datedGzip, refused: [] },
  { name: 'members.d64.gz', bytes: twoMembers, refused: [] },
  { name: 'loose.d64', bytes: imageWithNames('LOOSE', '\x81?'), refused: [] },
];
const DIRECTION = 'both';
const given = (file) => Buffer.from(file.bytes);

// A browser without either picker.
function withoutPickers() {
  delete Window.prototype.showDirectoryPicker;
  delete window.showDirectoryPicker;
}

// After a download, nothing of the write stays on the page: no progress
// bar, no Cancel.
async function nothingLeft(page, what) {
  await page.waitForFunction(() => document.getElementById('save-progress').dataset.state === 'done');
  const shown = await page.locator('progress, #save-cancel, #save-text').evaluateAll(
    (elements) => elements.filter((element) => element.checkVisibility()).map((element) => element.id));
  assert.deepEqual(shown, [], `${what}: left on the page after the download`);
}

await withBrowser(async (browser) => {
  // Without the pickers: a download.
  {
    const { page, problems } = await openPage(browser, { initScript: withoutPickers });
    assert.deepEqual(await page.evaluate(() => ['showSaveFilePicker', 'showDirectoryPicker'].filter(
      (name) => name in window)), [], 'the pickers left');
    for (const id of ['#output-folder', '#output-folder-hint', '#save-back']) {
      assert.equal(await page.locator(id).isHidden(), true, `${id} without a folder picker`);
    }
    // "Choose a folder" opens the folder input in its place.
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#open-folder')]);
    assert.equal(await chooser.element().getAttribute('id'), 'folder-input', 'the chooser of #open-folder');
    for (const file of ALONE) {
      await convertFiles(page, [file], DIRECTION);
      const refused = await page.locator(`#results ${attribute('data-status', 'refused')}`)
        .evaluateAll((rows) => rows.map((row) => row.dataset.path));
      assert.deepEqual(refused, file.refused, `${file.name}: the rows refused`);
      assert.equal((await page.textContent('#download-zip')).trim(), `Download ${file.name}`);
      const { name, bytes } = await download(page, '#download-zip');
      assert.equal(name, file.name, 'the name of the download');
      checkFile(DIRECTION, file.name, given(file), bytes);
      await nothingLeft(page, file.name);
      // A gzip image's own download, from its row, is packed the same way.
      if (file.name.endsWith('.gz')) {
        checkFile(DIRECTION, file.name, given(file), (await downloadImage(page, file.name)).bytes);
      }
    }

    // A .gz whose names the run leaves as they were: its row's download and
    // #download-zip give it as it came, not packed again.
    const plain = { name: 'plain.d64.gz', bytes: gzipOf(imageWithNames('PLAIN', 'AB'), 'plain.d64') };
    await convertFiles(page, [plain], DIRECTION);
    assert.equal(await page.getAttribute(`#results ${attribute('data-path', plain.name)}`, 'data-changed'), '0');
    assert.ok((await downloadImage(page, plain.name)).bytes.equals(given(plain)), 'the row\'s download of a .gz unchanged');
    assert.ok((await download(page, '#download-zip')).bytes.equals(given(plain)), 'the download of a .gz unchanged');
    await nothingLeft(page, plain.name);

    // One image converted, the files beside it refused: the image alone.
    const loose = ALONE.find(({ name }) => name === 'loose.d64');
    await convertFiles(page, [{ name: 'short.d64', bytes: new Uint8Array(1000) }, loose,
      { name: 'looped.d64', bytes: loopedImage('LOOPED') }], DIRECTION);
    assert.deepEqual(await pathsWith(page, 'refused'), ['looped.d64', 'short.d64'], 'the rows refused');
    assert.equal((await page.textContent('#download-zip')).trim(), 'Download loose.d64');
    const { name, bytes } = await download(page, '#download-zip');
    assert.equal(name, 'loose.d64', 'the name of the download of the one image converted');
    checkFile(DIRECTION, name, given(loose), bytes);
    await nothingLeft(page, name);
    noProblems(problems);
  }

  // With it: the picked file; on a machine of one processor too, whose one
  // worker writes the .zip and deflates its entries itself.
  for (const processors of [null, 1]) {
    const { page, problems } = await openPage(browser, { initScript: pickers(), processors });
    const downloads = [];
    page.on('download', (started) => downloads.push(started.suggestedFilename()));
    await convertFiles(page, ALONE, DIRECTION);
    assert.equal((await page.textContent('#download-zip')).trim(), 'Download all as .zip');
    assert.equal(await save(page, { button: '#download-zip' }), null, 'a dialog before the picked file');
    assert.equal(await saveState(page), 'done');
    assert.deepEqual((await standInState(page)).saved, ['d64marker-images.zip'], 'the name suggested');
    const { files } = await readFolder(page, PICKED);
    assert.deepEqual(Object.keys(files), ['d64marker-images.zip']);
    readZip(files['d64marker-images.zip'], ({ entries }) => {
      assert.deepEqual(entries.map(({ name }) => name).sort(), ALONE.map(({ name }) => name).sort(),
        'each chosen file, an entry of its own name');
      for (const file of ALONE) {
        checkFile(DIRECTION, file.name, given(file), entries.find(({ name }) => name === file.name).bytes());
      }
    });
    assert.deepEqual(downloads, [], 'a download beside the picked file');
    noProblems(problems);
  }
});
