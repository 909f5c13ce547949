// SPDX-License-Identifier: MIT
// A disk's pictures for the gallery, read from its source once for all of
// them: drawn by the engine on the screen's 320 by 200 pixels, whatever
// their format, or each made a PNG of those pixels, in the engine's colours
// exactly; and a file of the disk taken out as its chain holds it.

import { sourceBytes } from './make-file.js';

// The conversion moves no file's bytes: the source's pictures and files are
// those of the image converted.
const diskBytes = ({ file, at, packed }) => sourceBytes(file, at, packed);

// Each picture at `places` (its partition and start), as the engine draws
// it, or null where none is.
export async function picturesOf({ engine }, disk) {
  const bytes = await diskBytes(disk);
  return disk.places.map((place) => engine.pictureRgba(bytes, place));
}

// A picture as a PNG: pixel for pixel through ImageData on an sRGB canvas,
// never scaled, so that every pixel is one of the palette's colours.
function pngOf({ width, height, rgba }) {
  const canvas = new OffscreenCanvas(width, height);
  const context = canvas.getContext('2d', { colorSpace: 'srgb' });
  context.putImageData(new ImageData(new Uint8ClampedArray(rgba.buffer), width, height, { colorSpace: 'srgb' }), 0, 0);
  return canvas.convertToBlob({ type: 'image/png' });
}

// Each picture at `places` as a PNG Blob, or null where none is.
export async function pngsOf(loaded, disk) {
  const pictures = await picturesOf(loaded, disk);
  return Promise.all(pictures.map((picture) => (picture ? pngOf(picture) : null)));
}

// The bytes of the file in `slot` of a directory, as its chain holds them,
// or null when its chain does not read.
export async function fileOf({ engine }, disk) {
  const data = engine.fileBytes(await diskBytes(disk), disk);
  return { data };
}
