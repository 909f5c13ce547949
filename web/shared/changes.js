// SPDX-License-Identifier: MIT
// The changes a run keeps of an image: each offset the pass changed, with
// its new byte. Setting them on the source's bytes gives the converted
// image.

export function applyChanges(bytes, changes) {
  for (const [offset, byte] of changes) {
    bytes[offset] = byte;
  }
  return bytes;
}
