// SPDX-License-Identifier: MIT
// The page's gallery over the collection it is held to: 1,000 disks of two
// pictures each of mixed formats, every format of the engine's table in
// turn, one named with "?" and one with the inverted spade, each of other
// colours (DISKS=... for another number of disks, or PICTURES=... for about
// that many pictures, two a disk). In one browser, in turn, each in a fresh
// page: the same disks with the two files loading at $1000, an address no
// format loads at, which makes them no pictures, and the disks of
// pictures. Prints the run's time from the input's change event to
// #results done beside the plain disks', the time from the change event
// until the first screen of tiles has its pixels, the longest gap between
// animation frames while the gallery is scrolled from its top to its end a
// step a frame, the time until the tiles at its end have their pixels, the
// page's elements at the top and at the end, the page's JavaScript heap and
// the peak PSS of the browser's processes (sampled as bench/page_bench.mjs
// samples them), and the time of the .zip of all the pictures as PNGs
// (ZIP=0 leaves it out). ROUNDS=... runs the pair that many times. A report,
// not a test: it fails only when the page does, or when its count of
// pictures or of disks converted is wrong.
//   node bench/gallery_bench.mjs   (from the project root, after the web build)

import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = dirname(dirname(fileURLToPath(import.meta.url)));
process.env.D64MARKER_PAGE ??= join(root, 'build-web', 'd64marker.html');

const { convertFiles, download, openPage, withBrowser } = await import('../web/tests/browser.mjs');
const { summary, withScratchFolder } = await import('../web/tests/collection.mjs');
const { blankImage, interleaved, setEntry, writeFile } = await import('../web/tests/d64.mjs');
const { FORMATS, pictureFile } = await import('../web/tests/picture-formats.mjs');
const { treePss } = await import('../web/tests/memory.mjs');
const { scrollThrough, watchFrames } = await import('./frames.mjs');

const PER_DISK = 2;
const DISKS = Number(process.env.DISKS
  ?? (process.env.PICTURES ? Math.ceil(Number(process.env.PICTURES) / PER_DISK) : 1000));
const ROUNDS = Number(process.env.ROUNDS ?? 1);
const WITH_ZIP = process.env.ZIP !== '0';
const SCROLL_STEPS = 200;
const SAMPLE_MS = 250;
// A tile's size in the gallery's grid, as the page lays it out.
const TILE_WIDTH = 336;
const TILE_HEIGHT = 268;

// No picture format loads at this address.
const PLAIN_LOAD = 0x1000;

// A disk of two files of a picture's length, of two formats that change
// from disk to disk, on tracks 1 and 2 and on tracks 3 and 4 (42 sectors,
// room for the longest format): pictures unless they load at PLAIN_LOAD.
function disk(number, pictures) {
  const image = blankImage({ diskName: `GALLERY ${number}` });
  const names = [`?PICTURE ${number}`, `\x81PICTURE ${number}`];
  names.forEach((name, slot) => {
    const sectors = [...interleaved(1 + 2 * slot), ...interleaved(2 + 2 * slot)];
    const format = FORMATS[(number + 3 * slot) % FORMATS.length];
    const data = pictureFile(format, { seed: number + slot, ...(pictures ? {} : { load: PLAIN_LOAD }) });
    setEntry(image, [18, 1], slot, { name, start: sectors[0], blocks: writeFile(image, sectors, data) });
  });
  return image;
}

// The disks written into a folder of their own, chosen from there as a
// person chooses them.
function writeDisks(folder, pictures) {
  return Array.from({ length: DISKS }, (_, i) => {
    const name = `${pictures ? 'pictures' : 'plain'}-${String(i).padStart(4, '0')}.d64`;
    const path = join(folder, name);
    writeFileSync(path, disk(i, pictures));
    return { name, path };
  });
}

// Inside the page, after watchFrames: from the input's change event, the
// time until #results is done, and until the tiles of the gallery's first
// screen (as many as its view holds at the top, or all the pictures when
// fewer) have their pixels.
const watchRun = ([expected, tileWidth, tileHeight]) => {
  const results = document.getElementById('results');
  document.addEventListener('change', () => {
    const start = performance.now();
    window.runStart = start;
    new MutationObserver((records, observer) => {
      if (results.dataset.state === 'done') {
        window.runTime = performance.now() - start;
        window.runGap = window.frameGap.longest();
        observer.disconnect();
      }
    }).observe(results, { attributes: true, attributeFilter: ['data-state'] });
    if (expected === 0) {
      return;
    }
    const box = document.getElementById('gallery-box');
    const check = () => {
      if (box.clientHeight > 0 && box.scrollTop === 0) {
        const columns = Math.max(1, Math.floor(box.clientWidth / tileWidth));
        const need = Math.min(expected, columns * Math.ceil(box.clientHeight / tileHeight));
        const drawn = [...box.querySelectorAll('.tile')].filter((tile) => tile.querySelector('canvas')?.width === 320
          && Number(tile.getAttribute('aria-posinset')) <= need);
        if (drawn.length === need) {
          window.firstScreen = performance.now() - start;
          window.firstScreenTiles = need;
          return;
        }
      }
      requestAnimationFrame(check);
    };
    requestAnimationFrame(check);
  }, { capture: true, once: true });
};

// Until every tile drawn has its pixels.
const allDrawn = () => new Promise((resolve) => {
  const check = () => ([...document.querySelectorAll('#gallery-box canvas')].every((canvas) => canvas.width === 320)
    ? resolve() : requestAnimationFrame(check));
  check();
});

// Samples the browser's PSS and the page's JavaScript heap until stopped, as
// bench/page_bench.mjs does; gives the peaks.
function startSampling(cdp) {
  const peak = { pss: 0, heap: 0 };
  let running = true;
  const done = (async () => {
    while (running) {
      peak.pss = Math.max(peak.pss, treePss());
      peak.heap = Math.max(peak.heap, await heapOf(cdp));
      await new Promise((resolve) => { setTimeout(resolve, SAMPLE_MS); });
    }
  })();
  return async () => {
    running = false;
    await done;
    return peak;
  };
}

async function heapOf(cdp) {
  const { metrics } = await cdp.send('Performance.getMetrics').catch(() => ({ metrics: [] }));
  return metrics.find((m) => m.name === 'JSHeapUsedSize')?.value ?? 0;
}

async function timed(page, act) {
  await page.evaluate(() => window.frameGap.reset());
  const started = Date.now();
  await act();
  return { ms: Date.now() - started, gap: await page.evaluate(() => window.frameGap.longest()) };
}

const elements = (page) => page.evaluate(() => document.getElementsByTagName('*').length);
const mib = (bytes) => `${Math.round(bytes / 2 ** 20).toLocaleString('en')} MiB`;
const seconds = (ms) => `${(ms / 1000).toFixed(2)} s`;
const ms = (time) => `${Math.round(time)} ms`;
const count = (n) => n.toLocaleString('en');

// The disks chosen in a fresh page; the gallery scrolled and zipped when it
// has pictures. Gives the figures.
async function measure(browser, disks, pictures) {
  const { context, page, problems } = await openPage(browser, { viewport: { width: 1000, height: 800 } });
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  await page.evaluate(watchFrames);
  const expected = pictures ? disks.length * PER_DISK : 0;
  await page.evaluate(watchRun, [expected, TILE_WIDTH, TILE_HEIGHT]);
  const stopSampling = startSampling(cdp);
  const figures = {};
  try {
    await convertFiles(page, disks, 'both');
    Object.assign(figures, await page.evaluate(() => ({ run: window.runTime, runGap: window.runGap })));
    figures.runHeap = await heapOf(cdp);
    assert.equal((await summary(page)).converted, disks.length, 'the disks converted');
    assert.equal(Number(await page.getAttribute('#gallery', 'data-count') ?? 0), expected, 'the pictures of the run');
    figures.atTop = await elements(page);
    if (pictures) {
      await page.waitForFunction(() => window.firstScreen !== undefined, null, { polling: 50, timeout: 60_000 });
      Object.assign(figures, await page.evaluate(() => ({
        firstScreen: window.firstScreen, firstTiles: window.firstScreenTiles,
      })));
      figures.scroll = await timed(page,
        () => page.evaluate(scrollThrough, { id: 'gallery-box', steps: SCROLL_STEPS }));
      figures.atEnd = await elements(page);
      figures.drawn = await timed(page, () => page.evaluate(allDrawn));
      figures.endHeap = await heapOf(cdp);
    }
    const peak = await stopSampling();
    figures.pss = peak.pss;
    figures.heap = Math.max(peak.heap, figures.runHeap, figures.endHeap ?? 0);
    if (pictures && WITH_ZIP) {
      figures.zip = await timed(page, async () => {
        const { bytes } = await download(page, '#gallery-download');
        figures.zipSize = bytes.length;
      });
    }
  } finally {
    await stopSampling();
    await context.close();
  }
  assert.deepEqual(problems, [], 'the page reported errors');
  return figures;
}

await withBrowser((browser) => withScratchFolder('d64marker-gallery-bench-', async (folder) => {
  const plainDisks = writeDisks(folder, false);
  const pictureDisks = writeDisks(folder, true);
  for (let round = 1; round <= ROUNDS; round += 1) {
    const plain = await measure(browser, plainDisks, false);
    const shown = await measure(browser, pictureDisks, true);
    console.log(`figures${ROUNDS > 1 ? ` (round ${round})` : ''}: ${count(DISKS * PER_DISK)} pictures on`
      + ` ${count(DISKS)} disks: run ${seconds(shown.run)} (longest gap between frames ${ms(shown.runGap)}),`
      + ` the same disks without pictures ${seconds(plain.run)} (${ms(plain.runGap)});`
      + ` the first screen of tiles (${shown.firstTiles}) drawn ${seconds(shown.firstScreen)}`
      + ' after the change event');
    console.log(`figures: scrolled top to end in ${SCROLL_STEPS} frames: longest gap ${ms(shown.scroll.gap)};`
      + ` the tiles at the end drawn ${ms(shown.drawn.ms)} later; ${count(shown.atTop)} elements at the top,`
      + ` ${count(shown.atEnd)} at the end (${count(plain.atTop)} without pictures)`);
    console.log(`figures: JS heap of the page ${mib(shown.runHeap)} at done, ${mib(shown.endHeap)} at the end,`
      + ` peak ${mib(shown.heap)} (without pictures ${mib(plain.runHeap)} at done, peak ${mib(plain.heap)});`
      + ` peak PSS of the browser's processes ${mib(shown.pss)} (${mib(plain.pss)} without pictures)`);
    if (shown.zip) {
      console.log(`figures: the .zip of all as PNGs (${mib(shown.zipSize)}) in ${ms(shown.zip.ms)}`
        + ` (longest gap ${ms(shown.zip.gap)})`);
    }
  }
}));
