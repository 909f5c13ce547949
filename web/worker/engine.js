// SPDX-License-Identifier: MIT
// The way into the image code, for the page's workers: copies a file into
// the WebAssembly module's memory, calls one of its functions and copies the
// answer out. Every decision about the bytes is made by that code; this file
// only moves them.

import createD64Module from 'd64:engine-module';
import wasmBase64 from 'd64:engine-wasm';

const DIRECTIONS = { both: 0, koala: 1, std: 2 };
const REVERSED_BIT = 0x80000000;

export async function loadEngine() {
  // Given its bytes, the loader fetches nothing: the policy of the page
  // forbids every request, data: URLs included.
  const wasmBinary = Uint8Array.from(atob(wasmBase64), (c) => c.charCodeAt(0));
  const module = await createD64Module({ wasmBinary });

  // Runs use(pointer) on a copy of bytes in the module's memory and frees it.
  function withCopy(bytes, use) {
    const pointer = module._malloc(Math.max(bytes.length, 1));
    if (pointer === 0) {
      throw new Error('out of memory');
    }
    try {
      module.HEAPU8.set(bytes, pointer);
      return use(pointer);
    } finally {
      module._free(pointer);
    }
  }

  // Reads and frees a text the module returned.
  function takeText(pointer) {
    const text = module.UTF8ToString(pointer);
    module._free(pointer);
    return text;
  }

  const kindsJson = takeText(module._d64_source_kinds());
  const signatureLength = module._d64_signature_length();

  // What the program's pass does to the image under this name: the entries
  // in use, the names changed and each changed offset with its new byte, or
  // the refusal.
  function convertChanges(bytes, name, direction) {
    if (!(direction in DIRECTIONS)) {
      throw new Error(`unknown direction ${direction}`);
    }
    const nameSize = module.lengthBytesUTF8(name) + 1;
    const namePointer = module._malloc(nameSize);
    try {
      module.stringToUTF8(name, namePointer, nameSize);
      const result = JSON.parse(withCopy(bytes, (pointer) => takeText(
        module._d64_convert_changes(pointer, bytes.length, DIRECTIONS[direction], namePointer))));
      if (!result.ok) {
        result.message = result.message.replace(/\n$/, '');
      }
      return result;
    } finally {
      module._free(namePointer);
    }
  }

  // The format's usual name ('' for none) and whether the length is one its
  // images have; the first bytes and the length are all it takes.
  function identify(head, size) {
    const standardPointer = module._malloc(4);
    try {
      return withCopy(head.subarray(0, signatureLength), (pointer) => {
        const format = module.UTF8ToString(
          module._d64_identify(pointer, Math.min(head.length, signatureLength), size, standardPointer));
        return { format, standardSize: module.HEAP32[standardPointer >> 2] !== 0 };
      });
    } finally {
      module._free(standardPointer);
    }
  }

  function list(bytes) {
    return withCopy(bytes, (pointer) => JSON.parse(takeText(module._d64_list(pointer, bytes.length))));
  }

  // A Koala picture's pixels, width by height, four bytes each.
  const koalaSize = module._d64_koala_size();
  const koala = { width: koalaSize >>> 16, height: koalaSize & 0xffff };

  function koalaRgba(bytes, start) {
    const size = koala.width * koala.height * 4;
    const rgba = module._malloc(size);
    try {
      return withCopy(bytes, (pointer) => {
        if (module._d64_koala_rgba(pointer, bytes.length, start.track, start.sector, rgba) === 0) {
          return null;
        }
        return new Uint8ClampedArray(module.HEAPU8.slice(rgba, rgba + size));
      });
    } finally {
      module._free(rgba);
    }
  }

  // The 256 glyphs are asked for once; a name byte is then a lookup.
  const glyphs = Array.from({ length: 256 }, (_, byte) => {
    const glyph = module._d64_glyph(byte) >>> 0;
    return {
      text: String.fromCodePoint(glyph & ~REVERSED_BIT & 0x7fffffff),
      reversed: (glyph & REVERSED_BIT) !== 0,
    };
  });

  return { kindsJson, signatureLength, convertChanges, identify, list, koala, koalaRgba, glyphs };
}
