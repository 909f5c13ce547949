// SPDX-License-Identifier: MIT
// What the list shows of the rows: all of them, or only the images whose
// names changed, the files refused or the files carried over, and of those
// only the paths that hold the text typed, in any case. The filters change
// only what is shown: the output and the report keep every file.
//
// The view is the page's state of what is shown, and this module alone
// changes it: the others call the functions below.

export const FILTERS = ['all', 'changed', 'refused', 'carried'];

const KEEPS = {
  all: () => true,
  changed: (row) => row.status === 'converted' && row.changed > 0,
  refused: (row) => row.status === 'refused',
  carried: (row) => row.status === 'carried',
};

const LABELS = { all: 'All', changed: 'Changed', refused: 'Refused', carried: 'Carried over' };

// What the filters count: every row, those whose names changed, those
// refused and those carried over.
const emptyTally = () => ({ all: 0, changed: 0, refused: 0, carried: 0 });

// The view: the filter pressed, the text typed, the rows they leave (made
// again only when either or the rows change), the counts of each kind, the
// row that has the keyboard, the rows drawn and their height, the row
// opened, each row's element, made once, and the glyphs of the listings;
// of the gallery, the engine's picture formats and the screen they are
// drawn on, the format chosen ('' for every one), the pictures it shows,
// what they were chosen by, the tiles drawn (by picture) and the one that
// has the keyboard.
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
  openPath: null,
  rowElements: new WeakMap(),
  glyphs: [],
  pictureTable: { width: 0, height: 0, formats: [] },
  pictureFormat: '',
  pictures: [],
  picturesBy: null,
  tiles: new Map(),
  currentTile: -1,
});

// A new run's list starts empty and shows every row.
export function startView(view) {
  Object.assign(view, {
    shown: [], changedRows: true, tally: emptyTally(), current: -1, windowStart: 0,
    picturesBy: null, tiles: new Map(), currentTile: -1,
  });
}

// A row came into the run's rows (sign 1) or left them (sign -1).
export function countRow(view, row, sign) {
  const { tally } = view;
  tally.all += sign;
  if (row.status === 'converted' && row.changed > 0) {
    tally.changed += sign;
  }
  if (row.status !== 'converted') {
    tally[row.status] += sign;
  }
  view.changedRows = true;
}

// The first of the rows drawn.
export function setWindow(view, start) {
  view.windowStart = start;
}

// The height of a row, in pixels.
export function setHeight(view, height) {
  view.height = height;
}

// The row, of those shown, that has the keyboard.
export function setCurrent(view, at) {
  view.current = at;
}

// The row opened, or null.
export function setOpen(view, path) {
  view.openPath = path;
}

export function setGlyphs(view, glyphs) {
  view.glyphs = glyphs;
}

// The engine's picture formats and the size every picture is drawn at.
export function setPictureTable(view, table) {
  view.pictureTable = table;
}

// The format the gallery is narrowed to, '' for every one.
export function setPictureFormat(view, format) {
  view.pictureFormat = format;
}

// A row's element, made by make() the first time it is drawn.
export function elementOf(view, row, make) {
  let element = view.rowElements.get(row);
  if (!element) {
    element = make();
    view.rowElements.set(row, element);
  }
  return element;
}

// The pictures of the disks shown, of the format chosen, each with its
// row, in path order, then in the order of the disk's directories; made
// again when the rows or the filters changed since.
export function shownPictures(state, changed) {
  const { view } = state;
  const by = `${view.filter}\n${view.text}\n${view.pictureFormat}`;
  if (!changed && view.picturesBy === by) {
    return view.pictures;
  }
  view.picturesBy = by;
  const format = view.pictureFormat;
  view.pictures = shownRows(state).flatMap((row) => (row.pictures ?? [])
    .filter((picture) => format === '' || picture.format === format)
    .map((picture) => ({ row, picture })));
  return view.pictures;
}

// The gallery's tiles drawn, by picture.
export function setTiles(view, tiles) {
  view.tiles = tiles;
}

// The picture, of those shown, whose tile has the keyboard.
export function setCurrentTile(view, at) {
  view.currentTile = at;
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
    view.shown = state.run.rows;
    return view.shown;
  }
  const keep = KEEPS[view.filter];
  const text = view.text.toLowerCase();
  view.shown = state.run.rows.filter((row) => keep(row) && (text === '' || row.path.toLowerCase().includes(text)));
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
  ui.filters.hidden = state.run.rows.length === 0;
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
