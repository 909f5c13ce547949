// SPDX-License-Identifier: MIT
// The output as one file: with one chosen file, that file under its own
// name; with several, a .zip holding each chosen archive and gzip file as
// an entry of its own name, loose images at its top and a folder's files
// under the folder's name. It streams into a file picked with
// showSaveFilePicker where the browser has it, holding none of it in
// memory; otherwise it is gathered as a Blob of parts, which the browser
// may keep on the disk, and downloaded.

import { configure, ZipWriter } from '@zip.js/zip.js/lib/zip-core-native.js';

import { JOB } from '../shared/protocol.js';
import { baseName, saveBlob } from './dom.js';
import { outputFiles, writeContent } from './output.js';
import { failureText, startProgress } from './progress.js';
import { fileArguments } from './read.js';

export const ZIP_NAME = 'd64marker-images.zip';
// The Blob of a download is gathered in parts of about this size.
const PART_BYTES = 16 * 1024 ** 2;
// A file larger than this is stored in the .zip as it is, streamed, not
// deflated whole by a worker; so is an archive or a gzip file, packed
// already.
const DEFLATED_UP_TO = 16 * 1024 ** 2;
// The files deflated ahead of the one being added hold at most about this
// much, unpacked.
const AHEAD_BYTES = 64 * 1024 ** 2;
// Deflate is the .zip's method 8; the workers deflate at level 6, which
// the entry's flags record.
const DEFLATE = 8;
const LEVEL = 6;

configure({ useWebWorkers: false });

// What the download gives: its name and whether it is the one chosen file.
export function downloadName(state) {
  return state.inputs.length === 1 ? baseName(state.inputs[0].out) : ZIP_NAME;
}

// A WritableStream that hands on what it is given in Blobs of PART_BYTES.
function partSink(write) {
  let parts = [];
  let size = 0;
  const flush = async () => {
    if (size > 0) {
      const blob = new Blob(parts);
      parts = [];
      size = 0;
      await write(blob);
    }
  };
  return new WritableStream({
    async write(chunk) {
      parts.push(chunk);
      size += chunk.length;
      if (size >= PART_BYTES) {
        await flush();
      }
    },
    close: flush,
  });
}

// A zip.js reader of bytes already in memory, handed on in one piece: its
// own reader would copy them out in slices.
const wholeReader = (bytes) => ({
  size: bytes.length,
  readable: new ReadableStream({
    start(controller) {
      controller.enqueue(bytes);
      controller.close();
    },
  }),
});

// An entry stored as it is: the file streamed through, an archive a piece
// at a time.
async function addStored(state, writer, item) {
  const { readable, writable } = new TransformStream();
  const adding = writer.add(item.path, readable, { level: 0 });
  try {
    await writeContent(state.pool, item, (blob) => blob.stream().pipeTo(writable, { preventClose: true }));
    await writable.close();
  } catch (error) {
    await writable.abort(error).catch(() => {});
    throw error;
  }
  await adding;
}

// A file of the output deflated by a worker, with its changes set: no
// larger than DEFLATED_UP_TO, it is read here.
async function deflateIn(pool, item) {
  const { args, transfer } = await fileArguments(item.input.file, {
    changes: item.kind === 'image' ? item.changes : [],
  }, true);
  return pool.run(JOB.DEFLATE, args, { transfer });
}

// Every file of the output as an entry of a .zip written into `write`. The
// workers deflate the files a few ahead of the one being added, so that
// every core packs and the page's thread only writes headers; each entry
// comes in whole, with its CRC-32 and size.
async function writeZipOf(state, files, write, progress) {
  const writer = new ZipWriter(partSink(write), { keepOrder: true, bufferedWrite: false });
  const deflated = files.map((item) => {
    const packed = item.kind === 'zip' || item.kind === 'gzip' || /\.(zip|gz)$/i.test(item.path);
    return !packed && item.input.size <= DEFLATED_UP_TO;
  });
  // The files being deflated ahead, two for each worker and within
  // AHEAD_BYTES, or the one being added.
  const ahead = [];
  let aheadBytes = 0;
  const deflateAhead = (index) => {
    const upTo = Math.min(files.length, index + 2 * state.pool.size);
    for (let next = ahead.length; next < upTo && (next === index || aheadBytes < AHEAD_BYTES); next += 1) {
      const item = files[next];
      if (deflated[next]) {
        aheadBytes += item.input.size;
      }
      ahead.push(deflated[next] ? deflateIn(state.pool, item) : null);
      // Only the file being added may end the .zip; one further on that
      // fails is reported when its turn comes.
      ahead[next]?.catch(() => {});
    }
  };
  for (const [index, item] of files.entries()) {
    deflateAhead(index);
    try {
      if (deflated[index]) {
        const { data, crc, size } = await ahead[index];
        await writer.add(item.path, wholeReader(data), {
          passThrough: true, compressionMethod: DEFLATE, level: LEVEL, uncompressedSize: size, signature: crc,
        });
      } else {
        await addStored(state, writer, item);
      }
    } catch (error) {
      error.path = item.path;
      throw error;
    }
    ahead[index] = null;
    if (deflated[index]) {
      aheadBytes -= item.input.size;
    }
    progress.wrote(item.input.size);
    progress.fileDone();
  }
  await writer.close();
}

async function writeOutput(state, files, write, progress) {
  if (state.inputs.length === 1) {
    try {
      await writeContent(state.pool, files[0], async (blob) => {
        await write(blob);
        progress.wrote(blob.size);
      });
    } catch (error) {
      error.path = files[0].path;
      throw error;
    }
    progress.fileDone();
  } else {
    await writeZipOf(state, files, write, progress);
  }
}

export async function downloadAll(state) {
  const { ui } = state;
  const files = outputFiles(state);
  const name = downloadName(state);
  const picker = typeof window.showSaveFilePicker === 'function';
  const handle = picker ? await window.showSaveFilePicker({ suggestedName: name }) : null;
  const total = files.reduce((sum, item) => sum + item.input.size, 0);
  const progress = startProgress(ui, files.length, total);
  const saving = { cancelled: false, open: new Set() };
  state.saving = saving;
  state.onSaving(true);
  let writable = null;
  const parts = [];
  try {
    writable = handle ? await handle.createWritable() : null;
    saving.open.add(writable ?? { abort: async () => {} });
    await writeOutput(state, files, async (blob) => {
      if (saving.cancelled) {
        throw new DOMException('The write was cancelled.', 'AbortError');
      }
      if (writable) {
        await writable.write(blob);
      } else {
        parts.push(blob);
      }
    }, progress);
    if (writable) {
      await writable.close();
    } else {
      saveBlob(new Blob(parts, { type: name.endsWith('.zip') ? 'application/zip' : '' }), name);
    }
    progress.finish('done');
  } catch (error) {
    // The picker emptied the file the person picked: what is left of it is
    // removed.
    if (handle) {
      await writable?.abort().catch(() => {});
      await handle.remove?.().catch(() => {});
    }
    if (!saving.cancelled || handle) {
      progress.failed(failureText(error.path ?? name, error, { picked: handle !== null }));
    }
    if (!saving.cancelled) {
      ui.zipNote.hidden = false;
      ui.zipNote.textContent = `The .zip could not be made: '${error.path ?? name}' could not be read `
        + `(${error.message}). Choose the files again.`;
    }
    progress.finish(saving.cancelled ? 'cancelled' : 'failed');
  } finally {
    state.saving = null;
    state.onSaving(false);
  }
}
