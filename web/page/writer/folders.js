// SPDX-License-Identifier: MIT
// A folder's files as a write sees them: folders looked up or made along a
// path, the targets there already, the replace dialog that asks about
// them, and the folders a write made and left empty removed again.

import { eachAtOnce } from '../lanes.js';

// Folders looked into at once.
const AT_ONCE = 8;

const missing = (error) => error.name === 'NotFoundError' || error.name === 'TypeMismatchError';

// The folder handle at `parts` below `root`, made when `create` and then
// noted in `created`; null when it is not there.
export async function folderAt(root, parts, { create, cache, created }) {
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
export async function existingTargets(root, files) {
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
  await eachAtOnce(byFolder.values(), AT_ONCE, async ({ folders, names }) => {
    const folder = await folderAt(root, folders, lookup);
    const there = folder ? await lowerNames(folder) : new Set();
    candidates.push(...names.filter(({ name }) => there.has(name.toLowerCase())).map((item) => ({ ...item, folder })));
  });
  const found = new Set();
  await eachAtOnce(candidates, AT_ONCE, async ({ folder, name, target }) => {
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

// Removes the folders the write made that hold nothing, deepest first; all
// of them when it was cancelled.
export async function removeFolders(created, all) {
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
