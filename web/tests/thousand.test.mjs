// SPDX-License-Identifier: MIT
// A thousand images chosen at once: copies of the real disks, taken in turn
// under names of their own, the one too short for an image among them. The
// summary counts what the program converts, changes and refuses; each file
// the program refuses has its message; the report has a record per file; and
// the .zip holds every converted copy with the bytes the program writes for
// it. How long it takes is the benchmark's matter (bench/page_bench.mjs).

import { readFileSync } from 'node:fs';

import { currentRun, noProblems, openPage, skip, waitForRunAfter, withBrowser } from './browser.mjs';
import { checkRun, copyDisks, expectedOutput, realDiskPaths, withScratchFolder } from './collection.mjs';

const COUNT = 1000;
const DIRECTION = 'std';

const disks = realDiskPaths()
  ?? skip(`the real disks are not at ${process.env.D64MARKER_REAL_DISKS || '(D64MARKER_REAL_DISKS is not set)'}`);

await withScratchFolder('d64marker-thousand-', async (folder) => {
  const copies = copyDisks(disks, COUNT, folder);
  const expected = expectedOutput(DIRECTION,
    copies.map(({ name, path }) => ({ path: name, bytes: readFileSync(path), image: true })));
  await withBrowser(async (browser) => {
    const { page, problems } = await openPage(browser);
    await page.check(`#direction-${DIRECTION}`);
    const run = await currentRun(page);
    // Paths, not bytes: the driver hands the browser no more than 50 MB of bytes.
    await page.setInputFiles('#file-input', copies.map(({ path }) => path));
    await waitForRunAfter(page, run, DIRECTION);
    const report = await checkRun(page, expected);
    const counts = ['converted', 'refused'].map((status) => expected.filter((file) => file.status === status).length);
    console.log(`thousand: ${report.rows.length} files, ${counts[0]} converted and ${counts[1]} refused`
      + ' as the program does');
    noProblems(problems);
  });
});
