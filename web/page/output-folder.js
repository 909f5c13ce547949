// SPDX-License-Identifier: MIT
// The folder to write into, chosen with #output-folder before the files or
// after them, and forgotten with #output-folder-clear or a reload. While one
// is set, each run writes its files into it as they are converted, and
// #save-folder is hidden; chosen after a run, it takes that run's files at
// once, as #save-folder would. Where the browser cannot pick a folder, the
// control is hidden.
//
// state.outputFolder: null, or { handle, pending }; pending when it was
// chosen while a run that writes nowhere went on, whose files it takes when
// the run ends.

import { outputFiles } from './output.js';
import { saveToFolder } from './save.js';

const canPick = () => typeof window.showDirectoryPicker === 'function';

function show(state) {
  const { ui, outputFolder } = state;
  ui.outputFolderName.hidden = outputFolder === null;
  ui.outputFolderName.textContent = outputFolder ? `Writing into '${outputFolder.handle.name}'` : '';
  ui.outputFolderClear.hidden = outputFolder === null;
  ui.saveFolder.hidden = !canPick() || outputFolder !== null;
}

// The run's files written into the folder as #save-folder writes them,
// once the write under way, if any, has ended.
async function writeRun(state, handle) {
  await Promise.all([state.runWrite?.ended, state.saving?.ended]);
  if (state.outputFolder?.handle === handle && outputFiles(state).length > 0) {
    await saveToFolder(state, { root: handle });
  }
}

// The folder the next run writes into, if one is set.
export function folderForRun(state) {
  if (!state.outputFolder) {
    return null;
  }
  state.outputFolder.pending = false;
  return state.outputFolder.handle;
}

// A run ended: a folder chosen while it went on takes its files now.
export function runFinished(state) {
  const { outputFolder } = state;
  if (outputFolder?.pending) {
    outputFolder.pending = false;
    writeRun(state, outputFolder.handle).catch(() => {});
  }
}

export function setUpOutputFolder(state) {
  const { ui } = state;
  if (!canPick()) {
    ui.outputFolder.hidden = true;
    ui.outputFolderHint.hidden = true;
    return;
  }
  ui.outputFolder.addEventListener('click', async () => {
    let handle;
    try {
      handle = await window.showDirectoryPicker({ mode: 'readwrite' });
    } catch {
      return;
    }
    const working = ui.results.dataset.state === 'working';
    // A run that writes into a folder already goes on doing so; another
    // leaves its files to the one chosen now.
    state.outputFolder = { handle, pending: working && !state.runWrite };
    show(state);
    if (!working) {
      writeRun(state, handle).catch(() => {});
    }
  });
  ui.outputFolderClear.addEventListener('click', () => {
    state.outputFolder = null;
    show(state);
  });
  show(state);
}
