// SPDX-License-Identifier: MIT
// The gallery's ways out: a picture saved as a PNG, from its tile or from
// the picture opened, and the pictures shown as one .zip of PNGs. Each
// PNG is made by a worker from the disk's source.

import { JOB } from '../shared/protocol.js';
import { saveZip } from './download.js';
import { pictureName, safeName } from './file-names.js';
import { diskOf, placeOf } from './gallery-pixels.js';
import { shownPictures } from './view.js';
import { saveFile } from './writer/ways.js';

const GALLERY_ZIP = 'd64marker-pictures.zip';
// PNGs made ahead of those added to the .zip, in disks.
const DISKS_AHEAD = 8;

// The PNGs of a disk's pictures.
const pngsOf = (state, row, pictures) => state.pool.run(JOB.PNG,
  { ...diskOf(state, row), places: pictures.map(placeOf) });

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

// A picture's folder in the .zip under its disk's: its partition's number
// and its directory's path, each name made safe, on a disk that has them.
function zipFolder(glyphs, { partition = 0, path = [] }) {
  const names = [];
  for (let from = 0; from < path.length;) {
    const slash = path.indexOf(0x2f, from);
    const end = slash < 0 ? path.length : slash;
    names.push(safeName(glyphs, path.slice(from, end), '_'));
    from = end + 1;
  }
  return [partition > 0 ? `${partition}` : '', ...names].filter(Boolean).map((name) => `${name}/`).join('');
}

// The pictures shown, as one .zip of PNGs named by their disk, partition
// and directory, slot and name, which the workers make disk by disk, a few disks ahead of the one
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
          yield { path: `${row.path}/${zipFolder(glyphs, picture)}${picture.slot}-${pictureName(glyphs, picture.name)}`, blob: pngs[i] };
        }
      }
    }
  }
  await saveZip(state, { name: GALLERY_ZIP, count: pictures.length }, entries());
}
