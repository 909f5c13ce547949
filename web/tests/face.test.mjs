// SPDX-License-Identifier: MIT
// The page as a person first sees it, at a phone's, a tablet's and a
// desktop's width: at most four buttons, none disabled, no native file
// input shown, the three directions, and "Save into a folder…" alone among
// the ways out; after a run from a folder opened with the picker, the four
// ways out, each once and none disabled. At every width no hint runs over
// two lines at 1,280 pixels; at 375 and 768 no two controls overlap, no two
// buttons come closer than 4 pixels, and none leaves the viewport.

import assert from 'node:assert/strict';

import {
  currentRun, noProblems, openPage, waitForRunAfter, withBrowser,
} from './browser.mjs';
import { imageWithNames } from './d64.mjs';
import { pickers, writeFolder } from './pickers.mjs';

const WIDTHS = [375, 768, 1280];
// Closer than this, two buttons are hard to tell apart under a finger.
const BUTTON_GAP = 4;

// What the page shows of its controls: the buttons, inputs and links
// shown in `scope`, with their boxes, and the hints' lines.
const face = (page, scope) => page.evaluate((within) => {
  const shown = (element) => element.checkVisibility();
  const box = (element) => {
    const { left, top, right, bottom } = element.getBoundingClientRect();
    return {
      left, top: top + window.scrollY, right, bottom: bottom + window.scrollY,
    };
  };
  const controls = [...document.querySelectorAll(within)].flatMap((part) => [...part.querySelectorAll('button, input, a')])
    .filter(shown)
    .map((element) => ({
      id: element.id || element.textContent.trim(),
      button: element.matches('button'),
      type: element.type ?? '',
      disabled: element.disabled === true,
      ...box(element),
    }));
  const hints = [...document.querySelectorAll('.hint')].filter(shown).map((element) => {
    const lineHeight = parseFloat(getComputedStyle(element).lineHeight);
    return { id: element.id || element.textContent.trim().slice(0, 30), lines: Math.round(element.clientHeight / lineHeight) };
  });
  return {
    controls,
    hints,
    viewport: document.documentElement.clientWidth,
    directions: [...document.querySelectorAll('input[name="direction"]')].map((radio) => radio.value),
    ways: [...document.querySelectorAll('#save-box button')].filter(shown).map((button) => button.id),
  };
}, scope);
// The controls and the ways out; the list's rows, one under the other, are
// the arrow keys' and have their own test.
const CONTROLS = '.controls, #save-box, #filters';

// The distance between two boxes along the axis that parts them most; 0
// where they overlap.
const gap = (a, b) => Math.max(a.left - b.right, b.left - a.right, a.top - b.bottom, b.top - a.bottom);

function checkLayout({ controls, hints, viewport }, width, what) {
  if (width === 1280) {
    for (const { id, lines } of hints) {
      assert.ok(lines <= 2, `${what}: the hint "${id}" runs to ${lines} lines`);
    }
    return;
  }
  for (const control of controls) {
    assert.ok(control.left >= 0 && control.right <= viewport, `${what}: ${control.id} leaves the viewport`);
  }
  controls.forEach((a, i) => controls.slice(i + 1).forEach((b) => {
    const apart = gap(a, b);
    assert.ok(apart > 0, `${what}: ${a.id} and ${b.id} overlap`);
    if (a.button && b.button) {
      assert.ok(apart >= BUTTON_GAP, `${what}: ${a.id} and ${b.id} are ${apart} pixels apart`);
    }
  }));
}

await withBrowser(async (browser) => {
  for (const width of WIDTHS) {
    const { page, problems } = await openPage(browser, { viewport: { width, height: 800 }, initScript: pickers() });
    const what = `${width} pixels`;
    const first = await face(page, 'main');
    const buttons = first.controls.filter(({ button }) => button);
    assert.ok(buttons.length <= 4, `${what}, at first sight: ${buttons.map(({ id }) => id).join(', ')}`);
    assert.deepEqual(buttons.map(({ id }) => id), ['choose-files', 'open-folder', 'output-folder'],
      `${what}: the buttons at first sight`);
    assert.deepEqual(first.controls.filter(({ type }) => type === 'file'), [], `${what}: a native file input shown`);
    assert.deepEqual(first.controls.filter(({ disabled }) => disabled).map(({ id }) => id), [],
      `${what}: disabled at first sight`);
    assert.deepEqual(first.directions, ['both', 'koala', 'std'], `${what}: the directions`);
    assert.deepEqual(first.ways, ['output-folder'], `${what}: the ways out before any run`);
    checkLayout(first, width, `${what}, at first sight`);

    // A folder opened with the picker, converted.
    await writeFolder(page, 'Disks', { 'one.d64': imageWithNames('ONE', '?A'), 'two.d64': imageWithNames('TWO', 'B') });
    const run = await currentRun(page);
    await page.evaluate(() => window.standIn.picks.push('Disks'));
    await page.click('#open-folder');
    await waitForRunAfter(page, run, 'both');
    const after = await face(page, CONTROLS);
    assert.deepEqual(after.ways, ['save-back', 'output-folder', 'download-zip', 'download-report'],
      `${what}: the ways out after a run`);
    assert.deepEqual(after.controls.filter(({ disabled }) => disabled).map(({ id }) => id), [],
      `${what}: disabled after a run`);
    assert.deepEqual(after.controls.filter(({ type }) => type === 'file'), [], `${what}: a native file input shown`);
    checkLayout(after, width, `${what}, after a run`);
    noProblems(problems);
  }
});
