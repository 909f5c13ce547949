// SPDX-License-Identifier: MIT
// What becomes of one file's bytes: converted as the program converts an
// image of that name, refused with the program's text, or carried over. The
// answer is a row of the output, with the changes the pass made (offset and
// new byte) in place of the converted bytes.

import { ARCHIVE_KINDS } from '../shared/kinds.js';

// The row of an image after the pass, or of its refusal: `changed` counts
// the names the pass changed, `changes` the file's bytes, of which a name on
// a G64 or G71 has several; `pictures` where its pictures are (partition,
// directory and its path, slot, name after the pass, start, format), never
// their pixels.
export function convertImage(engine, bytes, row, format, direction) {
  const result = engine.convertChanges(bytes, row.given, direction);
  if (!result.ok) {
    return { ...row, format, status: 'refused', message: result.message };
  }
  return {
    ...row, format, status: 'converted', entries: result.entries, changed: result.names, changes: result.changes,
    pictures: result.pictures ?? [],
  };
}

// Whether a file's bytes are converted ('convert') or carried over
// ('carry'), told as the program tells an image: by its length, or by an
// image's name in any case. A chosen file of a kind the program names when
// it refuses it is converted too, so that it gets the program's text; inside
// an archive it is only another file. A long file carried over is no image,
// whatever its length, and shows no format. `identified` is what the
// engine's identify said of the file, asked once by the caller, which has
// used it already to tell an archive.
export function treatment(kinds, identified, name, chosen) {
  const { format, standardSize } = identified;
  const image = kinds.kinds.some((kind) => kind.converted && kind.name === format);
  const convert = (image && standardSize) || kinds.imageNamed(name)
    || (chosen && format !== '' && !image && !ARCHIVE_KINDS.has(format));
  return { format: !convert && image ? '' : format, action: convert ? 'convert' : 'carry' };
}

// The first bytes of a Blob, which tell its kind.
export const headOf = async (blob, length) => new Uint8Array(await blob.slice(0, length).arrayBuffer());

