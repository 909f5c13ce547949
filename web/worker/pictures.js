// SPDX-License-Identifier: MIT
// A disk's Koala pictures for the gallery, read from its source once for
// all of them: drawn by the engine at its size, or each made a PNG twice as
// wide, a Koala pixel written as two, in the engine's colours exactly.

import { sourceBytes } from './make-file.js';

// The conversion moves no file's bytes: the source's pictures are those of
// the image converted.
const diskBytes = ({ file, at, packed }) => sourceBytes(file, at, packed);

// Each picture at `starts`, as the engine draws it, or null where none is.
export async function picturesOf({ engine }, disk) {
  const bytes = await diskBytes(disk);
  return disk.starts.map((start) => {
    const rgba = engine.koalaRgba(bytes, start);
    return rgba ? { ...engine.koala, rgba } : null;
  });
}

// A picture as a PNG: pixel for pixel through ImageData on an sRGB canvas,
// never scaled, so that every pixel is one of the palette's colours.
function pngOf({ width, height }, rgba) {
  const canvas = new OffscreenCanvas(2 * width, height);
  const context = canvas.getContext('2d', { colorSpace: 'srgb' });
  const image = new ImageData(2 * width, height, { colorSpace: 'srgb' });
  const narrow = new Uint32Array(rgba.buffer, rgba.byteOffset, width * height);
  const wide = new Uint32Array(image.data.buffer);
  for (let i = 0; i < narrow.length; i += 1) {
    wide[2 * i] = narrow[i];
    wide[2 * i + 1] = narrow[i];
  }
  context.putImageData(image, 0, 0);
  return canvas.convertToBlob({ type: 'image/png' });
}

// Each picture at `starts` as a PNG Blob, or null where none is.
export async function pngsOf(loaded, disk) {
  const pictures = await picturesOf(loaded, disk);
  return Promise.all(pictures.map((picture) => (picture ? pngOf(loaded.engine.koala, picture.rgba) : null)));
}
