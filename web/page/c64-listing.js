// SPDX-License-Identifier: MIT
// An image's listings as a C64 shows them, before and after the
// conversion, one pair per partition and directory, a save button beside
// each file of the listing after it, its pictures, and the section of an
// opened row that holds them. The glyph of each byte comes from the engine.

import { baseName, hex, plural } from './dom.js';
import {
  PADDING, fileLabel, formatName, nameText, pathText, picturePath,
} from './file-names.js';
import { drawPixels } from './gallery-pixels.js';

const NAME_LENGTH = 16;
const QUOTE_COLUMN = 5;       // a C64 lines up the names' opening quotes here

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

// The save buttons beside a listing's lines, a line each: none beside the
// header and the blocks free, one beside each file whose chain reads, so
// that the listing's own text stays as a C64 prints it.
function saveButtons(listing, place, label) {
  const box = document.createElement('div');
  box.className = 'file-saves';
  const spacer = () => {
    const line = document.createElement('span');
    line.className = 'file-save-line';
    return line;
  };
  box.append(spacer());
  for (const file of listing.files) {
    const line = spacer();
    if (file.reads) {
      const button = document.createElement('button');
      button.type = 'button';
      button.dataset.saveFile = '';
      button.dataset.slot = file.slot;
      button.dataset.partition = place.partition;
      button.dataset.directory = place.directory;
      button.textContent = 'Save';
      button.setAttribute('aria-label', `Save ${label(file)}`);
      line.append(button);
    }
    box.append(line);
  }
  box.append(spacer());
  return box;
}

// A thumbnail per picture on the disk, on the screen's pixels as the
// engine draws every format.
function thumbnails(glyphs, pictures, drawn, where) {
  const box = document.createElement('div');
  box.className = 'thumbnails';
  pictures.forEach((picture, index) => {
    const pixels = drawn[index];
    if (!pixels) {
      return;
    }
    const name = nameText(glyphs, picture.name);
    const figure = document.createElement('figure');
    figure.className = 'thumbnail';
    figure.dataset.format = pixels.format;
    const canvas = document.createElement('canvas');
    drawPixels(canvas, pixels);
    canvas.dataset.picture = name;
    canvas.setAttribute('role', 'img');
    canvas.setAttribute('aria-label', `${where.format(pixels.format)} picture "${name}" on ${where.path(picture)}`);
    const caption = document.createElement('figcaption');
    caption.textContent = `${name} (${where.format(pixels.format)})`;
    figure.append(canvas, caption);
    box.append(figure);
  });
  return box.childElementCount > 0 ? box : null;
}

// The listings of a disk, each with where it is: one for most disks; a
// DNP's directories, each by its path; a CMD disk's partitions that hold
// files, each directory by its partition's number and name and its path.
function listingsOf(glyphs, listing) {
  if (listing.partitions) {
    return listing.partitions.flatMap((partition) => partition.directories.map((directory, index) => ({
      partition: partition.number,
      directory: index,
      heading: [`Partition ${partition.number} "${nameText(glyphs, partition.name)}"`,
        ...(directory.path.length > 0 ? [pathText(glyphs, directory.path)] : [])].join(' / '),
      listing: directory,
    })));
  }
  if (listing.directories) {
    return listing.directories.map((directory, index) => ({
      partition: 0,
      directory: index,
      heading: directory.path.length > 0 ? `/${pathText(glyphs, directory.path)}` : '/',
      listing: directory,
    }));
  }
  return [{
    partition: 0, directory: 0, heading: null, listing,
  }];
}

// The section of an opened row: its path, what changed, its download,
// both listings and its pictures.
export function imageSection({
  glyphs, formats, run, row, described, onDownload, onSaveFile,
}) {
  const where = { format: (key) => formatName(formats, key), path: (picture) => picturePath(glyphs, row, picture) };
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
  const beforeListings = listingsOf(glyphs, before);
  const afterListings = listingsOf(glyphs, after);
  const changeLists = beforeListings.map(({ listing }, n) => listing.files.map((file, i) => {
    const from = file.name[0];
    const to = afterListings[n].listing.files[i].name[0];
    return from === to ? null : { from, to };
  }));
  const changed = changeLists.flat().filter(Boolean).length;
  text.textContent = `${plural(row.entries, 'entry', 'entries')} in use, `
    + `${plural(changed, 'first character', 'first characters')} changed.`;

  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'download';
  button.dataset.download = row.path;
  button.textContent = `Download ${baseName(row.given)}`;
  button.addEventListener('click', onDownload);
  section.append(heading, text, button);

  beforeListings.forEach((place, n) => {
    const ids = n === 0 ? '' : `-${n}`;
    let labelled = heading.id;
    if (place.heading !== null) {
      const where = document.createElement('h3');
      where.className = 'listing-place';
      where.id = `image-place${ids}`;
      where.textContent = place.heading;
      section.append(where);
      labelled += ` ${where.id}`;
    }
    const listings = document.createElement('div');
    listings.className = 'listings';
    const pairs = [['Before', place.listing, true], ['After', afterListings[n].listing, false]];
    for (const [label, listing, isBefore] of pairs) {
      const figure = document.createElement('figure');
      figure.className = 'listing-box';
      const caption = document.createElement('figcaption');
      caption.id = `image-${isBefore ? 'before' : 'after'}${ids}`;
      caption.textContent = label;
      const shown = listingElement(glyphs, listing, changeLists[n], isBefore, `${labelled} ${caption.id}`);
      if (isBefore) {
        figure.append(caption, shown);
      } else {
        const beside = document.createElement('div');
        beside.className = 'listing-beside';
        const label = (file) => fileLabel(glyphs, row, { ...place, path: place.listing.path, ...file });
        beside.append(shown, saveButtons(listing, place, label));
        figure.append(caption, beside);
      }
      listings.append(figure);
    }
    section.append(listings);
  });
  section.addEventListener('click', (event) => {
    const save = event.target.closest('button[data-save-file]');
    if (!save) {
      return;
    }
    const place = afterListings.find(({ partition, directory }) => String(partition) === save.dataset.partition
      && String(directory) === save.dataset.directory);
    const file = place?.listing.files.find(({ slot }) => String(slot) === save.dataset.slot);
    if (file) {
      onSaveFile({ partition: place.partition, directory: place.directory, ...file });
    }
  });
  const pictures = thumbnails(glyphs, row.pictures ?? [], described.pictures, where);
  if (pictures) {
    section.append(pictures);
  }
  return section;
}

