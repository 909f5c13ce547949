// SPDX-License-Identifier: MIT
// #save-box, every way out of a run, each once: #save-back after a run
// from a folder opened with the picker, #output-folder (output-folder.js),
// the output as one file with #download-zip, and the report. Before any
// run only #output-folder shows, with its hint; the others appear once
// there is something to save, never greyed: a write asked for while
// another goes on waits for it. Where the browser cannot pick a folder,
// neither folder control shows. Every write goes through the writer.

import { REPORT_NAME, report } from './csv-report.js';
import { canPickFolder } from './dom.js';
import { downloadAll, downloadLabel } from './download.js';
import { outputFiles } from './output-files.js';
import { saveBack, saveBlob } from './writer/ways.js';
import { cancelWrite } from './writer/write.js';

function show(state) {
  const { ui, run, write } = state;
  const working = ui.results.dataset.state === 'working';
  const ran = run.currentRun > 0 && !working;
  // Nothing to give when every file chosen was refused on its own.
  const files = ran ? outputFiles(state) : [];
  const landed = files.length > 0;
  ui.saveBack.hidden = !landed || !canPickFolder() || write.openedFolder === null;
  ui.saveBackName.textContent = write.openedFolder?.name ?? '';
  ui.zipButton.hidden = !landed;
  if (landed) {
    ui.zipButton.textContent = downloadLabel(files);
  }
  ui.reportButton.hidden = !ran || run.rows.length === 0;
  ui.outputFolderHint.hidden = !canPickFolder() || run.currentRun > 0;
}

export function setUpSaveBox(state) {
  const { ui, run } = state;
  ui.saveBack.addEventListener('click', () => saveBack(state).catch(() => {}));
  ui.zipButton.addEventListener('click', () => downloadAll(state).catch(() => {}));
  ui.reportButton.addEventListener('click', () => saveBlob(state, report(run.rows), REPORT_NAME).catch(() => {}));
  ui.saveCancel.addEventListener('click', () => cancelWrite(state.write));
  run.addEventListener('started', () => show(state));
  run.addEventListener('finished', () => show(state));
  show(state);
}
