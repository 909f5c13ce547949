// SPDX-License-Identifier: MIT
// The ways out, each a sink and the one loop of writer/write.js:
//   saveToFolder     the output into a folder, each file at its path; back
//                    into the folder the files came from, only the files
//                    whose bytes change
//   saveBack         the same into the folder opened with the picker, once
//                    the person lets the page write there
//   writeAsConverted a run's files into a folder chosen before it, each as
//                    it is converted
//   saveFile         one file, into a file picked with showSaveFilePicker
//                    where the browser has it, else as a download
// A write into a folder chosen after a run that fails or is cancelled
// removes the files and folders it created, and a file it replaced keeps
// its old bytes. A run's write stops at its first failure, or a cancel,
// removing only the file half-written; the files written stay, each whole.

import { plural } from '../dom.js';
import {
  READ_UP_TO, contentOf, madeContent, outputFiles,
} from '../output-files.js';
import { failureText } from '../write-progress.js';
import { confirmReplace, existingTargets } from './folders.js';
import { downloadSink, folderSink, pickedSink } from './sinks.js';
import { afterWrites, beginWrite, cancelWrite } from './write.js';

// The paths the files land on in `root`: each file's own, or, back in the
// folder it was chosen from, its path inside it (the paths begin with the
// folder's name) for the files whose bytes change, and none for the others.
const targetOf = (item, inPlace) => {
  if (!inPlace) {
    return item.path;
  }
  return item.changed ? item.path.slice(item.path.indexOf('/') + 1) : null;
};

const isOpenedFolder = async (write, root) => write.openedFolder !== null
  && root.isSameEntry(write.openedFolder);

// What #save-text says once a write into a named folder ends: where the
// files went and how many.
const toldInto = (root) => (how, written, planned) => {
  const where = `into '${root.name}'`;
  if (how === 'done') {
    return `${plural(written, 'file', 'files')} written ${where}.`;
  }
  const why = how === 'cancelled' ? 'the write was cancelled' : 'the write stopped at a failure';
  return `${written.toLocaleString('en')} of ${plural(planned, 'file', 'files')} written ${where}: ${why}.`;
};

// A file of the output as the loop takes it. Made from its source, a file
// holds at most a piece of the size a small file is read whole at.
const outputItem = (state, item, { input = null, made = null } = {}) => ({
  target: item.target,
  path: item.path,
  held: made?.byteLength ?? Math.min(item.input.size ?? 0, READ_UP_TO),
  input,
  content: () => (made ? madeContent(made) : contentOf(state.pool, item)),
});

// Writes the output into `root`; into itself when it is the folder the
// files were chosen from. Files of the same names there are replaced once
// #replace-dialog says so. `told`: #save-text then names the folder.
// Settles with how the write ended, 'declined', or 'empty' when the output
// holds no file (every file chosen was refused), which writes nothing.
export function saveToFolder(state, root, { told = false } = {}) {
  const { ui, write } = state;
  return afterWrites(write, async () => {
    const output = outputFiles(state);
    if (output.length === 0) {
      return 'empty';
    }
    const inPlace = await isOpenedFolder(write, root);
    const files = output.map((item) => ({ ...item, target: targetOf(item, inPlace) }))
      .filter(({ target }) => target !== null);
    const existing = await existingTargets(root, files);
    if (existing.size > 0 && !(await confirmReplace(ui, existing.size))) {
      return 'declined';
    }
    const writing = beginWrite(write, ui, {
      sink: folderSink(root, { existing, readBack: inPlace }),
      count: files.length,
      bytes: files.reduce((sum, item) => sum + item.input.size, 0),
    });
    for (const item of files) {
      await writing.put(outputItem(state, item, { input: inPlace ? item.input : null }));
    }
    return writing.end(told ? toldInto(root) : null);
  });
}

// The output written back into the folder opened with the picker, which
// was opened for reading: the browser asks the person first.
export async function saveBack(state) {
  const folder = state.write.openedFolder;
  const granted = await folder.requestPermission?.({ mode: 'readwrite' }) ?? 'granted';
  if (granted !== 'granted') {
    return 'declined';
  }
  return saveToFolder(state, folder, { told: true });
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

// Stops the write of a run's files as they are converted, if one goes on
// or waits: the files it wrote stay.
export function stopRunWrite(state) {
  cancelWrite(state.write, { runOnly: true });
}

// A run's files written into `root` as they are converted, laid out as
// saveToFolder lays them out. Before the first is written, the replace
// dialog asks once about the files of all the names the run plans that
// are there already; Cancel writes none of them. The writes before it are
// waited for; a run's that goes on is stopped first. Gives { put, end }:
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
  const settled = new Set();
  const run = { stopped: null, writing: null };
  let allPut;
  const last = new Promise((resolve) => { allPut = resolve; });
  let begin;
  const ready = new Promise((resolve) => { begin = resolve; });
  const own = {
    stop: (how) => {
      run.stopped ??= how;
      run.writing?.stop(how);
      allPut();
    },
  };
  write.runWrite = own;

  // A folder that cannot be looked into fails the write before its first
  // file.
  const turn = afterWrites(write, async () => {
    let inPlace = false;
    let existing = new Set();
    let failure = null;
    try {
      inPlace = await isOpenedFolder(write, root);
      const planned = inputs.map((input) => ({ target: targetOf({ path: input.out, changed: true }, inPlace) }));
      existing = run.stopped ? existing : await existingTargets(root, planned);
    } catch (error) {
      failure = error;
    }
    if (run.stopped || (!failure && existing.size > 0 && !(await confirmReplace(ui, existing.size)))) {
      run.stopped ??= 'declined';
      begin(null);
      return;
    }
    const writing = beginWrite(write, ui, {
      sink: folderSink(root, { existing, keepWritten: true, readBack: inPlace }),
      count: inputs.length,
      stopAtFailure: true,
      run: true,
    });
    run.writing = writing;
    if (failure) {
      writing.progress.failed(failureText(root.name, failure));
      writing.stop('failed');
    }
    begin({ writing, inPlace });
    await last;
    await writing.end(toldInto(root), (how) => {
      if (how !== 'done') {
        tellNotWritten(ui, inputs.map(({ out }) => out).filter((path) => !settled.has(path)), how);
      }
    });
  }).finally(() => {
    if (write.runWrite === own) {
      write.runWrite = null;
    }
  });

  const put = async (input, item, made) => {
    const context = await ready;
    if (!context || context.writing.saving.stopped) {
      return;
    }
    const target = item && targetOf(item, context.inPlace);
    if (!target) {
      settled.add(input.out);
      context.writing.progress.leftOut();
      return;
    }
    const { done } = await context.writing.put(outputItem(state, { ...item, target },
      { input: context.inPlace ? input : null, made }));
    done.then((how) => {
      if (how !== 'dropped') {
        settled.add(input.out);
      }
    });
  };

  const end = () => {
    allPut();
    return turn;
  };
  return { put, end };
}

// Writes one file of this name, which produce(write, progress) gives piece
// by piece, counting its own files and bytes: into a file picked with
// showSaveFilePicker where the browser has it, else as a download. `count`
// and `bytes` are what the progress counts (bytes null: the files alone);
// couldNot(error) hears of a failure that was no cancel. Settles with how
// the write ended.
export async function saveFile(state, {
  name, count = 1, bytes = null, type = '',
}, produce, couldNot = () => {}) {
  const picker = typeof window.showSaveFilePicker === 'function';
  // The picker is shown at once, while the click lets the page open it.
  const handle = picker ? await window.showSaveFilePicker({ suggestedName: name }) : null;
  return afterWrites(state.write, async () => {
    const writing = beginWrite(state.write, state.ui, {
      sink: handle ? pickedSink(handle) : downloadSink(name, type), count, bytes, stopAtFailure: true,
    });
    await writing.put({ target: name, content: () => produce, counted: true });
    const how = await writing.end();
    if (how === 'failed') {
      couldNot(writing.saving.error);
    }
    return how;
  });
}

// A Blob saved as one file of that name.
export const saveBlob = (state, blob, name) => saveFile(state, { name, bytes: blob.size, type: blob.type },
  async (write, progress) => {
    await write(blob);
    progress.wrote(blob.size);
    progress.fileDone();
  });
