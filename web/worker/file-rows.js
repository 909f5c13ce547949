// SPDX-License-Identifier: MIT
// A run's reading: what each chosen file, and each entry of a chosen
// archive, becomes in the output. Rows leave as they are ready; an archive
// is shared among the workers by its entries, each worker reading its own
// share of them by range.

import { LARGEST_IMAGE } from '../shared/kinds.js';
import { convertImage, headOf, treatment } from './convert.js';
import { gunzipped, holdsImage } from './gzip.js';
import {
  eachEntry, entryBlob, entryBytes, entryPath, openZip, Unpackable, unpackReason,
} from './zip-reader.js';
import { archiveShares, eachShareEntry } from './zip-shares.js';

const refusal = (given, reason) => `ERROR: Archive '${given}' could not be unpacked: ${reason}.`;

// The row of an archive that cannot be unpacked, with the reason.
export const refusedArchive = (row, format, error) => ({
  ...row, format, status: 'refused', message: refusal(row.given, unpackReason(error)),
});

// A gzip file: an image in it converted, anything else carried over packed.
async function gzipRow(run, blob, row) {
  if (!(await holdsImage(run.kinds, blob, row.path))) {
    return { ...row, format: 'gzip', status: 'carried' };
  }
  const inner = await gunzipped(blob);
  const name = run.kinds.withoutExtension(row.given, 'gzip');
  const { format, action } = treatment(run.kinds, run.engine.identify(inner, inner.length), name, false);
  if (action !== 'convert') {
    return { ...row, format: 'gzip', status: 'carried' };
  }
  return { ...convertImage(run.engine, inner, row, format, run.direction), packed: 'gzip' };
}

// A chosen file, as its File or as its bytes, which the page read already
// when it is named as an image. A zip archive answers with the number of
// its entries and its shares, which the page hands to the run's `workers`
// workers; anything else with its row. Either answer tells the file's size.
export async function readChosen(run, { file, bytes }, row) {
  const size = bytes ? bytes.length : file.size;
  const blob = () => file ?? new Blob([bytes]);
  const head = bytes ?? await headOf(file, run.engine.identifyLength);
  // Identified once: the answer tells an archive here, and an image below.
  const identified = run.engine.identify(head, size);
  const { format } = identified;
  if (format === 'zip' || (format === '' && run.kinds.kindNamed(row.path) === 'zip')) {
    try {
      const { count, shares } = await archiveShares(blob(), run.workers);
      return { archive: count, shares, size };
    } catch (error) {
      return { failed: refusedArchive(row, 'zip', error), size };
    }
  }
  if (format === 'gzip' || (format === '' && run.kinds.kindNamed(row.path) === 'gzip')) {
    try {
      return { row: await gzipRow(run, blob(), row), size };
    } catch (error) {
      return { failed: refusedArchive(row, 'gzip', error), size };
    }
  }
  const { format: shown, action } = treatment(run.kinds, identified, row.path, true);
  if (action === 'carry') {
    return { row: { ...row, format: shown, status: 'carried' }, size };
  }
  const image = bytes ?? new Uint8Array(await file.arrayBuffer());
  return { row: convertImage(run.engine, image, row, shown, run.direction), size };
}

// An inner archive's rows: all of them, or, when its directory cannot be
// read, one refused row for the archive, which is carried over as it is.
async function innerZipRows(run, blob, row, archive) {
  const folder = run.kinds.withoutExtension(row.path, 'zip');
  const rows = [];
  try {
    await eachEntry(openZip(blob), async (entry, index) => {
      const inner = await entryRow(run, entry, { folder, at: [...row.at, index], archive, depth: 2 });
      if (inner) {
        rows.push(inner);
      }
    });
  } catch (error) {
    if (!(error instanceof Unpackable)) {
      throw error;
    }
    return [refusedArchive(row, 'zip', error)];
  }
  return rows;
}

// An entry's row, or rows for an inner archive; none for a folder. An entry
// is read only as far as its kind needs: an image inflated, an inner archive
// inflated into a Blob, any other carried over packed.
async function entryRow(run, entry, {
  folder, at, archive, depth, reader = null,
}) {
  if (entry.directory) {
    return null;
  }
  const path = `${folder}/${entryPath(entry.filename)}`;
  const row = { path, given: path, at, fromArchive: true };
  const refused = (format, error) => ({
    ...row, format, status: 'refused', message: refusal(archive, unpackReason(error, entry.filename)),
  });
  const inner = run.kinds.archiveNamed(entry.filename) && depth === 1;
  if (inner) {
    const format = run.kinds.kindNamed(entry.filename);
    try {
      const blob = await entryBlob(entry);
      if (format === 'zip') {
        return await innerZipRows(run, blob, row, archive);
      }
      return await gzipRow(run, blob, row);
    } catch (error) {
      return refused(format, error);
    }
  }
  if (!run.kinds.isImageEntry(entry.filename, entry.uncompressedSize)) {
    return { ...row, format: '', status: 'carried' };
  }
  if (entry.uncompressedSize > LARGEST_IMAGE) {
    return refused('', new Unpackable(`'${entry.filename}' is larger than any disk image`));
  }
  let bytes;
  try {
    bytes = await entryBytes(entry, { reuse: true, reader });
  } catch (error) {
    return refused('', error);
  }
  const { format, action } = treatment(run.kinds, run.engine.identify(bytes, bytes.length), path, false);
  if (action === 'carry') {
    return { ...row, format, status: 'carried' };
  }
  return convertImage(run.engine, bytes, row, format, run.direction);
}

// A share of a chosen archive's entries (from archiveShares): each row is
// handed to emit with the index of its entry.
export async function readShare(run, file, { out, given, share }, emit) {
  const folder = run.kinds.withoutExtension(out, 'zip');
  await eachShareEntry(file, share, async (entry, index, reader) => {
    const rows = await entryRow(run, entry, {
      folder, at: [index], archive: given, depth: 1, reader,
    });
    for (const row of [rows].flat().filter(Boolean)) {
      emit(row);
    }
  });
}
