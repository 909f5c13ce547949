// SPDX-License-Identifier: MIT
// The sizes the page shows for a write: in MB from 1 MB on, in KB below it,
// so that a PNG of a few KB never reads "0.0 MB".

import assert from 'node:assert/strict';

import { megabytes } from '../page/dom.js';

const CASES = [
  [0, '0.0 KB'],
  [273, '0.3 KB'],
  [9_800, '9.8 KB'],
  [174_848, '174.8 KB'],
  [999_000, '999.0 KB'],
  [1_000_000, '1.0 MB'],
  [9_800_000, '9.8 MB'],
  [5_368_709_120, '5368.7 MB'],
];

for (const [bytes, shown] of CASES) {
  assert.equal(megabytes(bytes), shown, `${bytes} bytes`);
}
console.log(`sizes: ${CASES.length} sizes shown in KB below 1 MB, in MB above`);
