// SPDX-License-Identifier: MIT
// The folder to write into, chosen with #output-folder before the files or
// after them, and forgotten with #output-folder-clear or a reload. While one
// is set, each run writes its files into it as they are converted; chosen
// after a run, it takes that run's files at once. Where the browser cannot
// pick a folder, the control is hidden.
//
// The folder is the page's state of where runs write, and this module alone
// changes it: { chosen }, chosen null or { handle, pending }; pending when
// it was chosen while a run that writes nowhere went on, whose files it
// takes when the run ends.

import { canPickFolder } from './dom.js';
import { saveToFolder } from './writer/ways.js';

export const newOutputFolder = () => ({ chosen: null });

function show(state) {
  const { ui } = state;
  const { chosen } = state.outputFolder;
  ui.outputFolderName.hidden = chosen === null;
  ui.outputFolderName.textContent = chosen ? `Writing into '${chosen.handle.name}'` : '';
  ui.outputFolderClear.hidden = chosen === null;
}

// The run's files written into the folder, after the writes asked for
// before.
async function writeRun(state, handle) {
  if (state.outputFolder.chosen?.handle === handle) {
    await saveToFolder(state, handle, { told: true });
  }
}

// The folder the next run writes into, if one is set.
export function folderForRun(state) {
  const { chosen } = state.outputFolder;
  if (!chosen) {
    return null;
  }
  chosen.pending = false;
  return chosen.handle;
}

// A run ended: a folder chosen while it went on takes its files now.
function runFinished(state) {
  const { chosen } = state.outputFolder;
  if (chosen?.pending) {
    chosen.pending = false;
    writeRun(state, chosen.handle).catch(() => {});
  }
}

export function setUpOutputFolder(state) {
  const { ui, outputFolder } = state;
  if (!canPickFolder()) {
    ui.outputFolder.hidden = true;
    ui.outputFolderHint.hidden = true;
    return;
  }
  state.run.addEventListener('finished', () => runFinished(state));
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
    outputFolder.chosen = { handle, pending: working && !state.write.runWrite };
    show(state);
    if (!working) {
      writeRun(state, handle).catch(() => {});
    }
  });
  ui.outputFolderClear.addEventListener('click', () => {
    outputFolder.chosen = null;
    show(state);
  });
  show(state);
}
