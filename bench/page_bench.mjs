// SPDX-License-Identifier: MIT
// The page over a whole collection, in headless Chromium with a profile on
// the disk. The cases, chosen with CASES (a comma-separated list; the
// default is 1000,10000,zip:10000,save:10000,folder-first:10000,zeros:6,
// open-folder:10000, and LARGE=1 adds zip:25000):
//   N         N copies of the real disks chosen at once; the run, then the
//             .zip of them downloaded
//   zip:N     one zip of N copies in folders of 100, deflated; the run
//   save:N    N copies chosen at once, then written into a folder with
//             #output-folder three times, each beside the browser's own time
//             to write N files of the same sizes through createWritable
//             just before and just after it
//   folder-first:N
//             a folder chosen with #output-folder, then N copies chosen,
//             each written as it is converted, three times, each in a
//             browser of its own, from the input's change event to the last
//             file written, beside that browser's own time to read each
//             chosen file and write its bytes through createWritable just
//             before and just after it
//   zeros:G   one zip of one entry of G GiB of zeros; the run, then the zip
//             written into a folder
//   open-folder:N
//             N copies in a folder, chosen with #open-folder (read through
//             its handle, a getFile per file) and through #folder-input,
//             in turn, twice each; each from the click or the input's
//             files to the results' state "done"
//   session:N N copies chosen and written into a folder with #output-folder,
//             then one zip of N copies, converted and written so too, then
//             one zip of 2.5 N copies, all in one browser, as a person's
//             session goes; the last run's time, frames and peak PSS
// Each prints its times, the longest gap between animation frames from the
// input's change event on (a frozen page shows as a long gap), the DOM
// nodes and the JavaScript heap of the page, and the peak PSS of all of
// Chromium's processes. A report, not a test: it fails only when the page
// does, when its counts or what it gives back are not what the program
// makes of the same disks. Then the list over 25,000 rows
// (bench/page_list.mjs; ROWS=0 leaves it out): putting them in path order,
// scrolling, each filter; CASES= (empty) runs the list alone. WRITES=n
// sets how many writes save:N and folder-first:N take (3); TRACE=folder
// writes each browser's timeline there, to open in a browser's performance
// panel, where a long frame's time went.
//   node bench/page_bench.mjs      (from the project root, after the web build)

import assert from 'node:assert/strict';
import {
  existsSync, mkdirSync, readFileSync, rmSync, statSync, writeFileSync,
} from 'node:fs';
import { cpus } from 'node:os';
import { delimiter, dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { crc32, deflateRawSync } from 'node:zlib';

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
const { samplePss, treePss } = await import('../web/tests/memory.mjs');
const { checkFile } = await import('../web/tests/outputs.mjs');
const { pickers, readFolder } = await import('../web/tests/pickers.mjs');
const { readZip, writeZip, zerosEntry } = await import('../web/tests/zipfile.mjs');
const { watchFrames } = await import('./frames.mjs');

const DEFAULT_CASES = '1000,10000,zip:10000,save:10000,folder-first:10000,zeros:6,open-folder:10000';
const LARGE_CASES = 'zip:25000';
const CASES = (process.env.CASES ?? (process.env.LARGE ? `${DEFAULT_CASES},${LARGE_CASES}` : DEFAULT_CASES))
  .split(',').filter(Boolean).map((choice) => {
    const [kind, size] = choice.includes(':') ? choice.split(':') : ['loose', choice];
    return { kind, size: Number(size) };
  });
const SAMPLE_MS = 250;
const TIMEOUT_MS = 900_000;
// The browser's own writing, for the floor under the page's: files written
// this many at a time.
const FLOOR_LANES = 8;
const FOLDER_SIZE = 100;
const SAVED = 'saved';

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

// With TRACE set to a folder, each browser's timeline is written there as a
// trace of its own (<case>-<n>.json), to be opened in the browser's
// performance panel: where the long frames' time goes.
let traces = 0;
async function startTracing(cdp, prefix) {
  if (!process.env.TRACE) {
    return async () => {};
  }
  await cdp.send('Tracing.start', {
    transferMode: 'ReturnAsStream',
    traceConfig: {
      includedCategories: ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'toplevel', 'v8.execute',
        'blink.user_timing'],
    },
  });
  return async () => {
    const complete = new Promise((resolve) => { cdp.once('Tracing.tracingComplete', resolve); });
    await cdp.send('Tracing.end');
    const { stream } = await complete;
    const chunks = [];
    for (let eof = false; !eof;) {
      const piece = await cdp.send('IO.read', { handle: stream, size: 1 << 24 });
      chunks.push(Buffer.from(piece.data, piece.base64Encoded ? 'base64' : 'utf8'));
      eof = piece.eof;
    }
    await cdp.send('IO.close', { handle: stream });
    mkdirSync(process.env.TRACE, { recursive: true });
    traces += 1;
    writeFileSync(join(process.env.TRACE, `${prefix.replace(/-$/, '')}-${traces}.json`), Buffer.concat(chunks));
  };
}

// Inside the page, after watchFrames: the time from the file input's change
// to the results' state "done", and from a click on #output-folder to the end
// of #save-progress, with the longest gap from the change to each: to the
// end of the write, the longest of the run's and the write's own, as the
// benchmark may write files of its own between them.
const watchPage = () => {
  const results = document.getElementById('results');
  // Caught on its way down to the input, as watchFrames resets its gap.
  document.addEventListener('change', () => {
    window.runStart = performance.now();
    new MutationObserver((records, observer) => {
      if (results.dataset.state === 'done') {
        window.runTime = performance.now() - window.runStart;
        window.runGap = window.frameGap.longest();
        observer.disconnect();
      }
    }).observe(results, { attributes: true, attributeFilter: ['data-state'] });
  }, { capture: true, once: true });
  document.addEventListener('click', (event) => {
    if (event.target.closest('#output-folder')) {
      window.saveStart = performance.now();
      window.frameGap.reset();
    }
  }, { capture: true });
  const box = document.getElementById('save-progress');
  new MutationObserver(() => {
    if (['done', 'failed', 'cancelled'].includes(box.dataset.state) && window.saveStart !== undefined
      && window.saveEnd === undefined) {
      window.saveEnd = performance.now();
      window.saveState = box.dataset.state;
      window.saveGap = Math.max(window.runGap ?? 0, window.frameGap.longest());
      window.saveFrame = window.frameGap.longFrame();
    }
  }).observe(box ?? document.createElement('div'), { attributes: true, attributeFilter: ['data-state'] });
};

const mib = (bytes) => `${Math.round(bytes / 2 ** 20).toLocaleString('en')} MiB`;
const seconds = (ms) => `${(ms / 1000).toFixed(2)} s`;
const signedSeconds = (time) => `${time < 0 ? '−' : '+'}${seconds(Math.abs(time))}`;
const ms = (time) => `${Math.round(time)} ms`;
const count = (n) => n.toLocaleString('en');
// The longest frame over 50 ms as the browser accounts for it.
const frameText = (frame) => (frame ? ` (the longest frame over 50 ms, ${ms(frame.duration)}: the page's`
  + ` scripts of 5 ms or more ${ms(frame.scripts)}, drawing ${ms(frame.drawing)}, the rest in smaller tasks)` : '');

// The nodes in the document.
const nodesInDocument = (page) => page.evaluate(() => {
  const walker = document.createTreeWalker(document, NodeFilter.SHOW_ALL);
  let nodes = 0;
  while (walker.nextNode()) nodes += 1;
  return nodes;
});

// Chooses the files and waits for the run; gives its figures.
async function chooseAndRun(page, paths) {
  const run = await currentRun(page);
  const chosen = performance.now();
  await page.setInputFiles('#file-input', paths);
  await page.waitForFunction((after) => {
    const results = document.getElementById('results');
    return Number(results.dataset.run) > after && ['done', 'failed'].includes(results.dataset.state);
  }, run, { polling: 100, timeout: TIMEOUT_MS });
  assert.equal(await page.getAttribute('#results', 'data-state'), 'done',
    `the page did not finish: ${await page.textContent('#status')}`);
  return {
    toDone: performance.now() - chosen,
    ...await page.evaluate(() => ({
      inPage: window.runTime,
      takingGap: window.takingGap,
      runGap: window.runGap,
    })),
    inDocument: await nodesInDocument(page),
  };
}

// The page's counts against the program's outcomes, one per image.
async function checkCounts(page, outcomes) {
  const counts = await summary(page);
  const accepted = outcomes.filter(({ ok }) => ok);
  assert.equal(counts.converted, accepted.length, 'images converted, against the program');
  assert.equal(counts.refused, outcomes.length - accepted.length, 'images refused, against the program');
  assert.equal(counts.changed, accepted.reduce((sum, { changed }) => sum + changed, 0),
    'names changed, against the program');
}

// Waits for the end of a write into the empty folder SAVED, which the page
// notes in the window as <noted>Start, <noted>End, <noted>State and
// <noted>Gap; checks that it asked to replace nothing and ended "done";
// gives its time and the longest gap between frames.
async function writeEnded(page, noted) {
  await page.waitForFunction((name) => window[`${name}End`] !== undefined || window.standIn.dialogs.length > 0,
    noted, { polling: 100, timeout: TIMEOUT_MS });
  const figures = await page.evaluate((name) => ({
    state: window[`${name}State`], write: window[`${name}End`] - window[`${name}Start`], gap: window[`${name}Gap`],
    frame: window[`${name}Frame`] ?? null, dialogs: window.standIn.dialogs.length,
  }), noted);
  assert.equal(figures.dialogs, 0, 'the replace dialog opened over an empty folder');
  assert.equal(figures.state, 'done', `the write ended ${figures.state}: `
    + `${(await page.locator('#save-messages li').allTextContents()).join(' | ')}`);
  return { write: figures.write, gap: figures.gap, frame: figures.frame };
}

// Clicks #output-folder after the run, with the picker giving the empty folder SAVED, and
// waits for the write to end; gives its figures.
async function saveIntoFolder(page) {
  await page.evaluate((folder) => {
    delete window.saveEnd;
    window.standIn.picks.push(folder);
  }, SAVED);
  await page.click('#output-folder');
  return writeEnded(page, 'save');
}

// What the browser itself takes to write files of these sizes into a
// folder of its own through createWritable, a few at a time. The folder is
// removed afterwards, so that each measure starts from the same disk.
const writeFloor = (page, sizes) => page.evaluate(async ([lengths, lanes]) => {
  const root = await navigator.storage.getDirectory();
  const folder = await root.getDirectoryHandle('floor', { create: true });
  const buffers = new Map();
  const bytesOf = (length) => {
    if (!buffers.has(length)) buffers.set(length, new Uint8Array(length).fill(0x5a));
    return buffers.get(length);
  };
  let next = 0;
  const lane = async () => {
    while (next < lengths.length) {
      const n = next;
      next += 1;
      const stream = await (await folder.getFileHandle(`file-${n}.d64`, { create: true })).createWritable();
      await stream.write(bytesOf(lengths[n]));
      await stream.close();
    }
  };
  const start = performance.now();
  await Promise.all(Array.from({ length: lanes }, lane));
  const took = performance.now() - start;
  await root.removeEntry('floor', { recursive: true });
  return took;
}, [sizes, FLOOR_LANES]);

// The page in a browser of its own with a profile on the disk, as a person's
// browser runs: a profile kept in memory only (the driver's usual kind)
// holds every Blob in memory too, and cancels the download of a .zip of
// 10,000 images. The pickers stand in with folders of the origin-private
// file system, which a page from file:// reaches only with the last flag;
// without `savePicker`, the page has no showSaveFilePicker and downloads.
async function openInProfile(profile, savePicker) {
  const { chromium } = requireModule('playwright-core');
  const executablePath = process.env.CHROMIUM ?? [...(process.env.PATH ?? '').split(delimiter), '/usr/lib/chromium']
    .map((dir) => join(dir, 'chromium')).find(existsSync);
  const context = await chromium.launchPersistentContext(profile, {
    executablePath, headless: true, acceptDownloads: true, viewport: { width: 1000, height: 800 },
    args: ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update',
      '--allow-file-access-from-files'],
  });
  await context.addInitScript(...pickers({ savePicker }));
  const page = context.pages()[0] ?? await context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('console', (message) => message.type() === 'error' && problems.push(`console error: ${message.text()}`));
  await page.goto(pathToFileURL(pagePath()).href);
  await page.waitForFunction(() => document.getElementById('results').dataset.state === 'ready');
  await page.evaluate(watchFrames);
  await page.evaluate(watchPage);
  return { context, page, problems };
}

// Runs `use(page)` in a fresh profile inside a scratch folder of its own,
// with the browser's memory sampled meanwhile; gives its figures with the
// peaks. `prepare(folder)` makes the files first.
async function inProfile(prefix, prepare, use, { savePicker = true } = {}) {
  return withScratchFolder(prefix, async (folder) => {
    const prepared = await prepare(folder);
    const { context, page, problems } = await openInProfile(join(folder, 'profile'), savePicker);
    const cdp = await context.newCDPSession(page);
    await cdp.send('Performance.enable');
    const stopSampling = startSampling(cdp);
    const stopTracing = await startTracing(cdp, prefix);
    let figures;
    try {
      figures = await use(page, prepared);
    } finally {
      await stopTracing();
      figures = { ...figures, ...await stopSampling() };
      await context.close();
    }
    assert.deepEqual(problems, [], 'the page reported errors');
    return figures;
  });
}

const memoryLine = (figures) => `  DOM: ${count(figures.inDocument)} nodes in the document at done, peak`
  + ` ${count(figures.nodes)} alive (those not yet collected too); peak JS heap of the page ${mib(figures.heap)};`
  + ` peak PSS of the browser's processes ${mib(figures.pss)}`;

const copiesOf = (disks, n, folder) => {
  mkdirSync(join(folder, 'copies'));
  return copyDisks(disks.map(({ path }) => path), n, join(folder, 'copies'))
    .map((copy, i) => ({ ...disks[i % disks.length], ...copy }));
};

// N loose copies: the run, then the .zip downloaded.
async function looseCase(disks, n) {
  const figures = await inProfile('d64marker-page-bench-', (folder) => copiesOf(disks, n, folder),
    async (page, copies) => {
      const run = await chooseAndRun(page, copies.map(({ path }) => path));
      await checkCounts(page, copies.map(({ outcome }) => outcome));
      await page.evaluate(() => window.frameGap.reset());
      const clicked = performance.now();
      const [started] = await Promise.all([
        page.waitForEvent('download', { timeout: 300_000 }).catch(async (error) => {
          const note = await page.textContent('#zip-note');
          throw new Error(`no .zip after ${seconds(performance.now() - clicked)}: ${note}`, { cause: error });
        }),
        page.click('#download-zip'),
      ]);
      const zip = await started.path();
      const toZip = performance.now() - clicked;
      const zipGap = await page.evaluate(() => window.frameGap.longest());
      const zipSize = statSync(zip).size;
      const accepted = copies.filter(({ outcome }) => outcome.ok).map(({ name }) => name);
      assert.deepEqual(readZip(zip, ({ entries }) => entries.map(({ name }) => name)).sort(), accepted.sort(),
        'the .zip holds every converted image once');
      await started.delete();
      return { ...run, toZip, zipGap, zipSize, size: copies.reduce((sum, { size }) => sum + size, 0) };
    }, { savePicker: false });
  console.log(`${count(n)} images (${mib(figures.size)}): done in ${seconds(figures.toDone)}`
    + ` (${seconds(figures.inPage)} of it in the page), .zip of ${mib(figures.zipSize)} in ${seconds(figures.toZip)}`);
  console.log(`  longest gap between frames: ${ms(figures.runGap)} in the run, ${ms(figures.zipGap)} while zipping`
    + ` (${ms(figures.takingGap)} while the browser took the chosen files, before the page had them)`);
  console.log(memoryLine(figures));
}

// One zip of N copies in folders of FOLDER_SIZE, deflated, in `folder`:
// each disk is packed once, its copies share its packed bytes.
function collectionZip(disks, n, folder) {
  const packed = disks.map(({ path }) => {
    const bytes = readFileSync(path);
    return { method: 8, crc: crc32(bytes), size: bytes.length, packed: deflateRawSync(bytes) };
  });
  const path = join(folder, `collection-${n}.zip`);
  const entries = function* entries() {
    for (let i = 0; i < n; i += 1) {
      const disk = disks[i % disks.length];
      const group = String(Math.floor(i / FOLDER_SIZE)).padStart(3, '0');
      yield {
        name: `Group ${group}/copy-${String(i).padStart(5, '0')}-${disk.path.split('/').pop()}`,
        ...packed[i % disks.length],
      };
    }
  };
  return { path, length: writeZip(path, entries()) };
}

async function zipCase(disks, n) {
  const figures = await inProfile('d64marker-page-bench-zip-', (folder) => collectionZip(disks, n, folder),
    async (page, zip) => {
    const run = await chooseAndRun(page, [zip.path]);
    await checkCounts(page, Array.from({ length: n }, (_, i) => disks[i % disks.length].outcome));
    return { ...run, length: zip.length };
  });
  console.log(`one zip of ${count(n)} images in folders of ${FOLDER_SIZE} (${mib(figures.length)}, deflated):`
    + ` done in ${seconds(figures.inPage)} from the change event (${seconds(figures.toDone)} from the choice)`);
  console.log(`  longest gap between frames: ${ms(figures.runGap)} in the run`
    + ` (${ms(figures.takingGap)} while the browser took the chosen file)`);
  console.log(memoryLine(figures));
}

// A person's session in one browser: N loose copies run and written into
// a folder, one zip of N run and written, then one zip of 2.5 N run, whose
// peak PSS is taken on its own.
async function sessionCase(disks, n) {
  const large = Math.round(2.5 * n);
  const figures = await inProfile('d64marker-page-bench-session-', (folder) => ({
    copies: copiesOf(disks, n, folder), zip: collectionZip(disks, n, folder), large: collectionZip(disks, large, folder),
  }), async (page, { copies, zip, large: largeZip }) => {
    await chooseAndRun(page, copies.map(({ path }) => path));
    await saveIntoFolder(page);
    await page.evaluate(async (folder) => (await navigator.storage.getDirectory())
      .removeEntry(folder, { recursive: true }), SAVED);
    await chooseAndRun(page, [zip.path]);
    await saveIntoFolder(page);
    await page.evaluate(async (folder) => (await navigator.storage.getDirectory())
      .removeEntry(folder, { recursive: true }), SAVED);
    await page.evaluate(watchPage);
    const peak = samplePss();
    const run = await chooseAndRun(page, [largeZip.path]);
    await checkCounts(page, Array.from({ length: large }, (_, i) => disks[i % disks.length].outcome));
    return { ...run, lastPss: peak(), length: largeZip.length };
  });
  console.log(`a session: ${count(n)} images and one zip of ${count(n)} run and written into a folder, then one zip`
    + ` of ${count(large)} (${mib(figures.length)}): done in ${seconds(figures.inPage)} from the change event`);
  console.log(`  the last run: longest gap between frames ${ms(figures.runGap)}, peak PSS of the browser's processes`
    + ` ${mib(figures.lastPss)} (${mib(figures.pss)} over the session)`);
}

// N loose copies, then written into a folder WRITES times, each write
// between two of the browser's own writings of as many files of the same
// sizes. The same writing takes from 9 to 32 s for 10,000 files on this
// disk from one minute to the next, so each write is set against the mean
// of the two beside it, and the median of those is the figure.
const WRITES = Number(process.env.WRITES ?? 3);

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function saveCase(disks, n) {
  const figures = await inProfile('d64marker-page-bench-save-', (folder) => copiesOf(disks, n, folder),
    async (page, copies) => {
      const run = await chooseAndRun(page, copies.map(({ path }) => path));
      await checkCounts(page, copies.map(({ outcome }) => outcome));
      const accepted = copies.filter(({ outcome }) => outcome.ok);
      const sizes = accepted.map(({ outcome }) => outcome.bytes.length);
      const floors = [await writeFloor(page, sizes)];
      const writes = [];
      for (let i = 0; i < WRITES; i += 1) {
        if (i > 0) {
          await page.evaluate(async (folder) => (await navigator.storage.getDirectory())
            .removeEntry(folder, { recursive: true }), SAVED);
        }
        writes.push(await saveIntoFolder(page));
        if (i === 0) {
          await checkFolder(page, disks, accepted);
        }
        floors.push(await writeFloor(page, sizes));
      }
      return { ...run, writes, floors, size: sizes.reduce((sum, size) => sum + size, 0) };
    });
  const { inPage, writes, floors } = figures;
  console.log(`${count(n)} images written into a folder (${mib(figures.size)}), run ${seconds(inPage)};`
    + ` the browser's own writing of as many files ${FLOOR_LANES} at a time, before and after each write:`);
  const ratios = [];
  const over = [];
  writes.forEach(({ write }, i) => {
    const floor = (floors[i] + floors[i + 1]) / 2;
    ratios.push(write / floor);
    over.push(inPage + write - floor);
    console.log(`  write ${seconds(write)}, against ${seconds(floors[i])} and ${seconds(floors[i + 1])}:`
      + ` ${ratios.at(-1).toFixed(2)} times their mean; run and write ${signedSeconds(over.at(-1))} against it;`
      + ` longest gap between frames ${ms(writes[i].gap)}${frameText(writes[i].frame)}`);
  });
  console.log(`  median: the write ${median(ratios).toFixed(2)} times the browser's own writing,`
    + ` run and write ${signedSeconds(median(over))} against it`);
  console.log(`  longest gap between frames from the change event: ${ms(figures.runGap)} to done,`
    + ` ${ms(Math.max(...writes.map(({ gap }) => gap)))} to the end of the writes`);
  console.log(memoryLine(figures));
}

// The folder SAVED holds every converted image once, at its size, and a
// few of them byte for byte.
async function checkFolder(page, disks, accepted) {
  const written = await page.evaluate(async (folder) => {
    const found = [];
    const top = await (await navigator.storage.getDirectory()).getDirectoryHandle(folder);
    for await (const [name, handle] of top.entries()) {
      found.push([name, handle.kind === 'file' ? (await handle.getFile()).size : -1]);
    }
    return found;
  }, SAVED);
  assert.deepEqual(written.sort(), accepted.map(({ name, outcome }) => [name, outcome.bytes.length]).sort(),
    'the folder holds every converted image once, at its size');
  const sample = accepted.slice(0, disks.length);
  const { files } = await readFolder(page, SAVED, sample.map(({ name }) => name));
  for (const { name, outcome } of sample) {
    assert.ok(files[name]?.equals(outcome.bytes), `the bytes of ${name} in the folder`);
  }
}

// What the browser itself takes to read each of the chosen files and
// write its bytes into a folder of its own through createWritable, a few
// at a time, and the longest gap between frames from its input's change
// event to its last file written. The files are chosen in an input of the
// benchmark's own inside a shadow root, whose change event does not reach
// the page's listeners. The folder is removed afterwards.
async function readWriteFloor(page, paths) {
  await page.evaluate(() => {
    if (!document.getElementById('floor-host')) {
      const host = document.createElement('div');
      host.id = 'floor-host';
      host.hidden = true;
      const input = document.createElement('input');
      input.type = 'file';
      input.multiple = true;
      input.id = 'floor-input';
      host.attachShadow({ mode: 'open' }).append(input);
      document.body.append(host);
    }
  });
  // Emptied first, as the browser fires no change event for the files an
  // input holds already.
  await page.setInputFiles('#floor-host >> #floor-input', []);
  // The files are taken out of the input as the page takes them: an input
  // left holding 10,000 files has the browser write all their names out
  // again whenever the page's state changes, in the page's later runs too.
  await page.evaluate(() => {
    const input = document.getElementById('floor-host').shadowRoot.getElementById('floor-input');
    input.addEventListener('change', () => {
      window.frameGap.reset();
      window.floorFiles = [...input.files];
      input.value = '';
    }, { once: true });
  });
  await page.setInputFiles('#floor-host >> #floor-input', paths);
  return page.evaluate(async (lanes) => {
    const files = window.floorFiles;
    delete window.floorFiles;
    const root = await navigator.storage.getDirectory();
    const folder = await root.getDirectoryHandle('floor', { create: true });
    let next = 0;
    const lane = async () => {
      while (next < files.length) {
        const file = files[next];
        next += 1;
        const bytes = await file.arrayBuffer();
        const stream = await (await folder.getFileHandle(file.name, { create: true })).createWritable();
        await stream.write(bytes);
        await stream.close();
      }
    };
    const start = performance.now();
    await Promise.all(Array.from({ length: lanes }, lane));
    const took = performance.now() - start;
    const gap = window.frameGap.longest();
    await root.removeEntry('floor', { recursive: true });
    return { took, gap };
  }, FLOOR_LANES);
}

// Chooses the files with the folder SAVED set to write into, and waits for
// the last of them to be written; gives the time from the input's change
// event and the longest gap between frames meanwhile.
async function writeAsChosen(page, paths) {
  // The browser fires no change event for the files the input holds
  // already: it is emptied first, which the page ignores.
  await page.setInputFiles('#file-input', []);
  await page.evaluate(() => {
    delete window.folderEnd;
    const box = document.getElementById('save-progress');
    document.addEventListener('change', () => {
      window.folderStart = performance.now();
      const observer = new MutationObserver(() => {
        if (['done', 'failed', 'cancelled'].includes(box.dataset.state)) {
          window.folderEnd = performance.now();
          window.folderState = box.dataset.state;
          // watchFrames reset the gap at this change event.
          window.folderGap = window.frameGap.longest();
          window.folderFrame = window.frameGap.longFrame();
          observer.disconnect();
        }
      });
      observer.observe(box, { attributes: true, attributeFilter: ['data-state'] });
    }, { capture: true, once: true });
  });
  await page.setInputFiles('#file-input', paths);
  return writeEnded(page, 'folder');
}

// N loose copies chosen with a folder set to write into, WRITES times, each
// in a browser of its own with a fresh profile, between two of the
// browser's own readings and writings of the same files there; as in
// saveCase, each is set against the mean of the two beside it. The peaks of
// memory are those from the change event to the last file written.
async function folderFirstCase(disks, n) {
  const figures = await withScratchFolder('d64marker-page-bench-folder-', async (scratch) => {
    const copies = copiesOf(disks, n, scratch);
    const paths = copies.map(({ path }) => path);
    const accepted = copies.filter(({ outcome }) => outcome.ok);
    const writes = [];
    for (let i = 0; i < WRITES; i += 1) {
      const profile = join(scratch, `profile-${i}`);
      const { context, page, problems } = await openInProfile(profile, true);
      try {
        const cdp = await context.newCDPSession(page);
        await cdp.send('Performance.enable');
        const before = await readWriteFloor(page, paths);
        await page.evaluate((name) => window.standIn.picks.push(name), SAVED);
        await page.click('#output-folder');
        await page.waitForFunction(() => !document.getElementById('output-folder-name').hidden);
        const stopSampling = startSampling(cdp);
        const stopTracing = await startTracing(cdp, 'd64marker-page-bench-folder-first');
        const written = await writeAsChosen(page, paths);
        await stopTracing();
        const peaks = await stopSampling();
        if (i === 0) {
          peaks.inDocument = await nodesInDocument(page);
          await checkCounts(page, copies.map(({ outcome }) => outcome));
          await checkFolder(page, disks, accepted);
        }
        await page.evaluate(async (name) => (await navigator.storage.getDirectory())
          .removeEntry(name, { recursive: true }), SAVED);
        const after = await readWriteFloor(page, paths);
        writes.push({
          ...written, ...peaks, floor: (before.took + after.took) / 2, before, after,
        });
      } finally {
        await context.close();
      }
      assert.deepEqual(problems, [], 'the page reported errors');
      rmSync(profile, { recursive: true, force: true });
    }
    return { writes, size: copies.reduce((sum, { size }) => sum + size, 0) };
  });
  const { writes } = figures;
  console.log(`${count(n)} images (${mib(figures.size)}) chosen after a folder to write into, each written as it`
    + ` is converted, in ${WRITES} browsers of their own; in each, the browser's own reading and writing of each`
    + ` file, ${FLOOR_LANES} at a time, before and after:`);
  const ratios = writes.map((write) => {
    const ratio = write.write / write.floor;
    console.log(`  change event to the last file written ${seconds(write.write)}, against`
      + ` ${seconds(write.before.took)} and ${seconds(write.after.took)}: ${ratio.toFixed(2)} times their mean;`
      + ` longest gap between frames ${ms(write.gap)}${frameText(write.frame)}, the browser's own ${ms(write.before.gap)} and`
      + ` ${ms(write.after.gap)}; peak PSS ${mib(write.pss)}`);
    return ratio;
  });
  console.log(`  median: ${median(ratios).toFixed(2)} times the browser's own reading and writing`);
  console.log(memoryLine(writes[0]).replace('at done', 'at the end of the first write'));
}

// One zip of one entry of G GiB of zeros: the run, then the zip written
// into a folder.
async function zerosCase(gib) {
  const figures = await inProfile('d64marker-page-bench-zeros-', (folder) => {
    const path = join(folder, 'zeros.zip');
    return { path, length: writeZip(path, [zerosEntry('zeros.bin', gib * 2 ** 30)]) };
  }, async (page, zip) => {
    const run = await chooseAndRun(page, [zip.path]);
    const row = await page.locator('#results [data-path]').evaluateAll((rows) => rows.map(
      ({ dataset }) => `${dataset.path} ${dataset.status}`));
    const messages = await page.locator('#messages li').allTextContents();
    const write = await saveIntoFolder(page);
    const { files } = await readFolder(page, SAVED);
    assert.deepEqual(Object.keys(files), ['zeros.zip'], 'the folder written');
    checkFile('both', 'zeros.zip', readFileSync(zip.path), files['zeros.zip']);
    return { ...run, ...write, length: zip.length, row: row.join(', '), messages: messages.join(' | ') };
  });
  console.log(`one entry of ${gib} GiB of zeros (a zip of ${mib(figures.length)}): done in ${seconds(figures.inPage)},`
    + ` written back in ${seconds(figures.write)}; rows: ${figures.row}; messages: ${figures.messages || 'none'}`);
  console.log(`  longest gap between frames from the change event: ${ms(figures.runGap)} to done,`
    + ` ${ms(figures.gap)} to the end of the write`);
  console.log(memoryLine(figures));
}

// Fills the folder `path` of the origin-private file system with the
// copies, each at its name, from the disks' bytes given once each.
const fillFolder = (page, path, disks, copies) => page.evaluate(async ([at, sources, names]) => {
  const bytes = sources.map((base64) => Uint8Array.from(atob(base64), (c) => c.charCodeAt(0)));
  let folder = await navigator.storage.getDirectory();
  for (const part of at.split('/')) folder = await folder.getDirectoryHandle(part, { create: true });
  let next = 0;
  const lane = async () => {
    while (next < names.length) {
      const [name, disk] = names[next];
      next += 1;
      const stream = await (await folder.getFileHandle(name, { create: true })).createWritable();
      await stream.write(bytes[disk]);
      await stream.close();
    }
  };
  await Promise.all(Array.from({ length: 8 }, lane));
}, [path, disks.map(({ path: disk }) => readFileSync(disk).toString('base64')),
  copies.map(({ name }, i) => [name, i % disks.length])]);

// Waits for the run after `run` to end; gives the time since `since`.
async function runEnded(page, run, since) {
  await page.waitForFunction((after) => {
    const results = document.getElementById('results');
    return Number(results.dataset.run) > after && ['done', 'failed'].includes(results.dataset.state);
  }, run, { polling: 50, timeout: TIMEOUT_MS });
  assert.equal(await page.getAttribute('#results', 'data-state'), 'done');
  return performance.now() - since;
}

// N copies in a folder, chosen with the folder picker, read through its
// handle, and through #folder-input, in turn.
async function openFolderCase(disks, n) {
  const figures = await inProfile('d64marker-page-bench-open-', (folder) => copiesOf(disks, n, folder),
    async (page, copies) => {
      await fillFolder(page, 'opened/copies', disks, copies);
      const folder = dirname(copies[0].path);
      const times = { handle: [], input: [] };
      for (let i = 0; i < 2; i += 1) {
        let run = await currentRun(page);
        let since = performance.now();
        await page.setInputFiles('#folder-input', folder);
        times.input.push(await runEnded(page, run, since));
        await checkCounts(page, copies.map(({ outcome }) => outcome));
        run = await currentRun(page);
        await page.evaluate(() => window.standIn.picks.push('opened/copies'));
        since = performance.now();
        await page.click('#open-folder');
        times.handle.push(await runEnded(page, run, since));
        await checkCounts(page, copies.map(({ outcome }) => outcome));
      }
      return { times, inDocument: await nodesInDocument(page) };
    });
  const { handle, input } = figures.times;
  const best = (values) => Math.min(...values);
  console.log(`${count(n)} images chosen as a folder: through its handle (#open-folder)`
    + ` ${handle.map(seconds).join(', ')}, through #folder-input ${input.map(seconds).join(', ')};`
    + ` the best of each ${(best(handle) / best(input)).toFixed(2)} times the input's`);
  console.log(memoryLine(figures));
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
const RUNNERS = {
  loose: (size) => looseCase(disks, size),
  zip: (size) => zipCase(disks, size),
  save: (size) => saveCase(disks, size),
  'folder-first': (size) => folderFirstCase(disks, size),
  zeros: (size) => zerosCase(size),
  'open-folder': (size) => openFolderCase(disks, size),
  session: (size) => sessionCase(disks, size),
};
for (const { kind, size } of CASES) {
  assert.ok(RUNNERS[kind] && size > 0, `no such case: ${kind}:${size}`);
  await RUNNERS[kind](size);
}
if (process.env.ROWS !== '0') {
  const { measureList } = await import('./page_list.mjs');
  await measureList();
}
