// SPDX-License-Identifier: MIT
// Images the program refuses: the page shows the program's own message for
// each, word for word, lists each as refused, and puts nothing of them in
// the .zip, while an image beside them is converted as usual.

import assert from 'node:assert/strict';

import {
  DIRECTIONS, changeDirection, convertFiles, demoImage, downloadZip, inPathOrder, messages, noProblems,
  openPage, rows, runProgram, withBrowser,
} from './browser.mjs';
import { IMAGE_SIZE, blankImage, offsetOf } from './d64.mjs';
import { gcrImage } from './gcr.mjs';

// An image whose directory sector 18/1 links on through the given sectors.
function linkedImage(...links) {
  const image = blankImage();
  let from = offsetOf(18, 1);
  for (const [track, sector] of links) {
    image[from] = track;
    image[from + 1] = sector;
    from = offsetOf(track, sector);
  }
  return image;
}

// A G64 cut short in the middle of its tracks, as a download that stopped.
function cutRings() {
  const rings = gcrImage(blankImage());
  return rings.subarray(0, rings.length / 2);
}

// A G71 whose header gives a version other than 0.
function g71OfVersion(version) {
  const sides = new Uint8Array(2 * IMAGE_SIZE);
  sides.set(blankImage());
  const rings = gcrImage(sides);
  rings[8] = version;
  return rings;
}

// A file of the given length that begins with the text.
function startingWith(text, length) {
  const bytes = new Uint8Array(length);
  bytes.set(new TextEncoder().encode(text));
  return bytes;
}

const CASES = [
  {
    name: 'short.d64',
    bytes: new Uint8Array(1000),
    message: "ERROR: File 'short.d64' is too short for a D64 image.",
  },
  {
    name: 'empty.d64',
    bytes: new Uint8Array(0),
    message: "ERROR: File 'empty.d64' is too short for a D64 image.",
  },
  {
    name: 'one-byte-short.d64',
    bytes: blankImage().subarray(0, IMAGE_SIZE - 1),
    message: "ERROR: File 'one-byte-short.d64' is too short for a D64 image.",
  },
  {
    // The name reaches the message as it was given, in UTF-8 both ways.
    name: 'Ärger’s "disk".d64',
    bytes: new Uint8Array(10),
    message: 'ERROR: File \'Ärger’s "disk".d64\' is too short for a D64 image.',
  },
  {
    name: 'loop.d64',
    bytes: linkedImage([18, 1]),
    message: "ERROR: Directory of 'loop.d64' is damaged at track 18, sector 1.",
  },
  {
    name: 'ring.d64',
    bytes: linkedImage([18, 4], [18, 1]),
    message: "ERROR: Directory of 'ring.d64' is damaged at track 18, sector 1.",
  },
  {
    name: 'back-to-header.d64',
    bytes: linkedImage([18, 0]),
    message: "ERROR: Directory of 'back-to-header.d64' is damaged at track 18, sector 0.",
  },
  {
    name: 'track41.d64',
    bytes: linkedImage([41, 0]),
    message: "ERROR: Directory of 'track41.d64' is damaged at track 41, sector 0.",
  },
  {
    name: 'cut.g64',
    bytes: cutRings(),
    message: "ERROR: File 'cut.g64' is a damaged G64 image: track 18 runs past the end of the file.",
  },
  {
    // Told by its signature, whatever its name.
    name: 'sides.bin',
    bytes: g71OfVersion(1),
    message: "ERROR: File 'sides.bin' is a damaged G71 image: its version is 1, not 0.",
  },
  // Files of other kinds, chosen as they are: each named as what it is.
  {
    name: 'tape.t64',
    bytes: startingWith('C64 tape image file', 40_000),
    message: "ERROR: File 'tape.t64' is a T64 tape image, not a disk image: copy its files to a D64 first.",
  },
  {
    name: 'prog.p00',
    bytes: startingWith('C64File\0', 1_000),
    message: "ERROR: File 'prog.p00' is a P00 file (a single C64 file, like S00, U00 and R00), not a disk image:"
      + ' copy it to a D64 first.',
  },
  // A D1M and a D4M of zeros, with no partition table: each a damaged disk.
  {
    name: 'drive.d1m',
    bytes: new Uint8Array(829_440),
    message: "ERROR: File 'drive.d1m' is a damaged D1M image: its partition table does not begin with the"
      + ' SYSTEM entry.',
  },
  {
    // Larger than the page reads whole itself: a worker reads it.
    name: 'drive.d4m',
    bytes: new Uint8Array(3_317_760),
    message: "ERROR: File 'drive.d4m' is a damaged D4M image: its partition table does not begin with the"
      + ' SYSTEM entry.',
  },
  {
    name: 'raw.nib',
    bytes: startingWith('MNIB-1541-RAW', 40_000),
    message: "ERROR: File 'raw.nib' is a NIB image (the raw tracks of a 1541 disk), which this tool does not"
      + ' convert: convert it to a G64 or D64 first.',
  },
];

await withBrowser(async (browser) => {
  // The texts above are the program's own.
  for (const { name, bytes, message } of CASES) {
    const program = runProgram('both', name, bytes);
    assert.equal(program.ok, false, `the program converts ${name}`);
    assert.equal(program.message, message, `the program's message for ${name}`);
  }

  const demo = demoImage();
  const { page, problems } = await openPage(browser);
  for (const [index, direction] of DIRECTIONS.entries()) {
    if (index === 0) {
      await convertFiles(page, [...CASES, demo], direction);
    } else {
      await changeDirection(page, direction);
    }
    const byName = ({ name }) => name;
    assert.deepEqual(await messages(page), inPathOrder(CASES, byName).map(({ message }) => message),
      `${direction}: a message per refused image, in path order`);
    assert.deepEqual(await rows(page), inPathOrder([...CASES, demo], byName).map(({ name }) => (
      { path: name, status: name === demo.name ? 'converted' : 'refused' })),
    `${direction}: a row per file, in path order, only the example converted`);
    assert.equal(await page.locator('#results [data-path][data-status="refused"] button').count(), 0,
      `${direction}: a refused image can be opened`);

    const zip = await downloadZip(page);
    assert.deepEqual(Object.keys(zip.files), [demo.name], `${direction}: the .zip holds the converted image only`);
    assert.ok(Buffer.from(zip.files[demo.name]).equals(runProgram(direction, demo.name, demo.bytes).bytes),
      `${direction}: the bytes of ${demo.name} in the .zip`);
  }

  // With nothing converted there is nothing to download.
  await convertFiles(page, CASES.slice(0, 2), 'both');
  assert.equal(await messages(page).then((texts) => texts.length), 2);
  assert.equal(await page.locator('#download-zip').isHidden(), true, 'the .zip button with no image to zip');
  assert.equal(await page.locator('#results button.open').count(), 0);
  assert.equal(await page.getAttribute('#summary', 'data-refused'), '2');
  assert.equal(await page.getAttribute('#summary', 'data-converted'), '0');
  noProblems(problems);

  // A worker that stops in the middle of a file, as one whose runtime
  // fails would: that file is refused, the run ends, and the next run has
  // its workers again.
  const stopping = await openPage(browser, {
    initScript: () => {
      const PageWorker = window.Worker;
      window.Worker = class extends PageWorker {
        postMessage(message, ...rest) {
          if (message?.type === 'file' && message.given === 'stops.d64') {
            this.terminate();
            setTimeout(() => this.dispatchEvent(new ErrorEvent('error', { message: 'the worker stopped' })));
            return;
          }
          super.postMessage(message, ...rest);
        }
      };
    },
  });
  for (const direction of ['both', 'std']) {
    if (direction === 'both') {
      await convertFiles(stopping.page, [{ name: 'stops.d64', bytes: demo.bytes }, demo], direction);
    } else {
      await changeDirection(stopping.page, direction);
    }
    assert.deepEqual(await rows(stopping.page), [
      { path: demo.name, status: 'converted' },
      { path: 'stops.d64', status: 'refused' },
    ], `${direction}: the file whose worker stopped is refused, the other converted, in path order`);
    assert.deepEqual(await messages(stopping.page), ["ERROR: File 'stops.d64' could not be read."]);
  }
  noProblems(stopping.problems);
});
