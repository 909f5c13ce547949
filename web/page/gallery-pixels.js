// SPDX-License-Identifier: MIT
// A disk's pictures decoded by the workers from the disk's source,
// for the gallery's tiles and its opened picture, and drawn on a canvas.

import { JOB } from '../shared/protocol.js';

// Where a disk's bytes are, for a worker to read them from its source.
export function diskOf(state, row) {
  const { file } = state.run.inputs[row.inputIndex];
  return { file, at: row.at, packed: row.packed };
}

// Where the engine finds a picture on its disk: its partition and start.
export const placeOf = ({ partition = 0, start }) => ({ partition, start });

// The pixels of these pictures of one disk, in their order; a picture that
// cannot be read is null.
export const decodePictures = (state, row, pictures) => state.pool.run(JOB.PICTURES,
  { ...diskOf(state, row), places: pictures.map(placeOf) }, { first: true })
  .then(({ pictures: decoded }) => decoded);

// A picture drawn pixel for pixel on a canvas of the engine's size, the
// screen's, on which a multicolour pixel is already two wide.
export function drawPixels(canvas, { width, height, rgba }) {
  [canvas.width, canvas.height] = [width, height];
  canvas.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(rgba.buffer), width, height), 0, 0);
}

// Whether a canvas holds a picture of this size yet: a canvas starts at
// the browser's own size.
export const isDrawn = (canvas, { width, height }) => canvas.width === width && canvas.height === height;
