// SPDX-License-Identifier: MIT
// What the list shows of the rows: all of them, or only the images whose
// names changed, the files refused or the files carried over, and of those
// only the paths that hold the text typed, in any case. The filters change
// only what is shown: the output and the report keep every file.

import { emptyTally } from './order.js';

export const FILTERS = ['all', 'changed', 'refused', 'carried'];

const KEEPS = {
  all: () => true,
  changed: (row) => row.status === 'converted' && row.changed > 0,
  refused: (row) => row.status === 'refused',
  carried: (row) => row.status === 'carried',
};

const LABELS = { all: 'All', changed: 'Changed', refused: 'Refused', carried: 'Carried over' };

// The list's part of the page's state: the filter pressed, the text typed,
// the rows they leave (made again only when either or the rows change), the
// counts of each kind and the row that has the keyboard.
export const newView = () => ({
  filter: 'all',
  text: '',
  shown: [],
  changedRows: true,
  changedFilter: true,
  tally: emptyTally(),
  current: -1,
  windowStart: 0,
  height: 0,
});

// A new run's list starts empty and shows every row.
export function startView(state) {
  Object.assign(state.view, {
    shown: [], changedRows: true, tally: emptyTally(), current: -1, windowStart: 0,
  });
}

export const isFiltered = (view) => view.filter !== 'all' || view.text !== '';

// The rows the list shows, in path order.
export function shownRows(state) {
  const { view } = state;
  if (!view.changedRows && !view.changedFilter) {
    return view.shown;
  }
  view.changedRows = false;
  view.changedFilter = false;
  if (!isFiltered(view)) {
    view.shown = state.rows;
    return view.shown;
  }
  const keep = KEEPS[view.filter];
  const text = view.text.toLowerCase();
  view.shown = state.rows.filter((row) => keep(row) && (text === '' || row.path.toLowerCase().includes(text)));
  return view.shown;
}

export function setFilter(state, filter, text = state.view.text) {
  const { view } = state;
  if (view.filter === filter && view.text === text) {
    return;
  }
  Object.assign(view, { filter, text, changedFilter: true, current: -1 });
  drawFilters(state);
}

// Each button with its count, the one pressed marked so for a screen reader.
export function drawFilters(state) {
  const { view, ui } = state;
  for (const filter of FILTERS) {
    const button = ui.filterButtons[filter];
    const text = `${LABELS[filter]} (${view.tally[filter].toLocaleString('en')})`;
    if (button.textContent !== text) {
      button.textContent = text;
    }
    button.setAttribute('aria-pressed', String(view.filter === filter));
  }
  if (ui.filterText.value !== view.text) {
    ui.filterText.value = view.text;
  }
  ui.filters.hidden = state.rows.length === 0;
}

// The buttons and the text box draw the list again through `redraw`.
export function watchFilters(state, redraw) {
  const { ui } = state;
  for (const filter of FILTERS) {
    ui.filterButtons[filter].addEventListener('click', () => {
      setFilter(state, filter);
      redraw();
    });
  }
  ui.filterText.addEventListener('input', () => {
    setFilter(state, state.view.filter, ui.filterText.value);
    redraw();
  });
}
