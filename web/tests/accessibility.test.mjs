// SPDX-License-Identifier: MIT
// The page for every reader: axe-core finds no violation, at a desktop's
// width and at a phone's, before any image is chosen and after images are
// converted, refused and pictured, with a row opened; the controls carry
// names a screen reader reads, the inverted spade included; the keyboard
// alone reaches and works every control; at 375 pixels nothing widens the
// page. Writes a screenshot
// of the page after the example image is converted and its row opened.

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

import {
  attribute, convertFiles, currentRun, demoImage, noProblems, noViolations, openPage, openRow, requireEnv,
  runProgram, waitForRunAfter, withBrowser,
} from './browser.mjs';
import { blankImage, interleaved, setEntry, writeFile } from './d64.mjs';

function pictureDisk() {
  const image = blankImage({ diskName: 'ONE PICTURE' });
  const picture = new Uint8Array(10_003).fill(0x1b);
  picture[0] = 0x00;
  picture[1] = 0x60;
  const sectors = [...interleaved(1), ...interleaved(2)];
  const blocks = writeFile(image, sectors, picture);
  setEntry(image, [18, 1], 0, { name: '\x81STRIPES', start: sectors[0], blocks });
  return image;
}

const demo = demoImage();
// A long name with no place to break a line, as archives name their images.
const longName = 'an_image_of_a_disk_from_an_archive_whose_name_runs_on_without_a_break.d64';
const files = [
  demo,
  { name: 'short.d64', bytes: new Uint8Array(1000) },
  { name: longName, bytes: pictureDisk() },
];

// The controls by the names a screen reader gives them, with a row opened.
const NAMES = [
  ['radio', 'Both ways (no option): question mark becomes inverted spade and inverted spade becomes question mark'],
  ['radio', '-koala: question mark becomes inverted spade'],
  ['radio', '-std: inverted spade becomes question mark'],
  ['button', 'Choose files'],
  ['button', 'Choose a folder'],
  ['button', 'Save into a folder…'],
  ['button', 'Download all as .zip'],
  ['button', 'Download the report (.csv)'],
  ['button', demo.name],
  ['button', longName],
];
const OPENED = {
  [demo.name]: [
    ['button', `Download ${demo.name}`],
    ['group', `${demo.name} Before`],
    ['group', `${demo.name} After`],
  ],
  [longName]: [['img', `Koala Painter picture "?STRIPES" on ${longName}`]],
};

// What has the keyboard's focus, in a few words.
const focused = (page) => page.evaluate(() => {
  const element = document.activeElement;
  if (element.id) {
    return `#${element.id}`;
  }
  if (element.dataset.download) {
    return `download ${element.dataset.download}`;
  }
  if (element.matches('#messages a')) {
    return `message ${element.textContent.match(/'([^']+)'/)[1]}`;
  }
  if (element.matches('button.open')) {
    return `open ${element.closest('[data-path]').dataset.path}`;
  }
  if (element.matches('button[data-save-file]')) {
    return `save ${element.dataset.slot}`;
  }
  if (element.matches('pre.listing')) {
    return `${element.closest('section').dataset.file} ${element.className}`;
  }
  return element.tagName.toLowerCase();
});

// The elements that Tab visits from the top of the page, in order.
async function tabStops(page) {
  // A click on the heading moves where Tab starts from to the top.
  await page.click('h1');
  const stops = [];
  for (let i = 0; i < 40; i += 1) {
    await page.keyboard.press('Tab');
    const stop = await focused(page);
    if (stop === 'body' || stops.includes(stop)) {
      break;
    }
    stops.push(stop);
  }
  return stops;
}

await withBrowser(async (browser) => {
  // Desktop width: the screenshot, the names, the keyboard.
  {
    const { page, problems } = await openPage(browser, { viewport: { width: 1000, height: 800 } });
    // The driver intercepts file choosers only once a listener asks it to,
    // a command to the browser later; a listener from the start has that in
    // place long before Space opens the chooser below.
    page.on('filechooser', () => {});
    await noViolations(page, 'before any image is chosen');

    await convertFiles(page, [demo], 'both');
    await openRow(page, demo.name);
    const screenshot = join(requireEnv('D64MARKER_OUTPUT_DIR'), 'd64marker-page.png');
    await page.screenshot({ path: screenshot, fullPage: true });
    console.log(`screenshot: ${screenshot}`);

    await convertFiles(page, files, 'both');
    const named = async (list) => {
      for (const [role, name] of list) {
        assert.equal(await page.getByRole(role, { name, exact: true }).count(), 1, `no ${role} named "${name}"`);
      }
    };
    await named(NAMES);
    for (const [path, names] of Object.entries(OPENED)) {
      await openRow(page, path);
      await noViolations(page, `with images converted, refused and pictured, ${path} opened`);
      await named(names);
    }
    assert.equal(await page.locator('#progress').evaluate((bar) => bar.labels[0]?.textContent), 'Converting files');
    // A reader's system that asks for dark colours gets them, as readable.
    await page.emulateMedia({ colorScheme: 'dark' });
    await noViolations(page, 'in the dark colour scheme');
    await page.emulateMedia({ colorScheme: 'light' });

    // Tab reaches the two buttons that choose, the direction in one stop,
    // the message's link, the ways out after the summary, the filters and
    // their text box, the list in one stop (its rows are the arrow keys'),
    // the opened image's download and listings, the save button of each
    // file beside the listing after, and the gallery's format, .zip and the
    // gallery in one stop, in the page's order; never a native input.
    const opened = await openRow(page, demo.name);
    const saves = await opened.locator('button[data-save-file]').evaluateAll((buttons) => buttons.map(
      (button) => `save ${button.dataset.slot}`));
    assert.ok(saves.length > 0, 'the example\'s files each have a save button');
    assert.deepEqual(await tabStops(page), [
      '#choose-files', '#open-folder', '#direction-both', 'message short.d64',
      '#output-folder', '#download-zip', '#download-report',
      '#show-all', '#show-changed', '#show-refused', '#show-carried', '#filter-text', '#rows-box',
      `download ${demo.name}`, `${demo.name} listing before`, `${demo.name} listing after`, ...saves,
      '#gallery-format', '#gallery-download', '#gallery-box',
    ]);

    // Space on "Choose files" opens the browser's file chooser; what is
    // chosen there is converted.
    await page.focus('#choose-files');
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.keyboard.press('Space')]);
    let run = await currentRun(page);
    await chooser.setFiles(files.map(({ name, bytes }) => (
      { name, mimeType: 'application/octet-stream', buffer: Buffer.from(bytes) })));
    await waitForRunAfter(page, run, 'both');

    // The arrow keys choose a direction, which converts the images again.
    await page.focus('#direction-both');
    run = await currentRun(page);
    await page.keyboard.press('ArrowDown');
    assert.equal(await page.isChecked('#direction-koala'), true);
    await waitForRunAfter(page, run, 'koala');

    // Enter on a row opens it (in place of the one open), Enter on its
    // download button, Space on the .zip button.
    await openRow(page, longName);
    run = await currentRun(page);
    await page.focus(`${attribute('data-path', demo.name)} button.open`);
    await page.keyboard.press('Enter');
    await page.locator(`#details ${attribute('data-file', demo.name)}${attribute('data-run', String(run))}`).waitFor();
    await page.focus(attribute('data-download', demo.name));
    const [single] = await Promise.all([page.waitForEvent('download'), page.keyboard.press('Enter')]);
    assert.equal(single.suggestedFilename(), demo.name);
    assert.ok(readFileSync(await single.path()).equals(runProgram('koala', demo.name, demo.bytes).bytes));
    await page.focus('#download-zip');
    const [zip] = await Promise.all([page.waitForEvent('download'), page.keyboard.press('Space')]);
    assert.match(zip.suggestedFilename(), /\.zip$/);
    noProblems(problems);
  }

  // A phone's width: still no violation, and no sideways scrolling: every
  // box stays inside the viewport. What a listing holds may reach past its
  // box, which then scrolls on its own.
  {
    const { page, problems } = await openPage(browser, { viewport: { width: 375, height: 800 } });
    await noViolations(page, 'at 375 pixels, before any image is chosen');
    await convertFiles(page, files, 'std');
    await openRow(page, demo.name);
    await noViolations(page, 'at 375 pixels, with images');
    const widths = await page.evaluate(() => {
      const boxes = [...document.body.querySelectorAll('*')]
        .filter((element) => element.matches('.listing') || !element.closest('.listing'));
      return {
        page: document.documentElement.scrollWidth,
        viewport: document.documentElement.clientWidth,
        widest: Math.max(...boxes.map((element) => element.getBoundingClientRect().right)),
      };
    });
    assert.ok(widths.page <= widths.viewport, `the page scrolls sideways: ${JSON.stringify(widths)}`);
    assert.ok(widths.widest <= widths.viewport, `an element reaches past the viewport: ${JSON.stringify(widths)}`);
    noProblems(problems);
  }
});
