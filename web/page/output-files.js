// SPDX-License-Identifier: MIT
// The files of the output, as the run left them: each chosen file's path in
// the output and its plan (shared/output-plan.js), and its bytes made by
// that plan, the same way whichever way the file leaves the page.

import { MADE, planOf } from '../shared/output-plan.js';
import { JOB } from '../shared/protocol.js';
import { fileArguments } from './read-chosen.js';

// A copied file up to this size is read and written as its bytes.
export const READ_UP_TO = 16 * 1024 ** 2;

// The file of the output that chosen file `input` gives, from its rows,
// { path, input, plan, changed, packed }: changed when its bytes differ
// from its source's, packed when they are an archive's already, which the
// .zip of a whole output stores rather than deflates. Null for a file the
// output leaves out.
export function outputOf(input, rows, kinds) {
  const plan = planOf(rows, input);
  if (!plan) {
    return null;
  }
  return {
    path: input.out,
    input,
    plan,
    changed: plan.made !== MADE.AS_IT_WAS,
    packed: plan.made === MADE.REGZIPPED || plan.made === MADE.REWRITTEN || kinds.archiveNamed(input.out),
  };
}

// Every file the output holds, in the order chosen.
export function outputFiles(state) {
  const { inputs, outputs, kinds } = state.run;
  return inputs.map((input, index) => outputOf(input, outputs[index].flat(), kinds))
    .filter(Boolean);
}

// A file's content: write => a promise, which hands its bytes to
// write(bytes or Blob), a piece at a time for an archive written again,
// each piece written before the next is made. A small file is read, and an
// image's changes set, as soon as this is asked, while the browser makes
// the file; a small one goes to the write as its bytes: a slice of the
// File, or a Blob of parts, would cost the browser more, and handing it the
// File would have the page wait for its size. Every byte that changes is
// made by a worker, by the file's plan.
export function contentOf(pool, item) {
  const { file, size } = item.input;
  const { plan } = item;
  if (plan.made === MADE.REWRITTEN) {
    return (write) => pool.run(JOB.MAKE, { plan, file }, { onChunk: write });
  }
  if (plan.made === MADE.AS_IT_WAS && size > READ_UP_TO) {
    return (write) => write(file);
  }
  let made;
  if (plan.made === MADE.AS_IT_WAS) {
    made = file.arrayBuffer().then((buffer) => new Uint8Array(buffer));
  } else {
    // An image is read here and moved; a gzip image is read by the worker.
    made = fileArguments(file, { plan }, plan.made === MADE.WITH_CHANGES)
      .then(({ args, transfer }) => pool.run(JOB.MAKE, args, { transfer }))
      .then((done) => done.made);
  }
  // A write that fails before it takes the bytes reports its own error.
  made.catch(() => {});
  return async (write) => write(await made);
}

// A file whose bytes a run made already, as contentOf gives one: handed to
// the write as they are, without reading its source again.
export const madeContent = (bytes) => async (write) => write(bytes);
