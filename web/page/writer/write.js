// SPDX-License-Identifier: MIT
// The one loop that writes: whatever the way out, its files go into a sink
// (writer/sinks.js) a few at once, with #save-progress and one cancel. One
// write goes on at a time; a write asked for while another goes on waits
// for it to end.
//
// The writer is the page's state of what is being written, and the modules
// under writer/ alone change it. It tells 'written' ({ detail: { input,
// file } }) when a chosen file was written back into the folder it came
// from, as the File now on the disk.

import { slots } from '../lanes.js';
import { failureText, startProgress } from '../write-progress.js';

// The write has this many places, and each file takes one per PLACE_BYTES
// it holds, so that the files held, made and waiting or being written,
// come to about PLACES times PLACE_BYTES at most: 16 images, or four files
// of 16 MiB. The browser's own writing overlaps, and reads the next files
// meanwhile.
const PLACES = 16;
const PLACE_BYTES = 4 * 1024 ** 2;

// The writer: the write under way (null for none), the run's write while
// it waits or goes on, the last write asked for, which the next waits for,
// and the folder the files were chosen from, to write back into.
export const newWrite = () => Object.assign(new EventTarget(), {
  saving: null,
  runWrite: null,
  queue: Promise.resolve(),
  openedFolder: null,
});

// The folder the files were chosen from through the folder picker, or null.
export function setOpenedFolder(write, folder) {
  write.openedFolder = folder;
}

// Runs `job` once the writes asked for before it have ended; settles as it
// does.
export function afterWrites(write, job) {
  const turn = write.queue.then(job);
  write.queue = turn.catch(() => {});
  return turn;
}

const cancelledError = () => new DOMException('The write was cancelled.', 'AbortError');

// Begins a write of `count` files (`bytes` in all, or null when only their
// number is known) into `sink`. Gives { put, end, stop }:
//   put(item)   writes item { target, path, content, held, counted, input }:
//               content(), asked as the file is begun, gives a function
//               (write, progress) that hands its bytes to write(piece);
//               `held`, the bytes it holds in memory, sets its places;
//               `counted` when content counts its own files and bytes; a
//               chosen file's `input` when the sink writes it back where it
//               came from. Settles once the write has room for it, with
//               { done }: done settles 'written', 'failed' (its failure
//               named) or 'dropped' (a write stopped before it).
//   end(told, before)
//               after the last put: settles with how the write ended
//               (done, failed, cancelled) once the last file is written;
//               `told`, given that and the files written and planned, is
//               what #save-text then says; before(how) runs first
//   stop(how)   stops it: the files being written are aborted and removed,
//               no other is begun
// With `stopAtFailure`, the first failure stops the write; else each file
// that fails is named and the others written.
export function beginWrite(write, ui, {
  sink, count, bytes = null, stopAtFailure = false, run = false,
}) {
  const progress = startProgress(ui, count, bytes);
  const places = slots(PLACES);
  const open = new Set();
  const writes = new Set();
  const saving = { stopped: null, error: null, run };

  const stop = (how) => {
    if (saving.stopped) {
      return;
    }
    saving.stopped = how;
    for (const file of open) {
      file.abort();
    }
    places.open();
  };
  saving.stop = stop;
  write.saving = saving;

  const writeOne = async ({
    target, path = target, content, counted = false, input = null,
  }) => {
    let file = null;
    try {
      // A small file is read while the browser makes its file.
      const produce = content();
      file = await sink.open(target);
      open.add(file);
      if (saving.stopped) {
        throw cancelledError();
      }
      await produce(async (piece) => {
        if (saving.stopped) {
          throw cancelledError();
        }
        await file.write(piece);
        if (!counted) {
          progress.wrote(piece.size ?? piece.byteLength);
        }
      }, progress);
      const written = await file.close();
      if (!counted) {
        progress.fileDone();
      }
      if (input && written) {
        write.dispatchEvent(new CustomEvent('written', { detail: { input, file: written } }));
      }
      return 'written';
    } catch (error) {
      await file?.abort();
      if (saving.stopped && !sink.tellsCancel) {
        return 'dropped';
      }
      saving.error ??= error;
      progress.failed(failureText(error.path ?? path, error, { picked: sink.picked }));
      if (stopAtFailure) {
        stop('failed');
      }
      return 'failed';
    } finally {
      open.delete(file);
    }
  };

  const put = async (item) => {
    if (saving.stopped) {
      return { done: Promise.resolve('dropped') };
    }
    const taken = Math.max(1, Math.ceil((item.held ?? 0) / PLACE_BYTES));
    await places.take(taken);
    if (saving.stopped) {
      places.give(taken);
      return { done: Promise.resolve('dropped') };
    }
    const done = writeOne(item).finally(() => places.give(taken));
    writes.add(done);
    done.finally(() => writes.delete(done));
    return { done };
  };

  const end = async (told = null, before = () => {}) => {
    while (writes.size > 0) {
      await Promise.all([...writes]);
    }
    const how = saving.stopped ?? (progress.failures > 0 ? 'failed' : 'done');
    await sink.finish(how);
    before(how);
    progress.finish(how, told && ((written, planned) => told(how, written, planned)));
    // A download is the browser's to show from here: nothing of its
    // gathering stays on the page, nor of one cancelled.
    if (sink.download && how !== 'failed') {
      ui.saveProgress.hidden = true;
    }
    if (write.saving === saving) {
      write.saving = null;
    }
    return how;
  };

  return {
    put, end, stop, progress, saving,
  };
}

// Stops the write under way, as #save-cancel does; with `runOnly`, as
// #cancel does, the run's write alone, waiting or going on. A write into a
// folder chosen after a run removes what it made; the run's write keeps the
// files it wrote.
export function cancelWrite(write, { runOnly = false } = {}) {
  if (runOnly || write.saving?.run) {
    write.runWrite?.stop('cancelled');
  } else {
    write.saving?.stop('cancelled');
  }
}
