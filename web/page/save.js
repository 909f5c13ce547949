// SPDX-License-Identifier: MIT
// The collection written into a folder the person picks, each file at its
// path, or back into the folder it was chosen from, where only the files
// whose bytes change are written. A file's bytes appear only when its
// writable stream closes; a write that fails or is cancelled removes the
// files and folders it created, and a file it replaced keeps its old bytes.

import { eachAtOnce } from './lanes.js';
import { outputFiles, prepareContent } from './output.js';
import { failureText, startProgress } from './progress.js';

// Files written at once: the browser's own writing overlaps, and memory
// holds one image or one archive's piece per file.
const WRITING_AT_ONCE = 8;

const missing = (error) => error.name === 'NotFoundError' || error.name === 'TypeMismatchError';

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
async function writeFile(state, root, item, context) {
  const { saving, progress } = context;
  const content = prepareContent(state.pool, item);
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
      await folder.removeEntry(name).catch(() => {});
    }
    throw error;
  } finally {
    saving.open.delete(writable);
  }
  progress.fileDone();
  if (context.inPlace) {
    // The file as written is the source of the next run.
    item.input.file = await handle.getFile();
    item.input.size = item.input.file.size;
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

async function writeAll(state, root, files, { inPlace, existing }) {
  const { ui } = state;
  const total = files.reduce((sum, item) => sum + item.input.size, 0);
  const progress = startProgress(ui, files.length, total);
  const saving = { cancelled: false, open: new Set() };
  state.saving = saving;
  state.onSaving(true);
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
  progress.finish(saving.cancelled ? 'cancelled' : (progress.failures > 0 ? 'failed' : 'done'));
  state.saving = null;
  state.onSaving(false);
}

// Writes the collection into a picked folder; into itself, when it is the
// folder the files were chosen from.
export async function saveToFolder(state) {
  const root = await window.showDirectoryPicker({ mode: 'readwrite' });
  const inPlace = state.openedFolder !== null && await root.isSameEntry(state.openedFolder);
  let files = outputFiles(state);
  if (inPlace) {
    // The paths begin with the folder's own name.
    files = files.filter((item) => item.changed).map((item) => ({
      ...item, target: item.path.slice(item.path.indexOf('/') + 1),
    }));
  } else {
    files = files.map((item) => ({ ...item, target: item.path }));
  }
  const existing = await existingTargets(root, files);
  if (existing.size > 0 && !(await confirmReplace(state.ui, existing.size))) {
    return;
  }
  await writeAll(state, root, files, { inPlace, existing });
}

// Stops the write: the files being written are aborted, and what it made
// is removed.
export function cancelSave(state) {
  const { saving } = state;
  if (!saving) {
    return;
  }
  saving.cancelled = true;
  for (const writable of saving.open) {
    writable.abort().catch(() => {});
  }
}
