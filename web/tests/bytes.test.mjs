// SPDX-License-Identifier: MIT
// The page writes what the program writes: for the example image, its G64
// and a G71 made here from their sectors, and every real disk image, in
// each direction, each image's copy in the .zip, and the own download of the
// example, its G64 and the G71, equal, byte for byte, the program's output
// for the same file and option; an image the program refuses gets the
// program's message, a row that says so and nothing in the .zip. Each row
// of an image made here counts the names changed, which in a G64 or G71
// are as many as in its sectors, however many of its bytes change.
// Changing the direction converts the chosen images again.
// Prints, without judging them, how long the page takes over the real disks
// and how much JavaScript heap it uses meanwhile, and the page's size.

import assert from 'node:assert/strict';
import { statSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';

import {
  DIRECTIONS, attribute, changeDirection, convertFiles, demoImage, downloadImage, downloadZip, messages,
  inPathOrder, noProblems, openPage, pagePath, pathsWith, realDisks, runProgram, withBrowser,
} from './browser.mjs';
import {
  IMAGE_SIZE, imageWithNames, offsetOf, setEntry,
} from './d64.mjs';
import { gcrImage } from './gcr.mjs';

const demo = demoImage();
const real = realDisks();
// A D71 whose directory goes on from 18/1 to 53/1, on side two, laid out
// as 18/1 of side one.
const sides = new Uint8Array(2 * IMAGE_SIZE);
sides.set(imageWithNames('SIDES', '?\x81A?\x81'));
sides.set([53, 1], offsetOf(18, 1));
const sideTwo = sides.subarray(IMAGE_SIZE);
sideTwo.set([0, 0xff], offsetOf(18, 1));
[...'\x81\x81?'].forEach((first, slot) => setEntry(sideTwo, [18, 1], slot, { name: `${first}SIDE TWO ${slot}` }));
// The files made here keep the sectors they hold, whose names they count.
const made = [
  { ...demo, sectors: demo.bytes },
  { name: 'demo.g64', bytes: gcrImage(demo.bytes), sectors: demo.bytes },
  { name: 'sides.g71', bytes: gcrImage(sides), sectors: sides },
];
const sources = [...made, ...(real ?? [])];

// The names the program changes in the sectors: one byte each.
function namesChanged(direction, sectors) {
  const { bytes } = runProgram(direction, 'sectors.d64', sectors);
  return bytes.reduce((sum, byte, i) => sum + (byte !== sectors[i] ? 1 : 0), 0);
}

// The time from choosing the files to the last image shown, as the test
// sees it (the files' way into the browser included) and as the page does
// (from the file input's change on); and the peak of the JavaScript heap,
// sampled every 50 ms meanwhile.
async function measure(page, context, files) {
  await page.evaluate(() => {
    const results = document.getElementById('results');
    document.getElementById('file-input').addEventListener('change', () => {
      window.figureStart = performance.now();
    }, { once: true });
    new MutationObserver((records, observer) => {
      if (results.dataset.state === 'done') {
        window.figureEnd = performance.now();
        observer.disconnect();
      }
    }).observe(results, { attributes: true, attributeFilter: ['data-state'] });
  });
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  let peak = 0;
  let sampling = true;
  const sampler = (async () => {
    while (sampling) {
      const { metrics } = await cdp.send('Performance.getMetrics');
      peak = Math.max(peak, metrics.find(({ name }) => name === 'JSHeapUsedSize').value);
      await sleep(50);
    }
  })();
  const start = performance.now();
  await convertFiles(page, files, 'both');
  const elapsed = performance.now() - start;
  sampling = false;
  await sampler;
  await cdp.detach();
  const inPage = await page.evaluate(() => window.figureEnd - window.figureStart);
  return { elapsed, inPage, peak };
}

await withBrowser(async (browser) => {
  assert.equal(new Set(sources.map(({ name }) => name)).size, sources.length, 'two sources share a name');
  const { context, page, problems } = await openPage(browser);

  if (real) {
    const { elapsed, inPage, peak } = await measure(page, context, real);
    console.log(`figures: ${real.length} real images converted in ${Math.round(elapsed)} ms `
      + `(${Math.round(inPage)} ms of it in the page), peak JS heap ${(peak / 1e6).toFixed(1)} MB`);
  }
  console.log(`figures: the page is ${statSync(pagePath()).size} bytes`);

  for (const [index, direction] of DIRECTIONS.entries()) {
    if (index === 0) {
      await convertFiles(page, sources, direction);
    } else {
      await changeDirection(page, direction);
    }
    const expected = sources.map(({ name, bytes }) => ({ name, ...runProgram(direction, name, bytes) }));
    const accepted = expected.filter(({ ok }) => ok);

    for (const { name, bytes } of accepted.slice(0, made.length)) {
      const downloaded = await downloadImage(page, name);
      assert.equal(downloaded.name, name, `${direction}: the download's name`);
      assert.ok(downloaded.bytes.equals(bytes), `${direction}: the bytes of ${name}, downloaded alone`);
    }
    const refused = expected.filter(({ ok }) => !ok);
    assert.deepEqual(await messages(page), inPathOrder(refused, ({ name }) => name).map(({ message }) => message),
      `${direction}: the program's message for each image it refuses`);
    const names = (files) => inPathOrder(files, ({ name }) => name).map(({ name }) => name);
    assert.deepEqual(await pathsWith(page, 'converted'), names(accepted),
      `${direction}: a converted row for each image the program converts, and no other`);
    assert.deepEqual(await pathsWith(page, 'refused'), names(refused),
      `${direction}: a refused row for each image the program refuses`);

    for (const { name, sectors } of made) {
      assert.equal(await page.getAttribute(`#results ${attribute('data-path', name)}`, 'data-changed'),
        String(namesChanged(direction, sectors)), `${direction}: the names changed in ${name}`);
    }

    const zip = await downloadZip(page);
    assert.deepEqual(Object.keys(zip.files).sort(), accepted.map(({ name }) => name).sort(),
      `${direction}: the images in the .zip`);
    for (const { name, bytes } of accepted) {
      assert.ok(Buffer.from(zip.files[name]).equals(bytes), `${direction}: the bytes of ${name} in the .zip`);
    }
    console.log(`${direction}: ${accepted.length} images as the program writes them, `
      + `${expected.length - accepted.length} refused as it refuses them`);
  }
  noProblems(problems);
});
