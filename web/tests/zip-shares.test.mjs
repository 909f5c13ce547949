// SPDX-License-Identifier: MIT
// A chosen archive's shares, read by the workers' own modules in Node.js:
// its central directory read once gives shares that, each read as an
// archive of its own, hand on every entry of the archive once, in order,
// with its index, name and bytes, as reading the whole archive does. Tried
// on names and comments of many lengths, stored and deflated entries, bytes
// prepended to the archive (a self-extractor's), entries whose sizes and
// offsets are all in zip64 fields, and more entries than the end record's
// 16-bit count holds.

import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';

import { entryOf, zipBytes } from './zipfile.mjs';

// The workers' modules import the page's packages; where they are missing
// the test says so in one line, as the browser tests do.
for (const name of ['@zip.js/zip.js', 'fflate']) {
  if (!existsSync(new URL(`../node_modules/${name}/package.json`, import.meta.url))) {
    console.log(`SKIPPED: ${name} is not installed: run npm ci in web`);
    process.exit(0);
  }
}
const { entryBytes, eachEntry, openZip } = await import('../worker/zip-reader.js');
const { archiveShares, eachShareEntry } = await import('../worker/zip-shares.js');

// `count` entries, each of its own bytes, with names and comments of
// lengths that vary, so that the directory's headers do too.
function entries(count, options = {}) {
  return Array.from({ length: count }, (_, i) => entryOf(
    `folder ${i % 7}/${'é'.repeat(i % 5)}disk-${i}.d64`,
    new TextEncoder().encode(`disk ${i} `.repeat(1 + (i % 13))),
    { level: i % 3 === 0 ? 0 : 6, comment: 'c'.repeat(i % 4), ...options },
  ));
}

// What an entry is, as the rows need it: its index, name and bytes (or,
// where there are too many entries to unpack each in a test, its CRC-32).
async function described(entry, index, unpack) {
  const bytes = unpack ? Buffer.from(await entryBytes(entry)).toString('hex') : entry.crc32;
  return `${index} ${entry.filename} ${bytes}`;
}

async function wholeArchive(blob, unpack) {
  const found = [];
  await eachEntry(openZip(blob), async (entry, index) => found.push(await described(entry, index, unpack)));
  return found;
}

const CASES = [
  { name: 'mixed entries', bytes: zipBytes(entries(300)), workers: 4, shares: 4 },
  { name: 'fewer entries than a share', bytes: zipBytes(entries(10)), workers: 8, shares: 1 },
  { name: 'more workers than shares are kept to', bytes: zipBytes(entries(2000)), workers: 16, shares: 12 },
  {
    name: 'bytes prepended, zip64 fields',
    bytes: Buffer.concat([Buffer.alloc(1000, 0x4d), zipBytes(entries(200, { zip64: true }))]),
    workers: 3,
    shares: 3,
  },
  {
    name: 'more entries than 65,535',
    bytes: zipBytes(Array.from({ length: 70000 }, (_, i) => entryOf(`d${i}.d64`, Buffer.of(i & 0xff), { level: 0 }))),
    workers: 2,
    shares: 2,
    unpack: false,
  },
];

for (const { name, bytes, workers, shares: expected, unpack = true } of CASES) {
  const blob = new Blob([bytes]);
  const whole = await wholeArchive(blob, unpack);
  const { count, shares } = await archiveShares(blob, workers);
  assert.equal(count, whole.length, `${name}: the count`);
  assert.equal(shares.length, expected, `${name}: the number of shares`);
  // The shares follow one another, through the entries and the directory.
  shares.forEach((share, i) => {
    const next = shares[i + 1];
    if (next) {
      assert.equal(next.start, share.end, `${name}: share ${i + 1} starts where ${i} ends`);
      assert.equal(next.from, share.to, `${name}: share ${i + 1}'s directory follows ${i}'s`);
    }
  });
  assert.equal(shares[0].start, 0, `${name}: the first share starts at entry 0`);
  assert.equal(shares.at(-1).end, count, `${name}: the last share ends with the last entry`);
  const found = [];
  for (const share of shares) {
    await eachShareEntry(blob, share, async (entry, index) => found.push(await described(entry, index, unpack)));
  }
  assert.deepEqual(found, whole, `${name}: the shares hand on every entry as the whole archive does`);
  console.log(`${name}: ${count} entries in ${shares.length} shares, each read once`);
}

// An empty archive has no share, and a damaged directory is refused where
// it is read, once.
{
  const { count, shares } = await archiveShares(new Blob([zipBytes([])]), 4);
  assert.deepEqual({ count, shares }, { count: 0, shares: [] }, 'an empty archive');
  const damaged = zipBytes(entries(100));
  // The last central header's signature, gone.
  damaged.writeUInt32LE(0, damaged.lastIndexOf(Buffer.from([0x50, 0x4b, 0x01, 0x02])));
  await assert.rejects(archiveShares(new Blob([damaged]), 4),
    { message: 'it is cut short or its directory is damaged' }, 'a damaged directory is refused');
}
