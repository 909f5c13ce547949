// SPDX-License-Identifier: MIT
// The map of the page's modules in web/README.md: every source file of the
// page, its workers and its build has its line there, and every line names
// a file that is there, so that a newcomer finds each behaviour by the map.

import assert from 'node:assert/strict';
import { readFile, readdir } from 'node:fs/promises';
import { dirname, join, relative, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const web = join(dirname(fileURLToPath(import.meta.url)), '..');
const SOURCE = /\.(js|mjs|py|css|html)$/;
// The tests have their own names and the packages are not the page's.
const LEFT_OUT = new Set(['node_modules', 'tests']);

async function sources(folder) {
  const found = [];
  for (const entry of await readdir(folder, { withFileTypes: true })) {
    const path = join(folder, entry.name);
    if (entry.isDirectory() && !LEFT_OUT.has(entry.name)) {
      found.push(...await sources(path));
    } else if (entry.isFile() && SOURCE.test(entry.name)) {
      found.push(`web/${relative(web, path).split(sep).join('/')}`);
    }
  }
  return found;
}

const files = (await sources(web)).sort();
const readme = await readFile(join(web, 'README.md'), 'utf8');
// A line of the map: "- `web/...`: what it holds".
const mapped = [...readme.matchAll(/^- `(web\/[^`]+)`:/gm)].map((match) => match[1]).sort();

assert.ok(files.length > 10, 'the page\'s sources are found');
assert.deepEqual(files.filter((file) => !mapped.includes(file)), [],
  'every source file of the page has its line in web/README.md');
assert.deepEqual(mapped.filter((file) => !files.includes(file)), [],
  'every line of the map names a file that is there');
assert.equal(new Set(mapped).size, mapped.length, 'each file has one line');
console.log(`module map: ${files.length} files, each in one line of web/README.md`);
