// SPDX-License-Identifier: MIT
// The page's list over 25,000 rows (ROWS=... for another number): one
// archive whose entries are stored in no order, two in five of them images
// (one in fifty of those damaged), the rest text files carried over. Prints
// the time until the last row is in place and the longest gap between
// animation frames meanwhile, as the rows are put in path order while they
// arrive; the longest gap while the list is scrolled from its top to its end;
// and for each filter and a text typed, the time until the list is drawn
// again and the longest gap. A report, not a test: it fails only when the
// page does, or when a filter leaves a row of another kind.

import assert from 'node:assert/strict';

const { convertFiles, openPage, withBrowser } = await import('../web/tests/browser.mjs');
const { zipOf } = await import('../web/tests/collection.mjs');
const { blankImage, offsetOf, setEntry } = await import('../web/tests/d64.mjs');
const { scrollThrough, watchFrames } = await import('./frames.mjs');

const ROWS = Number(process.env.ROWS ?? 25_000);
const SCROLL_STEPS = 200;

function image(name, looped) {
  const bytes = blankImage({ diskName: name });
  setEntry(bytes, [18, 1], 0, { name: `?${name}` });
  setEntry(bytes, [18, 1], 1, { name: `\x81${name}` });
  if (looped) {
    bytes.set([18, 1], offsetOf(18, 1));
  }
  return bytes;
}

// Entry n of the archive, taken in a scrambled order: a prime step around
// the count visits every number once.
function release(count) {
  const fine = image('DISK', false);
  const damaged = image('DAMAGED', true);
  const notes = new TextEncoder().encode('notes\n');
  const entries = {};
  for (let i = 0; i < count; i += 1) {
    const n = (i * 7919) % count;
    const folder = `collection/Part ${n % 97}/Group ${n % 13}`;
    if (n % 5 < 2) {
      entries[`${folder}/disk${n}.d64`] = n % 50 === 0 ? damaged : fine;
    } else {
      entries[`${folder}/notes${n}.txt`] = notes;
    }
  }
  return zipOf(entries, 1);
}

// Runs `act` in the page and gives the time until the frame after it.
async function timed(page, act) {
  await page.evaluate(() => window.frameGap.reset());
  const started = Date.now();
  await act();
  await page.evaluate(() => new Promise((resolve) => { requestAnimationFrame(() => resolve()); }));
  return { ms: Date.now() - started, gap: await page.evaluate(() => window.frameGap.longest()) };
}

const kindOf = (row) => {
  if (row.status === 'converted') return Number(row.changed) > 0 ? 'changed' : 'converted';
  return row.status;
};

export async function measureList() {
  const bytes = release(ROWS);
  await withBrowser(async (browser) => {
    const { page, problems } = await openPage(browser, { viewport: { width: 1000, height: 800 } });
    await page.evaluate(watchFrames);
    const run = await timed(page, () => convertFiles(page, [{ name: 'collection.zip', bytes }], 'both'));
    const taking = await page.evaluate(() => window.takingGap);
    const count = await page.evaluate(() => Number(document.getElementById('show-all').textContent
      .match(/\(([\d,]+)\)/)[1].replaceAll(',', '')));
    assert.equal(count, ROWS, 'the rows in the list');
    const scroll = await timed(page,
      () => page.evaluate(scrollThrough, { id: 'rows-box', steps: SCROLL_STEPS }));
    const filters = [];
    for (const filter of ['changed', 'refused', 'carried', 'all']) {
      const figures = await timed(page, () => page.click(`#show-${filter}`));
      const kinds = new Set((await page.locator('#results [data-path]').evaluateAll((items) => items.map(
        ({ dataset }) => ({ status: dataset.status, changed: dataset.changed })))).map(kindOf));
      if (filter !== 'all') {
        assert.deepEqual([...kinds], [filter], `${filter}: the rows shown`);
      }
      filters.push(`${filter} ${figures.ms} ms (gap ${Math.round(figures.gap)} ms)`);
    }
    const typed = await timed(page, () => page.fill('#filter-text', 'part 42/'));
    filters.push(`text ${typed.ms} ms (gap ${Math.round(typed.gap)} ms)`);
    assert.deepEqual(problems, [], 'the page reported errors');
    console.log(`${ROWS.toLocaleString('en')} rows in one archive (${Math.round(bytes.length / 2 ** 20)} MiB):`
      + ` all in path order in ${(run.ms / 1000).toFixed(2)} s, longest gap between frames ${Math.round(run.gap)} ms`
      + ` (${Math.round(taking)} ms while the browser took the chosen bytes, before the page had them)`);
    console.log(`  scrolled top to end in ${SCROLL_STEPS} frames: longest gap ${Math.round(scroll.gap)} ms`);
    console.log(`  filters, until drawn: ${filters.join(', ')}`);
  });
}
