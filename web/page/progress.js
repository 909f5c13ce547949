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

export function startProgress(ui, files, bytes) {
  const { saveProgress, saveBar, saveText, saveMessages, saveCancel } = ui;
  const progress = { files: 0, bytes: 0, started: performance.now(), failed: 0 };
  saveProgress.hidden = false;
  saveProgress.dataset.state = 'working';
  saveCancel.disabled = false;
  saveBar.max = Math.max(bytes, 1);
  saveBar.value = 0;
  saveMessages.replaceChildren();
  const draw = () => {
    const seconds = Math.max((performance.now() - progress.started) / 1000, 0.001);
    saveBar.value = Math.min(progress.bytes, saveBar.max);
    saveText.textContent = `${progress.files.toLocaleString('en')} of ${plural(files, 'file', 'files')} written, `
      + `${megabytes(progress.bytes)} of ${megabytes(bytes)}, ${megabytes(progress.bytes / seconds)}/s`;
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
    failed: (text) => {
      progress.failed += 1;
      const item = document.createElement('li');
      item.textContent = text;
      saveMessages.append(item);
    },
    finish: (state) => {
      clearInterval(timer);
      draw();
      saveCancel.disabled = true;
      saveProgress.dataset.state = state;
    },
    get failures() {
      return progress.failed;
    },
  };
}
