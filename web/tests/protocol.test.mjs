// SPDX-License-Identifier: MIT
// The messages between the page and its workers, read from the sources:
// every JOB the protocol names is posted by the page and handled by a
// worker, every ANSWER posted by a worker and handled by the page, and no
// message is posted or handled that the protocol does not name. A message
// sent and never handled, or handled and never sent, is a fault one of the
// two sides would hide until a user met it.

import assert from 'node:assert/strict';
import { readFile, readdir } from 'node:fs/promises';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';

import { ANSWER, JOB } from '../shared/protocol.js';

const web = join(dirname(fileURLToPath(import.meta.url)), '..');

// Every module of the page and its workers, wherever it sits under web/.
async function sources(folder) {
  const found = [];
  for (const entry of await readdir(folder, { withFileTypes: true })) {
    const path = join(folder, entry.name);
    if (entry.isDirectory() && !['node_modules', 'tests', 'font'].includes(entry.name)) {
      found.push(...await sources(path));
    } else if (entry.isFile() && entry.name.endsWith('.js')) {
      found.push({ path: relative(web, path), text: await readFile(path, 'utf8') });
    }
  }
  return found;
}

// The names of a kind that match a pattern's first group, over the sources.
function names(files, pattern) {
  const matched = new Set();
  for (const { text } of files) {
    for (const match of text.matchAll(pattern)) {
      matched.add(match[1]);
    }
  }
  return matched;
}

const files = (await sources(web)).filter(({ path }) => path !== join('shared', 'protocol.js'));
assert.ok(files.length > 10, `the page's modules are found under ${web}`);

// A job is posted through the pool's run or stream or as a request to a
// worker; a worker handles it in its table of jobs or by its type.
const jobsSent = names(files, /(?:\.run|\.stream|request)\([^()]*?JOB\.([A-Z_]+)/g);
const jobsHandled = new Set([...names(files, /\[JOB\.([A-Z_]+)\]\s*:/g),
  ...names(files, /type === JOB\.([A-Z_]+)/g)]);
// An answer is posted with answer(job, ANSWER.X, ...) or as { answer:
// ANSWER.X }; the page handles it by comparing the answer's kind.
const answersSent = names(files, /(?:answer\([^,()]+,\s*|answer:\s*)ANSWER\.([A-Z_]+)/g);
const answersHandled = names(files, /=== ANSWER\.([A-Z_]+)/g);

const sorted = (set) => [...set].sort();
for (const [kind, defined, sent, handled] of [
  ['JOB', JOB, jobsSent, jobsHandled],
  ['ANSWER', ANSWER, answersSent, answersHandled],
]) {
  const known = Object.keys(defined);
  assert.deepEqual(sorted(new Set(known.filter((name) => !sent.has(name)))), [],
    `every ${kind} is sent`);
  assert.deepEqual(sorted(new Set(known.filter((name) => !handled.has(name)))), [],
    `every ${kind} is handled`);
  assert.deepEqual(sorted(new Set([...sent, ...handled].filter((name) => !known.includes(name)))), [],
    `only the ${kind}s of the protocol are sent or handled`);
}
console.log(`protocol: ${Object.keys(JOB).length} jobs and ${Object.keys(ANSWER).length} answers, `
  + 'each sent and handled');
