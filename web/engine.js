// SPDX-License-Identifier: MIT
// The way into the image code, for the page's workers: copies a file into
// the WebAssembly module's memory, calls one of its functions and copies the
// answer out. Every decision about the bytes is made by that code; this file
// only moves them.

/* exported loadD64Engine */
/* global createD64Module */

async function loadD64Engine(wasmBinary) {
  // Given its bytes, the loader fetches nothing: the policy of the page
  // forbids every request, data: URLs included.
  const module = await createD64Module({ wasmBinary });
  const DIRECTIONS = { both: 0, koala: 1, std: 2 };
  const REVERSED_BIT = 0x80000000;
  const KOALA_WIDTH = 160;
  const KOALA_HEIGHT = 200;
  // How many first bytes tell a file of another kind.
  const SIGNATURE_LENGTH = module._d64_signature_length();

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

  function convert(bytes, name, direction) {
    if (!(direction in DIRECTIONS)) {
      throw new Error(`unknown direction ${direction}`);
    }
    const nameSize = module.lengthBytesUTF8(name) + 1;
    const namePointer = module._malloc(nameSize);
    const entriesPointer = module._malloc(4);
    try {
      module.stringToUTF8(name, namePointer, nameSize);
      return withCopy(bytes, (pointer) => {
        const refusal = module._d64_convert(
          pointer, bytes.length, DIRECTIONS[direction], namePointer, entriesPointer);
        if (refusal !== 0) {
          return { ok: false, message: takeText(refusal).replace(/\n$/, '') };
        }
        const entries = module.HEAP32[entriesPointer >> 2];
        return { ok: true, bytes: module.HEAPU8.slice(pointer, pointer + bytes.length), entries };
      });
    } finally {
      module._free(namePointer);
      module._free(entriesPointer);
    }
  }

  // What the file is: its format's usual name ('D64', 'D71', 'D81', 'D80', 'D82', 'X64' for the
  // images the program converts; 'NIB', 'P64', 'D1M', 'G64', 'G71', 'zip', 'gzip',
  // 'T64', 'P00' for the files it refuses; '' for one too short for any),
  // and whether its length is one its format's images have.
  function identify(bytes) {
    const standardPointer = module._malloc(4);
    // The length and the first bytes are all it takes: the rest stays here.
    const head = bytes.subarray(0, SIGNATURE_LENGTH);
    try {
      return withCopy(head, (pointer) => {
        const format = module.UTF8ToString(
          module._d64_identify(pointer, head.length, bytes.length, standardPointer));
        return {
          format,
          image: ['D64', 'D71', 'D81', 'D80', 'D82', 'X64'].includes(format),
          standardSize: module.HEAP32[standardPointer >> 2] !== 0,
        };
      });
    } finally {
      module._free(standardPointer);
    }
  }

  function list(bytes) {
    return withCopy(bytes, (pointer) => JSON.parse(takeText(module._d64_list(pointer, bytes.length))));
  }

  function koala_rgba(bytes, start) {
    const size = KOALA_WIDTH * KOALA_HEIGHT * 4;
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
  const GLYPHS = Array.from({ length: 256 }, (_, byte) => {
    const glyph = module._d64_glyph(byte) >>> 0;
    return {
      text: String.fromCodePoint(glyph & ~REVERSED_BIT & 0x7fffffff),
      reversed: (glyph & REVERSED_BIT) !== 0,
    };
  });

  return {
    convert,
    identify,
    list,
    koala_rgba,
    glyph: (byte) => GLYPHS[byte],
    KOALA_WIDTH,
    KOALA_HEIGHT,
  };
}
