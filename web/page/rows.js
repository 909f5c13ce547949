// SPDX-License-Identifier: MIT
// The list of rows, one per file of the output, drawn around its scroll
// position, with the counts above it and a message per file refused.

import { plural } from './dom.js';

// The list draws this many rows at most, of a fixed height, around its
// scroll position, and draws them anew when the view nears their edge.
const ROW_HEIGHT = 32;
const WINDOW_ROWS = 600;
const WINDOW_MARGIN = 100;
// Messages shown at most; the report has every one.
const MESSAGES_SHOWN = 1000;

function rowElement(row, onOpen) {
  const item = document.createElement('li');
  item.className = `row ${row.status}`;
  item.dataset.path = row.path;
  item.dataset.format = row.format;
  item.dataset.status = row.status;
  if (row.status === 'converted') {
    item.dataset.entries = row.entries;
    item.dataset.changed = row.changed;
  }
  if (row.packed) {
    item.dataset.packed = row.packed;
  }
  if (row.given !== row.path && row.status !== 'refused') {
    item.dataset.given = row.given;
  }
  let name;
  if (row.status === 'converted') {
    name = document.createElement('button');
    name.type = 'button';
    name.className = 'open';
    name.setAttribute('aria-controls', 'details');
    name.addEventListener('click', () => onOpen(row.path));
  } else {
    name = document.createElement('span');
  }
  name.classList.add('path');
  name.textContent = row.path;
  name.title = row.message ?? row.path;
  const cells = [
    row.packed ? `${row.format} (${row.packed})` : row.format || '—',
    row.status === 'converted' ? plural(row.entries, 'entry', 'entries') : '',
    row.status === 'converted' ? `${row.changed.toLocaleString('en')} changed` : '',
    { converted: 'converted', carried: 'carried over', refused: 'refused' }[row.status],
  ].map((text) => {
    const cell = document.createElement('span');
    cell.textContent = text;
    return cell;
  });
  item.append(name, ...cells);
  return item;
}

// A row's element is made once and then only moved, so that a list that
// grows leaves no elements behind for the collector, and the browser lays
// out only the rows that came or moved.
function placedRow(state, row, index) {
  const { rowElements } = state;
  let item = rowElements.get(row);
  if (!item) {
    item = rowElement(row, state.onOpen);
    rowElements.set(row, item);
  }
  const top = `${index * ROW_HEIGHT}px`;
  if (item.style.top !== top) {
    item.style.top = top;
  }
  // A screen reader hears where the row stands in the whole list, of which
  // only a part is drawn.
  item.setAttribute('aria-posinset', index + 1);
  item.setAttribute('aria-setsize', state.rows.length);
  return item;
}

// Makes the list's children these elements, in this order (the order a
// screen reader and the keyboard follow), touching only those that differ.
function showElements(rowList, elements) {
  let cursor = rowList.firstChild;
  for (const element of elements) {
    if (element === cursor) {
      cursor = cursor.nextSibling;
    } else {
      rowList.insertBefore(element, cursor);
    }
  }
  while (cursor) {
    const next = cursor.nextSibling;
    cursor.remove();
    cursor = next;
  }
}

// Draws the rows around the scroll position; only when the view nears
// the edge of those drawn, unless the rows changed.
export function drawRows(state, changed) {
  const { rowsBox, rowList } = state.ui;
  if (state.rowsStale) {
    state.rows = state.outputs.flat(2);
    state.rowsStale = false;
  }
  const { rows } = state;
  rowList.style.height = `${rows.length * ROW_HEIGHT}px`;
  const first = Math.floor(rowsBox.scrollTop / ROW_HEIGHT);
  const last = first + Math.ceil(rowsBox.clientHeight / ROW_HEIGHT);
  const near = (first < state.windowStart + WINDOW_MARGIN && state.windowStart > 0)
    || (last > state.windowStart + WINDOW_ROWS - WINDOW_MARGIN && state.windowStart + WINDOW_ROWS < rows.length);
  if (!changed && !near) {
    return;
  }
  const start = Math.max(0, Math.min(Math.floor((first + last - WINDOW_ROWS) / 2), rows.length - WINDOW_ROWS));
  state.windowStart = start;
  showElements(rowList, rows.slice(start, start + WINDOW_ROWS).map((row, i) => placedRow(state, row, start + i)));
  rowsBox.hidden = rows.length === 0;
}

export function drawCounts(state) {
  const { summary, progress, progressText } = state.ui;
  const { counts, runInfo } = state;
  summary.dataset.converted = counts.converted;
  summary.dataset.changed = counts.changed;
  summary.dataset.refused = counts.refused;
  summary.dataset.carried = counts.carried;
  summary.textContent = `${plural(counts.converted, 'image', 'images')} converted, `
    + `${plural(counts.changed, 'name', 'names')} changed, ${plural(counts.refused, 'file', 'files')} refused, `
    + `${plural(counts.carried, 'other file', 'other files')} carried over.`;
  if (runInfo) {
    const seconds = Math.max((performance.now() - runInfo.started) / 1000, 0.001);
    progress.value = runInfo.done;
    progressText.textContent = `${runInfo.done.toLocaleString('en')} of ${state.inputs.length.toLocaleString('en')}`
      + ` files, ${Math.round(runInfo.done / seconds).toLocaleString('en')} files/s,`
      + ` ${(runInfo.bytes / seconds / 1e6).toFixed(1)} MB/s`;
  }
}

export function showMessages(state) {
  const { messages, messagesMore, messagesBox } = state.ui;
  const refused = state.rows.filter((row) => row.status === 'refused');
  messages.replaceChildren(...refused.slice(0, MESSAGES_SHOWN).map(({ message }) => {
    const item = document.createElement('li');
    item.className = 'message';
    item.textContent = message;
    return item;
  }));
  messagesMore.hidden = refused.length <= MESSAGES_SHOWN;
  messagesMore.textContent = `${plural(refused.length - MESSAGES_SHOWN, 'more file', 'more files')} refused: `
    + 'the report names each one.';
  messagesBox.hidden = refused.length === 0;
}

export function renameNote(state) {
  const { zipNote } = state.ui;
  const renamed = state.rows.filter((row) => row.given !== row.path && row.status !== 'refused');
  zipNote.hidden = renamed.length === 0;
  zipNote.textContent = renamed.length === 0 ? ''
    : 'Some files would land on the same path; in the .zip they are named '
      + renamed.slice(0, 20).map((row) => `"${row.path}" (from "${row.given}")`).join(', ')
      + (renamed.length > 20 ? `, and ${renamed.length - 20} more: see the report.` : '.');
}

