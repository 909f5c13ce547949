// SPDX-License-Identifier: MIT
// A message per file refused, in path order, each a link to its row, and
// how many there are.

import { plural } from './dom.js';
import { showRow } from './list-keys.js';

// Messages shown at most; the report has every one.
const MESSAGES_SHOWN = 1000;

function messageItem(state, row) {
  const item = document.createElement('li');
  item.className = 'message';
  const link = document.createElement('a');
  link.href = '#rows-box';
  link.textContent = row.message;
  link.addEventListener('click', (event) => {
    event.preventDefault();
    showRow(state, row);
  });
  item.append(link);
  return item;
}

export function showMessages(state) {
  const { messages, messagesMore, messagesBox, messagesCount } = state.ui;
  const refused = state.run.rows.filter((row) => row.status === 'refused');
  messages.replaceChildren(...refused.slice(0, MESSAGES_SHOWN).map((row) => messageItem(state, row)));
  messagesCount.textContent = `${plural(refused.length, 'message', 'messages')}, one per file refused;`
    + ' each leads to its row.';
  messagesMore.hidden = refused.length <= MESSAGES_SHOWN;
  messagesMore.textContent = `${plural(refused.length - MESSAGES_SHOWN, 'more file', 'more files')} refused: `
    + 'the report names each one.';
  messagesBox.hidden = refused.length === 0;
}
