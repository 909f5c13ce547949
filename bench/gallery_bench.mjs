// SPDX-License-Identifier: MIT
// The page's gallery over thousands of Koala pictures (PICTURES=... for
// another number than 2,016): disks of 144 entries that all name one
// picture's chain, each disk's picture of another background. Prints the
// run's time, the elements of the page, the longest gap between animation
// frames while the gallery is scrolled from its top to its end a step a
// frame, the time until the tiles at its end have their pixels, and the
// time of the .zip of all the pictures as PNGs. A report, not a test: it
// fails only when the page does, or when its count of pictures is wrong.
//   node bench/gallery_bench.mjs   (from the project root, after the web build)

import assert from 'node:assert/strict';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = dirname(dirname(fileURLToPath(import.meta.url)));
process.env.D64MARKER_PAGE ??= join(root, 'build-web', 'd64marker.html');

const { convertFiles, download, openPage, withBrowser } = await import('../web/tests/browser.mjs');
const { blankImage, interleaved, setEntry, writeFile } = await import('../web/tests/d64.mjs');
const { koalaFile } = await import('../web/tests/koala.mjs');
const { watchFrames } = await import('./frames.mjs');

const PER_DISK = 144;
const PICTURES = Number(process.env.PICTURES ?? 14 * PER_DISK);
const SCROLL_STEPS = 200;

// A disk whose every entry of its 18 directory sectors names one picture.
function fullDisk(number) {
  const directory = Array.from({ length: 18 }, (_, i) => [18, i + 1]);
  const image = blankImage({ diskName: `FULL ${number}`, directory });
  const sectors = [...interleaved(1), ...interleaved(2)];
  const blocks = writeFile(image, sectors, koalaFile({ background: number % 16 }));
  for (let slot = 0; slot < PER_DISK; slot += 1) {
    setEntry(image, [18, 1 + Math.floor(slot / 8)], slot % 8, { name: `?PICTURE ${slot}`, start: sectors[0], blocks });
  }
  return image;
}

// Scrolls the gallery to its end a step per frame.
const scrollThrough = (steps) => new Promise((resolve) => {
  const box = document.getElementById('gallery-box');
  let step = 0;
  const next = () => {
    step += 1;
    box.scrollTop = ((box.scrollHeight - box.clientHeight) * step) / steps;
    if (step < steps) {
      requestAnimationFrame(next);
    } else {
      requestAnimationFrame(() => requestAnimationFrame(resolve));
    }
  };
  requestAnimationFrame(next);
});

// Until every tile drawn has its pixels.
const allDrawn = () => new Promise((resolve) => {
  const check = () => ([...document.querySelectorAll('#gallery-box canvas')].every((canvas) => canvas.width === 160)
    ? resolve() : requestAnimationFrame(check));
  check();
});

async function timed(page, act) {
  await page.evaluate(() => window.frameGap.reset());
  const started = Date.now();
  await act();
  return { ms: Date.now() - started, gap: await page.evaluate(() => window.frameGap.longest()) };
}

await withBrowser(async (browser) => {
  const { page, problems } = await openPage(browser, { viewport: { width: 1000, height: 800 } });
  await page.evaluate(watchFrames);
  const disks = Array.from({ length: Math.ceil(PICTURES / PER_DISK) }, (_, i) => ({
    name: `full${i}.d64`, bytes: fullDisk(i),
  }));
  const run = await timed(page, () => convertFiles(page, disks, 'both'));
  const count = Number(await page.getAttribute('#gallery', 'data-count'));
  assert.equal(count, disks.length * PER_DISK, 'the pictures of the run');
  const elements = () => page.evaluate(() => document.getElementsByTagName('*').length);
  const atTop = await elements();
  const scroll = await timed(page, () => page.evaluate(scrollThrough, SCROLL_STEPS));
  const atEnd = await elements();
  const drawn = await timed(page, () => page.evaluate(allDrawn));
  const zip = await timed(page, () => download(page, '#gallery-download'));
  assert.deepEqual(problems, [], 'the page reported errors');
  console.log(`figures: ${count.toLocaleString('en')} pictures on ${disks.length} disks: run ${run.ms} ms`
    + ` (longest gap between frames ${Math.round(run.gap)} ms); ${atTop} elements at the top, ${atEnd} at the end`);
  console.log(`figures: scrolled top to end in ${SCROLL_STEPS} frames: longest gap ${Math.round(scroll.gap)} ms;`
    + ` the tiles at the end drawn ${drawn.ms} ms later`);
  console.log(`figures: the .zip of all as PNGs in ${zip.ms} ms (longest gap ${Math.round(zip.gap)} ms)`);
});
