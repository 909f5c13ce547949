// SPDX-License-Identifier: MIT
// The list of rows, one per file of the output, drawn around its scroll
// position, and the counts above it. Each row shows its file's name whole
// and its folder shortened in the middle when the path is too long; only a
// name longer than its whole line is shortened, in its middle too.

import { plural } from './dom.js';
import {
  drawFilters, elementOf, setHeight, setWindow, shownRows,
} from './view.js';

// The list draws this many rows at most, of a fixed height, around its
// scroll position, and draws them anew when the view nears their edge.
// A screen too narrow for a name beside the figures gives each row two
// lines: the name, then the folder and the figures. The width is that of
// the style's rule for them.
const ROW_HEIGHT = 32;
const NARROW_ROW_HEIGHT = 48;
export const NARROW = '(width < 62.5rem)';
// A screen's rows many times over: each row drawn costs the browser its
// layout, and a filter or a jump draws them all anew.
const WINDOW_ROWS = 160;
const WINDOW_MARGIN = 40;
// While a run goes on, rows arrive all over the list and move those drawn
// at every draw: it draws those in view and this many on either side only,
// since each row drawn anew costs that frame its layout and paint (48 rows
// drawn first took a frame of 80 ms).
const RUN_WINDOW_MARGIN = 4;

export const rowHeight = () => (window.matchMedia(NARROW).matches ? NARROW_ROW_HEIGHT : ROW_HEIGHT);

const span = (className, text) => {
  const element = document.createElement('span');
  element.className = className;
  element.textContent = text;
  return element;
};

// The folder as its start and its last folder: the start gives way first,
// so that an ellipsis stands in the middle and the last folder stays.
function folderElement(folder) {
  const element = span('folder', '');
  const last = folder.lastIndexOf('/', folder.length - 2) + 1;
  if (last > 0) {
    element.append(span('start', folder.slice(0, last)));
  }
  element.append(span('last', folder.slice(last)));
  return element;
}

// The characters of a name's end kept beside its extension when the name
// is shortened, and the longest extension kept whole.
const TAIL_BEFORE_EXTENSION = 4;
const LONGEST_EXTENSION = 8;

// The name as its head and its tail, the extension and a few characters
// before it: a name longer than its line gives way at the end of its head,
// so that an ellipsis stands in its middle and its start and extension stay.
function nameElement(name) {
  const element = span('name', '');
  const characters = [...name];
  const dot = characters.lastIndexOf('.');
  const extension = dot > 0 && characters.length - dot <= LONGEST_EXTENSION ? characters.length - dot : 0;
  const head = Math.max(0, characters.length - extension - TAIL_BEFORE_EXTENSION);
  if (head > 0) {
    element.append(span('head', characters.slice(0, head).join('')));
  }
  element.append(span('tail', characters.slice(head).join('')));
  return element;
}

// A path as its folder and its name, each shortened in its middle by the
// style of `.path` when the line is too short: the gallery's tiles show
// their disk's path so too.
export function pathParts(path) {
  const slash = path.lastIndexOf('/') + 1;
  return [...(slash > 0 ? [folderElement(path.slice(0, slash))] : []), nameElement(path.slice(slash))];
}

// The path as its folder and its name: a converted row's opens it (the
// list's click, which the page listens to), the others' is text. Arrow keys
// reach either; Tab reaches only the list.
function pathElement(row) {
  let element;
  if (row.status === 'converted') {
    element = document.createElement('button');
    element.type = 'button';
    element.className = 'open';
    element.setAttribute('aria-controls', 'details');
    element.setAttribute('aria-label', row.path);
  } else {
    element = document.createElement('span');
  }
  element.classList.add('path');
  element.tabIndex = -1;
  element.title = row.message ? `${row.path}\n${row.message}` : row.path;
  element.append(...pathParts(row.path));
  return element;
}

function rowElement(row) {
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
  const cells = [
    row.packed ? `${row.format} (${row.packed})` : row.format || '—',
    row.status === 'converted' ? plural(row.entries, 'entry', 'entries') : '',
    row.status === 'converted' ? `${row.changed.toLocaleString('en')} changed` : '',
    { converted: 'converted', carried: 'carried over', refused: 'refused' }[row.status],
  ].map((text) => span('figure', text));
  item.append(pathElement(row), ...cells);
  return item;
}

// A row's element is made once and then only moved, so that a list that
// grows leaves no elements behind for the collector, and the browser lays
// out only the rows that came or moved.
export function placedRow(state, row, index, count, height) {
  const item = elementOf(state.view, row, () => rowElement(row));
  const top = `${index * height}px`;
  if (item.style.top !== top) {
    item.style.top = top;
  }
  // A screen reader hears where the row stands in the whole list, of which
  // only a part is drawn.
  item.setAttribute('aria-posinset', index + 1);
  item.setAttribute('aria-setsize', count);
  return item;
}

// The element of a drawn row that the keyboard moves to.
export const keyTarget = (state, row) => {
  const item = row && state.view.rowElements.get(row);
  return item?.isConnected ? item.querySelector('.path') : null;
};

// Makes the list's children these elements, in this order (the order a
// screen reader and the keyboard follow), touching only those that differ.
export function showElements(rowList, elements) {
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
// the edge of those drawn, unless the rows, the filter or the row height
// changed.
export function drawRows(state, changed) {
  const { rowsBox, rowList, filterNote } = state.ui;
  const { view } = state;
  const fresh = changed || view.changedRows || view.changedFilter;
  const rows = shownRows(state);
  const height = rowHeight();
  const resized = view.height !== height;
  setHeight(view, height);
  rowList.style.height = `${rows.length * height}px`;
  // Shown first, so that its height tells the rows in view.
  rowsBox.hidden = state.run.rows.length === 0;
  const first = Math.floor(rowsBox.scrollTop / height);
  const inView = Math.ceil(rowsBox.clientHeight / height);
  const last = first + inView;
  const [size, margin] = state.run.runInfo ? [inView + 2 * RUN_WINDOW_MARGIN, RUN_WINDOW_MARGIN]
    : [WINDOW_ROWS, WINDOW_MARGIN];
  const near = (first < view.windowStart + margin && view.windowStart > 0)
    || (last > view.windowStart + size - margin && view.windowStart + size < rows.length);
  if (!fresh && !near && !resized) {
    return;
  }
  const start = Math.max(0, Math.min(Math.floor((first + last - size) / 2), rows.length - size));
  setWindow(view, start);
  const hadFocus = rowList.contains(document.activeElement);
  showElements(rowList, rows.slice(start, start + size)
    .map((row, i) => placedRow(state, row, start + i, rows.length, height)));
  // A row that scrolled away with the keyboard's focus leaves it on the list.
  if (hadFocus && !rowList.contains(document.activeElement)) {
    rowsBox.focus({ preventScroll: true });
  }
  filterNote.hidden = rows.length > 0 || state.run.rows.length === 0;
  if (fresh) {
    drawFilters(state);
  }
}

export function drawCounts(state) {
  const { summary, progress, progressText } = state.ui;
  const { counts, runInfo } = state.run;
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
    progressText.textContent = `${runInfo.done.toLocaleString('en')} of ${state.run.inputs.length.toLocaleString('en')}`
      + ` files, ${Math.round(runInfo.done / seconds).toLocaleString('en')} files/s,`
      + ` ${(runInfo.bytes / seconds / 1e6).toFixed(1)} MB/s`;
  }
}

export function renameNote(state) {
  const { zipNote } = state.ui;
  const renamed = state.run.rows.filter((row) => row.given !== row.path && row.status !== 'refused');
  zipNote.hidden = renamed.length === 0;
  zipNote.textContent = renamed.length === 0 ? ''
    : 'Some files would land on the same path; in the .zip they are named '
      + renamed.slice(0, 20).map((row) => `"${row.path}" (from "${row.given}")`).join(', ')
      + (renamed.length > 20 ? `, and ${renamed.length - 20} more: see the report.` : '.');
}
