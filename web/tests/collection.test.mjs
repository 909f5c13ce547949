// SPDX-License-Identifier: MIT
// Collections as people keep them. A release .zip with subfolders, a file
// that is no image, an image whose name is in capitals, a damaged image and
// a .zip inside it; a gzip image; a loose image whose name needs quoting in
// the CSV report, two of the same name and one the program refuses: every
// image lands where it should in the page's .zip with the program's bytes
// (a gzip image packed again under its name), the other files as they were,
// the damaged and refused ones named in the messages and the report with the
// program's text: inside an archive or a folder carried over as they were,
// chosen on their own left out. A folder keeps its files' relative paths.
// Archives that are cut short or fail their CRC are named and skipped while
// the rest goes on; inside an archive, an entry that fails its CRC or
// claims more than any disk image is named and carried over as it is. The real D71 and D81
// images, .zip and .gz files, where they are at hand, are treated the same way.
// A G64 made here is converted in the release and in a gzip file as the
// program converts it, its row counting its names; one cut short is refused
// with the program's text and carried over.

import assert from 'node:assert/strict';
import { readFileSync, readdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';

import {
  convertFiles, currentRun, downloadZip, noProblems, openPage, waitForRunAfter, withBrowser,
} from './browser.mjs';
import {
  checkRun, expectedOutput, fflate, gzipOf, withScratchFolder, writeTree, zipOf,
} from './collection.mjs';
import { imageWithNames, loopedImage, nameBytes } from './d64.mjs';
import { gcrImage } from './gcr.mjs';

const text = (value) => new TextEncoder().encode(value);

// An image whose entries' names begin with the given characters ("\x81" is
// the inverted spade), one per slot of the first directory sector.


const one = imageWithNames('ONE', '?\x81A?');
const two = imageWithNames('TWO', '\x81\x81');
const three = imageWithNames('THREE', '?B');
const quoted = imageWithNames('QUOTED', '\x81?');
const twins = [imageWithNames('TWIN A', '?'), imageWithNames('TWIN B', '\x81')];
const single = imageWithNames('SINGLE', '??\x81');
const ringed = imageWithNames('RINGED', '\x81?\x81?');
const cutRings = gcrImage(imageWithNames('CUT', '?'));
const nfo = text('Release notes\r\nGreetings to everyone, ÄÖÜ\r\n');
const notes = text('notes inside the inner archive\n');

// The release, in the order its entries are stored, with where each lands.
const RELEASE = [
  { entry: 'release.nfo', bytes: nfo, image: false },
  { entry: 'disks/one.d64', bytes: one, image: true },
  { entry: 'disks/more/TWO.D64', bytes: two, image: true },
  // Named in its message with the path it has in the output.
  { entry: 'disks/bad.d64', bytes: loopedImage('BAD'), image: true },
  { entry: 'disks/ringed.g64', bytes: gcrImage(ringed), sectors: ringed, image: true },
  { entry: 'disks/cut.g64', bytes: cutRings.subarray(0, cutRings.length / 2), image: true },
];
const INNER = [
  { entry: 'three.d64', bytes: three, image: true },
  { entry: 'notes.txt', bytes: notes, image: false },
];
const zipFiles = (files) => zipOf(Object.fromEntries(files.map(({ entry, bytes }) => [entry, bytes])));
const release = zipFiles([...RELEASE, { entry: 'extras.zip', bytes: zipFiles(INNER) }]);

const CHOSEN = [
  { name: 'release.zip', bytes: release },
  { name: 'single.d64.gz', bytes: gzipOf(single, 'single.d64') },
  { name: 'single.g64.gz', bytes: gzipOf(gcrImage(single), 'single.g64') },
  { name: 'Disk "one", side A.d64', bytes: quoted },
  { name: 'twin.d64', bytes: twins[0] },
  { name: 'twin.d64', bytes: twins[1] },
  { name: 'short.d64', bytes: new Uint8Array(1000) },
];
const LANDED = [
  ...RELEASE.map(({ entry, ...file }) => ({ path: `release/${entry}`, ...file })),
  ...INNER.map(({ entry, ...file }) => ({ path: `release/extras/${entry}`, ...file })),
  { path: 'single.d64.gz', bytes: single, image: true, gzip: true },
  { path: 'single.g64.gz', bytes: gcrImage(single), sectors: single, image: true, gzip: true },
  { path: 'Disk "one", side A.d64', bytes: quoted, image: true },
  { path: 'twin.d64', bytes: twins[0], image: true },
  { path: 'twin (2).d64', given: 'twin.d64', bytes: twins[1], image: true },
  { path: 'short.d64', bytes: new Uint8Array(1000), image: true },
];

// A folder as a person picks it: its name, then the paths inside.
const FOLDER = [
  { path: 'Collection/Games/A/one.d64', bytes: one, image: true },
  { path: 'Collection/Games/B/Two.d64', bytes: two, image: true },
  { path: 'Collection/Notes/readme.txt', bytes: notes, image: false },
  { path: 'Collection/broken.d64', bytes: loopedImage('BROKEN'), image: true },
];

// A stored archive with one byte of an entry changed, found by bytes that
// only that entry holds: its CRC no longer matches.
function withFlippedByte(zip, marker) {
  const copy = zip.slice();
  copy[Buffer.from(zip).indexOf(Buffer.from(marker))] ^= 0xff;
  return copy;
}

// Every central directory record claims `size` unpacked bytes.
function claimingSize(zip, size) {
  const copy = zip.slice();
  const view = new DataView(copy.buffer);
  for (let at = copy.length - 22; at >= 0; at -= 1) {
    if (view.getUint32(at, true) === 0x02014b50) {
      view.setUint32(at + 24, size, true);
    }
  }
  return copy;
}

const stored = zipOf({ 'a.d64': one, 'b.d64': two }, 0);
const packed = gzipOf(one, 'one.d64');
// Damaged files chosen on their own, each with what its message must say
// beyond its name, where it says more.
const DAMAGED = [
  { name: 'cut.zip', bytes: stored.subarray(0, stored.length / 2) },
  { name: 'cut.d64.gz', bytes: packed.subarray(0, packed.length - 4) },
  { name: 'crc.d64.gz', bytes: Uint8Array.from(packed, (byte, i) => (i === packed.length - 8 ? byte ^ 1 : byte)),
    reason: /CRC/ },
];
// Archives with damaged entries: the second entry's disk name changed, so
// that it fails its CRC; every entry claiming to be larger than any disk
// image. Each such entry is named and carried over as it is; the rest of
// the archive is converted.
const crcZip = withFlippedByte(stored, nameBytes('TWO'));
const bombZip = claimingSize(stored, 0xf000_0000);
const DAMAGED_ENTRIES = [
  { name: 'crc.zip', bytes: crcZip, entries: [
    { path: 'crc/a.d64', bytes: one, image: true },
    { path: 'crc/b.d64', bytes: fflate.unzipSync(crcZip)['b.d64'], refused: /the CRC of 'b\.d64' does not match/ },
  ] },
  { name: 'bomb.zip', bytes: bombZip, entries: [
    { path: 'bomb/a.d64', refused: /'a\.d64' is larger than any disk image/ },
    { path: 'bomb/b.d64', refused: /'b\.d64' is larger than any disk image/ },
  ] },
];

// The D71 and D81 images, archives and gzip images kept beside the real
// D64 disks, each with its files as they land in the output.
function realFormats() {
  const folder = process.env.D64MARKER_REAL_DISKS && join(process.env.D64MARKER_REAL_DISKS, 'formats');
  let names;
  try {
    names = readdirSync(folder).filter((name) => /\.(zip|gz|d71|d81)$/i.test(name)).sort();
  } catch {
    console.log(`real formats: ${folder || 'D64MARKER_REAL_DISKS is not set'} is missing: they are not tried`);
    return [];
  }
  return names.map((name) => {
    const bytes = readFileSync(join(folder, name));
    if (!/\.(zip|gz)$/i.test(name)) {
      return { name, bytes, landed: [{ path: name, bytes, image: true }] };
    }
    if (name.endsWith('.gz')) {
      return { name, bytes, landed: [{ path: name, bytes: fflate.gunzipSync(bytes), image: true, gzip: true }] };
    }
    const landed = Object.entries(fflate.unzipSync(bytes)).filter(([entry]) => !entry.endsWith('/'))
      .map(([entry, data]) => ({
        path: `${name.replace(/\.zip$/i, '')}/${entry}`, bytes: data, image: /\.d(64|71|81)$/i.test(entry),
      }));
    return { name, bytes, landed };
  });
}

await withBrowser(async (browser) => {
  const { page, problems } = await openPage(browser);

  await convertFiles(page, CHOSEN, 'std');
  const report = await checkRun(page, expectedOutput('std', LANDED));
  assert.ok(report.text.includes('\r\n"Disk ""one"", side A.d64",D64,'), 'a path with quotes and a comma, quoted');
  // The rows are in path order; the .zip keeps the order chosen, and the
  // release the order of its entries.
  assert.deepEqual(Object.keys(report.zip.landed), LANDED.map(({ path }) => path).filter((path) => path !== 'short.d64'),
    'the files in the .zip, in the order chosen');

  // The folder stays until the .zip is made: the page reads a file it
  // carries over from the disk only then.
  await page.check('#direction-koala');
  await withScratchFolder('d64marker-folder-', async (folder) => {
    writeTree(folder, Object.fromEntries(FOLDER.map(({ path, bytes }) => [path, bytes])));
    const run = await currentRun(page);
    await page.setInputFiles('#folder-input', join(folder, 'Collection'));
    await waitForRunAfter(page, run, 'koala');
    // A browser lists a folder's files in an order of its own; the page
    // in path order, "broken" before "Games" whatever their case.
    const shownOrder = await page.locator('#results [data-path]').evaluateAll(
      (rows) => rows.map((row) => row.dataset.path));
    assert.deepEqual(shownOrder, ['Collection/broken.d64', 'Collection/Games/A/one.d64', 'Collection/Games/B/Two.d64',
      'Collection/Notes/readme.txt'], 'the folder\'s relative paths, in path order');
    await checkRun(page, expectedOutput('koala', FOLDER));

    // A file carried over that is gone by the time the .zip is made: the
    // page says which, and keeps what it converted.
    rmSync(join(folder, 'Collection/Notes/readme.txt'));
    await page.click('#download-zip');
    await page.waitForFunction(() => /could not be made/.test(document.querySelector('#zip-note').textContent));
    const note = await page.locator('#zip-note').textContent();
    assert.match(note, /'Collection\/Notes\/readme\.txt' could not be read/, note);
    assert.equal(await page.locator('#results').getAttribute('data-state'), 'done');
    assert.equal(await page.locator('#download-zip').isDisabled(), false, 'the .zip may be asked for again');
  });

  // Each damaged file chosen on its own is named in a message of its own
  // and in the report, and left out; the image chosen with them is
  // converted all the same.
  await convertFiles(page, [...DAMAGED, { name: 'fine.d64', bytes: one }], 'both');
  const shown = await page.locator('#messages li').allTextContents();
  assert.equal(shown.length, DAMAGED.length, `the messages: ${shown.join(' | ')}`);
  const messageOn = (name) => shown.find((message) => message.includes(`'${name}'`));
  DAMAGED.forEach(({ name, reason }) => {
    assert.match(messageOn(name) ?? `no message names ${name}`, reason ?? /./, `the message on ${name}`);
  });
  await checkRun(page, [
    ...DAMAGED.map(({ name, bytes }) => ({
      path: name, bytes, image: false, status: 'refused', message: messageOn(name),
      format: /\.zip$/.test(name) ? 'zip' : 'gzip',
    })),
    ...expectedOutput('both', [{ path: 'fine.d64', bytes: one, image: true }]),
  ]);

  // An archive's damaged entry is refused by name, its archive's name in
  // the message, and carried over as it is; the bomb's entries are refused
  // before a byte of them is inflated, and the bomb, with nothing
  // converted, is given back as it came.
  for (const { name, bytes, entries } of DAMAGED_ENTRIES) {
    await convertFiles(page, [{ name, bytes }], 'both');
    const texts = await page.locator('#messages li').allTextContents();
    const refused = entries.filter((entry) => entry.refused);
    assert.equal(texts.length, refused.length, `the messages on ${name}: ${texts.join(' | ')}`);
    refused.forEach((entry, i) => {
      assert.ok(texts[i].includes(`'${name}'`), `no message names ${name}: ${texts[i]}`);
      assert.match(texts[i], entry.refused);
    });
    const fine = expectedOutput('both', entries.filter((entry) => !entry.refused));
    const expected = entries.map((entry) => (entry.refused
      ? { ...entry, image: false, status: 'refused', format: '', message: texts[refused.indexOf(entry)] }
      : fine.shift()));
    if (name === 'bomb.zip') {
      const zip = await downloadZip(page);
      assert.equal(zip.name, name, 'one archive chosen is given as itself');
      assert.ok(Buffer.from(zip.files[name]).equals(bytes), 'the bomb, with nothing converted, as it came');
    } else {
      await checkRun(page, expected);
    }
  }

  // Entry names that climb out of the archive's folder stay inside it.
  await convertFiles(page, [{ name: 'slip.zip', bytes: zipOf({ '../../escape.d64': one, '/abs/C:/notes.txt': notes }) }],
    'std');
  await checkRun(page, expectedOutput('std', [
    { path: 'slip/escape.d64', bytes: one, image: true },
    { path: 'slip/abs/notes.txt', bytes: notes, image: false },
  ]));

  const real = realFormats();
  if (real.length > 0) {
    await convertFiles(page, real, 'both');
    const landed = real.flatMap((chosen) => chosen.landed);
    await checkRun(page, expectedOutput('both', landed));
    console.log(`real formats: ${real.length} files chosen, ${landed.length} in the output,`
      + ' as the program writes them');
  }
  noProblems(problems);
});
