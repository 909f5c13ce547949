// SPDX-License-Identifier: MIT
// Files and folders as the browser hands them over, dropped or picked, each
// with its path from the folder on.

// A dropped folder's files, with their paths from the folder on, its
// children in the order of their names. Chromium gives a folder as a
// handle (its entries do not open from file://); other browsers as an
// entry, which lists its children a batch at a time, until an empty one.
const byName = (a, b) => (a.name < b.name ? -1 : Number(a.name > b.name));
export async function walkHandle(handle, path, found) {
  if (handle.kind === 'file') {
    found.push({ file: await handle.getFile(), path, handle, inFolder: path.includes('/') });
    return;
  }
  const children = [];
  for await (const child of handle.values()) {
    children.push(child);
  }
  for (const child of children.sort(byName)) {
    await walkHandle(child, `${path}/${child.name}`, found);
  }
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

