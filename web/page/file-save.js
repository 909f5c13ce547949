// SPDX-License-Identifier: MIT
// A file of a disk taken out as it is: the bytes its chain holds, read by a
// worker from the disk's source, saved through the writer under its slot,
// name and type.

import { JOB } from '../shared/protocol.js';
import { entryFileName } from './file-names.js';
import { diskOf } from './gallery-pixels.js';
import { saveFile } from './writer/ways.js';

// Saves the file of `entry` (its partition, directory, slot, name after
// the conversion and type) of the disk of `row`: into a file picked, else
// as a download.
export async function saveEntry(state, row, entry) {
  const name = entryFileName(state.view.glyphs, entry);
  const { partition = 0, directory = 0, slot } = entry;
  // Read once the write begins, so that the save picker opens at the click.
  await saveFile(state, { name, type: 'application/octet-stream' }, async (write, progress) => {
    const { data } = await state.pool.run(JOB.FILE_BYTES, {
      ...diskOf(state, row), partition, directory, slot,
    }, { first: true });
    if (!data) {
      throw new Error('the file could not be read');
    }
    await write(new Blob([data]));
    progress.wrote(data.length);
    progress.fileDone();
  });
}
