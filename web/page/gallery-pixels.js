// SPDX-License-Identifier: MIT
// A disk's Koala pictures decoded by the workers from the disk's source,
// for the gallery's tiles and its opened picture, and drawn on a canvas.

import { JOB } from '../shared/protocol.js';

// Where a disk's bytes are, for a worker to read them from its source.
export function diskOf(state, row) {
  const { file } = state.run.inputs[row.inputIndex];
  return { file, at: row.at, packed: row.packed };
}

// The pixels of these pictures of one disk, in their order; a picture that
// cannot be read is null.
export const decodePictures = (state, row, pictures) => state.pool.run(JOB.PICTURES,
  { ...diskOf(state, row), starts: pictures.map(({ start }) => start) }, { first: true })
  .then(({ pictures: decoded }) => decoded);

// A picture drawn pixel for pixel on a canvas of the engine's size, which
// the style shows two screen pixels to a Koala pixel.
export function drawPixels(canvas, { width, height, rgba }) {
  [canvas.width, canvas.height] = [width, height];
  canvas.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(rgba.buffer), width, height), 0, 0);
}

// Whether a canvas holds a picture of this size yet: a canvas starts at
// the browser's own size.
export const isDrawn = (canvas, { width, height }) => canvas.width === width && canvas.height === height;
