// SPDX-License-Identifier: MIT
// The folder and file pickers, stood in for by folders of the page's
// origin-private file system, which the test fills and reads back; faults
// put into the writes the page makes there; and the page's saving: into a
// folder with #output-folder (or back with #save-back), through the replace
// dialog, until #save-progress ends.
//
// In the page, window.standIn holds what the test sets and reads:
//   picks        the folders (paths from the file system's root) that the
//                next calls of showDirectoryPicker give, in turn; with none
//                left, the call fails as a person's cancel does
//   modes        the mode each call of showDirectoryPicker asked for
//   permissions  the mode each call of a handle's requestPermission asked
//                for, each granted, but while `refuse` is set
//   saved        the suggestedName of each call of showSaveFilePicker,
//                whose file is made in the folder "picked"
//   writes       the name of each file that createWritable was called on
//   faults       { name, at: 'write' | 'close', error, message }: the
//                stream of a file of that name throws there; or { name,
//                at: 'hold' }: its writes wait until release(name) lets
//                them through, or until the page aborts the stream
//   holding      the name of each file whose write is held
//   closed       the name of each file with a fault whose stream closed
//   dialogs      the id and text of each dialog opened with showModal
//   saveStates   each data-state that #save-progress takes, in turn

import assert from 'node:assert/strict';

export const PICKED = 'picked';

// Runs in the page before its own script: the file system calls are the
// browser's, only the pickers and the faulty streams are the test's.
function standIn({ savePicker, picked }) {
  const state = {
    picks: [], modes: [], permissions: [], saved: [], writes: [], faults: [], dialogs: [], saveStates: [], holding: [],
    closed: [],
  };
  window.standIn = state;
  const releases = new Map();
  state.release = (name) => releases.get(name)?.();
  const folderAt = async (path) => {
    let folder = await navigator.storage.getDirectory();
    for (const part of path.split('/').filter(Boolean)) {
      folder = await folder.getDirectoryHandle(part, { create: true });
    }
    return folder;
  };
  window.showDirectoryPicker = async (options) => {
    state.modes.push(options?.mode ?? null);
    if (state.picks.length === 0) {
      throw new DOMException('The user aborted a request.', 'AbortError');
    }
    return folderAt(state.picks.shift());
  };
  if (savePicker) {
    window.showSaveFilePicker = async ({ suggestedName } = {}) => {
      state.saved.push(suggestedName);
      return (await folderAt(picked)).getFileHandle(suggestedName, { create: true });
    };
  } else {
    delete Window.prototype.showSaveFilePicker;
    delete window.showSaveFilePicker;
  }

  // A stream that fails as a full disk or a withdrawn permission makes it
  // fail: what went to the browser's own stream is dropped with it, so that
  // the file keeps what it held before, as a failed close leaves it. The
  // page may call the stream's methods or take a writer of it.
  const faulty = (stream, fault) => {
    const fail = async () => {
      await stream.abort().catch(() => {});
      throw new DOMException(fault.message, fault.error);
    };
    // A held write ends with the page's abort, which comes to it through
    // the stream's signal while it waits.
    const hold = (signal) => new Promise((resolve, reject) => {
      releases.set(fault.name, resolve);
      state.holding.push(fault.name);
      signal.addEventListener('abort', () => stream.abort().catch(() => {}).then(() => reject(signal.reason)));
    });
    const outer = new WritableStream({
      write: async (chunk, controller) => {
        if (fault.at === 'write') {
          return fail();
        }
        if (fault.at === 'hold') {
          await hold(controller.signal);
        }
        return stream.write(chunk);
      },
      close: async () => {
        if (fault.at === 'close') {
          return fail();
        }
        await stream.close();
        state.closed.push(fault.name);
        return undefined;
      },
      abort: (reason) => stream.abort(reason),
    });
    // As the browser's own stream does, write() holds the stream's lock
    // only while it hands the chunk on, so that an abort reaches a write
    // that waits.
    outer.write = (chunk) => {
      const writer = outer.getWriter();
      const written = writer.write(chunk);
      writer.releaseLock();
      return written;
    };
    return outer;
  };
  // The folders given stand for a person's, who lets the page write there,
  // unless the test has them refuse.
  FileSystemHandle.prototype.requestPermission = async function grantedPermission(options) {
    state.permissions.push(options?.mode ?? null);
    return state.refuse ? 'denied' : 'granted';
  };
  const createWritable = FileSystemFileHandle.prototype.createWritable;
  FileSystemFileHandle.prototype.createWritable = async function createFaultyWritable(...options) {
    state.writes.push(this.name);
    const stream = await createWritable.apply(this, options);
    const fault = state.faults.find(({ name }) => name === this.name);
    return fault ? faulty(stream, fault) : stream;
  };

  const showModal = HTMLDialogElement.prototype.showModal;
  HTMLDialogElement.prototype.showModal = function recordedShowModal() {
    state.dialogs.push({ id: this.id, text: this.textContent });
    return showModal.call(this);
  };
  document.addEventListener('DOMContentLoaded', () => {
    const box = document.getElementById('save-progress');
    if (!box) return; // a page without saving
    new MutationObserver(() => state.saveStates.push(box.dataset.state))
      .observe(box, { attributes: true, attributeFilter: ['data-state'] });
  });
}

// The init script for openPage; `savePicker: false` leaves the page
// without showSaveFilePicker, as browsers without it are.
export const pickers = ({ savePicker = true } = {}) => [standIn, { savePicker, picked: PICKED }];

export const standInState = (page) => page.evaluate(() => JSON.parse(JSON.stringify(window.standIn)));

// Fills the folder at `path` with the files, keyed by their paths inside.
export async function writeFolder(page, path, files) {
  const list = Object.entries(files).map(([name, bytes]) => [name, Buffer.from(bytes).toString('base64')]);
  await page.evaluate(async ([at, entries]) => {
    const folderAt = async (folder, parts) => {
      let here = folder;
      for (const part of parts) here = await here.getDirectoryHandle(part, { create: true });
      return here;
    };
    const top = await folderAt(await navigator.storage.getDirectory(), at.split('/').filter(Boolean));
    for (const [name, base64] of entries) {
      const parts = name.split('/');
      const folder = await folderAt(top, parts.slice(0, -1));
      const stream = await (await folder.getFileHandle(parts.at(-1), { create: true })).createWritable();
      await stream.write(Uint8Array.from(atob(base64), (c) => c.charCodeAt(0)));
      await stream.close();
    }
  }, [path, list]);
}

// What the folder at `path` holds: its files' bytes keyed by their paths
// inside, and every folder's path, its empty ones too; or, given `names`,
// only the files of those paths.
export async function readFolder(page, path, names = null) {
  const { files, folders } = await page.evaluate(async ([at, only]) => {
    const base64Of = async (handle) => {
      const bytes = new Uint8Array(await (await handle.getFile()).arrayBuffer());
      let text = '';
      for (let i = 0; i < bytes.length; i += 0x8000) {
        text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      }
      return btoa(text);
    };
    let top = await navigator.storage.getDirectory();
    for (const part of at.split('/').filter(Boolean)) top = await top.getDirectoryHandle(part);
    const found = { files: {}, folders: [] };
    const walk = async (folder, prefix) => {
      for await (const [name, handle] of folder.entries()) {
        const inside = `${prefix}${name}`;
        if (handle.kind === 'directory') {
          found.folders.push(inside);
          await walk(handle, `${inside}/`);
        } else if (!only || only.includes(inside)) {
          found.files[inside] = await base64Of(handle);
        }
      }
    };
    await walk(top, '');
    return found;
  }, [path, names]);
  return {
    files: Object.fromEntries(Object.entries(files).map(([name, base64]) => [name, Buffer.from(base64, 'base64')])),
    folders: folders.sort(),
  };
}

// Clicks a button that saves, after the picker gives the folder at `path`
// (if one is given), answers the replace dialog if it opens ('confirm' or
// 'cancel'; `whileOpen` runs first, while it is open), and waits until
// #save-progress ends, or with 'cancel' until the dialog is closed. Gives
// the dialog's text, or null when none opened.
export async function save(page, {
  button = '#output-folder', path = null, answer = 'confirm', whileOpen = async () => {},
} = {}) {
  const before = await standInState(page);
  if (path !== null) {
    await page.evaluate((at) => window.standIn.picks.push(at), path);
  }
  const ENDS = ['done', 'failed', 'cancelled'];
  const ended = (states) => states.filter((state) => ENDS.includes(state)).length;
  const endedBefore = ended(before.saveStates);
  // Until the save ends, or the dialog opens.
  const waitFor = (dialogs) => page.waitForFunction(([ends, count, opened]) => window.standIn.dialogs.length > opened
    || window.standIn.saveStates.filter((state) => ends.includes(state)).length > count,
  [ENDS, endedBefore, dialogs], { polling: 50, timeout: 300_000 });
  await page.click(button);
  await waitFor(before.dialogs.length);
  const { dialogs } = await standInState(page);
  if (dialogs.length === before.dialogs.length) {
    return null;
  }
  assert.equal(dialogs.at(-1).id, 'replace-dialog', 'the dialog opened');
  const dialog = page.locator('#replace-dialog');
  assert.equal(await dialog.evaluate((element) => element.open), true, 'the replace dialog is open');
  const text = await dialog.textContent();
  await whileOpen();
  await page.click(answer === 'cancel' ? '#replace-cancel' : '#replace-confirm');
  await dialog.evaluate((element) => !element.open
    || new Promise((resolve) => { element.addEventListener('close', resolve, { once: true }); }));
  if (answer !== 'cancel') {
    await waitFor(Infinity);
  }
  return text;
}

export const saveState = (page) => page.getAttribute('#save-progress', 'data-state');

export const saveMessages = (page) => page.locator('#save-messages li').allTextContents();
