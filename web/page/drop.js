// SPDX-License-Identifier: MIT
// Files and folders as the browser hands them over, dropped or picked, each
// with its path from the folder on.

import { eachAtOnce } from './lanes.js';

// Files asked of the browser at once: each getFile() waits on the system
// for the file's size and time, and many at once overlap those waits.
const FILES_AT_ONCE = 32;

// The files an input was given, with their paths from the folder on when
// it takes a folder, taken out of it: the browser keeps an input's files
// among the page's state and writes all their names out again a second
// later, which took the page's thread 44 ms for 10,000 files. Emptied, the
// input also takes the same files chosen again.
export function takeChosen(input, inFolder) {
  const files = [...input.files];
  input.value = '';
  return files.map((file) => ({ file, path: (inFolder && file.webkitRelativePath) || file.name, inFolder }));
}

// A folder's files, picked or dropped, with their paths from the folder on,
// its children in the order of their names. Chromium gives a folder as a
// handle (its entries do not open from file://); other browsers as an
// entry, which lists its children a batch at a time, until an empty one.
// Through a handle, the folders are listed first, and then the files read.
const byName = (a, b) => (a.name < b.name ? -1 : Number(a.name > b.name));
async function fileHandles(handle, path, found) {
  if (handle.kind === 'file') {
    found.push({ handle, path });
    return;
  }
  const children = [];
  for await (const child of handle.values()) {
    children.push(child);
  }
  for (const child of children.sort(byName)) {
    await fileHandles(child, `${path}/${child.name}`, found);
  }
}
export async function walkHandle(handle, path, found) {
  const handles = [];
  await fileHandles(handle, path, handles);
  const files = new Array(handles.length);
  await eachAtOnce(handles, FILES_AT_ONCE, async ({ handle: fileHandle, path: filePath }, index) => {
    files[index] = {
      file: await fileHandle.getFile(), path: filePath, handle: fileHandle, inFolder: filePath.includes('/'),
    };
  });
  found.push(...files);
}
async function walkEntry(entry, found) {
  if (entry.isFile) {
    const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
    found.push({ file, path: entry.fullPath.replace(/^\//, ''), inFolder: entry.fullPath.lastIndexOf('/') > 0 });
    return;
  }
  const reader = entry.createReader();
  const batch = () => new Promise((resolve, reject) => reader.readEntries(resolve, reject));
  const children = [];
  for (let next = await batch(); next.length > 0; next = await batch()) {
    children.push(...next);
  }
  for (const child of children.sort(byName)) {
    await walkEntry(child, found);
  }
}

// Dropped files and folders. Each item is asked for all it can be at
// once, while the drop event lasts; the first that reads is taken.
export function droppedFiles(transfer) {
  const items = [...transfer.items].filter((item) => item.kind === 'file').map((item) => ({
    handle: item.getAsFileSystemHandle?.() ?? null,
    entry: item.webkitGetAsEntry?.() ?? null,
    file: item.getAsFile(),
  }));
  return (async () => {
    const found = [];
    for (const { handle, entry, file } of items) {
      const opened = await handle?.catch(() => null);
      if (opened) {
        await walkHandle(opened, opened.name, found);
      } else if (entry) {
        await walkEntry(entry, found);
      } else if (file) {
        found.push({ file, path: file.name });
      }
    }
    return found;
  })();
}

