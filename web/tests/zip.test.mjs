// SPDX-License-Identifier: MIT
// Fifty images chosen at once: the progress bar moves while they are
// converted, and the .zip holds every one of them under its own name, with
// the bytes the program writes. Two share a name and a third already bears
// the name the first free one would get: the page names them apart in the
// .zip and says so, on the page and in the report, and each one's own
// download keeps the source's name.

import assert from 'node:assert/strict';

import {
  attribute, changeDirection, convertFiles, download, downloadImage, downloadZip, noProblems, openPage, pathsWith,
  runProgram, withBrowser,
} from './browser.mjs';
import { PRG, SEQ, blankImage, setEntry, writeFile } from './d64.mjs';

const COUNT = 50;
const DIRECTION = 'koala';
const FIRST_CHARACTERS = ['?', '\x81', 'A', '?'];

// Image n: its own disk name, n % 8 + 1 entries whose names begin with "?",
// the inverted spade or a letter, and a data sector holding n.
function image(n) {
  const bytes = blankImage({ diskName: `DISK ${n}`, directory: [[18, 1], [18, 4]] });
  const entries = (n % 8) + 1;
  for (let slot = 0; slot < entries; slot += 1) {
    const name = `${FIRST_CHARACTERS[(n + slot) % FIRST_CHARACTERS.length]}FILE ${n}-${slot}`;
    const start = [1 + (slot % 17), n % 21];
    const blocks = writeFile(bytes, [start], new Uint8Array([0x01, 0x08, n, slot]));
    setEntry(bytes, [18, slot < 4 ? 1 : 4], slot % 4, { type: slot % 3 ? PRG : SEQ, name, start, blocks });
  }
  return bytes;
}

// The names as chosen, and as the .zip must hold them.
const TWINS = { 10: 'twin.d64', 20: 'twin (2).d64', 30: 'twin.d64' };
const ZIP_NAMES = { 10: 'twin.d64', 20: 'twin (2).d64', 30: 'twin (3).d64' };
const sources = Array.from({ length: COUNT }, (_, n) => ({
  name: TWINS[n] ?? `disk-${String(n).padStart(2, '0')}.d64`,
  zipName: ZIP_NAMES[n] ?? `disk-${String(n).padStart(2, '0')}.d64`,
  bytes: image(n),
}));

await withBrowser(async (browser) => {
  assert.equal(new Set(sources.map(({ bytes }) => Buffer.from(bytes).toString('base64'))).size, COUNT,
    'the images differ from one another');
  const expected = sources.map(({ name, bytes }) => {
    const program = runProgram(DIRECTION, name, bytes);
    assert.ok(program.ok, `the program refuses image ${name}: ${program.message}`);
    return program.bytes;
  });

  const { page, problems } = await openPage(browser);
  // Records the progress bar at every change of its value.
  await page.evaluate(() => {
    const box = document.getElementById('progress-box');
    const bar = document.getElementById('progress');
    const results = document.getElementById('results');
    window.progressSeen = [];
    new MutationObserver(() => {
      if (!box.hidden && !window.stopSampling) {
        window.progressSeen.push({ run: Number(results.dataset.run), value: bar.value, max: bar.max });
      }
    }).observe(bar, { attributes: true, attributeFilter: ['value'] });
  });
  // The first run reads the files, the second converts them again in the
  // direction this test checks.
  await convertFiles(page, sources, 'both');
  await changeDirection(page, DIRECTION);
  const seen = await page.evaluate(() => {
    window.stopSampling = true;
    return window.progressSeen;
  });
  const runs = [...new Set(seen.map(({ run }) => run))];
  assert.equal(runs.length, 2, `the progress bar showed in ${runs.length} runs, not 2`);
  for (const run of runs) {
    assert.ok(seen.some((s) => s.run === run && s.max === COUNT && s.value > 0 && s.value < COUNT),
      `run ${run}: the progress bar showed no step between 0 and ${COUNT}`);
  }
  assert.equal(await page.locator('#progress-box').isHidden(), true, 'the progress bar stays after the run');
  assert.equal((await pathsWith(page, 'converted')).length, COUNT);
  assert.equal(await page.locator('#messages li').count(), 0);

  const zip = await downloadZip(page);
  assert.match(zip.name, /\.zip$/);
  assert.deepEqual(Object.keys(zip.files).sort(), sources.map(({ zipName }) => zipName).sort(),
    'the .zip holds every image once, under names of its own');
  sources.forEach(({ zipName }, n) => {
    assert.ok(Buffer.from(zip.files[zipName]).equals(expected[n]), `the bytes of ${zipName} in the .zip`);
  });

  const note = await page.locator('#zip-note');
  assert.equal(await note.isVisible(), true, 'the page does not say that it renamed an image');
  assert.match(await note.textContent(), /"twin \(3\)\.d64" \(from "twin\.d64"\)/);

  assert.equal(await page.getAttribute(`#results ${attribute('data-path', 'twin (3).d64')}`, 'data-given'),
    'twin.d64', 'the renamed row names the file as chosen');
  const report = (await download(page, '#download-report')).bytes.toString('utf8').split('\r\n');
  assert.equal(report[0], 'path,format,entries,changed,status,note');
  const renamed = report.filter((line) => line.startsWith('twin'));
  assert.equal(renamed.length, 3);
  assert.match(renamed.find((line) => line.startsWith('twin (3).d64,')), /,converted,"renamed from ""twin\.d64"""$/,
    'the report says which image was renamed');
  assert.doesNotMatch(renamed.filter((line) => !line.startsWith('twin (3)')).join('\n'), /renamed/);

  // A download of its own keeps the source's name, for each of the twins.
  for (const n of [10, 30]) {
    const { name, bytes } = await downloadImage(page, sources[n].zipName);
    assert.equal(name, 'twin.d64');
    assert.ok(bytes.equals(expected[n]), `the bytes of image ${n}, downloaded alone`);
  }
  noProblems(problems);
});
