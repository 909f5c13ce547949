// SPDX-License-Identifier: MIT
// Directories as the page lists them, before and after a conversion,
// against the listing a C64 shows for their bytes, written out here: the
// example image in each direction, and a built image of the odd cases (block
// counts of one to five digits, a name of all 16 bytes, a padding byte inside
// a name, unclosed, locked, DEL and USR files), and the example's G64, made
// here from its sectors, listed as they are. Beyond the text: every name
// byte is shown and carries its value, the inverted spade alone is reversed,
// the header line is in reverse video, and the first characters that change
// are marked in both listings. The listings are those of the image's row,
// opened, and drawn again for each new direction.

import assert from 'node:assert/strict';

import {
  changeDirection, convertFiles, demoImage, noProblems, openPage, openRow, reopened, visibleText, withBrowser,
} from './browser.mjs';
import { blankImage, setEntry } from './d64.mjs';
import { gcrImage } from './gcr.mjs';
import { readPng } from './png.mjs';

// The example image (examples/demo.d64): disk name "DEMO PICTURES", id "DM",
// DOS type "2A"; nine files in use of one block each (the scratched "PIC D
// OLD" is not listed; README is a closed SEQ file); 655 blocks free, the
// free counts of every track but 18: 16 x 21, 12 on track 17, 6 x 19,
// 6 x 18, 5 x 17.
const DEMO = {
  file: demoImage(),
  header: 'DEMO PICTURES\xa0\xa0\xa0DM\xa02A',
  names: ['\x81PIC A SUNSET', '\x81PIC B HARBOUR', '?PIC C FOREST', 'KOALA PAINTER', '?PIC E CASTLE',
    'README', '\x81PIC F ? MOON', '?PIC G DESERT', '\x81PIC H ISLAND'],
  // The block count is padded to five columns; the closing quote follows
  // the name's last byte before its padding, and the padding still shows,
  // so the types line up.
  before: [
    '0 "DEMO PICTURES   " DM 2A',
    '1    "♠PIC A SUNSET"    PRG',
    '1    "♠PIC B HARBOUR"   PRG',
    '1    "?PIC C FOREST"    PRG',
    '1    "KOALA PAINTER"    PRG',
    '1    "?PIC E CASTLE"    PRG',
    '1    "README"           SEQ',
    '1    "♠PIC F ? MOON"    PRG',
    '1    "?PIC G DESERT"    PRG',
    '1    "♠PIC H ISLAND"    PRG',
    '655 BLOCKS FREE.',
  ],
  // Per direction, the listing after it and the lines (the header is 0)
  // whose first name character changes. Only the first character ever
  // changes: the "?" inside "PIC F ? MOON" stays.
  after: [
    {
      direction: 'both',
      lines: [
        '0 "DEMO PICTURES   " DM 2A',
        '1    "?PIC A SUNSET"    PRG',
        '1    "?PIC B HARBOUR"   PRG',
        '1    "♠PIC C FOREST"    PRG',
        '1    "KOALA PAINTER"    PRG',
        '1    "♠PIC E CASTLE"    PRG',
        '1    "README"           SEQ',
        '1    "?PIC F ? MOON"    PRG',
        '1    "♠PIC G DESERT"    PRG',
        '1    "?PIC H ISLAND"    PRG',
        '655 BLOCKS FREE.',
      ],
      changed: [1, 2, 3, 5, 7, 8, 9],
    },
    {
      direction: 'koala',
      lines: [
        '0 "DEMO PICTURES   " DM 2A',
        '1    "♠PIC A SUNSET"    PRG',
        '1    "♠PIC B HARBOUR"   PRG',
        '1    "♠PIC C FOREST"    PRG',
        '1    "KOALA PAINTER"    PRG',
        '1    "♠PIC E CASTLE"    PRG',
        '1    "README"           SEQ',
        '1    "♠PIC F ? MOON"    PRG',
        '1    "♠PIC G DESERT"    PRG',
        '1    "♠PIC H ISLAND"    PRG',
        '655 BLOCKS FREE.',
      ],
      changed: [3, 5, 8],
    },
    {
      direction: 'std',
      lines: [
        '0 "DEMO PICTURES   " DM 2A',
        '1    "?PIC A SUNSET"    PRG',
        '1    "?PIC B HARBOUR"   PRG',
        '1    "?PIC C FOREST"    PRG',
        '1    "KOALA PAINTER"    PRG',
        '1    "?PIC E CASTLE"    PRG',
        '1    "README"           SEQ',
        '1    "?PIC F ? MOON"    PRG',
        '1    "?PIC G DESERT"    PRG',
        '1    "?PIC H ISLAND"    PRG',
        '655 BLOCKS FREE.',
      ],
      changed: [1, 2, 7, 9],
    },
  ],
};

// The odd cases, on a built disk whose every track but 18 is free: 664
// blocks. The header's disk name fills all 16 bytes, so its closing quote
// follows them.
const ODD_ENTRIES = [
  { type: 0x82, name: '?TWELVE', blocks: 12 },
  { type: 0xc2, name: 'LOCKED', blocks: 123 },
  { type: 0x01, name: '\x81SIXTEEN CHARS!!', blocks: 1234 },
  { type: 0x80, name: 'AB\xa0CD', blocks: 0 },
  { type: 0x83, name: '?', blocks: 65535 },
];
const ODD = {
  file: {
    name: 'odd entries.d64',
    bytes: (() => {
      const image = blankImage({ diskName: 'SIXTEEN CHAR DSK' });
      ODD_ENTRIES.forEach((entry, slot) => setEntry(image, [18, 1], slot, entry));
      return image;
    })(),
  },
  header: 'SIXTEEN CHAR DSKID\xa02A',
  names: ODD_ENTRIES.map(({ name }) => name),
  before: [
    '0 "SIXTEEN CHAR DSK" ID 2A',
    '12   "?TWELVE"          PRG',
    '123  "LOCKED"           PRG<',
    '1234 "♠SIXTEEN CHARS!!" *SEQ',
    '0    "AB" CD            DEL',
    '65535 "?"                USR',
    '664 BLOCKS FREE.',
  ],
  after: [
    {
      direction: 'both',
      lines: [
        '0 "SIXTEEN CHAR DSK" ID 2A',
        '12   "♠TWELVE"          PRG',
        '123  "LOCKED"           PRG<',
        '1234 "?SIXTEEN CHARS!!" *SEQ',
        '0    "AB" CD            DEL',
        '65535 "♠"                USR',
        '664 BLOCKS FREE.',
      ],
      changed: [1, 3, 5],
    },
  ],
};

const DEMO_GCR = { ...DEMO, file: { name: 'demo.g64', bytes: gcrImage(DEMO.file.bytes) } };

// What the page shows of each line beyond its text: the header line's
// reverse video, the byte behind each name and id character, which
// characters are reversed, and the marks.
function lineDetails(pre) {
  const shown = (node) => !(node instanceof Element && node.classList.contains('visually-hidden'));
  return [...pre.querySelectorAll('.line')].map((line) => ({
    header: line.classList.contains('header-line'),
    bytes: [...line.querySelectorAll('.ch')].map((ch) => ch.title),
    reversed: [...line.querySelectorAll('.ch.reversed')].map((ch) => ch.textContent),
    marks: [...line.querySelectorAll('mark.changed')].map((mark) => ({
      text: [...mark.childNodes].filter(shown).map((node) => node.textContent).join(''),
      note: [...mark.childNodes].filter((node) => !shown(node)).map((node) => node.textContent).join(''),
      // The mark must sit on the name's first character, right after the
      // opening quote.
      afterQuote: mark.previousSibling?.nodeType === Node.TEXT_NODE
        && mark.previousSibling.textContent.endsWith('"'),
    })),
  }));
}

const hex = (byte) => `0x${byte.toString(16).toUpperCase().padStart(2, '0')}`;
const BYTE_OF = { '♠': 0x81, '?': 0x3f };
// The bytes of a string of single-byte characters, padded with 0xA0.
const bytesOf = (text, length = text.length) =>
  [...text.padEnd(length, '\xa0')].map((c) => hex(c.charCodeAt(0)));

// The bytes behind each line: the header's disk name and id, each file's 16
// name bytes, whose first one the listing's own first character gives.
function expectedBytes({ header, names }, lines) {
  return lines.map((line, index) => {
    if (index === 0) {
      return bytesOf(header);
    }
    if (index > names.length) {
      return [];
    }
    const bytes = bytesOf(names[index - 1], 16);
    const first = line.split('"')[1][0];
    bytes[0] = hex(BYTE_OF[first] ?? first.charCodeAt(0));
    return bytes;
  });
}

function checkLines(details, image, lines, changed, note) {
  const bytes = expectedBytes(image, lines);
  assert.equal(details.length, lines.length);
  details.forEach((line, index) => {
    const where = `${image.file.name}, line ${index} (${lines[index]})`;
    assert.equal(line.header, index === 0, `${where}: only the header line is in reverse video`);
    assert.deepEqual(line.bytes, bytes[index], `${where}: the byte behind each character`);
    const spades = [...lines[index]].filter((c) => c === '♠');
    assert.deepEqual(line.reversed, spades, `${where}: the inverted spade, and only it, is reversed`);
    const marks = changed.includes(index)
      ? [{ text: lines[index].split('"')[1][0], note, afterQuote: true }] : [];
    assert.deepEqual(line.marks, marks, `${where}: the mark of a changed first character`);
  });
}

// The ring's colour (--mark in the style).
const RING = [0xff, 0xd2, 0x3f];

// The rings around the changed characters, as drawn: every pixel of the
// ring's colour lies in the cell of a marked character, each marked cell
// has its ring, and the rings of consecutive lines leave a row of pixels
// between them.
async function checkRings(page, listing, what) {
  await listing.scrollIntoViewIfNeeded();
  const cells = await listing.evaluate((pre) => [...pre.querySelectorAll('mark.changed .ch')].map((ch) => {
    const { left, right, top, bottom } = ch.getBoundingClientRect();
    return { left, right, top, bottom };
  }));
  const box = await listing.evaluate((pre) => {
    const { left, right, top, bottom } = pre.getBoundingClientRect();
    return { left, right, top, bottom };
  });
  const { width, rgba } = readPng(await page.screenshot());
  const inCell = cells.map(() => []);
  for (let y = Math.ceil(box.top); y < Math.floor(box.bottom); y += 1) {
    for (let x = Math.ceil(box.left); x < Math.floor(box.right); x += 1) {
      const at = 4 * (y * width + x);
      if (RING.every((value, i) => rgba[at + i] === value)) {
        const cell = cells.findIndex((c) => x >= Math.floor(c.left) && x < Math.ceil(c.right)
          && y >= Math.floor(c.top) && y < Math.ceil(c.bottom));
        assert.ok(cell >= 0, `${what}: a ring's pixel at (${x}, ${y}) outside every marked character's cell`);
        inCell[cell].push(y);
      }
    }
  }
  inCell.forEach((ys, i) => {
    assert.ok(ys.length >= 8, `${what}: the ring of marked character ${i} is drawn`);
    const next = inCell[i + 1];
    if (next && cells[i + 1].top - cells[i].bottom < 1) {
      assert.ok(Math.min(...next) - Math.max(...ys) > 1, `${what}: the rings of marks ${i} and ${i + 1} touch`);
    }
  });
}

await withBrowser(async (browser) => {
  const { page, problems } = await openPage(browser);
  for (const image of [DEMO, ODD, DEMO_GCR]) {
    let section;
    for (const [index, { direction, lines, changed }] of image.after.entries()) {
      if (index === 0) {
        await convertFiles(page, [image.file], direction);
        section = await openRow(page, image.file.name);
      } else {
        await changeDirection(page, direction);
        section = await reopened(page, image.file.name);
      }
      const before = section.locator('pre.listing.before');
      const after = section.locator('pre.listing.after');
      const what = `${image.file.name}, ${direction}`;
      assert.deepEqual((await visibleText(before)).split('\n'), image.before, `${what}: the listing before`);
      assert.deepEqual((await visibleText(after)).split('\n'), lines, `${what}: the listing after`);
      checkLines(await before.evaluate(lineDetails), image, image.before, changed, ' (changes)');
      checkLines(await after.evaluate(lineDetails), image, lines, changed, ' (changed)');
      if (image === DEMO) {
        await checkRings(page, before, `${what}: before`);
        await checkRings(page, after, `${what}: after`);
      }
      const entries = image.names.length;
      assert.equal(await section.locator('.summary').textContent(),
        `${entries} entries in use, ${changed.length} first characters changed.`);
    }

    // Each listing scrolls in its own box and is reached by the keyboard,
    // under a name of its own.
    for (const [listing, label] of [[section.locator('pre.listing.before'), 'Before'],
      [section.locator('pre.listing.after'), 'After']]) {
      assert.equal(await listing.getAttribute('tabindex'), '0');
      assert.equal(await listing.evaluate((element) => getComputedStyle(element).overflowX), 'auto');
      const name = await listing.evaluate((element) => element.getAttribute('aria-labelledby').split(' ')
        .map((id) => document.getElementById(id).textContent).join(' '));
      assert.equal(name, `${image.file.name} ${label}`);
    }
  }
  noProblems(problems);
});
