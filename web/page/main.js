// SPDX-License-Identifier: MIT
// The page: takes disk images, zip archives, gzip images and folders from
// the file inputs, a folder picker or a drop, has its workers convert them
// in the chosen direction, lists one row per file of the output, draws an
// image's listings and pictures when its row is opened, and gives the
// collection back as it came: into a folder, back into the folder it came
// from, or as one file. The bytes are decided by the engine in the workers
// alone; this thread reads small files whole and moves their bytes to the
// workers, which read the others by range, draws, sets the changes the
// engine made on an image's bytes, and hands them to the file system.
//
// What the tests may rely on:
//   #choose-files, #open-folder       the drop zone's two buttons: "Choose
//                                     files" opens #file-input; "Choose a
//                                     folder" picks one with
//                                     showDirectoryPicker ({ mode: 'read' }),
//                                     its files, at paths that begin with its
//                                     name, converted as from #folder-input,
//                                     which it opens where the browser has no
//                                     showDirectoryPicker
//   #file-input, #folder-input       the native pickers, never shown
//   #direction-both|koala|std         the direction; a change converts again
//   #results                          data-state: ready | working | done
//                                     (failed: the engine did not load);
//                                     data-run: one more per run;
//                                     data-direction: that of the last run
//   #summary                          data-converted, data-changed (names),
//                                     data-refused, data-carried
//   #results [data-path]              a row per file of the output, in path
//                                     order (numbers by their value, case
//                                     aside, then by code unit; an archive's
//                                     entries at "release/disk1.d64"):
//                                     data-format (D64, D71, D81, G64, zip,
//                                     gzip, ... or ''), data-entries and
//                                     data-changed (names; images only),
//                                     data-status: converted | carried |
//                                     refused; data-packed="gzip" for a
//                                     gzip image; data-given, the path as
//                                     chosen, when it was renamed. The list
//                                     draws the rows around its scroll
//                                     position: the first 160 at the top. A
//                                     refused row inside an archive or a
//                                     chosen folder is carried over as it
//                                     is; a refused file chosen on its own
//                                     stays out of the output.
//   #results [data-path] button.open  opens the row: section.image
//                                     [data-file=path][data-run] in #details,
//                                     with its listings (a pair per partition
//                                     and directory, each headed by where it
//                                     is), pictures and [data-download];
//                                     button[data-save-file][data-slot]
//                                     [data-partition][data-directory] beside
//                                     each file of a listing after whose
//                                     chain reads saves its bytes as
//                                     "<slot>-<name>.<type>"
//   #results [data-path] .folder .name the path's folder and file name
//   #show-all|changed|refused|carried the filters: each with its count,
//                                     aria-pressed on the one pressed;
//   #filter-text                      with the paths that hold this text
//   #messages li                      one per file refused, in path order,
//                                     with the program's text; a link to
//                                     its row
//   #save-box                         after #summary, every way out of the
//                                     run, each once; before any run
//                                     #output-folder alone, with
//                                     #output-folder-hint; the others shown
//                                     once there is something to save, never
//                                     disabled: a write asked for while
//                                     another goes on waits for it
//   #download-zip                     the output as one file: "Download
//                                     <name>" gives the output's one file
//                                     as itself (one image converted beside
//                                     files refused on their own too); with
//                                     several, "Download all as .zip" gives
//                                     d64marker-images.zip. It
//                                     streams into showSaveFilePicker's file
//                                     where there is one, else downloads.
//   #download-report                  the CSV report, saved as #download-zip
//                                     saves, whose columns are
//                                     path, format (a gzip image's as "D64
//                                     (gzip)"), entries, changed, status
//                                     (converted, carried over or the
//                                     message) and note (renamed from "the
//                                     path it had")
//   #save-back                        "Save back into <folder>", after a run
//                                     from a folder #open-folder picked:
//                                     asks requestPermission({ mode:
//                                     'readwrite' }), then writes into it
//                                     only the files whose bytes change
//   #output-folder                    "Save into a folder…": picks a folder
//                                     with showDirectoryPicker ({ mode:
//                                     'readwrite' }) that each run then
//                                     writes its files into as they are
//                                     converted, each at its path, asking
//                                     once per run with #replace-dialog;
//                                     chosen after a run, it takes that
//                                     run's files at once;
//                                     #output-folder-name shows its name,
//                                     #output-folder-clear forgets it; with
//                                     #save-back, hidden where the browser
//                                     has no showDirectoryPicker
//   #replace-dialog                   asks, with their number, before files
//                                     of the same names are replaced:
//                                     #replace-confirm, #replace-cancel
//   #save-progress                    data-state: working | done | failed |
//                                     cancelled; a <progress> and the files,
//                                     bytes and speed; #save-cancel, shown
//                                     while it works, stops it;
//                                     writing into #output-folder's folder,
//                                     one per run, which counts the files
//                                     and stops at the first failure, and
//                                     #save-text at the end says where the
//                                     files went and how many
//   #save-messages li                 one per file not written, with its
//                                     path and the browser's error (or why
//                                     the write stopped before it)
//   #cancel                           stops the run, and its writing into
//                                     #output-folder's folder
//   #gallery                          after #results, shown once the run
//                                     found a picture; data-count: the
//                                     run's pictures of every format, on
//                                     every disk, set when #results is done
//   #gallery-format                   '' or a format's key: narrows the
//                                     gallery, as the list's filters do
//   #gallery-box [data-picture]       a tile per picture shown, drawn
//                                     around the scroll position:
//                                     data-path (its disk's row), data-slot,
//                                     data-format (its key), its canvas,
//                                     name and format (.tile-name) and path;
//                                     button.png saves it as a PNG
//                                     (showSaveFilePicker, else a
//                                     download); the arrow keys move between
//                                     tiles, Enter opens #gallery-dialog, at
//                                     twice the size, which
//                                     #gallery-dialog-png saves, and
//                                     #gallery-dialog-file saves its file
//   #gallery-heading                  "2,016 pictures", and ", 144 shown"
//                                     when the filters narrow them
//   #gallery-dialog                   data-path, data-slot, data-partition,
//                                     data-directory, data-format: the
//                                     picture shown; the arrow keys and
//                                     #gallery-dialog-prev|next step through
//                                     the pictures shown, stopping at either
//                                     end; its canvas is aria-busy while a
//                                     picture whose tile is not drawn is
//                                     decoded
//   #gallery-download                 the pictures shown as one .zip of
//                                     PNGs, "<disk path>/<slot>-<name>.png"

import workerSource from 'd64:worker-source';

import { readKinds } from '../shared/kinds.js';
import { JOB } from '../shared/protocol.js';
import { afterFrame, canPickFolder, findElements } from './dom.js';
import { droppedFiles, takeChosen, walkHandle } from './drop.js';
import { imageSection } from './c64-listing.js';
import { createPool } from './pool.js';
import { newView, setGlyphs, setOpen } from './view.js';
import { setUpList } from './list-keys.js';
import { saveEntry } from './file-save.js';
import { pictureFormatsKnown, setUpGallery } from './gallery.js';
import { placeOf } from './gallery-pixels.js';
import { folderForRun, newOutputFolder, setUpOutputFolder } from './output-folder.js';
import {
  cancelRun, convertAll, newRun, setChosen, setKinds, sourceWritten,
} from './run.js';
import { setUpSaveBox } from './save-box.js';
import { saveBlob } from './writer/ways.js';
import { newWrite, setOpenedFolder } from './writer/write.js';

// A worker per processor, up to sixteen: one archive's entries are shared
// among all of them.
const POOL_SIZE = Math.max(1, Math.min(navigator.hardwareConcurrency || 4, 16));

const ui = findElements();

function failed(error) {
  ui.results.dataset.state = 'failed';
  ui.progressBox.hidden = true;
  ui.status.textContent = `The files could not be converted: ${error.message}`;
}

// The page's state, each piece with the one module that changes it: the
// run (run.js: what was chosen and what the last run made of it), the view
// (view.js: what the list shows and the row opened), the write
// (writer/: what is being written), the folder runs write into
// (output-folder.js) and the workers (pool.js). The others read them, call
// their owners' functions, or listen to their events.
const state = {
  ui,
  pool: createPool(workerSource, POOL_SIZE, failed),
  run: newRun(),
  view: newView(),
  write: newWrite(),
  outputFolder: newOutputFolder(),
};

const direction = () => document.querySelector('input[name="direction"]:checked').value;
// A run in the chosen direction, writing into the folder chosen to write
// into, if one is.
const convert = () => convertAll(state, direction(), { into: folderForRun(state) }).catch(failed);

async function openRow(path, { show = false } = {}) {
  const { run, view } = state;
  setOpen(view, path);
  const row = run.rows.find((candidate) => candidate.path === path && candidate.status === 'converted');
  if (!row) {
    ui.details.replaceChildren();
    return;
  }
  const number = run.currentRun;
  const { file } = run.inputs[row.inputIndex];
  const described = await state.pool.run(JOB.DESCRIBE, {
    file, at: row.at, changes: row.changes, packed: row.packed, places: (row.pictures ?? []).map(placeOf),
  }, { first: true });
  if (number !== run.currentRun || view.openPath !== path) {
    return;
  }
  // An image's own download: the image after the pass, as a gzip image
  // when it came as one.
  const onDownload = () => saveBlob(state, described.image, row.given.slice(row.given.lastIndexOf('/') + 1))
    .catch(() => {});
  details(row, described, onDownload);
  if (show) {
    ui.details.scrollIntoView({ block: 'nearest' });
  }
}

function details(row, described, onDownload) {
  const { glyphs, pictureTable: formats } = state.view;
  const onSaveFile = (entry) => saveEntry(state, row, entry).catch(() => {});
  ui.details.replaceChildren(imageSection({
    glyphs, formats, run: state.run.currentRun, row, described, onDownload, onSaveFile,
  }));
}

// Settles once the kinds of file are known, which name where a file lands.
let kindsKnown;
const kindsRead = new Promise((resolve) => { kindsKnown = resolve; });

async function choose(chosen, { folder = null } = {}) {
  if (chosen.length === 0) {
    return;
  }
  await kindsRead;
  // The browser goes on handing the files over after the change event, a
  // task of its own for each file's type (40 ms for 10,000 files), queued
  // before a timer set now: the run begins after them and the frame that
  // follows, so that no frame waits for both.
  await new Promise((resolve) => { setTimeout(resolve, 0); });
  await afterFrame();
  setChosen(state.run, chosen);
  setOpenedFolder(state.write, folder);
  setOpen(state.view, null);
  convert();
}

ui.fileInput.addEventListener('change', () => choose(takeChosen(ui.fileInput, false)));
ui.folderInput.addEventListener('change', () => choose(takeChosen(ui.folderInput, true)));
ui.chooseFiles.addEventListener('click', () => ui.fileInput.click());
// A folder opened with the picker is read alone: #save-back asks to write
// into it once it is clicked.
ui.openFolder.addEventListener('click', async () => {
  if (!canPickFolder()) {
    ui.folderInput.click();
    return;
  }
  let folder;
  try {
    folder = await window.showDirectoryPicker({ mode: 'read' });
  } catch {
    return;
  }
  const found = [];
  await walkHandle(folder, folder.name, found);
  choose(found, { folder });
});

for (const radio of document.querySelectorAll('input[name="direction"]')) {
  radio.addEventListener('change', () => {
    if (state.run.inputs.length > 0) {
      convert();
    }
  });
}

ui.cancel.addEventListener('click', () => cancelRun(state));
// A converted row's path opens it.
ui.rowList.addEventListener('click', (event) => {
  const open = event.target.closest('button.open');
  if (open && ui.rowList.contains(open)) {
    openRow(open.closest('[data-path]').dataset.path, { show: true }).catch(failed);
  }
});
// A run ended: the row opened shows its image as this run made it.
state.run.addEventListener('finished', () => {
  if (state.view.openPath) {
    openRow(state.view.openPath).catch(failed);
  }
});
// A file written back into the folder it came from is read from there on.
state.write.addEventListener('written', ({ detail }) => sourceWritten(detail.input, detail.file));
setUpList(state);
setUpGallery(state);
setUpOutputFolder(state);
setUpSaveBox(state);

// A file dropped beside the box would make the browser leave the page to
// open it: every drop is caught, and the box takes it.
for (const type of ['dragover', 'drop']) {
  window.addEventListener(type, (event) => event.preventDefault());
}
ui.dropZone.addEventListener('dragover', (event) => {
  event.dataTransfer.dropEffect = 'copy';
  ui.dropZone.classList.add('dragging');
});
ui.dropZone.addEventListener('dragleave', () => ui.dropZone.classList.remove('dragging'));
ui.dropZone.addEventListener('drop', (event) => {
  ui.dropZone.classList.remove('dragging');
  droppedFiles(event.dataTransfer).then(choose).catch(failed);
});

state.pool.start()
  .then(() => Promise.all([
    state.pool.run(JOB.GLYPHS, {}), state.pool.run(JOB.KINDS, {}), state.pool.run(JOB.PICTURE_FORMATS, {}),
  ]))
  .then(
    ([glyphs, kindsJson, pictureTable]) => {
      setGlyphs(state.view, glyphs);
      pictureFormatsKnown(state, pictureTable);
      setKinds(state.run, readKinds(kindsJson));
      kindsKnown();
      ui.fileInput.accept = state.run.kinds.accept;
      if (state.run.inputs.length === 0) {
        ui.status.textContent = 'Choose disk images, archives or a folder.';
      }
      ui.results.dataset.state = ui.results.dataset.state || 'ready';
    },
    (error) => {
      ui.results.dataset.state = 'failed';
      ui.status.textContent = `The converter could not be loaded: ${error.message}`;
    });
