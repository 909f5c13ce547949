// SPDX-License-Identifier: MIT
// Where a write's files go, each of one shape: open(target) gives a file
// with write(piece), close() (giving the File written, where the sink can
// read it back) and abort(), which drops what was written and removes the
// half-written file that was not there before; finish(how) tidies up once
// the write has ended (done, failed or cancelled). A file's bytes appear
// only when it closes.
//
// The sinks: a folder with subfolders (the folder the files came from
// too), a file picked with showSaveFilePicker, and a download.

import { folderAt, removeFolders } from './folders.js';

// A stream whose write failed may hold its file for a while after its
// abort has settled: the browser lets go of it in its own time, and until
// then the file cannot be removed. So remove() is tried again, each wait
// twice the one before, for about five seconds in all.
const LAST_WAIT_MS = 2560;
async function removeWhenFree(remove) {
  for (let wait = 10; ; wait *= 2) {
    try {
      await remove();
      return;
    } catch (error) {
      if (error.name !== 'NoModificationAllowedError' || wait > LAST_WAIT_MS) {
        return;
      }
    }
    await new Promise((resolve) => { setTimeout(resolve, wait); });
  }
}

const split = (path) => {
  const parts = path.split('/');
  return { folders: parts.slice(0, -1), name: parts[parts.length - 1] };
};

// A file of a writable stream, removed on abort with remove() unless it
// was there before, unless it closed whole; written() gives the File
// written once closed.
function streamFile(writable, { remove = null, written = async () => null } = {}) {
  let aborted = null;
  // A file whose close has begun is whole once it succeeds: an abort then
  // leaves it.
  let closing = null;
  return {
    write: (piece) => writable.write(piece),
    close: async () => {
      closing = writable.close().then(() => true, (error) => {
        closing = Promise.resolve(false);
        throw error;
      });
      await closing;
      return written();
    },
    abort: () => {
      aborted ??= (async () => {
        if (closing && await closing.catch(() => false)) {
          return;
        }
        await writable.abort().catch(() => {});
        if (remove) {
          await removeWhenFree(remove);
        }
      })();
      return aborted;
    },
  };
}

// Files written into `root` at their targets, their folders made as they
// are needed. `existing` holds the targets there before, which keep their
// old bytes when their write fails. A write cancelled removes the files it
// made, unless `keepWritten`; the folders it made and left empty go in any
// case, all of them when it was cancelled. `readBack` gives each File
// written, for a write back into the folder the files came from.
export function folderSink(root, { existing = new Set(), keepWritten = false, readBack = false } = {}) {
  const lookup = { create: true, cache: new Map(), created: [] };
  const createdFiles = [];
  return {
    open: async (target) => {
      const { folders, name } = split(target);
      const folder = await folderAt(root, folders, lookup);
      const handle = await folder.getFileHandle(name, { create: true });
      const existed = existing.has(target);
      const file = streamFile(await handle.createWritable(), {
        remove: existed ? null : () => folder.removeEntry(name),
        written: async () => {
          if (!existed) {
            createdFiles.push({ folder, name });
          }
          return readBack ? handle.getFile() : null;
        },
      });
      return file;
    },
    finish: async (how) => {
      const cancelled = how === 'cancelled' && !keepWritten;
      if (cancelled) {
        // Nothing stays of a cancelled write but the files it replaced,
        // with the bytes they had.
        await Promise.all(createdFiles.map(({ folder, name }) => folder.removeEntry(name).catch(() => {})));
      }
      await removeFolders(lookup.created, cancelled);
    },
  };
}

// The one file the person picked with showSaveFilePicker. The picker
// emptied it: a write that fails or is cancelled removes what is left.
export const pickedSink = (handle) => ({
  picked: true,
  tellsCancel: true,
  open: async () => streamFile(await handle.createWritable(), { remove: () => handle.remove?.() }),
  finish: async () => {},
});

// Hands a Blob to the browser as a download of the given name.
function saveBlob(blob, name) {
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  link.hidden = true;
  document.body.append(link);
  link.click();
  link.remove();
  // The download has its own copy by the time the page has moved on.
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
}

// A download of that name: its pieces gathered as a Blob of parts, which
// the browser may keep on the disk, and handed over when it closes.
export const downloadSink = (name, type = '') => ({
  download: true,
  open: async () => {
    let parts = [];
    return {
      write: async (piece) => {
        parts.push(piece);
      },
      close: async () => {
        saveBlob(new Blob(parts, { type }), name);
        parts = [];
        return null;
      },
      abort: async () => {
        parts = [];
      },
    };
  },
  finish: async () => {},
});
