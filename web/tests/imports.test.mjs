// SPDX-License-Identifier: MIT
// The page's modules as a newcomer reads them: no module imports, through
// others, one that imports it back, and none of the page, its workers or
// its build runs over 350 lines.

import assert from 'node:assert/strict';
import { readFile, readdir } from 'node:fs/promises';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const web = join(dirname(fileURLToPath(import.meta.url)), '..');
const LEFT_OUT = new Set(['node_modules', 'tests']);
const MOST_LINES = 350;

async function modules(folder) {
  const found = [];
  for (const entry of await readdir(folder, { withFileTypes: true })) {
    const path = join(folder, entry.name);
    if (entry.isDirectory() && !LEFT_OUT.has(entry.name)) {
      found.push(...await modules(path));
    } else if (entry.isFile() && /\.m?js$/.test(entry.name)) {
      found.push(path);
    }
  }
  return found;
}

const files = await modules(web);
const texts = new Map(await Promise.all(files.map(async (file) => [file, await readFile(file, 'utf8')])));
const name = (file) => relative(web, file);

// Each module's imports of the page's own modules, by their paths.
const imports = new Map(files.map((file) => [file, [...texts.get(file).matchAll(/^(?:import|export)[^;]*?from '(\.[^']+)'/gms)]
  .map((match) => resolve(dirname(file), match[1]))]));
for (const [file, targets] of imports) {
  for (const target of targets) {
    assert.ok(texts.has(target), `${name(file)} imports ${name(target)}, which is not there`);
  }
}

// A depth-first walk: a module met again while it is still being walked
// closes a circle.
const circles = [];
const walking = [];
const state = new Map();
const walk = (file) => {
  state.set(file, 'walking');
  walking.push(file);
  for (const target of imports.get(file)) {
    if (state.get(target) === 'walking') {
      circles.push([...walking.slice(walking.indexOf(target)), target].map(name).join(' -> '));
    } else if (!state.has(target)) {
      walk(target);
    }
  }
  walking.pop();
  state.set(file, 'walked');
};
files.forEach((file) => state.has(file) || walk(file));
assert.deepEqual(circles, [], 'modules that import themselves through others');

const long = files.map((file) => [name(file), texts.get(file).split('\n').length - 1])
  .filter(([, lines]) => lines > MOST_LINES);
assert.deepEqual(long, [], `modules over ${MOST_LINES} lines`);
console.log(`imports: ${files.length} modules, no circle, none over ${MOST_LINES} lines`);
