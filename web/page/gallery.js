// SPDX-License-Identifier: MIT
// The gallery: every Koala picture of the run's disks shown, a tile each,
// drawn around its scroll position as the list's rows are; each saved as a
// PNG, or all of them shown as one .zip of PNGs. The run keeps where each
// picture is; its pixels are decoded by the workers from the disk's source
// as its tile comes into view, for all the tiles of a disk at once, and
// kept only by the tile's canvas.

import { JOB } from '../shared/protocol.js';
import { MADE } from '../shared/output-plan.js';
import { nameElement, nameText } from './c64-listing.js';
import { saveFile } from './download.js';
import { showElements } from './list-rows.js';
import {
  setCurrentTile, setPictureSize, setTiles, shownPictures,
} from './view.js';

// A tile's room in the grid, in pixels: the picture, two screen pixels to
// a Koala pixel, its name and its disk's path below it (TILE_TEXT, which
// the style's sizes of them fit in), and the gap between tiles.
const TILE_TEXT = 60;
const TILE_GAP = 8;
const tileRoom = ({ width, height }) => ({ across: 2 * width + 2 * TILE_GAP, down: height + TILE_TEXT + TILE_GAP });
// Rows of tiles drawn beyond those in view, above and below.
const MARGIN_ROWS = 2;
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

const columnsOf = (state) => Math.max(1, Math.floor(state.ui.galleryBox.clientWidth
  / tileRoom(state.view.pictureSize).across));

// The engine's size of a picture, which the tiles are laid out by and
// their style sized by.
export function pictureSizeKnown(state, size) {
  setPictureSize(state.view, size);
  const { style } = state.ui.gallery;
  style.setProperty('--koala-width', `${2 * size.width}px`);
  style.setProperty('--koala-ratio', `${2 * size.width} / ${size.height}`);
  style.setProperty('--tile-height', `${size.height + TILE_TEXT}px`);
}

// Where a disk's bytes are, for a worker to read them from its source.
function diskOf(state, row) {
  const { file } = state.run.inputs[row.inputIndex];
  return { file, at: row.at, packed: row.packed };
}

// A picture drawn pixel for pixel on a canvas of the engine's size, which
// the style shows two screen pixels to a Koala pixel.
function drawPixels(canvas, { width, height, rgba }) {
  [canvas.width, canvas.height] = [width, height];
  canvas.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(rgba.buffer), width, height), 0, 0);
}

function tileElement(state, { row, picture }) {
  const name = nameText(state.view.glyphs, picture.name);
  const tile = document.createElement('li');
  tile.className = 'tile';
  tile.tabIndex = -1;
  tile.dataset.picture = name;
  tile.dataset.path = row.path;
  tile.dataset.slot = picture.slot;
  tile.setAttribute('aria-label', `Koala picture "${name}" on ${row.path}`);
  const canvas = document.createElement('canvas');
  const caption = document.createElement('p');
  caption.className = 'tile-name';
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'png';
  button.tabIndex = -1;
  button.textContent = '.png';
  button.setAttribute('aria-label', `Save "${name}" as PNG`);
  caption.append(nameElement(state.view.glyphs, picture.name), button);
  const path = document.createElement('p');
  path.className = 'tile-path';
  path.textContent = row.path;
  path.title = row.path;
  tile.append(canvas, caption, path);
  return tile;
}

// The pixels of the tiles just made, a job per disk.
function decodeTiles(state, made) {
  const byRow = new Map();
  for (const [item, tile] of made) {
    if (!byRow.has(item.row)) {
      byRow.set(item.row, []);
    }
    byRow.get(item.row).push([item.picture, tile]);
  }
  const number = state.run.currentRun;
  for (const [row, tiles] of byRow) {
    state.pool.run(JOB.PICTURES, { ...diskOf(state, row), starts: tiles.map(([picture]) => picture.start) },
      { first: true })
      .then(({ pictures }) => {
        if (number !== state.run.currentRun) {
          return;
        }
        tiles.forEach(([, tile], index) => {
          if (pictures[index] && tile.isConnected) {
            drawPixels(tile.querySelector('canvas'), pictures[index]);
          }
        });
      })
      .catch(() => {});
  }
}

// Draws the tiles around the scroll position, keeping those still in view;
// `changed` when the run's rows may have changed.
export function drawGallery(state, changed = false) {
  const { gallery, galleryBox, galleryGrid, galleryDownload } = state.ui;
  const { view, run } = state;
  const found = run.counts.pictures;
  gallery.dataset.count = found;
  gallery.hidden = found === 0;
  const pictures = shownPictures(state, changed);
  galleryDownload.disabled = pictures.length === 0 || state.write.saving !== null;
  const columns = columnsOf(state);
  const { across, down } = tileRoom(view.pictureSize);
  galleryGrid.style.height = `${Math.ceil(pictures.length / columns) * down}px`;
  const firstRow = Math.max(0, Math.floor(galleryBox.scrollTop / down) - MARGIN_ROWS);
  const lastRow = Math.ceil((galleryBox.scrollTop + galleryBox.clientHeight) / down) + MARGIN_ROWS;
  const shown = pictures.slice(firstRow * columns, Math.min(pictures.length, lastRow * columns));
  const tiles = new Map();
  const made = [];
  const hadFocus = galleryGrid.contains(document.activeElement);
  shown.forEach((item, i) => {
    let tile = view.tiles.get(item.picture);
    if (!tile) {
      tile = tileElement(state, item);
      made.push([item, tile]);
    }
    const at = firstRow * columns + i;
    tile.style.left = `${(at % columns) * across}px`;
    tile.style.top = `${Math.floor(at / columns) * down}px`;
    tile.setAttribute('aria-posinset', at + 1);
    tile.setAttribute('aria-setsize', pictures.length);
    tiles.set(item.picture, tile);
  });
  showElements(galleryGrid, [...tiles.values()]);
  setTiles(view, tiles);
  if (hadFocus && !galleryGrid.contains(document.activeElement)) {
    galleryBox.focus({ preventScroll: true });
  }
  decodeTiles(state, made);
}

// Scrolls the gallery to picture `index` of those shown and gives its tile
// the keyboard.
function focusTile(state, index) {
  const { galleryBox } = state.ui;
  const pictures = shownPictures(state, false);
  if (pictures.length === 0) {
    return;
  }
  const at = Math.max(0, Math.min(index, pictures.length - 1));
  const { down } = tileRoom(state.view.pictureSize);
  const top = Math.floor(at / columnsOf(state)) * down;
  if (top < galleryBox.scrollTop) {
    galleryBox.scrollTop = top;
  } else if (top + down > galleryBox.scrollTop + galleryBox.clientHeight) {
    galleryBox.scrollTop = top + down - galleryBox.clientHeight;
  }
  drawGallery(state);
  setCurrentTile(state.view, at);
  state.view.tiles.get(pictures[at].picture)?.focus({ preventScroll: true });
}

// The picture of a tile, of those shown.
const itemOf = (state, tile) => shownPictures(state, false)[Number(tile.getAttribute('aria-posinset')) - 1];

// The picture at twice the gallery's size, in a dialog that Escape closes.
function showLarge(state, tile) {
  const { galleryDialog, galleryDialogTitle, galleryDialogCanvas } = state.ui;
  const { row, picture } = itemOf(state, tile);
  setCurrentTile(state.view, Number(tile.getAttribute('aria-posinset')) - 1);
  const small = tile.querySelector('canvas');
  [galleryDialogCanvas.width, galleryDialogCanvas.height] = [small.width, small.height];
  galleryDialogCanvas.getContext('2d').putImageData(
    small.getContext('2d').getImageData(0, 0, small.width, small.height), 0, 0);
  galleryDialogTitle.replaceChildren(nameElement(state.view.glyphs, picture.name), ` on ${row.path}`);
  galleryDialog.dataset.path = row.path;
  galleryDialog.dataset.slot = picture.slot;
  galleryDialog.showModal();
}

// The PNGs of a disk's pictures, made by a worker from its source.
const pngsOf = (state, row, pictures) => state.pool.run(JOB.PNG,
  { ...diskOf(state, row), starts: pictures.map(({ start }) => start) });

async function savePng(state, { row, picture }) {
  const name = pictureName(state.view.glyphs, picture.name);
  await saveFile(state, { name, count: 1, type: 'image/png' }, async (write, progress) => {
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
// name, written by one worker as the others make the PNGs, disk by disk.
async function downloadPictures(state) {
  const pictures = shownPictures(state, false);
  const disks = [];
  for (const item of pictures) {
    if (disks.at(-1)?.row !== item.row) {
      disks.push({ row: item.row, pictures: [] });
    }
    disks.at(-1).pictures.push(item.picture);
  }
  const { glyphs } = state.view;
  await saveFile(state, { name: GALLERY_ZIP, count: pictures.length, type: 'application/zip' },
    async (write, progress) => {
      const channel = {};
      const writing = state.pool.run(JOB.BUNDLE, {}, { channel, onChunk: write, onItem: () => {} });
      writing.catch(() => {});
      const made = [];
      const makeAhead = (index) => {
        for (let next = made.length; next < Math.min(disks.length, index + DISKS_AHEAD); next += 1) {
          made.push(pngsOf(state, disks[next].row, disks[next].pictures));
          made[next].catch(() => {});
        }
      };
      try {
        for (const [index, { row, pictures: onDisk }] of disks.entries()) {
          makeAhead(index);
          const pngs = await Promise.race([made[index], writing.then(() => [])]);
          made[index] = null;
          onDisk.forEach((picture, i) => {
            if (pngs[i]) {
              channel.send({ entry: {
                path: `${row.path}/${picture.slot}-${pictureName(glyphs, picture.name)}`,
                stored: { plan: { made: MADE.AS_IT_WAS }, file: pngs[i] },
              } });
              progress.wrote(pngs[i].size);
              progress.fileDone();
            }
          });
        }
        channel.send({ entry: null });
        await writing;
      } catch (error) {
        state.pool.cancel(JOB.BUNDLE);
        throw error;
      }
    });
}

const MOVES = {
  ArrowRight: (at) => at + 1,
  ArrowLeft: (at) => at - 1,
  ArrowDown: (at, columns) => at + columns,
  ArrowUp: (at, columns) => at - columns,
  Home: () => 0,
  End: (at, columns, count) => count - 1,
};

export function setUpGallery(state) {
  const { ui } = state;
  const {
    galleryBox, galleryGrid, galleryDialog, galleryDialogClose, galleryDialogPng, galleryDownload,
  } = ui;
  galleryBox.addEventListener('scroll', () => requestAnimationFrame(() => drawGallery(state)), { passive: true });
  window.addEventListener('resize', () => drawGallery(state));
  // The list's filters narrow the gallery to the disks they show.
  for (const button of Object.values(ui.filterButtons)) {
    button.addEventListener('click', () => {
      galleryBox.scrollTop = 0;
      drawGallery(state);
    });
  }
  ui.filterText.addEventListener('input', () => {
    galleryBox.scrollTop = 0;
    drawGallery(state);
  });
  // A message's link shows every row when a filter hides its own.
  ui.messages.addEventListener('click', () => requestAnimationFrame(() => drawGallery(state)));
  galleryGrid.addEventListener('click', (event) => {
    const tile = event.target.closest('.tile');
    if (!tile) {
      return;
    }
    if (event.target.closest('button.png')) {
      savePng(state, itemOf(state, tile)).catch(() => {});
    } else {
      showLarge(state, tile);
    }
  });
  galleryBox.addEventListener('keydown', (event) => {
    const move = MOVES[event.key];
    const tile = document.activeElement?.closest('.tile');
    const from = tile && galleryGrid.contains(tile) ? Number(tile.getAttribute('aria-posinset')) - 1 : null;
    if (event.key === 'Enter' && from !== null && !event.target.closest('button')) {
      event.preventDefault();
      showLarge(state, tile);
    } else if (move && !event.altKey && !event.ctrlKey && !event.metaKey) {
      event.preventDefault();
      const columns = columnsOf(state);
      // From the box itself, the first key lands on the first tile in view.
      const { down } = tileRoom(state.view.pictureSize);
      focusTile(state, from === null ? Math.ceil(galleryBox.scrollTop / down) * columns
        : move(from, columns, shownPictures(state, false).length));
    }
  });
  galleryDialogClose.addEventListener('click', () => galleryDialog.close());
  // The picture opened saved as a tile's .png saves it, for the keyboard.
  galleryDialogPng.addEventListener('click', () => {
    const item = shownPictures(state, false)[state.view.currentTile];
    if (item) {
      savePng(state, item).catch(() => {});
    }
  });
  galleryDialog.addEventListener('close', () => {
    const item = shownPictures(state, false)[state.view.currentTile];
    (item && state.view.tiles.get(item.picture))?.focus({ preventScroll: true });
  });
  state.write.addEventListener('saving', () => drawGallery(state));
  galleryDownload.addEventListener('click', () => downloadPictures(state).catch(() => {}));
}
