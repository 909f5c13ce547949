// SPDX-License-Identifier: MIT
// The picture opened from the gallery: twice a tile's size where the
// screen has room, its name and disk's path above it. The arrow keys and
// the dialog's two buttons step through the pictures the gallery shows, in
// its order, and stop at either end. A picture whose tile is drawn is
// copied from it; any other is decoded by a worker from its disk.

import { nameElement } from './c64-listing.js';
import { decodePictures, drawPixels, isDrawn } from './gallery-pixels.js';
import { saveEntry } from './file-save.js';
import { entryFileName, picturePath } from './file-names.js';
import { savePng } from './gallery-save.js';
import { setCurrentTile, shownPictures } from './view.js';

const STEPS = { ArrowLeft: -1, ArrowRight: 1 };

// Whether the dialog still shows this picture.
const showing = (dialog, { row, picture }) => dialog.dataset.path === row.path
  && dialog.dataset.slot === String(picture.slot) && dialog.dataset.partition === String(picture.partition ?? 0)
  && dialog.dataset.directory === String(picture.directory ?? 0);

function drawLarge(state, item) {
  const { galleryDialog, galleryDialogCanvas } = state.ui;
  const { pictureTable: pictureSize } = state.view;
  const small = state.view.tiles.get(item.picture)?.querySelector('canvas');
  if (small && isDrawn(small, pictureSize)) {
    [galleryDialogCanvas.width, galleryDialogCanvas.height] = [small.width, small.height];
    galleryDialogCanvas.getContext('2d').putImageData(
      small.getContext('2d').getImageData(0, 0, small.width, small.height), 0, 0);
    galleryDialogCanvas.removeAttribute('aria-busy');
    return;
  }
  // Blank, at the picture's size, until its pixels come.
  [galleryDialogCanvas.width, galleryDialogCanvas.height] = [pictureSize.width, pictureSize.height];
  galleryDialogCanvas.setAttribute('aria-busy', 'true');
  const number = state.run.currentRun;
  decodePictures(state, item.row, [item.picture])
    .then(([pixels]) => {
      if (number === state.run.currentRun && showing(galleryDialog, item)) {
        if (pixels) {
          drawPixels(galleryDialogCanvas, pixels);
        }
        galleryDialogCanvas.removeAttribute('aria-busy');
      }
    })
    .catch(() => {});
}

// Shows picture `at` of those the gallery shows, opening the dialog if it
// is closed.
export function openPicture(state, at) {
  const {
    galleryDialog, galleryDialogTitle, galleryDialogPath, galleryDialogPrev, galleryDialogNext,
  } = state.ui;
  const pictures = shownPictures(state, false);
  const item = pictures[at];
  if (!item) {
    return;
  }
  setCurrentTile(state.view, at);
  const { row, picture } = item;
  galleryDialogTitle.replaceChildren(nameElement(state.view.glyphs, picture.name));
  galleryDialogPath.textContent = picturePath(state.view.glyphs, row, picture);
  galleryDialog.dataset.path = row.path;
  galleryDialog.dataset.slot = picture.slot;
  galleryDialog.dataset.partition = picture.partition ?? 0;
  galleryDialog.dataset.directory = picture.directory ?? 0;
  galleryDialog.dataset.format = picture.format;
  const fileName = entryFileName(state.view.glyphs, picture);
  state.ui.galleryDialogFile.textContent = `Save ${fileName}`;
  state.ui.galleryDialogFile.setAttribute('aria-label', `Save the file ${fileName}`);
  drawLarge(state, item);
  // A step button that has the keyboard and reaches the end hands it to
  // the other, so that the arrow keys still reach the dialog.
  const focused = document.activeElement;
  galleryDialogPrev.disabled = at === 0;
  galleryDialogNext.disabled = at === pictures.length - 1;
  if (focused?.disabled) {
    (focused === galleryDialogNext ? galleryDialogPrev : galleryDialogNext).focus();
  }
  if (!galleryDialog.open) {
    galleryDialog.showModal();
  }
}

// The picture `by` steps from the one shown, if there is one there.
function step(state, by) {
  const at = state.view.currentTile + by;
  if (at >= 0 && at < shownPictures(state, false).length) {
    openPicture(state, at);
  }
}

export function setUpGalleryDialog(state) {
  const {
    galleryDialog, galleryDialogClose, galleryDialogPng, galleryDialogFile, galleryDialogPrev, galleryDialogNext,
  } = state.ui;
  galleryDialogPrev.addEventListener('click', () => step(state, -1));
  galleryDialogNext.addEventListener('click', () => step(state, 1));
  galleryDialog.addEventListener('keydown', (event) => {
    const by = STEPS[event.key];
    if (by && !event.altKey && !event.ctrlKey && !event.metaKey && !event.shiftKey) {
      event.preventDefault();
      step(state, by);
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
  // Its file, as the opened row's listing saves it.
  galleryDialogFile.addEventListener('click', () => {
    const item = shownPictures(state, false)[state.view.currentTile];
    if (item) {
      saveEntry(state, item.row, item.picture).catch(() => {});
    }
  });
}
