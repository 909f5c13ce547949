// SPDX-License-Identifier: MIT
// The CRC-32 of some bytes, as fflate computes it for a zip entry it packs.

import { ZipPassThrough } from 'fflate';

export function crc32(bytes) {
  const pass = new ZipPassThrough('');
  pass.ondata = () => {};
  pass.push(bytes, true);
  return pass.crc >>> 0;
}
