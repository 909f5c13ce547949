// SPDX-License-Identifier: MIT
// Entries of a zip that lie: an image entry that declares an image's size
// and inflates to 5 GiB of zeros, one that inflates to 683 bytes more than
// it declares (both sizes are a D64's), one whose CRC is not its bytes',
// and one named as an image and declared as 5 GiB, beside 5 GiB of zeros
// under another name and an honest image. The run ends, with each liar
// refused and named in #messages, the zeros carried over and the image
// converted, in far less memory than the zeros fill; the zip given back
// holds each refused entry and the zeros as they were packed.

import assert from 'node:assert/strict';

import {
  convertFiles, download, noProblems, openPage, rows, withBrowser,
} from './browser.mjs';
import { IMAGE_SIZE, imageWithNames } from './d64.mjs';
import { samplePss } from './memory.mjs';
import { checkFile } from './outputs.mjs';
import { pickers } from './pickers.mjs';
import { entryOf, zerosEntry, zipBytes } from './zipfile.mjs';

const GIB = 2 ** 30;
const PSS_LIMIT = 1.5 * GIB;

// The image with an error byte for each of its 683 sectors after them, all
// zero: the length of a D64 with its error bytes.
function withErrorBytes(image) {
  const bytes = new Uint8Array(IMAGE_SIZE + 683);
  bytes.set(image);
  return bytes;
}

const zeros = zerosEntry('zeros.bin', 5 * GIB);
const badCrc = entryOf('badcrc.d64', imageWithNames('BAD CRC', '?\x81'));
const traps = zipBytes([
  entryOf('good.d64', imageWithNames('GOOD', '?\x81?')),
  { ...zeros, name: 'bomb.d64', declaredSize: IMAGE_SIZE },
  { ...entryOf('liar.d64', withErrorBytes(imageWithNames('LIAR', '\x81'))), declaredSize: IMAGE_SIZE },
  { ...badCrc, crc: (badCrc.crc ^ 1) >>> 0 },
  { ...zeros, name: 'huge.d64' },
  zeros,
]);
// In the order they are stored, between good.d64 and zeros.bin.
const REFUSED = ['bomb.d64', 'liar.d64', 'badcrc.d64', 'huge.d64'];

await withBrowser(async (browser) => {
  const { page, problems } = await openPage(browser, { initScript: pickers({ savePicker: false }) });
  const peak = samplePss();
  await convertFiles(page, [{ name: 'traps.zip', bytes: traps }], 'both');
  // The rows come in path order.
  assert.deepEqual(await rows(page), [
    { path: 'traps/badcrc.d64', status: 'refused' },
    { path: 'traps/bomb.d64', status: 'refused' },
    { path: 'traps/good.d64', status: 'converted' },
    { path: 'traps/huge.d64', status: 'refused' },
    { path: 'traps/liar.d64', status: 'refused' },
    { path: 'traps/zeros.bin', status: 'carried' },
  ], 'the rows');
  const messages = await page.locator('#messages li').allTextContents();
  assert.equal(messages.length, REFUSED.length, `the messages: ${messages.join(' | ')}`);
  for (const entry of REFUSED) {
    assert.equal(messages.filter((message) => message.includes(entry)).length, 1, `a message naming ${entry}`);
  }
  assert.match(messages.find((message) => message.includes('badcrc.d64')), /CRC/);

  const { name, bytes } = await download(page, '#download-zip');
  assert.equal(name, 'traps.zip');
  checkFile('both', name, traps, bytes);
  const pss = peak();
  assert.ok(pss < PSS_LIMIT, `the browser took ${Math.round(pss / 2 ** 20)} MiB`);
  console.log(`peak PSS of the browser: ${Math.round(pss / 2 ** 20)} MiB`);
  noProblems(problems);
});
