// SPDX-License-Identifier: MIT
// The messages between the page and its workers, in one place. The page
// posts { job, type, ...arguments }, and to a BUNDLE under way any number
// of ENTRY { entry } (the .zip's entries in order, then null); a worker
// answers with { job, answer, value }: any number of ITEM (files of the
// output, as an array of rows, or for a BUNDLE the count of entries added)
// or CHUNK (a piece of a file being written, which waits for an ACK from
// the page before the next), then one DONE or ERROR (with the path of the
// entry, when one failed).
// READY and BROKEN come once, unasked, when the engine has loaded or could
// not.

export const JOB = Object.freeze({
  KINDS: 'kinds',
  GLYPHS: 'glyphs',
  PICTURE_FORMATS: 'picture-formats',
  FILE: 'file',
  ZIP_SHARE: 'zip-share',
  DESCRIBE: 'describe',
  PICTURES: 'pictures',
  PNG: 'png',
  FILE_BYTES: 'file-bytes',
  MAKE: 'make',
  BUNDLE: 'bundle',
  ENTRY: 'entry',
  DEFLATE: 'deflate',
  ACK: 'ack',
});

export const ANSWER = Object.freeze({
  READY: 'ready',
  BROKEN: 'broken',
  ITEM: 'item',
  CHUNK: 'chunk',
  DONE: 'done',
  ERROR: 'error',
});

export const request = (job, type, args = {}) => ({ job, type, ...args });
export const answer = (job, kind, value) => ({ job, answer: kind, value });
