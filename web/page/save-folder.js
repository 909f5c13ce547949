// SPDX-License-Identifier: MIT
// The collection written into a folder the person picks, each file at its
// path, or back into the folder it was chosen from, where only the files
// whose bytes change are written. A file's bytes appear only when its
// writable stream closes; a write that fails or is cancelled removes the
// files and folders it created, and a file it replaced keeps its old bytes.
// A run's files may also be written as they are converted, into a folder
// chosen before: there the first failure, or a cancel, stops the write,
// removing only the file half-written; the files written stay, each whole.
//
// The write is the page's state of what is being written, and this module
// alone changes it; it tells 'saving' when a write begins or ends.

import { plural } from './dom.js';
import { eachAtOnce, slots } from './lanes.js';
import {
  READ_UP_TO, contentOf, madeContent, outputFiles,
} from './output-files.js';
import { failureText, startProgress } from './write-progress.js';
import { sourceWritten } from './run.js';

// The write: the one under way (by #save-folder, #download-zip, or of a
// run's files as they are converted), a run's write while it goes on, and
// the folder the files were chosen from, to write back into.
export const newWrite = () => Object.assign(new EventTarget(), {
  saving: null,
  runWrite: null,
  openedFolder: null,
});

// The folder the files were chosen from, or null.
export function setOpenedFolder(write, folder) {
  write.openedFolder = folder;
}

// A write begins: `saving` is its state, { cancelled, open }.
export function beginSaving(write, saving) {
  write.saving = saving;
  write.dispatchEvent(new Event('saving'));
}

// The write `saving` ended.
export function endSaving(write, saving) {
  if (write.saving === saving) {
    write.saving = null;
    write.dispatchEvent(new Event('saving'));
  }
}

// Files written at once: the browser's own writing overlaps, and memory
// holds one image or one archive's piece per file.
const WRITING_AT_ONCE = 8;
// A run's files written as they are converted: the browser reads the next
// files meanwhile, and more writes at once keep its writing busy. Each file
// takes a place per PLACE_BYTES of the bytes it holds, so that the files
// held, made and waiting or being written, come to about RUN_PLACES times
// PLACE_BYTES at most: 16 images, or four files of 16 MiB.
const RUN_PLACES = 16;
const PLACE_BYTES = 4 * 1024 ** 2;

const missing = (error) => error.name === 'NotFoundError' || error.name === 'TypeMismatchError';

// A stream whose write failed may hold its file for a while after its
// abort has settled: the browser lets go of it in its own time, and until
// then the file cannot be removed. So remove() is tried again, each wait
// twice the one before, for about five seconds in all.
const LAST_WAIT_MS = 2560;
export async function removeWhenFree(remove) {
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

// The folder handle at `parts` below `root`, made when `create` and then
// noted in `created`; null when it is not there.
async function folderAt(root, parts, { create, cache, created }) {
  let handle = root;
  let path = '';
  for (const part of parts) {
    path += `${part}/`;
    if (cache.has(path)) {
      handle = cache.get(path);
    } else {
      const parent = handle;
      try {
        handle = await parent.getDirectoryHandle(part);
      } catch (error) {
        if (!missing(error) || !create) {
          if (missing(error)) {
            return null;
          }
          throw error;
        }
        handle = await parent.getDirectoryHandle(part, { create: true });
        created.push({ parent, name: part, path });
      }
      cache.set(path, handle);
    }
  }
  return handle;
}

// The names in a folder, read once, in lower case: far fewer calls than a
// look-up per file where a folder holds many.
async function lowerNames(folder) {
  const names = new Set();
  for await (const name of folder.keys()) {
    names.add(name.toLowerCase());
  }
  return names;
}

// Whether the folder holds a file of that name. A disk that folds case
// finds one whose name differs only in case, as the write would replace it.
async function fileExists(folder, name) {
  try {
    await folder.getFileHandle(name);
    return true;
  } catch (error) {
    if (missing(error)) {
      return false;
    }
    throw error;
  }
}

const split = (path) => {
  const parts = path.split('/');
  return { folders: parts.slice(0, -1), name: parts[parts.length - 1] };
};

// The targets of the files that are there already, each folder listed once.
async function existingTargets(root, files) {
  const lookup = { create: false, cache: new Map(), created: [] };
  const byFolder = new Map();
  for (const { target } of files) {
    const { folders, name } = split(target);
    const key = folders.join('/');
    if (!byFolder.has(key)) {
      byFolder.set(key, { folders, names: [] });
    }
    byFolder.get(key).names.push({ name, target });
  }
  // Only a name that is there in some case is looked up.
  const candidates = [];
  await eachAtOnce(byFolder.values(), WRITING_AT_ONCE, async ({ folders, names }) => {
    const folder = await folderAt(root, folders, lookup);
    const there = folder ? await lowerNames(folder) : new Set();
    candidates.push(...names.filter(({ name }) => there.has(name.toLowerCase())).map((item) => ({ ...item, folder })));
  });
  const found = new Set();
  await eachAtOnce(candidates, WRITING_AT_ONCE, async ({ folder, name, target }) => {
    if (await fileExists(folder, name)) {
      found.add(target);
    }
  });
  return found;
}

// Asks whether to replace that many files; Cancel, or Escape, writes nothing.
export function confirmReplace(ui, count) {
  const { replaceDialog, replaceText, replaceConfirm, replaceCancel } = ui;
  replaceText.textContent = `The folder already holds ${count} ${count === 1 ? 'file' : 'files'} of the names `
    + 'to be written. Replace them?';
  return new Promise((resolve) => {
    const done = (answer) => {
      replaceConfirm.onclick = null;
      replaceCancel.onclick = null;
      replaceDialog.oncancel = null;
      replaceDialog.close();
      resolve(answer);
    };
    replaceConfirm.onclick = () => done(true);
    replaceCancel.onclick = () => done(false);
    replaceDialog.oncancel = (event) => {
      event.preventDefault();
      done(false);
    };
    replaceDialog.showModal();
  });
}

// One file: made, written, closed; or aborted and, when it was new, removed.
// Its content is made by its plan, unless it is given.
async function writeFile(state, root, item, context, content = contentOf(state.pool, item)) {
  const { saving, progress } = context;
  const { folders, name } = split(item.target);
  const folder = await folderAt(root, folders, context);
  const existed = context.existing.has(item.target);
  const handle = await folder.getFileHandle(name, { create: true });
  const writable = await handle.createWritable();
  saving.open.add(writable);
  try {
    await content(async (piece) => {
      if (saving.cancelled) {
        throw new DOMException('The write was cancelled.', 'AbortError');
      }
      await writable.write(piece);
      progress.wrote(piece.size ?? piece.byteLength);
    });
    await writable.close();
    if (!existed) {
      context.createdFiles.push({ folder, name });
    }
  } catch (error) {
    await writable.abort().catch(() => {});
    if (!existed) {
      await removeWhenFree(() => folder.removeEntry(name));
    }
    throw error;
  } finally {
    saving.open.delete(writable);
  }
  progress.fileDone();
  if (context.inPlace) {
    // The file as written is the source of the next run.
    sourceWritten(item.input, await handle.getFile());
  }
}

// Removes the folders the write made that hold nothing, deepest first; all
// of them when it was cancelled.
async function removeFolders(created, all) {
  for (const { parent, name } of [...created].sort((a, b) => b.path.length - a.path.length)) {
    let empty = all;
    if (!empty) {
      const child = await parent.getDirectoryHandle(name).catch(() => null);
      empty = child !== null && (await child.keys().next()).done;
    }
    if (empty) {
      await parent.removeEntry(name, { recursive: true }).catch(() => {});
    }
  }
}

// The state of a write while it lasts, in the write's `saving`: `ended` settles
// once it has.
export function newSaving(fields = {}) {
  const saving = { cancelled: false, open: new Set(), ...fields };
  saving.ended = new Promise((resolve) => { saving.end = resolve; });
  return saving;
}

// What #save-text says once a write into a folder chosen with
// #output-folder ends: where the files went and how many.
const toldInto = (root, how) => (written, planned) => {
  const where = `into '${root.name}'`;
  if (how === 'done') {
    return `${plural(written, 'file', 'files')} written ${where}.`;
  }
  const why = how === 'cancelled' ? 'the write was cancelled' : 'the write stopped at a failure';
  return `${written.toLocaleString('en')} of ${plural(planned, 'file', 'files')} written ${where}: ${why}.`;
};

async function writeAll(state, root, files, { inPlace, existing, told = false }) {
  const { ui } = state;
  const total = files.reduce((sum, item) => sum + item.input.size, 0);
  const progress = startProgress(ui, files.length, total);
  const saving = newSaving({});
  beginSaving(state.write, saving);
  const context = {
    create: true, cache: new Map(), created: [], createdFiles: [], saving, progress, inPlace, existing,
  };
  await eachAtOnce(files, WRITING_AT_ONCE, async (item) => {
    if (saving.cancelled) {
      return;
    }
    try {
      await writeFile(state, root, item, context);
    } catch (error) {
      if (!saving.cancelled) {
        progress.failed(failureText(item.path, error));
      }
    }
  });
  if (saving.cancelled) {
    // Nothing stays of a cancelled write but the files it replaced, with
    // the bytes they had.
    await Promise.all(context.createdFiles.map(({ folder, name }) => folder.removeEntry(name).catch(() => {})));
  }
  await removeFolders(context.created, saving.cancelled);
  const how = saving.cancelled ? 'cancelled' : (progress.failures > 0 ? 'failed' : 'done');
  progress.finish(how, told ? toldInto(root, how) : null);
  endSaving(state.write, saving);
  saving.end();
}

// The paths the files land on in `root`: each file's own, or, back in the
// folder it was chosen from, its path inside it (the paths begin with the
// folder's name) for the files whose bytes change, and none for the others.
const targetOf = (item, inPlace) => {
  if (!inPlace) {
    return item.path;
  }
  return item.changed ? item.path.slice(item.path.indexOf('/') + 1) : null;
};

const isOpenedFolder = async (state, root) => state.write.openedFolder !== null
  && root.isSameEntry(state.write.openedFolder);

// Writes the collection into a picked folder, or into `root`, a folder
// chosen with #output-folder, which #save-text then names; into itself,
// when it is the folder the files were chosen from.
export async function saveToFolder(state, { root = null } = {}) {
  const folder = root ?? await window.showDirectoryPicker({ mode: 'readwrite' });
  const inPlace = await isOpenedFolder(state, folder);
  const files = outputFiles(state).map((item) => ({ ...item, target: targetOf(item, inPlace) }))
    .filter(({ target }) => target !== null);
  const existing = await existingTargets(folder, files);
  if (existing.size > 0 && !(await confirmReplace(state.ui, existing.size))) {
    return;
  }
  await writeAll(state, folder, files, { inPlace, existing, told: root !== null });
}

// Files named in #save-messages as not written, at most; the count says
// how many more.
const NOT_WRITTEN_SHOWN = 1000;

// Names the files planned that a stopped write did not write, but the one
// whose failure stopped it, which has its own message.
function tellNotWritten(ui, paths, how) {
  const why = how === 'cancelled' ? 'the write was cancelled' : 'the write stopped at the failure above';
  const items = paths.slice(0, NOT_WRITTEN_SHOWN).map((path) => `'${path}' was not written: ${why}.`);
  if (paths.length > NOT_WRITTEN_SHOWN) {
    items.push(`${plural(paths.length - NOT_WRITTEN_SHOWN, 'more file was', 'more files were')} not written.`);
  }
  ui.saveMessages.append(...items.map((text) => {
    const item = document.createElement('li');
    item.textContent = text;
    return item;
  }));
}

// A run's files written into `root` as they are converted, laid out as
// saveToFolder lays them out. Before the first is written, the replace
// dialog asks once about the files of all the names the run plans that
// are there already; Cancel writes none of them. The write before it, if
// one goes on, is waited for; a run's that goes on is stopped first.
// Gives { put, end }:
//   put(input, item, made)     the file of the output of chosen file
//                              `input` (null when the output leaves it out),
//                              with the bytes its worker made of it, or
//                              null to have it made from its source;
//                              settles once the write has room for it, so
//                              that no more files wait than are written
//   end()                      after the last put: settles when the last
//                              file is written
export function writeAsConverted(state, root) {
  const { ui, write } = state;
  const { inputs } = state.run;
  stopRunWrite(state);
  const before = [write.runWrite, write.saving];
  const saving = newSaving({ run: true });
  write.runWrite = saving;
  const places = slots(RUN_PLACES);
  const writes = new Set();
  const settled = new Set();
  let stopped = null;

  // The write as it begins, or null when it writes nothing. A folder that
  // cannot be looked into fails the write before its first file.
  const ready = (async () => {
    await Promise.all(before.map((write) => write?.ended));
    let inPlace = false;
    let existing = new Set();
    let failure = null;
    try {
      inPlace = await isOpenedFolder(state, root);
      const planned = inputs.map((input) => ({ target: targetOf({ path: input.out, changed: true }, inPlace) }));
      existing = await existingTargets(root, planned);
    } catch (error) {
      failure = error;
    }
    if (stopped || (!failure && existing.size > 0 && !(await confirmReplace(ui, existing.size)))) {
      stopped ??= 'declined';
      places.open();
      finishOnce();
      return null;
    }
    const progress = startProgress(ui, inputs.length);
    beginSaving(write, saving);
    if (failure) {
      progress.failed(failureText(root.name, failure));
      stopped = 'failed';
      places.open();
      finishOnce();
    }
    return {
      create: true, cache: new Map(), created: [], createdFiles: [], saving, progress, inPlace, existing,
    };
  })();

  const finish = async () => {
    const context = await ready;
    if (write.runWrite === saving) {
      write.runWrite = null;
    }
    if (!context) {
      saving.end();
      return;
    }
    await Promise.all([...writes]);
    await removeFolders(context.created, false);
    const { progress } = context;
    const how = stopped ?? 'done';
    if (stopped) {
      tellNotWritten(ui, inputs.map(({ out }) => out).filter((path) => !settled.has(path)), how);
    }
    progress.finish(how, toldInto(root, how));
    endSaving(write, saving);
    saving.end();
  };
  let finished = null;
  const finishOnce = () => {
    finished ??= finish();
    return finished;
  };

  // Stops the write: the files being written are aborted, and removed when
  // they were new; no other is begun.
  saving.stop = (how) => {
    if (stopped) {
      return;
    }
    stopped = how;
    saving.cancelled = true;
    for (const writable of saving.open) {
      writable.abort().catch(() => {});
    }
    places.open();
    finishOnce();
  };

  const put = async (input, item, made) => {
    const context = await ready;
    if (!context || stopped) {
      return;
    }
    const target = item && targetOf(item, context.inPlace);
    if (!target) {
      settled.add(input.out);
      context.progress.leftOut();
      return;
    }
    // Made from its source, a file holds at most a piece of the size a
    // small file is read whole at.
    const held = made?.byteLength ?? Math.min(input.size ?? 0, READ_UP_TO);
    const taken = Math.max(1, Math.ceil(held / PLACE_BYTES));
    await places.take(taken);
    if (stopped) {
      return;
    }
    const writing = (async () => {
      try {
        const file = { ...item, target };
        await writeFile(state, root, file, context, made ? madeContent(made) : contentOf(state.pool, file));
        settled.add(input.out);
      } catch (error) {
        if (!stopped) {
          settled.add(input.out);
          context.progress.failed(failureText(item.path, error));
          saving.stop('failed');
        }
      } finally {
        places.give(taken);
      }
    })();
    writes.add(writing);
    writing.finally(() => writes.delete(writing));
  };

  return { put, end: finishOnce };
}

// Stops the write of a run's files as they are converted, if one goes on:
// the files it wrote stay.
export function stopRunWrite(state) {
  state.write.runWrite?.stop('cancelled');
}

// Stops the write: the files being written are aborted, and what it made
// is removed.
export function cancelSave(state) {
  const { saving } = state.write;
  if (!saving) {
    return;
  }
  if (saving.run) {
    saving.stop('cancelled');
    return;
  }
  saving.cancelled = true;
  for (const writable of saving.open) {
    writable.abort().catch(() => {});
  }
}
