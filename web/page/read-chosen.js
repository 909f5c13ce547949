// SPDX-License-Identifier: MIT
// A chosen file read by the page's thread itself, whole, its bytes moved to
// a worker. The browser hands a chosen File to a worker only once it has
// asked the system for the file's size and date, a wait of this thread that
// grows with the reads under way: over thousands of files the page could
// hardly draw, and the workers waited for it. Reading the bytes asks for
// neither.

// The arguments of a worker's job on a chosen file, { args, transfer }:
// with `whole`, for a file known to be small or named as an image (which a
// worker reads whole too), its bytes, moved; otherwise the File, which the
// worker reads as far as it needs.
export async function fileArguments(file, args, whole) {
  if (!whole) {
    return { args: { ...args, file }, transfer: [] };
  }
  const bytes = new Uint8Array(await file.arrayBuffer());
  return { args: { ...args, bytes }, transfer: [bytes.buffer] };
}

// As fileArguments, for a file of any kind that a run writes as soon as it
// is converted, whose bytes then come back to be written: read here once,
// as a stream, and moved when it is no longer than `limit`; a longer one
// goes as its File, and is read again when it is written.
export async function boundedFileArguments(file, args, limit) {
  const reader = file.stream().getReader();
  const pieces = [];
  let length = 0;
  for (let read = await reader.read(); !read.done; read = await reader.read()) {
    length += read.value.length;
    if (length > limit) {
      reader.cancel().catch(() => {});
      return { args: { ...args, file }, transfer: [] };
    }
    pieces.push(read.value);
  }
  let bytes = pieces[0];
  if (pieces.length !== 1 || bytes.byteOffset !== 0 || bytes.buffer.byteLength !== length) {
    bytes = new Uint8Array(length);
    let at = 0;
    for (const piece of pieces) {
      bytes.set(piece, at);
      at += piece.length;
    }
  }
  return { args: { ...args, bytes }, transfer: [bytes.buffer] };
}
