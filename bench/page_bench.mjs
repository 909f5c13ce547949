// SPDX-License-Identifier: MIT
// The page over a whole collection: N copies of the real disks (1,000 and
// 10,000 unless COUNTS says otherwise, e.g. COUNTS=500,2000) chosen at once
// in headless Chromium. Prints the time until every image is done and until
// the .zip of them is downloaded, the longest gap between animation frames
// meanwhile (a frozen page shows as a long gap), the DOM nodes and the
// JavaScript heap of the page, and the peak PSS of all of Chromium's
// processes. A report, not a test: it fails only when the page does, when
// its counts or the .zip's entries are not what the program makes of the
// same disks. Then the list over 25,000 rows (bench/page_list.mjs; ROWS=0
// leaves it out): putting them in path order, scrolling, each filter.
//   node bench/page_bench.mjs      (from the project root, after the web build)

import assert from 'node:assert/strict';
import {
  closeSync, existsSync, fstatSync, mkdirSync, openSync, readFileSync, readSync, readdirSync, statSync,
} from 'node:fs';
import { cpus } from 'node:os';
import { delimiter, dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const root = dirname(dirname(fileURLToPath(import.meta.url)));
process.env.D64MARKER_PAGE ??= join(root, 'build-web', 'd64marker.html');
process.env.D64MARKER_REAL_DISKS ??= join(root, '..', 'shared', 'realdisks');
process.env.D64MARKER_BINARY ??= [join(root, 'build', 'd64marker'), join(root, 'build-bench', 'd64marker')]
  .find(existsSync);
if (!existsSync(process.env.D64MARKER_PAGE)) {
  console.log(`page benchmark: ${process.env.D64MARKER_PAGE} is missing: build the page first`);
  process.exit(1);
}

// The helpers read the environment as they load.
const { currentRun, pagePath, requireModule } = await import('../web/tests/browser.mjs');
const { copyDisks, programOutcomes, realDiskPaths, summary, withScratchFolder } = await import(
  '../web/tests/collection.mjs');

const COUNTS = (process.env.COUNTS ?? '1000,10000').split(',').map(Number).filter((count) => count > 0);
const SAMPLE_MS = 250;

// The PSS, in bytes, of every process below this one: the browser that the
// driver started and all of its children.
function treePss() {
  const children = new Map();
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const parent = readFileSync(`/proc/${pid}/stat`, 'utf8').match(/\) \S+ (\d+)/)[1];
      children.set(parent, [...(children.get(parent) ?? []), pid]);
    } catch {
      // The process ended while the list was read.
    }
  }
  let total = 0;
  const pending = [...(children.get(String(process.pid)) ?? [])];
  while (pending.length > 0) {
    const pid = pending.pop();
    pending.push(...(children.get(pid) ?? []));
    try {
      total += 1024 * Number(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').match(/^Pss:\s+(\d+) kB/m)[1]);
    } catch {
      // Ended, or not ours to read.
    }
  }
  return total;
}

// Samples the browser's PSS and the page's DOM nodes and heap until stopped;
// gives the peaks.
function startSampling(cdp) {
  const peak = { pss: 0, nodes: 0, heap: 0 };
  let running = true;
  const done = (async () => {
    while (running) {
      peak.pss = Math.max(peak.pss, treePss());
      const { metrics } = await cdp.send('Performance.getMetrics').catch(() => ({ metrics: [] }));
      const metric = (name) => metrics.find((m) => m.name === name)?.value ?? 0;
      peak.nodes = Math.max(peak.nodes, metric('Nodes'));
      peak.heap = Math.max(peak.heap, metric('JSHeapUsedSize'));
      await new Promise((resolve) => { setTimeout(resolve, SAMPLE_MS); });
    }
  })();
  return async () => {
    running = false;
    await done;
    return peak;
  };
}

// Inside the page: the longest time between two animation frames since the
// last call of window.frameGap.reset(), and the time from the file input's
// change to the results' state "done".
const watchPage = () => {
  let last = performance.now();
  let longest = 0;
  // The time a frame's callback runs, not the frame's own time stamp: a
  // frame that waited out a long task bears the time it was due, from before
  // a reset.
  const frame = () => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);
  window.frameGap = {
    reset: () => { longest = 0; last = performance.now(); },
    longest: () => Math.max(longest, performance.now() - last),
  };
  const results = document.getElementById('results');
  // Caught on its way down to the input, before the page's own listener: the
  // browser's work of taking the files ends here, and the page's begins.
  document.addEventListener('change', () => {
    window.takingGap = window.frameGap.longest();
    window.frameGap.reset();
    window.runStart = performance.now();
    new MutationObserver((records, observer) => {
      if (results.dataset.state === 'done') {
        window.runTime = performance.now() - window.runStart;
        observer.disconnect();
      }
    }).observe(results, { attributes: true, attributeFilter: ['data-state'] });
  }, { capture: true, once: true });
};

// The entry names in a zip file's central directory, read from the disk in
// pieces: a .zip of 10,000 images is too large to read whole here.
function zipEntryNames(path) {
  const fd = openSync(path, 'r');
  try {
    const size = fstatSync(fd).size;
    const read = (position, length) => {
      const buffer = Buffer.alloc(length);
      assert.equal(readSync(fd, buffer, 0, length, position), length, 'the .zip ends early');
      return buffer;
    };
    // The end record, after which only a comment of up to 65,535 bytes may follow.
    const tailLength = Math.min(size, 22 + 65_535);
    const tail = read(size - tailLength, tailLength);
    const end = tail.lastIndexOf(Buffer.from([0x50, 0x4b, 0x05, 0x06]));
    assert.ok(end >= 0, 'the .zip has no end record');
    let count = tail.readUInt16LE(end + 10);
    let directorySize = tail.readUInt32LE(end + 12);
    let directoryStart = tail.readUInt32LE(end + 16);
    if (count === 0xffff || directoryStart === 0xffffffff) {
      // A zip64 end record, found through its locator just before.
      const locator = end - 20;
      assert.equal(tail.readUInt32LE(locator), 0x07064b50, 'the .zip lacks its zip64 locator');
      const record = read(Number(tail.readBigUInt64LE(locator + 8)), 56);
      count = Number(record.readBigUInt64LE(32));
      directorySize = Number(record.readBigUInt64LE(40));
      directoryStart = Number(record.readBigUInt64LE(48));
    }
    const directory = read(directoryStart, directorySize);
    const names = [];
    for (let at = 0; names.length < count; ) {
      assert.equal(directory.readUInt32LE(at), 0x02014b50, `entry ${names.length} of the central directory`);
      const nameLength = directory.readUInt16LE(at + 28);
      names.push(directory.toString('utf8', at + 46, at + 46 + nameLength));
      at += 46 + nameLength + directory.readUInt16LE(at + 30) + directory.readUInt16LE(at + 32);
    }
    return names;
  } finally {
    closeSync(fd);
  }
}

const mib = (bytes) => `${Math.round(bytes / 2 ** 20).toLocaleString('en')} MiB`;
const seconds = (ms) => `${(ms / 1000).toFixed(2)} s`;

// Chooses the copies, waits for the run and for the .zip, checks both
// against the program; gives the figures.
async function runAndZip(page, copies) {
  const accepted = new Set(copies.filter(({ outcome }) => outcome.ok).map(({ name }) => name));
  const run = await currentRun(page);
  const chosen = performance.now();
  await page.setInputFiles('#file-input', copies.map(({ path }) => path));
  await page.waitForFunction((after) => {
    const results = document.getElementById('results');
    return Number(results.dataset.run) > after && ['done', 'failed'].includes(results.dataset.state);
  }, run, { polling: 100, timeout: 600_000 });
  assert.equal(await page.getAttribute('#results', 'data-state'), 'done',
    `the page did not finish: ${await page.textContent('#status')}`);
  const figures = {
    toDone: performance.now() - chosen,
    ...await page.evaluate(() => ({
      inPage: window.runTime,
      takingGap: window.takingGap,
      runGap: window.frameGap.longest(),
      inDocument: (() => {
        const walker = document.createTreeWalker(document, NodeFilter.SHOW_ALL);
        let count = 0;
        while (walker.nextNode()) count += 1;
        return count;
      })(),
    })),
  };
  const counts = await summary(page);
  assert.equal(counts.converted, accepted.size, 'images converted, against the program');
  assert.equal(counts.refused, copies.length - accepted.size, 'images refused, against the program');
  assert.equal(counts.changed, copies.reduce((sum, { outcome }) => sum + (outcome.changed ?? 0), 0),
    'names changed, against the program');

  await page.evaluate(() => window.frameGap.reset());
  const clicked = performance.now();
  const [started] = await Promise.all([
    page.waitForEvent('download', { timeout: 300_000 }).catch(async (error) => {
      throw new Error(`no .zip after ${seconds(performance.now() - clicked)}: ${await page.textContent('#zip-note')}`,
        { cause: error });
    }),
    page.click('#download-zip'),
  ]);
  const zip = await started.path();
  figures.toZip = performance.now() - clicked;
  figures.zipGap = await page.evaluate(() => window.frameGap.longest());
  figures.zipSize = statSync(zip).size;
  assert.deepEqual(zipEntryNames(zip).sort(), [...accepted].sort(), 'the .zip holds every converted image once');
  await started.delete();
  return figures;
}

// The page in a browser of its own with a profile on the disk, as a person's
// browser runs: a profile kept in memory only (the driver's usual kind)
// holds every Blob in memory too, and cancels the download of a .zip of
// 10,000 images.
async function openInProfile(profile) {
  const { chromium } = requireModule('playwright-core');
  const executablePath = process.env.CHROMIUM ?? [...(process.env.PATH ?? '').split(delimiter), '/usr/lib/chromium']
    .map((dir) => join(dir, 'chromium')).find(existsSync);
  const context = await chromium.launchPersistentContext(profile, {
    executablePath, headless: true, acceptDownloads: true, viewport: { width: 1000, height: 800 },
    args: ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update'],
  });
  const page = context.pages()[0] ?? await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('console', (message) => message.type() === 'error' && problems.push(`console error: ${message.text()}`));
  await page.goto(pathToFileURL(pagePath()).href);
  await page.waitForFunction(() => document.getElementById('results').dataset.state === 'ready');
  return { context, page, problems };
}

async function measure(disks, count) {
  await withScratchFolder('d64marker-page-bench-', async (folder) => {
    mkdirSync(join(folder, 'copies'));
    const copies = copyDisks(disks.map(({ path }) => path), count, join(folder, 'copies'))
      .map((copy, n) => ({ ...disks[n % disks.length], ...copy }));
    const { context, page, problems } = await openInProfile(join(folder, 'profile'));
    await page.evaluate(watchPage);
    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable');
    const stopSampling = startSampling(cdp);
    let figures;
    try {
      figures = await runAndZip(page, copies);
    } finally {
      figures = { ...figures, ...await stopSampling() };
      await context.close();
    }
    assert.deepEqual(problems, [], 'the page reported errors');
    const size = copies.reduce((sum, { size: bytes }) => sum + bytes, 0);
    console.log(`${count.toLocaleString('en')} images (${mib(size)}): done in ${seconds(figures.toDone)}`
      + ` (${seconds(figures.inPage)} of it in the page),`
      + ` .zip of ${mib(figures.zipSize)} in ${seconds(figures.toZip)}`);
    console.log(`  longest gap between frames: ${Math.round(figures.runGap)} ms in the run,`
      + ` ${Math.round(figures.zipGap)} ms while zipping (${Math.round(figures.takingGap)} ms while the browser`
      + ' took the chosen files, before the page had them)');
    console.log(`  DOM: ${figures.inDocument.toLocaleString('en')} nodes in the document at done, peak`
      + ` ${figures.nodes.toLocaleString('en')} alive (those not yet collected too);`
      + ` peak JS heap of the page ${mib(figures.heap)};`
      + ` peak PSS of the browser's processes ${mib(figures.pss)}`);
  });
}

const paths = realDiskPaths();
if (!paths) {
  console.log(`page benchmark: skipped, the real disks are not at ${process.env.D64MARKER_REAL_DISKS}`);
  process.exit(0);
}
// Each disk with what the program makes of it, once: its copies differ only in name.
const sources = paths.map((path) => ({ path: path.split('/').pop(), bytes: readFileSync(path) }));
const disks = programOutcomes('both', sources).map((outcome, i) => (
  { path: paths[i], size: sources[i].bytes.length, outcome }));

console.log(`page benchmark: ${disks.length} real disks copied in turn, direction both; `
  + `${cpus()[0].model.trim()}, ${cpus().length} processors`);
for (const count of COUNTS) {
  await measure(disks, count);
}
if (process.env.ROWS !== '0') {
  const { measureList } = await import('./page_list.mjs');
  await measureList();
}
