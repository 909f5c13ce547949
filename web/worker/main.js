// SPDX-License-Identifier: MIT
// One of the page's workers: the image engine, away from the thread that
// draws the page. Files arrive as File or Blob handles, read here by range,
// or as the bytes of a small file the page read, moved here; what leaves is
// rows, listings and, when the page writes, Blobs and deflated bytes, which
// the page hands on without reading them, or a small file's bytes moved
// back, made into the file of the output.

import { applyChanges } from '../shared/changes.js';
import { readKinds } from '../shared/kinds.js';
import { ANSWER, JOB, answer } from '../shared/protocol.js';
import { writeBundle } from './bundle.js';
import { loadEngine } from './engine.js';
import { gunzipped, gzippedLike, regzipped } from './gzip.js';
import { readChosen, readShare } from './read.js';
import {
  deflatedFile, madeFile, sourceBytes, writeZip,
} from './write.js';
import { fileAt } from './zip.js';

// A zip being written goes to the page in pieces of about this size, each
// once the page has taken the one before.
const CHUNK_BYTES = 8 * 1024 ** 2;
// A share's rows are sent this many at a time, or after this long.
const ROWS_PER_BATCH = 100;
const BATCH_MS = 100;

const loading = loadEngine().then((engine) => ({ engine, kinds: readKinds(engine.kindsJson) }));
// The page's acknowledgements of the chunks, by job.
const acks = new Map();
// The entries the page hands a .zip being written, by job: those not taken
// yet, and the taker waiting for the next.
const inboxes = new Map();

function inbox(job) {
  if (!inboxes.has(job)) {
    inboxes.set(job, { entries: [], waiting: null });
  }
  return inboxes.get(job);
}

function deliver(job, entry) {
  const box = inbox(job);
  if (box.waiting) {
    const take = box.waiting;
    box.waiting = null;
    take(entry);
  } else {
    box.entries.push(entry);
  }
}

const nextEntry = (job) => new Promise((resolve) => {
  const box = inbox(job);
  if (box.entries.length > 0) {
    resolve(box.entries.shift());
  } else {
    box.waiting = resolve;
  }
});

// A WritableStream that hands what is written to the page a chunk at a time.
function chunkSink(job) {
  let parts = [];
  let size = 0;
  const flush = async () => {
    if (size === 0) {
      return;
    }
    const taken = new Promise((resolve) => acks.set(job, resolve));
    postMessage(answer(job, ANSWER.CHUNK, new Blob(parts)));
    parts = [];
    size = 0;
    await taken;
  };
  return new WritableStream({
    async write(chunk) {
      parts.push(chunk);
      size += chunk.length;
      if (size >= CHUNK_BYTES) {
        await flush();
      }
    },
    close: flush,
  });
}

// Both listings of a converted image, its Koala pictures, and the image.
async function describe({ engine }, { file, at, changes, packed }) {
  const gzip = packed === 'gzip' ? await fileAt(file, at) : null;
  const before = gzip ? await gunzipped(gzip) : await sourceBytes(file, at, packed);
  const after = applyChanges(before.slice(), changes);
  const listingBefore = engine.list(before);
  // The conversion moves no file's bytes: the pictures are the same.
  const pictures = listingBefore.files.map((entry) => (entry.koala
    ? { ...engine.koala, rgba: engine.koalaRgba(after, entry.start) } : null));
  // The image as its own download gives it: packed again under the header
  // it came under, when it came so.
  const image = new Blob([gzip ? await gzippedLike(gzip, after) : after]);
  return { before: listingBefore, after: engine.list(after), pictures, image };
}

const JOBS = {
  [JOB.KINDS]: async ({ engine }) => engine.kindsJson,
  [JOB.GLYPHS]: async ({ engine }) => engine.glyphs,
  [JOB.FILE]: async (loaded, {
    file, bytes, out, given, direction, keep,
  }) => {
    const answered = await readChosen({ ...loaded, direction }, { file, bytes }, { path: out, given, at: [] });
    // A run that writes each file as it is converted takes the file's bytes
    // back, made, so that its source is read only once.
    if (keep && bytes && answered.archive === undefined) {
      return { ...answered, made: await madeFile(answered, bytes) };
    }
    return answered;
  },
  [JOB.ZIP_SHARE]: async (loaded, args, job) => {
    // Rows go to the page a batch at a time: a message per entry of a large
    // archive would keep the page's thread from drawing.
    let batch = [];
    let sent = performance.now();
    const flush = () => {
      if (batch.length > 0) {
        postMessage(answer(job, ANSWER.ITEM, batch));
      }
      batch = [];
      sent = performance.now();
    };
    await readShare({ ...loaded, direction: args.direction }, args.file, args, (row) => {
      batch.push(row);
      if (batch.length >= ROWS_PER_BATCH || performance.now() - sent >= BATCH_MS) {
        flush();
      }
    });
    flush();
    return true;
  },
  [JOB.DESCRIBE]: describe,
  [JOB.GZIP_OUT]: async (loaded, { file, changes }) => new Blob([await regzipped(file, changes)]),
  [JOB.DEFLATE]: async (loaded, { file, bytes, changes }) => deflatedFile(
    bytes ?? new Uint8Array(await file.arrayBuffer()), changes),
  [JOB.ZIP_OUT]: async (loaded, { file, edits }, job) => {
    await writeZip(file, edits, chunkSink(job));
    return true;
  },
  [JOB.BUNDLE]: async (loaded, args, job) => {
    try {
      await writeBundle(chunkSink(job), () => nextEntry(job),
        (count) => postMessage(answer(job, ANSWER.ITEM, [count])));
    } finally {
      inboxes.delete(job);
    }
    return true;
  },
};

loading.then(() => postMessage({ answer: ANSWER.READY }), (error) => postMessage(
  { answer: ANSWER.BROKEN, value: error.message }));

onmessage = async ({ data: { job, type, ...args } }) => {
  if (type === JOB.ACK) {
    acks.get(job)?.();
    acks.delete(job);
    return;
  }
  if (type === JOB.ENTRY) {
    deliver(job, args.entry);
    return;
  }
  try {
    const value = await JOBS[type](await loading, args, job);
    const moved = value?.data ?? value?.made;
    const transfer = value?.pictures ? value.pictures.filter(Boolean).map(({ rgba }) => rgba.buffer)
      : (moved ? [moved.buffer] : []);
    postMessage(answer(job, ANSWER.DONE, value), transfer);
  } catch (error) {
    postMessage(answer(job, ANSWER.ERROR, { name: error.name, message: error.message, path: error.path }));
  }
};
