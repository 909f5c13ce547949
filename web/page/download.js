// SPDX-License-Identifier: MIT
// The output as one file: when it holds one file (one chosen, or one image
// converted beside files refused on their own), that file under its own
// name; with several, a .zip holding each chosen archive and gzip file as
// an entry of its own name, loose images at its top and a folder's files
// under the folder's name. The writer saves it (writer/ways.js saveFile):
// streamed into a file picked with showSaveFilePicker where the browser has
// it, holding none of it in memory; otherwise gathered as a Blob of parts,
// which the browser may keep on the disk, and downloaded. Any list of
// Blobs goes out the same way as one .zip (saveZip).

import { JOB } from '../shared/protocol.js';
import { MADE } from '../shared/output-plan.js';
import { baseName } from './dom.js';
import { contentOf, outputFiles } from './output-files.js';
import { fileArguments } from './read-chosen.js';
import { saveFile } from './writer/ways.js';

export const ZIP_NAME = 'd64marker-images.zip';
// A file larger than this is stored in the .zip as it is, streamed, not
// deflated whole by a worker; so is an archive or a gzip file, packed
// already. The .zip's worker hands it on in Blobs of a few megabytes, which
// a download gathers.
const DEFLATED_UP_TO = 16 * 1024 ** 2;
// The files deflated ahead of the one being added hold at most about this
// much, unpacked.
const AHEAD_BYTES = 64 * 1024 ** 2;
// Entries handed to the worker writing the .zip and not yet added: each
// holds its bytes until then.
const IN_BUNDLE = 32;
const HERE = 'here';

// The name the download of these files of the output is given: the one
// file's own, or the .zip's.
const downloadName = (files) => (files.length === 1 ? baseName(files[0].path) : ZIP_NAME);

// What #download-zip says it gives, of these files of the output.
export function downloadLabel(files) {
  return files.length === 1 ? `Download ${downloadName(files)}` : 'Download all as .zip';
}

// A file of the output made by its plan and deflated by a worker: no
// larger than DEFLATED_UP_TO, it is read here.
async function deflateIn(pool, item) {
  const { args, transfer } = await fileArguments(item.input.file, { plan: item.plan }, true);
  return pool.run(JOB.DEFLATE, args, { transfer });
}

// The entry of a file of the output as the worker writing the .zip takes
// it, with the buffers that move to it: deflated by another worker (given
// its promise), or read here to be deflated there (HERE) when there is no
// other worker, or, for a large or packed file (null), what the worker
// needs to make it itself.
async function entryOf(item, deflating) {
  const { path, plan, input } = item;
  if (deflating instanceof Promise) {
    const deflated = await deflating;
    return { entry: { path, deflated }, transfer: [deflated.data.buffer] };
  }
  if (deflating === HERE) {
    const { args, transfer } = await fileArguments(input.file, { plan }, true);
    return { entry: { path, ...args }, transfer };
  }
  return { entry: { path, stored: { plan, file: input.file } }, transfer: [] };
}

// Every file of the output as an entry of a .zip written into `write`. One
// worker writes the .zip; the others deflate the files a few ahead of the
// one being added, so that every core packs and the page's thread only
// hands bytes on.
async function writeZipOf(state, files, write, progress) {
  const { pool } = state;
  const helpers = pool.size > 1;
  const deflated = files.map((item) => !item.packed && item.input.size <= DEFLATED_UP_TO);
  const added = { count: 0, wake: null };
  const { done: writing, send } = pool.stream(JOB.BUNDLE, {}, {
    onChunk: write,
    onItem: (count) => {
      for (; added.count < count; added.count += 1) {
        progress.wrote(files[added.count].input.size);
        progress.fileDone();
      }
      added.wake?.();
    },
  });
  // Its failure is taken where the page waits for it.
  writing.catch(() => {});
  // Until the worker has added all but IN_BUNDLE of those sent.
  const caughtUp = (sent) => (sent - added.count <= IN_BUNDLE ? null : Promise.race([
    new Promise((resolve) => { added.wake = resolve; }), writing]));
  // The files being deflated ahead, two for each worker and within
  // AHEAD_BYTES, or the one being added.
  const ahead = [];
  let aheadBytes = 0;
  const deflateAhead = (index) => {
    const upTo = Math.min(files.length, index + 2 * pool.size);
    for (let next = ahead.length; next < upTo && (next === index || aheadBytes < AHEAD_BYTES); next += 1) {
      const item = files[next];
      if (deflated[next]) {
        aheadBytes += item.input.size;
      }
      ahead.push(deflated[next] && helpers ? deflateIn(pool, item) : null);
      // Only the file being added may end the .zip; one further on that
      // fails is reported when its turn comes.
      ahead[next]?.catch(() => {});
    }
  };
  try {
    for (const [index, item] of files.entries()) {
      deflateAhead(index);
      let next;
      try {
        next = await entryOf(item, deflated[index] ? (ahead[index] ?? HERE) : null);
      } catch (error) {
        error.path = item.path;
        throw error;
      }
      for (let wait = caughtUp(index); wait; wait = caughtUp(index)) {
        await wait;
      }
      send({ entry: next.entry }, next.transfer);
      ahead[index] = null;
      if (deflated[index]) {
        aheadBytes -= item.input.size;
      }
    }
    send({ entry: null });
    await writing;
  } catch (error) {
    // The worker writing the .zip waits for entries that will not come.
    pool.cancel(JOB.BUNDLE);
    throw error;
  }
}

async function writeOutput(state, files, write, progress) {
  if (files.length === 1) {
    try {
      await contentOf(state.pool, files[0])(async (piece) => {
        await write(piece);
        progress.wrote(piece.size ?? piece.byteLength);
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
  const name = downloadName(files);
  const bytes = files.reduce((sum, item) => sum + item.input.size, 0);
  await saveFile(state, {
    name, count: files.length, bytes, type: state.run.kinds.kindNamed(name) === 'zip' ? 'application/zip' : '',
  }, (write, progress) => writeOutput(state, files, write, progress), (error) => {
    ui.zipNote.hidden = false;
    ui.zipNote.textContent = `The .zip could not be made: '${error.path ?? name}' could not be read `
      + `(${error.message}). Choose the files again.`;
  });
}

// Blobs saved as one .zip of that name, each stored as it is: `entries`,
// `count` of them, an async iterable of { path, blob }, made as the .zip
// takes them.
export function saveZip(state, { name, count }, entries) {
  return saveFile(state, { name, count, type: 'application/zip' }, async (write, progress) => {
    const { pool } = state;
    const { done: writing, send } = pool.stream(JOB.BUNDLE, {}, { onChunk: write });
    writing.catch(() => {});
    const iterator = entries[Symbol.asyncIterator]();
    // A write cancelled or failed ends the .zip while the next entry is
    // still being made.
    const ended = writing.then(() => ({ done: true }));
    try {
      for (;;) {
        const next = await Promise.race([iterator.next(), ended]);
        if (next.done) {
          break;
        }
        const { path, blob } = next.value;
        send({ entry: { path, stored: { plan: { made: MADE.AS_IT_WAS }, file: blob } } });
        progress.wrote(blob.size);
        progress.fileDone();
      }
      send({ entry: null });
      await writing;
    } catch (error) {
      pool.cancel(JOB.BUNDLE);
      iterator.return?.().catch(() => {});
      throw error;
    }
  });
}
