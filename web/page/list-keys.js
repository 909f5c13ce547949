// SPDX-License-Identifier: MIT
// The list for the keyboard and for the messages: one Tab stop, the arrow
// keys, Home, End and the page keys move between rows, Enter opens a
// converted row and Escape closes it; a message's link shows its row, all
// rows first when a filter hides it.

import {
  setCurrent, setFilter, setOpen, shownRows, watchFilters,
} from './view.js';
import { NARROW, drawRows, keyTarget } from './list-rows.js';

const MOVES = {
  ArrowDown: (at) => at + 1,
  ArrowUp: (at) => at - 1,
  PageDown: (at, page) => at + page,
  PageUp: (at, page) => at - page,
  Home: () => 0,
  End: (at, page, count) => count - 1,
};

// Scrolls the list so that row `index` of those shown is in view, draws it
// and gives it the keyboard.
function focusRow(state, index) {
  const { rowsBox } = state.ui;
  const rows = shownRows(state);
  if (rows.length === 0) {
    return;
  }
  const at = Math.max(0, Math.min(index, rows.length - 1));
  const { height } = state.view;
  const top = at * height;
  if (top < rowsBox.scrollTop) {
    rowsBox.scrollTop = top;
  } else if (top + height > rowsBox.scrollTop + rowsBox.clientHeight) {
    rowsBox.scrollTop = top + height - rowsBox.clientHeight;
  }
  drawRows(state, false);
  setCurrent(state.view, at);
  keyTarget(state, rows[at])?.focus({ preventScroll: true });
}

// The row that has the keyboard, or null when the list itself has it.
function focusedIndex(state) {
  const focused = document.activeElement?.closest('[data-path]');
  return focused && state.ui.rowList.contains(focused) ? Number(focused.getAttribute('aria-posinset')) - 1 : null;
}

function close(state) {
  setOpen(state.view, null);
  state.ui.details.replaceChildren();
}

// Shows the row of a message: all rows when a filter hides it, scrolled to
// and focused.
export function showRow(state, row) {
  if (!shownRows(state).includes(row)) {
    setFilter(state, 'all', '');
    drawRows(state, true);
  }
  focusRow(state, shownRows(state).indexOf(row));
}

export function setUpList(state) {
  const { rowsBox, details } = state.ui;
  const redraw = () => drawRows(state, false);
  rowsBox.addEventListener('scroll', () => requestAnimationFrame(redraw), { passive: true });
  window.matchMedia(NARROW).addEventListener('change', redraw);
  watchFilters(state, () => {
    rowsBox.scrollTop = 0;
    drawRows(state, true);
  });
  rowsBox.addEventListener('keydown', (event) => {
    const move = MOVES[event.key];
    if (event.key === 'Escape' && state.view.openPath) {
      close(state);
    } else if (move && !event.altKey && !event.ctrlKey && !event.metaKey) {
      event.preventDefault();
      const from = focusedIndex(state);
      const { height } = state.view;
      const page = Math.max(1, Math.floor(rowsBox.clientHeight / height) - 1);
      // From the list itself, the first key lands on the first row in view.
      focusRow(state, from === null ? Math.ceil(rowsBox.scrollTop / height)
        : move(from, page, shownRows(state).length));
    }
  });
  details.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && state.view.openPath) {
      close(state);
      const row = shownRows(state)[state.view.current];
      (keyTarget(state, row) ?? rowsBox).focus({ preventScroll: true });
    }
  });
}
