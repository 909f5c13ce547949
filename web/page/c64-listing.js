// SPDX-License-Identifier: MIT
// An image's listings as a C64 shows them, before and after the
// conversion, its Koala pictures, and the section of an opened row that
// holds them. The glyph of each byte comes from the engine.

import { baseName, hex, plural } from './dom.js';

const PADDING = 0xA0;         // fills a name or disk name after its last character
const NAME_LENGTH = 16;
const QUOTE_COLUMN = 5;       // a C64 lines up the names' opening quotes here

// The bytes of a name as text, up to the padding: for labels, not for
// the listing, which shows every byte.
export function nameText(glyphs, bytes) {
  const end = bytes.indexOf(PADDING);
  return bytes.slice(0, end < 0 ? bytes.length : end).map((byte) => glyphs[byte].text).join('');
}

// One name byte as a C64 shows it: its character, in reverse video when a
// C64 shows it so, with the byte's value on hover. A first character that
// the conversion changes is marked in both listings, for the eye and for
// a screen reader.
function byteSpan(glyphs, byte, change) {
  const { text, reversed } = glyphs[byte];
  const span = document.createElement('span');
  span.className = reversed ? 'ch reversed' : 'ch';
  span.textContent = text;
  span.title = hex(byte);
  if (!change) {
    return span;
  }
  const mark = document.createElement('mark');
  mark.className = 'changed';
  mark.title = `${hex(change.from)} becomes ${hex(change.to)}`;
  const note = document.createElement('span');
  note.className = 'visually-hidden';
  note.textContent = change.before ? ' (changes)' : ' (changed)';
  mark.append(span, note);
  return mark;
}

// A name as the listing after the conversion shows it between its quotes:
// its bytes up to the padding, each in its glyph.
export function nameElement(glyphs, bytes) {
  const element = document.createElement('span');
  element.className = 'c64-name';
  const end = bytes.indexOf(PADDING);
  bytes.slice(0, end < 0 ? bytes.length : end).forEach((byte) => element.append(byteSpan(glyphs, byte, null)));
  return element;
}

function appendBytes(glyphs, line, bytes, changeAt0) {
  bytes.forEach((byte, index) => line.append(byteSpan(glyphs, byte, index === 0 ? changeAt0 : null)));
}

// The directory as LOAD"$",8 and LIST show it: the header line in reverse
// video, a line per file in use, the blocks free. changes[i] says how file
// i's first byte changes, or is null.
function listingElement(glyphs, listing, changes, before, labelIds) {
  const pre = document.createElement('pre');
  pre.className = before ? 'listing before' : 'listing after';
  // The listing may be wider than a phone: it scrolls in its own box, which
  // a keyboard must reach too, and which then needs a name. A group, not
  // a region: two landmarks per image would crowd a screen reader's list.
  pre.tabIndex = 0;
  pre.setAttribute('role', 'group');
  pre.setAttribute('aria-labelledby', labelIds);

  const header = document.createElement('span');
  header.className = 'line header-line';
  header.append('0 "');
  appendBytes(glyphs, header, listing.disk_name, null);
  header.append('" ');
  appendBytes(glyphs, header, listing.disk_id, null);
  pre.append(header, '\n');

  listing.files.forEach((file, index) => {
    const line = document.createElement('span');
    line.className = 'line';
    // The block count is the line number of a BASIC listing: LIST puts a
    // space after it, the drive pads short numbers so the quotes line up.
    line.append(`${String(file.blocks).padEnd(QUOTE_COLUMN - 1)} "`);
    // The closing quote stands where the padding begins; the bytes after
    // it still show, so no byte of the name is hidden.
    const end = file.name.indexOf(PADDING);
    const inside = end < 0 ? NAME_LENGTH : end;
    const change = changes[index] ? { ...changes[index], before } : null;
    appendBytes(glyphs, line, file.name.slice(0, inside), change);
    line.append('"');
    file.name.slice(inside).forEach((byte) => line.append(byteSpan(glyphs, byte, null)));
    line.append(` ${file.type_text}`);
    pre.append(line, '\n');
  });

  const free = document.createElement('span');
  free.className = 'line';
  free.textContent = `${listing.blocks_free} BLOCKS FREE.`;
  pre.append(free);
  return pre;
}

// A thumbnail per Koala picture on the disk, in the engine's size, each
// pixel drawn two screen pixels wide.
function thumbnails(glyphs, { after, pictures }, sectionName) {
  const box = document.createElement('div');
  box.className = 'thumbnails';
  pictures.forEach((picture, index) => {
    if (!picture) {
      return;
    }
    const { width, height, rgba } = picture;
    const name = nameText(glyphs, after.files[index].name);
    const figure = document.createElement('figure');
    figure.className = 'thumbnail';
    const canvas = document.createElement('canvas');
    [canvas.width, canvas.height] = [width, height];
    canvas.style.setProperty('--koala-width', `${2 * width}px`);
    canvas.style.setProperty('--koala-ratio', `${2 * width} / ${height}`);
    canvas.dataset.koala = name;
    canvas.setAttribute('role', 'img');
    canvas.setAttribute('aria-label', `Koala picture "${name}" on ${sectionName}`);
    canvas.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(rgba.buffer), width, height), 0, 0);
    const caption = document.createElement('figcaption');
    caption.textContent = name;
    figure.append(canvas, caption);
    box.append(figure);
  });
  return box.childElementCount > 0 ? box : null;
}

// The section of an opened row: its path, what changed, its download,
// both listings and its pictures.
export function imageSection({ glyphs, run, row, described, onDownload }) {
  const { before, after } = described;
  const section = document.createElement('section');
  section.className = 'image';
  section.dataset.file = row.path;
  section.dataset.run = run;
  section.setAttribute('aria-labelledby', 'image-heading');

  const heading = document.createElement('h2');
  heading.id = 'image-heading';
  heading.textContent = row.path;

  const text = document.createElement('p');
  text.className = 'summary';
  const changes = before.files.map((file, i) => {
    const from = file.name[0];
    const to = after.files[i].name[0];
    return from === to ? null : { from, to };
  });
  const changed = changes.filter(Boolean).length;
  text.textContent = `${plural(row.entries, 'entry', 'entries')} in use, `
    + `${plural(changed, 'first character', 'first characters')} changed.`;

  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'download';
  button.dataset.download = row.path;
  button.textContent = `Download ${baseName(row.given)}`;
  button.addEventListener('click', onDownload);
  section.append(heading, text, button);

  const listings = document.createElement('div');
  listings.className = 'listings';
  for (const [label, listing, isBefore] of [['Before', before, true], ['After', after, false]]) {
    const figure = document.createElement('figure');
    figure.className = 'listing-box';
    const caption = document.createElement('figcaption');
    caption.id = `image-${isBefore ? 'before' : 'after'}`;
    caption.textContent = label;
    figure.append(caption, listingElement(glyphs, listing, changes, isBefore, `${heading.id} ${caption.id}`));
    listings.append(figure);
  }
  section.append(listings);
  const pictures = thumbnails(glyphs, described, row.path);
  if (pictures) {
    section.append(pictures);
  }
  return section;
}

