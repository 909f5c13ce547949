// SPDX-License-Identifier: MIT
// The gallery's ways out: a picture saved as a PNG, from its tile or from
// the picture opened, and the pictures shown as one .zip of PNGs. Each
// PNG is made by a worker from the disk's source.

import { JOB } from '../shared/protocol.js';
import { nameText } from './c64-listing.js';
import { saveZip } from './download.js';
import { diskOf } from './gallery-pixels.js';
import { shownPictures } from './view.js';
import { saveFile } from './writer/ways.js';

const GALLERY_ZIP = 'd64marker-pictures.zip';
// PNGs made ahead of those added to the .zip, in disks.
const DISKS_AHEAD = 8;

// The byte of the inverted spade, which marks a picture's name.
const SPADE = 0x81;

// A picture's file name, safe on every file system: the name's characters
// as the listing shows them, its first dropped when it is the marker of a
// picture or of a file (the inverted spade or "?"), every character but an
// ASCII letter, digit, space, "-" or "." made "_", trimmed; a name left
// empty is "picture".
export function pictureName(glyphs, bytes) {
  const shown = [...nameText(glyphs, bytes)];
  if ([glyphs[SPADE].text, '?'].includes(shown[0])) {
    shown.shift();
  }
  const safe = shown.map((character) => (/^[A-Za-z0-9 .-]$/.test(character) ? character : '_')).join('').trim();
  return `${safe || 'picture'}.png`;
}

// The PNGs of a disk's pictures.
const pngsOf = (state, row, pictures) => state.pool.run(JOB.PNG,
  { ...diskOf(state, row), starts: pictures.map(({ start }) => start) });

export async function savePng(state, { row, picture }) {
  const name = pictureName(state.view.glyphs, picture.name);
  // Made once the write begins, so that the save picker opens at the click.
  await saveFile(state, { name, type: 'image/png' }, async (write, progress) => {
    const [png] = await pngsOf(state, row, [picture]);
    if (!png) {
      throw new Error('the picture could not be read');
    }
    await write(png);
    progress.wrote(png.size);
    progress.fileDone();
  });
}

// The pictures shown, as one .zip of PNGs named by their disk, slot and
// name, which the workers make disk by disk, a few disks ahead of the one
// the .zip takes.
export async function downloadPictures(state) {
  const pictures = shownPictures(state, false);
  const disks = [];
  for (const item of pictures) {
    if (disks.at(-1)?.row !== item.row) {
      disks.push({ row: item.row, pictures: [] });
    }
    disks.at(-1).pictures.push(item.picture);
  }
  const { glyphs } = state.view;
  async function* entries() {
    const made = [];
    const makeAhead = (index) => {
      for (let next = made.length; next < Math.min(disks.length, index + DISKS_AHEAD); next += 1) {
        made.push(pngsOf(state, disks[next].row, disks[next].pictures));
        // Only the disk the .zip takes may end it.
        made[next].catch(() => {});
      }
    };
    for (const [index, { row, pictures: onDisk }] of disks.entries()) {
      makeAhead(index);
      const pngs = await made[index];
      made[index] = null;
      for (const [i, picture] of onDisk.entries()) {
        if (pngs[i]) {
          yield { path: `${row.path}/${picture.slot}-${pictureName(glyphs, picture.name)}`, blob: pngs[i] };
        }
      }
    }
  }
  await saveZip(state, { name: GALLERY_ZIP, count: pictures.length }, entries());
}
