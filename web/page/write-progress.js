// SPDX-License-Identifier: MIT
// The progress of a write, into a folder or one file: the files and bytes
// written and the speed, its state for the tests (working, done, failed,
// cancelled), and a message per file that could not be written.

import { megabytes, plural } from './dom.js';

// The text of a file that was not written, with the browser's error. A
// source that changed on the disk since the run asks for another.
export function failureText(path, error, { picked = false } = {}) {
  let text = `'${path}' was not written: ${error.name}: ${String(error.message).replace(/\.$/, '')}`;
  if (error.name === 'NotReadableError') {
    text += '. It changed on the disk since the run: run again to convert it as it is now';
  }
  if (picked) {
    text += '. The file you picked was emptied by the browser and is now removed: the old file is gone';
  }
  return `${text}.`;
}

// A write's progress, of `files` files and `bytes` bytes; with `bytes`
// null, the bar counts files: a write that takes a run's files as they are
// converted knows their number, and their sizes only as it writes them.
export function startProgress(ui, files, bytes = null) {
  const { saveProgress, saveBar, saveText, saveMessages, saveCancel } = ui;
  const progress = { files: 0, bytes: 0, started: performance.now(), failed: 0 };
  const total = { files, bytes };
  saveProgress.hidden = false;
  saveProgress.dataset.state = 'working';
  saveCancel.hidden = false;
  saveBar.max = Math.max(bytes ?? files, 1);
  saveBar.value = 0;
  saveMessages.replaceChildren();
  const draw = () => {
    const seconds = Math.max((performance.now() - progress.started) / 1000, 0.001);
    const speed = `${megabytes(progress.bytes / seconds)}/s`;
    const counted = `${progress.files.toLocaleString('en')} of ${plural(total.files, 'file', 'files')} written`;
    if (total.bytes === null) {
      saveBar.max = Math.max(total.files, 1);
      saveBar.value = Math.min(progress.files, saveBar.max);
      saveText.textContent = `${counted}, ${megabytes(progress.bytes)}, ${speed}`;
    } else {
      saveBar.value = Math.min(progress.bytes, saveBar.max);
      saveText.textContent = `${counted}, ${megabytes(progress.bytes)} of ${megabytes(total.bytes)}, ${speed}`;
    }
  };
  draw();
  const timer = setInterval(draw, 250);
  return {
    wrote: (count) => {
      progress.bytes += count;
    },
    fileDone: () => {
      progress.files += 1;
    },
    // A file counted among those to be written that will not be.
    leftOut: () => {
      total.files -= 1;
    },
    failed: (text) => {
      progress.failed += 1;
      const item = document.createElement('li');
      item.textContent = text;
      saveMessages.append(item);
    },
    // Ends the write in that state; `told`, given the files written and
    // to be written, says what became of them in place of the counts.
    finish: (state, told = null) => {
      clearInterval(timer);
      draw();
      if (told) {
        saveText.textContent = told(progress.files, total.files);
      }
      saveCancel.hidden = true;
      saveProgress.dataset.state = state;
    },
    get failures() {
      return progress.failed;
    },
    get written() {
      return progress.files;
    },
  };
}
