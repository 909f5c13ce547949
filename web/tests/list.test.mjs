// SPDX-License-Identifier: MIT
// The list as a person searches it. A release with deep folders: at 800
// pixels and at a phone's 375 every row has two lines, its file name whole
// on the first, where the names of converted, refused and carried rows
// start at the same place; on the second the folder, shortened in the
// middle, and the figures, a converted row's entries and changes too, none
// of them cut. Only a name longer than its whole line is shortened, in its
// middle, its start and extension kept. The whole path is in the tooltip
// and the button's name. Its entries, stored in no order, are listed in
// path order: "part-2" before "part-10", "a" before "B", "Game" before
// "game". Each filter leaves only its kind and says how many, the text box
// only the paths that hold its text, and neither changes the report. A
// message's link shows its row, all rows first when a filter hides it. The
// arrow keys move between rows, Enter opens a converted one and Escape
// closes it.

import assert from 'node:assert/strict';

import {
  attribute, convertFiles, currentRun, noProblems, openPage, rows, withBrowser,
} from './browser.mjs';
import { downloadReport, gzipOf, zipOf } from './collection.mjs';
import { imageWithNames, loopedImage } from './d64.mjs';

const text = (value) => new TextEncoder().encode(value);

const ROOT = 'vdcscreenedit-v099-20230823-1517-release-for-the-c128-in-eighty-columns';
// Longer than a whole line at either width.
const LONGEST = 'the-complete-vdcscreenedit-manual-with-every-screen-ever-drawn-with-it-since-the-day-it-was-released.txt';
// Stored in this order; listed in path order.
const ENTRIES = {
  [`${ROOT}/disks/part-10/vdcscreenedit-part-10.d64`]: imageWithNames('PART TEN', '?\x81'),
  [`${ROOT}/disks/part-2/vdcscreenedit-part-2.d64`]: imageWithNames('PART TWO', 'AB'),
  [`${ROOT}/disks/part-3/vdcscreenedit-part-3.d64`]: loopedImage('PART THREE'),
  [`${ROOT}/disks/part-4/vdcscreenedit-part-4.d64.gz`]: gzipOf(imageWithNames('PART FOUR', '\x81?\x81'), 'part-4.d64'),
  [`${ROOT}/disks/vdcse.ovl0.overlay-file-with-a-long-name.prg`]: text('an overlay\n'),
  [`${ROOT}/${LONGEST}`]: text('the manual\n'),
  [`${ROOT}/readme.nfo`]: text('release notes\n'),
  [`${ROOT}/game.txt`]: text('lower\n'),
  [`${ROOT}/Game.txt`]: text('upper\n'),
  [`${ROOT}/B.txt`]: text('b\n'),
  [`${ROOT}/a.txt`]: text('a\n'),
};
const RELEASE = 'vdcscreenedit.zip';
const at = (entry) => `vdcscreenedit/${ROOT}/${entry}`;
const ORDER = ['a.txt', 'B.txt', 'disks/part-2/vdcscreenedit-part-2.d64', 'disks/part-3/vdcscreenedit-part-3.d64',
  'disks/part-4/vdcscreenedit-part-4.d64.gz', 'disks/part-10/vdcscreenedit-part-10.d64',
  'disks/vdcse.ovl0.overlay-file-with-a-long-name.prg', 'Game.txt', 'game.txt', 'readme.nfo', LONGEST].map(at);
const KINDS = {
  all: ORDER,
  changed: [at('disks/part-4/vdcscreenedit-part-4.d64.gz'), at('disks/part-10/vdcscreenedit-part-10.d64')],
  refused: [at('disks/part-3/vdcscreenedit-part-3.d64')],
  carried: ORDER.filter((path) => !/\.d64(\.gz)?$/.test(path)),
};
const LABELS = { all: 'All', changed: 'Changed', refused: 'Refused', carried: 'Carried over' };

const shownPaths = async (page) => (await rows(page)).map(({ path }) => path);

// What each drawn row shows: its name's parts and their boxes, its folder,
// its figures, and whether each of them is cut or reaches out of the row.
const drawnRows = (page) => page.locator('#results [data-path]').evaluateAll((items) => items.map((item) => {
  const path = item.querySelector('.path');
  const name = path.querySelector('.name');
  const folder = path.querySelector('.folder');
  const row = item.getBoundingClientRect();
  const cut = (element) => element.scrollWidth > element.clientWidth;
  const inside = (element) => {
    const box = element.getBoundingClientRect();
    return box.left >= row.left && box.right <= row.right && box.width > 0;
  };
  const box = name.getBoundingClientRect();
  const tail = name.lastElementChild ?? name;
  return {
    path: item.dataset.path,
    status: item.dataset.status,
    entries: item.dataset.entries,
    changed: item.dataset.changed,
    name: name.textContent,
    shown: (folder?.textContent ?? '') + name.textContent,
    left: box.left,
    inside: inside(name),
    whole: !cut(name) && [...name.children].every((part) => !cut(part)),
    headCut: name.children.length === 2 && cut(name.children[0]),
    tail: tail.textContent,
    tailWhole: !cut(tail),
    fillsLine: row.right - box.right < 16,
    above: folder ? (box.top + box.bottom) / 2 < folder.getBoundingClientRect().top : null,
    title: path.title,
    label: path.getAttribute('aria-label'),
    shortened: folder ? [...folder.children].some(cut) : false,
    figures: [...item.querySelectorAll('.figure')].map((figure) => ({
      text: figure.textContent, cut: cut(figure), inside: !figure.textContent || inside(figure),
    })),
  };
}));

// At either width every row has two lines: the name on the first, whole
// unless it is longer than the line, and starting where every other row's
// does; the folder, shortened, and the figures, none cut, on the second.
// The tooltip and the button name the path.
async function rowsAt(page, width) {
  const drawn = await drawnRows(page);
  assert.equal(drawn.length, ORDER.length, `${width}: the rows drawn`);
  for (const row of drawn) {
    const where = `${width}: ${row.path}`;
    assert.equal(row.name, row.path.slice(row.path.lastIndexOf('/') + 1), `${where}: the name`);
    assert.equal(row.shown, row.path, `${where}: the folder and name`);
    assert.ok(row.inside, `${where}: the name reaches out of its row: ${JSON.stringify(row)}`);
    if (row.name === LONGEST) {
      assert.ok(row.headCut && row.tailWhole && row.fillsLine && row.tail.endsWith('.txt'),
        `${where}: the name is not shortened in its middle over its whole line: ${JSON.stringify(row)}`);
    } else {
      assert.ok(row.whole, `${where}: the name is cut: ${JSON.stringify(row)}`);
    }
    assert.ok(row.above, `${where}: the name is not on the line above its folder`);
    assert.ok(row.shortened, `${where}: the folder is not shortened`);
    assert.ok(row.title.startsWith(row.path), `${where}: the tooltip: ${row.title}`);
    assert.ok(row.label === null || row.label === row.path, `${where}: the button's name`);
    for (const figure of row.figures) {
      assert.ok(!figure.cut && figure.inside, `${where}: the figure "${figure.text}" is cut: ${JSON.stringify(row)}`);
    }
    if (row.status === 'converted') {
      const [, entries, changed] = row.figures.map((figure) => figure.text);
      assert.match(entries, new RegExp(`^${row.entries} entr(y|ies)$`), `${where}: the entries shown`);
      assert.equal(changed, `${row.changed} changed`, `${where}: the changes shown`);
    }
  }
  const lefts = [...new Set(drawn.map(({ left }) => left.toFixed(1)))];
  assert.equal(lefts.length, 1, `${width}: the names start at ${lefts.join(', ')}`);
  assert.deepEqual([...new Set(drawn.map(({ status }) => status))].sort(), ['carried', 'converted', 'refused'],
    `${width}: rows of every kind`);
}

async function pressFilter(page, filter) {
  await page.click(`#show-${filter}`);
  assert.deepEqual(await page.locator('#filters [aria-pressed="true"]').evaluateAll(
    (buttons) => buttons.map((button) => button.id)), [`#show-${filter}`.slice(1)], `${filter}: the one pressed`);
}

await withBrowser(async (browser) => {
  const { page, problems } = await openPage(browser, { viewport: { width: 800, height: 800 } });
  await convertFiles(page, [{ name: RELEASE, bytes: zipOf(ENTRIES) }], 'both');
  assert.deepEqual(await shownPaths(page), ORDER, 'the rows in path order');
  const texts = await page.locator('#messages li').allTextContents();
  assert.equal(texts.length, 1, `the messages: ${texts.join(' | ')}`);
  assert.match(texts[0], /^ERROR: Directory of '.*part-3\.d64' is damaged/);
  await rowsAt(page, 800);
  assert.equal(await page.getByRole('button', { name: KINDS.changed[0], exact: true }).count(), 1,
    'the converted row\'s button is named by its whole path');
  await page.setViewportSize({ width: 375, height: 800 });
  await page.waitForFunction(() => document.getElementById('rows-box').clientWidth < 375);
  await rowsAt(page, 375);
  await page.setViewportSize({ width: 800, height: 800 });

  // Each filter leaves only its kind, with its count on its button; the
  // text box keeps the paths holding its text, in any case, with the filter.
  for (const [filter, paths] of Object.entries(KINDS)) {
    await pressFilter(page, filter);
    assert.deepEqual(await shownPaths(page), paths, `${filter}: the rows shown`);
    assert.equal(await page.textContent(`#show-${filter}`), `${LABELS[filter]} (${paths.length})`);
  }
  await pressFilter(page, 'all');
  await page.fill('#filter-text', 'PART-');
  assert.deepEqual(await shownPaths(page), ORDER.filter((path) => path.includes('part-')), 'the paths with "part-"');
  await pressFilter(page, 'changed');
  assert.deepEqual(await shownPaths(page), KINDS.changed, 'the changed paths with "part-"');
  const report = await downloadReport(page);
  assert.deepEqual(report.rows.map(({ path }) => path), ORDER, 'the report, filtered or not, has every file');

  // The message's row is hidden by the filter: its link shows all rows and
  // gives the row the keyboard.
  await page.click('#messages li a');
  assert.equal(await page.getAttribute('#show-all', 'aria-pressed'), 'true', 'the link shows all rows');
  assert.equal(await page.inputValue('#filter-text'), '', 'the link empties the text box');
  assert.equal(await page.evaluate(() => document.activeElement.closest('[data-path]')?.dataset.path),
    KINDS.refused[0], 'the link focuses its row');
  assert.match(await page.textContent('#messages-count'), /^1 message\b/, 'the messages box counts its messages');

  // The arrow keys from the list itself: the first row, then the next ones;
  // End the last; Home the first; Enter opens; Escape closes.
  const focusedPath = () => page.evaluate(() => document.activeElement.closest('[data-path]')?.dataset.path);
  await page.focus('#rows-box');
  await page.keyboard.press('ArrowDown');
  assert.equal(await focusedPath(), ORDER[0]);
  await page.keyboard.press('End');
  assert.equal(await focusedPath(), ORDER.at(-1));
  await page.keyboard.press('Home');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  assert.equal(await focusedPath(), ORDER[2]);
  const run = await currentRun(page);
  await page.keyboard.press('Enter');
  await page.locator(`#details ${attribute('data-file', ORDER[2])}${attribute('data-run', String(run))}`).waitFor();
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('#details > *').count(), 0, 'Escape closes the opened row');
  assert.equal(await focusedPath(), ORDER[2], 'the row keeps the keyboard');
  noProblems(problems);
});
