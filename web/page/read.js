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
