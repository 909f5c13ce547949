// SPDX-License-Identifier: MIT
// The listings' embedded font, read from the built page: a disk whose names
// hold every byte (a control byte shows as a printing character, reversed)
// and a frame of block and line characters. Every character its listings
// show is in the character map of the page's font, and is drawn at that
// font's advance, which is one for all; the lines follow each other at the
// font's size, so that block characters meet. Writes a screenshot of the
// listings to the output folder.

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

import {
  convertFiles, noProblems, openPage, openRow, pagePath, requireEnv, withBrowser,
} from './browser.mjs';
import { blankImage, setEntry } from './d64.mjs';
import { readWoff2 } from './woff2.mjs';

// Every byte, 16 to a name; then a frame: ┌ ─ ┐, │ ▓ ▒ ▌ ▄ │, └ ─ ┘.
const EVERY_BYTE = Array.from({ length: 16 }, (_, name) => String.fromCharCode(
  ...Array.from({ length: 16 }, (__, i) => name * 16 + i)));
const FRAME = [
  `\xb0${'\x60'.repeat(14)}\xae`,
  `\x62\x7c\x7c\xa6\xa6\xa1\xa2\xa2\xa2\xa2\xa1\xa6\xa6\x7c\x7c\x62`,
  `\xad${'\x60'.repeat(14)}\xbd`,
];
const NAMES = [...EVERY_BYTE, ...FRAME];
const DIRECTORY = [[18, 1], [18, 4], [18, 7]];
const ENTRIES_PER_SECTOR = 8;

function fontDisk() {
  const image = blankImage({ diskName: 'FONT TEST', directory: DIRECTORY });
  NAMES.forEach((name, index) => setEntry(image,
    DIRECTORY[Math.floor(index / ENTRIES_PER_SECTOR)], index % ENTRIES_PER_SECTOR, { name, blocks: index }));
  return { name: 'font.d64', bytes: image };
}

// The page's @font-face rules: their family and their fonts, decoded.
function embeddedFonts() {
  const html = readFileSync(pagePath(), 'utf8');
  const rules = [...html.matchAll(/@font-face\s*\{([^}]*)\}/g)].map(([, body]) => ({
    family: /font-family:\s*"([^"]+)"/.exec(body)?.[1],
    font: readWoff2(Buffer.from(/url\(data:font\/woff2;base64,([A-Za-z0-9+/=]+)\)/.exec(body)?.[1] ?? '', 'base64')),
  }));
  assert.ok(rules.length > 0, 'the page embeds no font');
  const families = new Set(rules.map(({ family }) => family));
  assert.equal(families.size, 1, `the page's fonts are of one family, not ${[...families].join(', ')}`);
  return { family: rules[0].family, fonts: rules.map(({ font }) => font) };
}

// Each character that a listing shows, with its drawn width and the
// listing's font; and the top and height of each of its lines. Run in the
// page, so it names nothing outside itself.
const measureListings = (listings) => listings.map((listing) => {
  const range = document.createRange();
  const characters = [];
  const walker = document.createTreeWalker(listing, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (node.parentElement.closest('.visually-hidden')) {
      continue;
    }
    let offset = 0;
    for (const character of node.data) {
      range.setStart(node, offset);
      range.setEnd(node, offset + character.length);
      offset += character.length;
      if (character !== '\n') {
        characters.push({ code: character.codePointAt(0), width: range.getBoundingClientRect().width });
      }
    }
  }
  const style = getComputedStyle(listing);
  const lines = [...listing.querySelectorAll('.line')].map((line) => {
    const { top, height } = line.getBoundingClientRect();
    return { top, height };
  });
  return { characters, lines, fontSize: parseFloat(style.fontSize), fontFamily: style.fontFamily };
});

await withBrowser(async (browser) => {
  const { family, fonts } = embeddedFonts();
  const { page, problems } = await openPage(browser);
  const disk = fontDisk();
  await convertFiles(page, [disk], 'both');
  const section = await openRow(page, disk.name);
  await page.evaluate(() => document.fonts.ready);

  const listings = await section.locator('pre.listing').evaluateAll(measureListings);
  assert.equal(listings.length, 2, 'the image shows its listing before and after');
  const shown = new Set();
  for (const { characters, lines, fontSize, fontFamily } of listings) {
    assert.ok(fontFamily.startsWith(`"${family}"`), `a listing's first font is the embedded one: ${fontFamily}`);
    assert.equal(lines.length, 1 + NAMES.length + 1, 'the header, a line per file, the blocks free');
    for (const [index, { top, height }] of lines.entries()) {
      assert.equal(height, fontSize, `line ${index} is as high as the font`);
      if (index > 0) {
        assert.equal(top - lines[index - 1].top, fontSize, `line ${index} follows the line above with no gap`);
      }
    }
    for (const { code, width } of characters) {
      const hex = `U+${code.toString(16).toUpperCase()}`;
      const font = fonts.find(({ advances }) => advances.has(code));
      assert.ok(font, `${hex} is in the embedded font`);
      const advance = (fontSize * font.advances.get(code)) / font.unitsPerEm;
      assert.ok(Math.abs(width - advance) < 0.01, `${hex} is drawn ${width} px wide, not the font's ${advance} px`);
      shown.add(code);
    }
  }
  // One width for every character of the font, and the font holds no more
  // than the listings need.
  const advances = new Set(fonts.flatMap(({ advances: each, unitsPerEm }) => [...each.values()].map(
    (advance) => advance / unitsPerEm)));
  assert.equal(advances.size, 1, `the font's characters are of one width, not ${[...advances].join(', ')} em`);
  const inFont = fonts.flatMap(({ advances: each }) => [...each.keys()]).sort((a, b) => a - b);
  assert.deepEqual([...shown].sort((a, b) => a - b), inFont, 'the listings show every character of the font');

  const screenshot = join(requireEnv('D64MARKER_OUTPUT_DIR'), 'd64marker-font.png');
  await section.locator('.listings').screenshot({ path: screenshot });
  console.log(`screenshot: ${screenshot}`);
  noProblems(problems);
});
