// SPDX-License-Identifier: MIT
// A run: every chosen file converted in the chosen direction on all the
// workers at once, an archive shared among them by its entries. What the
// run keeps of each file of the output is its row: where its bytes come
// from and the changes the pass made, never the converted bytes.
//
// The run is the page's state of what was chosen and what the last run made
// of it, and this module alone changes it; it tells 'started' when a run
// begins and 'finished' when it ends.

import { JOB } from '../shared/protocol.js';
import { afterFrame, plural } from './dom.js';
import { READ_UP_TO, outputOf } from './output-files.js';
import { countRow, startView } from './view.js';
import { showMessages } from './refusal-messages.js';
import { eachAtOnce } from './lanes.js';
import { placeOf } from './path-order.js';
import { boundedFileArguments, fileArguments } from './read-chosen.js';
import { drawCounts, drawRows, renameNote } from './list-rows.js';
import { drawGallery } from './gallery.js';
import { stopRunWrite, writeAsConverted } from './writer/ways.js';

// While a run goes on, the list and the counts are drawn this often.
const DRAW_INTERVAL_MS = 250;
// Chosen files read at once: the browser reads no more of them a second
// with more.
const FILES_AT_ONCE = 8;

// Where a file lands: an archive's files in a folder named after it.
const landing = (kinds, path) => kinds.withoutExtension(path, 'zip');

// A name of the form "name (2).d64" that no other file has taken.
export function freeName(path, names) {
  const slash = path.lastIndexOf('/') + 1;
  const dot = path.lastIndexOf('.');
  const [stem, extension] = dot > slash ? [path.slice(0, dot), path.slice(dot)] : [path, ''];
  let count = 2;
  while (names.has(`${stem} (${count})${extension}`)) {
    count += 1;
  }
  return `${stem} (${count})${extension}`;
}

// Two chosen files that would land on the same path: the later ones are
// named apart, in the order chosen. Each keeps what else it was chosen with
// (a folder's file its handle, for writing back).
export function plan(chosen, kinds) {
  const names = new Set(chosen.map(({ path }) => landing(kinds, path)));
  const seen = new Set();
  return chosen.map((input) => {
    let out = landing(kinds, input.path);
    if (seen.has(out)) {
      out = freeName(out, names);
      names.add(out);
    }
    seen.add(out);
    return { ...input, out: out + input.path.slice(landing(kinds, input.path).length) };
  });
}

const emptyCounts = () => ({
  converted: 0, changed: 0, refused: 0, carried: 0, pictures: 0,
});

// The run: the kinds of file the engine knows; the files chosen, each with
// where it lands; per chosen file, its rows by entry; every row in path
// order; their counts; the number of the last run and of the one still
// going (0 for none); while one goes, its progress; and the timer of its
// next drawing.
export const newRun = () => Object.assign(new EventTarget(), {
  kinds: null,
  inputs: [],
  outputs: [],
  rows: [],
  counts: emptyCounts(),
  currentRun: 0,
  liveRun: 0,
  runInfo: null,
  drawTimer: null,
});

export function setKinds(run, kinds) {
  run.kinds = kinds;
}

// The files chosen, for the next run to convert.
export function setChosen(run, chosen) {
  run.inputs = plan(chosen, run.kinds);
}

// A chosen file written back into the folder it came from, as the writer
// tells: what was written is the source of the next run.
export function sourceWritten(input, file) {
  Object.assign(input, { file, size: file.size });
}

function drawSoon(state) {
  const { run } = state;
  run.drawTimer ??= setTimeout(() => {
    drawCounts(state);
    drawRows(state, true);
    // The gallery in a task of its own: a frame waits for one or the other.
    run.drawTimer = setTimeout(() => {
      run.drawTimer = null;
      drawGallery(state, true);
    }, 0);
  }, DRAW_INTERVAL_MS);
}

function count(run, row, sign) {
  run.counts[row.status] += sign;
  run.counts.changed += sign * (row.changed ?? 0);
  run.counts.pictures += sign * (row.pictures?.length ?? 0);
}

// A row of chosen file `index`, in the slot of its archive's entry and in
// its place in path order.
function addRow(state, index, row) {
  const { run } = state;
  run.outputs[index][row.at[0] ?? 0].push(row);
  count(run, row, 1);
  const placed = Object.assign(row, { inputIndex: index });
  run.rows.splice(placeOf(run.rows, placed), 0, placed);
  countRow(state.view, placed, 1);
  drawSoon(state);
}

// A chosen file that turned out damaged: what it gave is dropped, and it is
// named instead.
function replaceRows(state, index, row) {
  const { run } = state;
  const gone = run.outputs[index].flat();
  gone.forEach((old) => count(run, old, -1));
  if (gone.length > 0) {
    const leaving = new Set(gone);
    run.rows = run.rows.filter((kept) => !leaving.has(kept));
    gone.forEach((old) => countRow(state.view, old, -1));
  }
  run.outputs[index] = [[]];
  addRow(state, index, { ...row, at: [] });
}

function setWorking(state, working) {
  const { results, progressBox } = state.ui;
  results.dataset.state = working ? 'working' : 'done';
  results.setAttribute('aria-busy', working);
  progressBox.hidden = !working;
}

// The arguments of a chosen file's job. An image is read whole; any other
// file, an archive by range; but where the run writes each file as it is
// converted, a small file of any kind but a zip is read whole too, and its
// bytes come back made into its file of the output.
function jobArguments(state, { file, path }, writing) {
  const { kinds } = state.run;
  const image = kinds?.imageNamed(path) ?? false;
  if (writing && !image && kinds?.kindNamed(path) !== 'zip') {
    return boundedFileArguments(file, {}, READ_UP_TO);
  }
  return fileArguments(file, {}, image);
}

async function convertOne(state, index, way, live, writer) {
  const { run, pool } = state;
  const input = run.inputs[index];
  const { file, path, out } = input;
  const failed = { path: out, given: path, format: '', status: 'refused', at: [],
    message: `ERROR: File '${path}' could not be read.` };
  let answer;
  try {
    const { args, transfer } = await jobArguments(state, { file, path }, writer !== null);
    if (!live()) {
      return;
    }
    answer = await pool.run(JOB.FILE, {
      ...args, out, given: path, direction: way, keep: writer !== null, workers: pool.size,
    }, { transfer });
  } catch {
    answer = { failed };
  }
  if (!live()) {
    return;
  }
  // Its size as the run found it: asking the File would make the page's
  // thread wait on the browser.
  input.size = answer.size ?? 0;
  if (answer.archive !== undefined) {
    input.archive = true;
    run.outputs[index] = Array.from({ length: Math.max(answer.archive, 1) }, () => []);
    try {
      await Promise.all(answer.shares.map((share) => pool.run(JOB.ZIP_SHARE,
        { file, out, given: path, share, direction: way },
        { onItem: (row) => live() && addRow(state, index, row) })));
    } catch (error) {
      answer = { failed: { ...failed, format: 'zip',
        message: `ERROR: Archive '${path}' could not be unpacked: ${error.message}.` } };
    }
  } else if (answer.row) {
    addRow(state, index, answer.row);
  }
  if (live() && answer.failed) {
    replaceRows(state, index, answer.failed);
  }
  if (live() && writer) {
    // Its file of the output goes to the write as soon as it is made: from
    // the bytes the worker made, or, for an archive, from its source again.
    await writer.put(input, outputOf(input, run.outputs[index].flat(), run.kinds), answer.made ?? null);
  }
}

// The run ended: what it shows is drawn as it stays, a piece per frame, so
// that no frame waits for all of them: the counts and the list, then the
// gallery, then the messages and the rest; the results are done after the
// last. A run begun meanwhile stops it.
async function finishRun(state, way, note = '') {
  const { status, results } = state.ui;
  const { run } = state;
  const number = run.currentRun;
  clearTimeout(run.drawTimer);
  run.drawTimer = null;
  drawCounts(state);
  // The list as it stays: drawn around its scroll position in full.
  run.runInfo = null;
  drawRows(state, true);
  await afterFrame();
  if (run.currentRun !== number) {
    return;
  }
  drawGallery(state, true);
  await afterFrame();
  if (run.currentRun !== number) {
    return;
  }
  showMessages(state);
  renameNote(state);
  setWorking(state, false);
  const { counts } = run;
  const told = [`${plural(counts.converted, 'image', 'images')} converted`];
  if (counts.refused > 0) {
    told.push(`${plural(counts.refused, 'file', 'files')} refused`);
  }
  if (counts.carried > 0) {
    told.push(`${plural(counts.carried, 'other file', 'other files')} carried over`);
  }
  status.textContent = `${note}${told.join(', ')}.`;
  results.dataset.direction = way;
  run.dispatchEvent(new Event('finished'));
}

// Converts every chosen file; a new run stops the one before, and the
// writing of its files. Given a folder, `into`, each file of the output is
// written into it as soon as it is converted.
export async function convertAll(state, way, { into = null } = {}) {
  const { ui, run } = state;
  run.currentRun += 1;
  const number = run.currentRun;
  run.liveRun = number;
  const live = () => run.liveRun === number;
  state.pool.cancel(JOB.FILE, JOB.ZIP_SHARE);
  stopRunWrite(state);
  const writer = into ? writeAsConverted(state, into) : null;
  ui.results.dataset.run = number;
  run.outputs = run.inputs.map(() => [[]]);
  run.rows = [];
  startView(state.view);
  run.counts = emptyCounts();
  run.runInfo = { started: performance.now(), done: 0, bytes: 0, way };
  ui.messages.replaceChildren();
  ui.messagesBox.hidden = true;
  ui.details.replaceChildren();
  ui.progress.max = run.inputs.length;
  ui.rowsBox.scrollTop = 0;
  ui.galleryBox.scrollTop = 0;
  setWorking(state, true);
  run.dispatchEvent(new Event('started'));
  drawCounts(state);
  drawRows(state, true);
  drawGallery(state, true);
  ui.status.textContent = `Converting ${plural(run.inputs.length, 'file', 'files')}…`;

  await eachAtOnce(run.inputs, Math.min(state.pool.size, FILES_AT_ONCE), async (input, index) => {
    if (!live()) {
      return;
    }
    await convertOne(state, index, way, live, writer);
    if (live()) {
      run.runInfo.done += 1;
      run.runInfo.bytes += input.size ?? 0;
      ui.progress.value = run.runInfo.done;
    }
  });
  if (live()) {
    await finishRun(state, way);
    await writer?.end();
  }
}

// Stops the run: what is converted so far stays, and may be written; the
// writing of its files as they are converted stops, and what it wrote stays.
export function cancelRun(state) {
  const { run } = state;
  if (state.ui.results.dataset.state !== 'working') {
    return;
  }
  stopRunWrite(state);
  // A run that is being drawn as it ended has nothing more to stop.
  if (run.runInfo === null) {
    return;
  }
  state.pool.cancel(JOB.FILE, JOB.ZIP_SHARE);
  run.liveRun = 0;
  const { done, way } = run.runInfo;
  const note = `Cancelled after ${done.toLocaleString('en')} of ${plural(run.inputs.length, 'file', 'files')}: `;
  finishRun(state, way, note).catch(() => {});
}
