// SPDX-License-Identifier: MIT
// The names the page gives what it takes off a disk: a picture's format by
// its key, where on the disk a picture or file is, and the file names that
// a picture's PNG and a file taken out are saved under.

// Fills a name or a disk name after its last character.
export const PADDING = 0xA0;

// The bytes of a name as text, up to the padding: for labels, not for
// the listing, which shows every byte.
export function nameText(glyphs, bytes) {
  const end = bytes.indexOf(PADDING);
  return bytes.slice(0, end < 0 ? bytes.length : end).map((byte) => glyphs[byte].text).join('');
}

// The byte of the inverted spade, which marks a picture's name.
const SPADE = 0x81;
// A file's type, from the low bits of its directory entry's type byte.
const TYPE_EXTENSIONS = ['del', 'seq', 'prg', 'usr', 'rel'];

// A format's name, by its key, in the engine's table of them.
export const formatName = (table, key) => table.formats.find((format) => format.key === key)?.name ?? key;

// A directory's path as the listing shows its names.
export const pathText = (glyphs, path) => path.map((byte) => glyphs[byte].text).join('');

// Where a picture or file is: its disk's path, then for a disk of
// partitions or subdirectories the partition's number and the directory's
// path, as "disk.d2m:1/PICS".
export function picturePath(glyphs, row, { partition = 0, path = [] }) {
  const directory = pathText(glyphs, path);
  const inside = [partition > 0 ? `${partition}` : '', directory].filter(Boolean).join('/');
  return inside ? `${row.path}:${inside}` : row.path;
}

// A name safe on every file system: the name's characters as the listing
// shows them, its first dropped when it is the marker of a picture or of a
// file (the inverted spade or "?"), every character but an ASCII letter,
// digit, space, "-" or "." made "_", trimmed; `empty` when nothing is
// left.
export function safeName(glyphs, bytes, empty) {
  const shown = [...nameText(glyphs, bytes)];
  if ([glyphs[SPADE].text, '?'].includes(shown[0])) {
    shown.shift();
  }
  const safe = shown.map((character) => (/^[A-Za-z0-9 .-]$/.test(character) ? character : '_')).join('').trim();
  return safe || empty;
}

// A picture's PNG: "NAME.png", "picture.png" for a name left empty.
export const pictureName = (glyphs, bytes) => `${safeName(glyphs, bytes, 'picture')}.png`;

// What a save button says it saves: the file's name and type and where
// it is.
export const fileLabel = (glyphs, row, entry) => `${entryFileName(glyphs, entry)}, `
  + `${entry.type_text.trim()} file in ${picturePath(glyphs, row, entry)}`;

// A file taken out: "<slot>-<name>.<type>", "file" for a name left empty,
// its type in lower case; the types past REL (a 1581's partitions) are
// saved as program files.
export function entryFileName(glyphs, { slot, name, type }) {
  const extension = TYPE_EXTENSIONS[type & 7] ?? 'prg';
  return `${slot}-${safeName(glyphs, name, 'file')}.${extension}`;
}
