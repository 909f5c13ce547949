// SPDX-License-Identifier: MIT
// The gallery: every picture of the run's disks shown, in every format the
// engine reads (or the one #gallery-format chooses), a tile each,
// drawn around its scroll position as the list's rows are, in a grid
// centred in its box, under a heading that counts them. The run keeps
// where each picture is; its pixels are decoded by the workers from the
// disk's source as its tile comes into view, for all the tiles of a disk
// at once, and kept only by the tile's canvas. A tile opens its picture in
// the dialog (gallery-dialog.js); its .png and the .zip of all of them are
// saved by gallery-save.js.

import { nameElement } from './c64-listing.js';
import { afterFrame, plural } from './dom.js';
import { formatName, nameText, picturePath } from './file-names.js';
import { openPicture, setUpGalleryDialog } from './gallery-dialog.js';
import { decodePictures, drawPixels } from './gallery-pixels.js';
import { downloadPictures, savePng } from './gallery-save.js';
import { pathParts, showElements } from './list-rows.js';
import {
  setCurrentTile, setPictureFormat, setPictureTable, setTiles, shownPictures,
} from './view.js';

// A tile's room in the grid, in pixels: the picture on the screen's pixels
// (a multicolour pixel already drawn two wide by the engine), its name and
// format and its disk's path below it (TILE_TEXT, which the style's sizes
// of them fit in), and the gap between tiles.
const TILE_TEXT = 60;
const TILE_GAP = 8;
const tileRoom = ({ width, height }) => ({ across: width + 2 * TILE_GAP, down: height + TILE_TEXT + TILE_GAP });
// Rows of tiles drawn beyond those in view, above and below.
const MARGIN_ROWS = 2;

const columnsOf = (state, width = state.ui.galleryBox.clientWidth) => Math.max(1,
  Math.floor(width / tileRoom(state.view.pictureTable).across));

// The engine's picture formats, which #gallery-format offers, and the size
// every picture is drawn at, which the tiles are laid out by and their
// style sized by.
export function pictureFormatsKnown(state, table) {
  setPictureTable(state.view, table);
  const { gallery, galleryFormat } = state.ui;
  gallery.style.setProperty('--picture-width', `${table.width}px`);
  gallery.style.setProperty('--picture-ratio', `${table.width} / ${table.height}`);
  gallery.style.setProperty('--tile-height', `${table.height + TILE_TEXT}px`);
  galleryFormat.replaceChildren(new Option('Every format', ''),
    ...table.formats.map(({ key, name }) => new Option(name, key)));
}

function tileElement(state, { row, picture }) {
  const name = nameText(state.view.glyphs, picture.name);
  const tile = document.createElement('li');
  tile.className = 'tile';
  tile.tabIndex = -1;
  tile.dataset.picture = name;
  tile.dataset.path = row.path;
  tile.dataset.slot = picture.slot;
  tile.dataset.format = picture.format;
  const format = formatName(state.view.pictureTable, picture.format);
  tile.setAttribute('aria-label', `${format} picture "${name}" on ${picturePath(state.view.glyphs, row, picture)}`);
  const canvas = document.createElement('canvas');
  const caption = document.createElement('p');
  caption.className = 'tile-name';
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'png';
  button.tabIndex = -1;
  button.textContent = '.png';
  button.setAttribute('aria-label', `Save "${name}" as PNG`);
  const formatText = document.createElement('span');
  formatText.className = 'tile-format';
  formatText.textContent = format;
  caption.append(nameElement(state.view.glyphs, picture.name), formatText, button);
  // The path shortened in its middle, as the list's rows show it, so that
  // the disk's file name stays.
  const path = document.createElement('p');
  path.className = 'tile-path path';
  path.title = picturePath(state.view.glyphs, row, picture);
  path.append(...pathParts(path.title));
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
    decodePictures(state, row, tiles.map(([picture]) => picture))
      .then((pictures) => {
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

// How many pictures, and how many of them shown when a filter narrows them.
const countText = (found, shown) => (shown === found ? plural(found, 'picture', 'pictures')
  : `${plural(found, 'picture', 'pictures')}, ${shown.toLocaleString('en')} shown`);

// Draws the tiles around the scroll position, keeping those still in view;
// `changed` when the run's rows may have changed.
export function drawGallery(state, changed = false) {
  const {
    gallery, galleryHeading, galleryBox, galleryGrid, galleryDownload,
  } = state.ui;
  const { view, run } = state;
  // The box measured before anything changes, so that the browser lays
  // the page out for it only when a draw before left it so.
  const appearing = gallery.hidden;
  const { clientWidth, clientHeight, scrollTop } = appearing ? {} : galleryBox;
  const found = run.counts.pictures;
  gallery.dataset.count = found;
  gallery.hidden = found === 0;
  const pictures = shownPictures(state, changed);
  const heading = countText(found, pictures.length);
  if (galleryHeading.textContent !== heading) {
    galleryHeading.textContent = heading;
  }
  galleryDownload.disabled = pictures.length === 0;
  if (appearing) {
    // Shown just now, the gallery has no size until the next frame lays it
    // out: its tiles are placed after that frame, where measuring it now
    // would lay the page out within this task too (13 ms of a 29 ms draw).
    if (found > 0) {
      afterFrame().then(() => drawGallery(state, true));
    }
    return;
  }
  const columns = columnsOf(state, clientWidth);
  const { across, down } = tileRoom(view.pictureTable);
  // The grid as wide as its columns, which the style centres in the box.
  galleryGrid.style.width = `${columns * across}px`;
  galleryGrid.style.height = `${Math.ceil(pictures.length / columns) * down}px`;
  const firstRow = Math.max(0, Math.floor(scrollTop / down) - MARGIN_ROWS);
  const lastRow = Math.ceil((scrollTop + clientHeight) / down) + MARGIN_ROWS;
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
  const { down } = tileRoom(state.view.pictureTable);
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

// Where a tile stands among the pictures shown.
const indexOf = (tile) => Number(tile.getAttribute('aria-posinset')) - 1;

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
    galleryBox, galleryGrid, galleryDialog, galleryDownload,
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
  ui.galleryFormat.addEventListener('change', () => {
    setPictureFormat(state.view, ui.galleryFormat.value);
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
      savePng(state, shownPictures(state, false)[indexOf(tile)]).catch(() => {});
    } else {
      openPicture(state, indexOf(tile));
    }
  });
  galleryBox.addEventListener('keydown', (event) => {
    const move = MOVES[event.key];
    const tile = document.activeElement?.closest('.tile');
    const from = tile && galleryGrid.contains(tile) ? indexOf(tile) : null;
    if (event.key === 'Enter' && from !== null && !event.target.closest('button')) {
      event.preventDefault();
      openPicture(state, from);
    } else if (move && !event.altKey && !event.ctrlKey && !event.metaKey) {
      event.preventDefault();
      const columns = columnsOf(state);
      // From the box itself, the first key lands on the first tile in view.
      const { down } = tileRoom(state.view.pictureTable);
      focusTile(state, from === null ? Math.ceil(galleryBox.scrollTop / down) * columns
        : move(from, columns, shownPictures(state, false).length));
    }
  });
  setUpGalleryDialog(state);
  // Closed, the dialog leaves the keyboard on the tile of the picture it
  // showed last, scrolled into view.
  galleryDialog.addEventListener('close', () => {
    if (state.view.currentTile >= 0) {
      focusTile(state, state.view.currentTile);
    }
  });
  galleryDownload.addEventListener('click', () => downloadPictures(state).catch(() => {}));
}
