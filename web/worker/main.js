// SPDX-License-Identifier: MIT
// One of the page's workers: the image engine, away from the thread that
// draws the page. Files arrive as File or Blob handles, read here by range,
// or as the bytes of a small file the page read, moved here; what leaves is
// rows, listings and, when the page writes, Blobs and deflated bytes, which
// the page hands on without reading them, or a small file's bytes moved
// back, made into the file of the output.

import { readKinds } from '../shared/kinds.js';
import { MADE, madeOf } from '../shared/output-plan.js';
import { ANSWER, JOB, answer } from '../shared/protocol.js';
import { writeBundle } from './zip-writer.js';
import { loadEngine } from './engine.js';
import { gunzipped } from './gzip.js';
import { readChosen, readShare } from './file-rows.js';
import { deflatedFile, makeFile, sourceBytes } from './make-file.js';
import { fileAt } from './zip-reader.js';
import { fileOf, picturesOf, pngsOf } from './pictures.js';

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

// Both listings of a converted image, the pictures the run found on it
// (`places`: each one's partition and start), and the image.
async function describe({ engine }, {
  file, at, changes, packed, places,
}) {
  const gzip = packed === 'gzip' ? await fileAt(file, at) : null;
  const before = gzip ? await gunzipped(gzip) : await sourceBytes(file, at, packed);
  const after = await makeFile({ made: MADE.WITH_CHANGES, changes }, before.slice());
  // The conversion moves no file's bytes: the pictures are the same.
  const pictures = places.map((place) => engine.pictureRgba(after, place));
  // The image as its own download gives it: as it came when the pass
  // changed nothing, else packed again under the header it came under, when
  // it came so.
  let image = gzip ?? before;
  if (changes.length > 0) {
    image = gzip ? await makeFile({ made: MADE.REGZIPPED, changes }, gzip) : after;
  }
  image = new Blob([image]);
  return { before: engine.list(before), after: engine.list(after), pictures, image };
}

const JOBS = {
  [JOB.KINDS]: async ({ engine }) => engine.kindsJson,
  [JOB.GLYPHS]: async ({ engine }) => engine.glyphs,
  [JOB.PICTURE_FORMATS]: async ({ engine }) => engine.pictures,
  [JOB.FILE]: async (loaded, {
    file, bytes, out, given, direction, keep, workers,
  }) => {
    const answered = await readChosen({ ...loaded, direction, workers }, { file, bytes },
      { path: out, given, at: [] });
    // A run that writes each file as it is converted takes the file's bytes
    // back, made, so that its source is read only once.
    if (keep && bytes && answered.archive === undefined) {
      const row = answered.row ?? answered.failed;
      return { ...answered, made: await makeFile({ made: madeOf(row), changes: row.changes }, bytes) };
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
  [JOB.PICTURES]: async (loaded, disk) => ({ pictures: await picturesOf(loaded, disk) }),
  [JOB.PNG]: pngsOf,
  [JOB.FILE_BYTES]: fileOf,
  [JOB.DEFLATE]: async (loaded, { file, bytes, plan }) => deflatedFile(plan, bytes ?? file),
  // A file of the output made by its plan: its bytes, moved back, or an
  // archive written again, sent a chunk at a time.
  [JOB.MAKE]: async (loaded, { file, bytes, plan }, job) => {
    const made = await makeFile(plan, bytes ?? file, chunkSink(job));
    return made instanceof Uint8Array ? { made } : true;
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
