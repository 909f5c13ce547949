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
  // How many first bytes tell any kind.
  const identifyLength = module._d64_identify_length();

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

  // The kind's usual name ('' for none) and whether the length is one its
  // images have; the first identifyLength bytes and the length are all it
  // takes.
  function identify(head, size) {
    const standardPointer = module._malloc(4);
    try {
      const given = head.subarray(0, identifyLength);
      return withCopy(given, (pointer) => {
        const format = module.UTF8ToString(module._d64_identify(pointer, given.length, size, standardPointer));
        return { format, standardSize: module.HEAP32[standardPointer >> 2] !== 0 };
      });
    } finally {
      module._free(standardPointer);
    }
  }

  function list(bytes) {
    return withCopy(bytes, (pointer) => JSON.parse(takeText(module._d64_list(pointer, bytes.length))));
  }

  // The picture formats, in the order the engine numbers them from 1, and
  // the screen every picture is drawn on, multicolour pixels two wide.
  const table = JSON.parse(takeText(module._d64_picture_formats()));
  const pictures = {
    width: table.screen_width,
    height: table.screen_height,
    formats: table.formats.map(({ key, name }) => ({ key, name })),
  };

  // The picture whose chain starts at `start` in `partition`: its format's
  // key and its pixels, four bytes each; null when that file is none.
  function pictureRgba(bytes, { partition = 0, start }) {
    const size = pictures.width * pictures.height * 4;
    const rgba = module._malloc(size);
    try {
      return withCopy(bytes, (pointer) => {
        const number = module._d64_picture_rgba(pointer, bytes.length, partition, start.track, start.sector, rgba);
        if (number === 0) {
          return null;
        }
        return {
          format: pictures.formats[number - 1].key,
          width: pictures.width,
          height: pictures.height,
          rgba: new Uint8ClampedArray(module.HEAPU8.slice(rgba, rgba + size)),
        };
      });
    } finally {
      module._free(rgba);
    }
  }

  // The bytes that the chain of the entry in `slot` of a directory holds,
  // or null when it holds no entry in use or its chain does not read.
  function fileBytes(bytes, { partition = 0, directory = 0, slot }) {
    const lengthPointer = module._malloc(4);
    try {
      return withCopy(bytes, (pointer) => {
        const file = module._d64_file_bytes(pointer, bytes.length, partition, directory, slot, lengthPointer);
        if (file === 0) {
          return null;
        }
        const length = module.HEAPU32[lengthPointer >> 2];
        const copy = module.HEAPU8.slice(file, file + length);
        module._free(file);
        return copy;
      });
    } finally {
      module._free(lengthPointer);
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

  return {
    kindsJson, identifyLength, convertChanges, identify, list, pictures, pictureRgba, fileBytes, glyphs,
  };
}
