// SPDX-License-Identifier: MIT
// The page writes what the program writes: for the example image and every
// real disk image, in each direction, each image's copy in the .zip, and
// the own download of the example and of the first real image, equal, byte
// for byte, the program's output for the same file and option; an image the
// program refuses gets the program's message, a row that says so and
// nothing in the .zip. Changing the direction converts the chosen images
// again.
// Prints, without judging them, how long the page takes over the real disks
// and how much JavaScript heap it uses meanwhile, and the page's size.

import assert from 'node:assert/strict';
import { statSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';

import {
  DIRECTIONS, changeDirection, convertFiles, demoImage, downloadImage, downloadZip, messages,
  inPathOrder, noProblems, openPage, pagePath, pathsWith, realDisks, runProgram, withBrowser,
} from './browser.mjs';

const demo = demoImage();
const real = realDisks();
const sources = [demo, ...(real ?? [])];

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

    for (const { name, bytes } of accepted.slice(0, 2)) {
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
