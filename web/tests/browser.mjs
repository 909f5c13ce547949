// SPDX-License-Identifier: MIT
// What the browser tests share: finding the page, the browser driver and the
// browser (or saying, in one "SKIPPED: " line, which is missing), opening the
// page, loading files into it, downloading what it offers, and running the
// built program on the same files for the bytes and texts it gives.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import {
  accessSync, constants, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync,
} from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { basename, delimiter, dirname, join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath, pathToFileURL } from 'node:url';

const web = dirname(dirname(fileURLToPath(import.meta.url)));
// Modules come from the page's own node_modules, whatever the working folder.
const requireFromWeb = createRequire(join(web, 'package.json'));

export const DIRECTIONS = ['both', 'koala', 'std'];

export function skip(reason) {
  console.log(`SKIPPED: ${reason}`);
  process.exit(0);
}

export function requireModule(name) {
  try {
    return requireFromWeb(name);
  } catch {
    return skip(`${name} is not installed: run npm ci in web`);
  }
}

// The text of a file that a package of web/ ships, such as a script to run
// inside the page.
export function packageFile(specifier) {
  try {
    return readFileSync(requireFromWeb.resolve(specifier), 'utf8');
  } catch {
    return skip(`${specifier.split('/')[0]} is not installed: run npm ci in web`);
  }
}

function executable(path) {
  try {
    accessSync(path, constants.X_OK);
    return true;
  } catch {
    return false;
  }
}

function findChromium() {
  const given = process.env.CHROMIUM;
  if (given) {
    return executable(given) ? given : skip(`chromium is not at ${given}, where CHROMIUM points`);
  }
  const onPath = (process.env.PATH ?? '').split(delimiter).filter(Boolean).map((dir) => join(dir, 'chromium'));
  return [...onPath, '/usr/lib/chromium/chromium'].find(executable)
    ?? skip('chromium is not installed (or set CHROMIUM to its path)');
}

export function requireEnv(name) {
  const value = process.env[name];
  assert.ok(value, `${name} is not set: the tests take their paths from CTest`);
  return value;
}

// The page, the driver and the browser, or a skip naming what is missing:
// checked as a test imports this module, before the test does anything.
function prerequisites() {
  const page = process.env.D64MARKER_PAGE;
  if (!page || !existsSync(page)) {
    skip(`the page is not built (${page || 'D64MARKER_PAGE is not set'}): `
      + 'cmake --preset web && cmake --build --preset web');
  }
  const { chromium } = requireModule('playwright-core');
  return { chromium, executablePath: findChromium() };
}
const { chromium, executablePath } = prerequisites();

export const pagePath = () => requireEnv('D64MARKER_PAGE');

// Runs a test with a browser, which it closes whatever happens; a failure
// prints its message and makes the exit status non-zero.
export async function withBrowser(test) {
  const browser = await chromium.launch({
    executablePath,
    headless: true,
    // A page opened from file:// reaches the origin-private file system,
    // which stands in for the folder and file pickers, only with the last.
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--allow-file-access-from-files'],
  });
  try {
    await test(browser);
    console.log(`${basename(process.argv[1])}: passed`);
  } catch (error) {
    console.error(error);
    process.exitCode = 1;
  } finally {
    await browser.close();
  }
}

// A fresh page, once the engine has loaded. Page errors and console errors
// (a blocked request or script is one) are kept for noProblems, the URLs of
// its requests in requests. The page is read from the disk unless a URL is
// given. Unless savePicker is set, the page has no showSaveFilePicker, and
// #download-zip gives a download as in a browser without one. `initScripts`
// lists more scripts of the kind of `initScript`, run after it.
export async function openPage(
  browser,
  {
    viewport = { width: 1000, height: 800 }, url = pathToFileURL(pagePath()).href, initScript = null,
    savePicker = false, processors = null, initScripts = [],
  } = {},
) {
  const context = await browser.newContext({ acceptDownloads: true, viewport });
  // A machine of that many processors, which the page starts as many
  // workers for.
  if (processors) {
    await context.addInitScript((count) => {
      Object.defineProperty(Navigator.prototype, 'hardwareConcurrency', { get: () => count });
    }, processors);
  }
  if (!savePicker) {
    await context.addInitScript(() => {
      delete window.showSaveFilePicker;
      delete Window.prototype.showSaveFilePicker;
    });
  }
  // A script that runs in the page before its own, to stand in for a fault
  // or a picker: a function, or [function, argument].
  for (const script of [initScript, ...initScripts].filter(Boolean)) {
    await context.addInitScript(...[script].flat());
  }
  // Every URL asked for in the context, the page's own load included.
  const requests = [];
  context.on('request', (request) => requests.push(request.url()));
  const page = await context.newPage();
  const problems = [];
  // A message may quote a whole data: URL; its start says enough.
  const keep = (text) => (text.length > 300 ? `${text.slice(0, 300)}…` : text);
  page.on('pageerror', (error) => problems.push(keep(`page error: ${error.message}`)));
  page.on('console', (message) => {
    if (message.type() === 'error') {
      problems.push(keep(`console error: ${message.text()}`));
    }
  });
  await page.goto(url);
  await page.waitForFunction(() => ['ready', 'failed'].includes(document.getElementById('results').dataset.state));
  assert.equal(await page.getAttribute('#results', 'data-state'), 'ready',
    `the page did not start: ${await page.textContent('#status')}`);
  return { context, page, problems, requests };
}

export function noProblems(problems) {
  assert.deepEqual(problems, [], 'the page reported errors');
}

// axe runs inside the page through the driver, which the page's policy
// does not restrict: the policy stays in force while the page is checked.
export async function noViolations(page, when) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) {
    await page.evaluate(packageFile('axe-core/axe.min.js'));
  }
  const { violations } = await page.evaluate(() => window.axe.run(document, { resultTypes: ['violations'] }));
  const found = violations.map(({ id, help, nodes }) =>
    `${id}: ${help} (${nodes.map(({ target }) => target.join(' ')).join(', ')})`);
  assert.deepEqual(found, [], `axe-core, ${when}`);
}

// A CSS attribute selector for a value that may hold quotes.
export const attribute = (name, value) => `[${name}=${JSON.stringify(value)}]`;

export const currentRun = async (page) => Number(await page.getAttribute('#results', 'data-run') ?? 0);

// Waits for the run after `run` to finish in the given direction.
export async function waitForRunAfter(page, run, direction) {
  await page.waitForFunction(([after, way]) => {
    const results = document.getElementById('results');
    return Number(results.dataset.run) > after && results.dataset.state === 'done'
      && results.dataset.direction === way;
  }, [run, direction], { polling: 50, timeout: 300_000 });
}

// Chooses the files through the file input, in the given direction, and
// waits until every one is converted and shown. Files that are on the disk
// under their own name are chosen from there, as a person chooses them,
// the others handed over by their bytes.
export async function convertFiles(page, files, direction) {
  await page.check(`#direction-${direction}`);
  const run = await currentRun(page);
  const onDisk = files.every(({ name, path }) => path && basename(path) === name);
  await page.setInputFiles('#file-input', onDisk ? files.map(({ path }) => path) : files.map(({ name, bytes }) => (
    { name, mimeType: 'application/octet-stream', buffer: Buffer.from(bytes) })));
  await waitForRunAfter(page, run, direction);
}

// Picks another direction for the files already chosen and waits for them
// to be converted again.
export async function changeDirection(page, direction) {
  const run = await currentRun(page);
  await page.check(`#direction-${direction}`);
  await waitForRunAfter(page, run, direction);
}

// Chromium silently drops a download that follows ten others within about a
// second, far faster than a person clicks; the tests keep to half that rate.
const DOWNLOADS_PER_SECOND = 5;
const downloadTimes = [];
async function paceDownloads() {
  if (downloadTimes.length === DOWNLOADS_PER_SECOND) {
    const wait = downloadTimes.shift() + 1000 - Date.now();
    if (wait > 0) {
      await sleep(wait);
    }
  }
  downloadTimes.push(Date.now());
}

// Clicks what starts a download and gives the file's name and bytes.
export async function download(page, selector) {
  await paceDownloads();
  const [started] = await Promise.all([
    page.waitForEvent('download', { timeout: 20_000 }).catch(() => assert.fail(`no download from ${selector}`)),
    page.click(selector),
  ]);
  assert.equal(await started.failure(), null, `the download from ${selector} failed`);
  return { name: started.suggestedFilename(), bytes: readFileSync(await started.path()) };
}

// The .zip the page gives, its entries by name, and `landed`: the files as
// the rows name them, each archive it holds opened into a folder of its
// name without ".zip". With one chosen file, that file is what it gives.
export async function downloadZip(page) {
  const { unzipSync } = requireModule('fflate');
  const zip = await download(page, '#download-zip');
  const given = new Uint8Array(zip.bytes);
  const files = zip.name.endsWith('.zip') && zip.name === 'd64marker-images.zip'
    ? unzipSync(given) : { [zip.name]: given };
  // A chosen archive, and an archive inside it, as the rows name their
  // files (the parts of a name that would climb out of its folder dropped,
  // as unzip tools drop them); an archive that does not open stays as it is.
  const landed = {};
  const inside = (name) => name.split(/[/\\]/)
    .filter((part) => !['', '.', '..'].includes(part) && !/^[A-Za-z]:$/.test(part)).join('/');
  const open = (path, bytes, depth) => {
    let entries = null;
    if (depth < 2 && /\.zip$/i.test(path)) {
      try {
        entries = unzipSync(bytes);
      } catch {
        entries = null;
      }
    }
    if (!entries) {
      landed[path] = bytes;
      return;
    }
    for (const [entry, data] of Object.entries(entries)) {
      if (!entry.endsWith('/')) {
        open(`${path.replace(/\.zip$/i, '')}/${inside(entry)}`, data, depth + 1);
      }
    }
  };
  for (const [path, bytes] of Object.entries(files)) {
    open(path, bytes, 0);
  }
  return { name: zip.name, files, landed };
}

// The text a listing shows, without the notes meant for screen readers only.
export async function visibleText(locator) {
  return locator.evaluate((element) => {
    const copy = element.cloneNode(true);
    copy.querySelectorAll('.visually-hidden').forEach((hidden) => hidden.remove());
    return copy.textContent;
  });
}

export const messages = (page) => page.locator('#messages li').allTextContents();

// The order the page lists its rows in: paths as a person reads them, the
// numbers in them by their value and case aside, whatever the browser's
// language; paths equal so by their UTF-16 code units.
const COLLATOR = new Intl.Collator('en', { numeric: true, sensitivity: 'base' });
export const comparePaths = (a, b) => COLLATOR.compare(a, b) || (a < b ? -1 : Number(a > b));
export const inPathOrder = (items, pathOf = ({ path }) => path) => [...items]
  .sort((a, b) => comparePaths(pathOf(a), pathOf(b)));

// The rows of the list, as { path, status }, in the order shown.
export const rows = (page) => page.locator('#results [data-path]').evaluateAll(
  (items) => items.map(({ dataset }) => ({ path: dataset.path, status: dataset.status })));

// The paths of the rows with that status.
export const pathsWith = async (page, status) => (await rows(page))
  .filter((row) => row.status === status).map(({ path }) => path);

// Opens the row of a converted image and waits until this run's listings
// of it are drawn; gives the section that holds them.
export async function openRow(page, path) {
  const run = await currentRun(page);
  await page.click(`#results ${attribute('data-path', path)} button.open`);
  const section = page.locator(
    `#details section.image${attribute('data-file', path)}${attribute('data-run', String(run))}`);
  await section.waitFor();
  return section;
}

// After a new run, the opened row is drawn again for it.
export async function reopened(page, path) {
  const section = page.locator(`#details section.image${attribute('data-file', path)}`
    + attribute('data-run', String(await currentRun(page))));
  await section.waitFor();
  return section;
}

// An image's own download, from its opened row.
export async function downloadImage(page, path) {
  await openRow(page, path);
  return download(page, `#details ${attribute('data-download', path)}`);
}

// What the built program does with the file under this name: the bytes it
// writes, or the text it prints when it refuses the file, less the line end.
export function runProgram(direction, name, bytes) {
  const binary = requireEnv('D64MARKER_BINARY');
  const folder = mkdtempSync(join(tmpdir(), 'd64marker-browser-'));
  try {
    const sources = join(folder, 'in');
    mkdirSync(sources);
    writeFileSync(join(sources, name), bytes);
    const option = direction === 'both' ? [] : [`-${direction}`];
    try {
      execFileSync(binary, [...option, name, join('..', 'out.d64')], { cwd: sources, stdio: 'pipe' });
    } catch (error) {
      if (typeof error.status !== 'number') {
        throw error;
      }
      return { ok: false, message: error.stdout.toString().replace(/\n$/, '') };
    }
    return { ok: true, bytes: readFileSync(join(folder, 'out.d64')) };
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

export function demoImage() {
  const path = requireEnv('D64MARKER_DEMO_IMAGE');
  return { name: 'demo.d64', path, bytes: readFileSync(path) };
}

// Every D64, D71, D81, D80, D82, G64 and G71 image under the folder of
// real disks, sorted by path; null, said once, when the folder is not there.
export function realDisks() {
  const folder = process.env.D64MARKER_REAL_DISKS;
  if (!folder || !existsSync(folder)) {
    console.log(`real disks: ${folder || 'D64MARKER_REAL_DISKS is not set'} is missing: `
      + 'the real disk images are not tried');
    return null;
  }
  const found = [];
  const walk = (dir) => {
    const entries = readdirSync(dir, { withFileTypes: true }).sort((a, b) => a.name.localeCompare(b.name));
    for (const entry of entries) {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) {
        walk(path);
      } else if (/\.(d64|d71|d81|d80|d82|g64|g71)$/i.test(entry.name)) {
        found.push({ name: entry.name, path, bytes: readFileSync(path) });
      }
    }
  };
  walk(folder);
  return found;
}
