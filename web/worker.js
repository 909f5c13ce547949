// SPDX-License-Identifier: MIT
// One of the page's workers: the image engine, away from the thread that
// draws the page. The page posts { job, type, ...arguments }; the worker
// answers a "file" job with one { job, item } per file of the output, then
// { job, done } (or { job, failed } for an archive it cannot unpack, whose
// items the page then drops), and every other job with { job, done: answer }.
// Files arrive as File or Blob handles and leave as Blobs, so that their
// bytes never pass through the page's thread.

/* global loadD64Engine, fflate, D64_WASM */

const IMAGE_NAME = /\.(d64|d71|d81|d80|d82|x64)$/i;
const ZIP_NAME = /\.zip$/i;
const GZIP_NAME = /\.gz$/i;
// The kinds of file the worker unpacks.
const ARCHIVES = new Set(['zip', 'gzip']);
// What one chosen file may unpack to in all, inner archives included: more
// is taken for a zip bomb and refused before it is inflated.
const UNPACK_LIMIT = 4 * 1024 ** 3;
// An archive's entries are inflated a group of about this size at a time,
// so that a large one never stands unpacked whole in memory.
const BATCH_BYTES = 32 * 1024 ** 2;
// A zip archive inside a chosen archive is unpacked too; one deeper is
// carried over as it is.
const ARCHIVE_DEPTH = 2;

const enginePromise = loadD64Engine(D64_WASM);

// An archive that cannot be unpacked, with the reason.
class Unpackable extends Error {}

function crc32(bytes) {
  const pass = new fflate.ZipPassThrough('');
  pass.ondata = () => {};
  pass.push(bytes, true);
  return pass.crc >>> 0;
}

const littleEndian = (bytes) => new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);

// The CRC-32 that the central directory records for each entry, in the
// order in which unzipSync walks that directory; unzipSync checks none.
function recordedCrcs(zip) {
  const view = littleEndian(zip);
  let end = zip.length - 22;
  while (end >= 0 && view.getUint32(end, true) !== 0x06054b50) {
    end -= 1;
  }
  let count = view.getUint16(end + 10, true);
  let record = view.getUint32(end + 16, true);
  // A zip64 archive keeps its real count and offset in a record of its own,
  // which a locator 20 bytes before the end record points to.
  if (end >= 20 && view.getUint32(end - 20, true) === 0x07064b50) {
    const zip64 = Number(view.getBigUint64(end - 12, true));
    count = Number(view.getBigUint64(zip64 + 32, true));
    record = Number(view.getBigUint64(zip64 + 48, true));
  }
  const crcs = [];
  for (let i = 0; i < count; i += 1) {
    crcs.push(view.getUint32(record + 16, true));
    // A record is 46 bytes, then its name, extra field and comment.
    record += 46 + view.getUint16(record + 28, true) + view.getUint16(record + 30, true)
      + view.getUint16(record + 32, true);
  }
  return crcs;
}

// Why fflate could not read an archive, in the words of the page's messages.
function unpackError(error) {
  if (error instanceof Unpackable) {
    return error;
  }
  const reason = { 0: 'it is cut short', 13: 'it is cut short or its directory is damaged' }[error.code];
  return new Unpackable(reason ?? (error instanceof RangeError ? 'its directory is damaged' : error.message));
}

// The archive's entries, as its directory describes them, after checking
// that all of them together stay within what is left of the budget.
function archiveEntries(zip, budget) {
  const entries = [];
  try {
    fflate.unzipSync(zip, {
      filter: (entry) => {
        entries.push(entry);
        return false;
      },
    });
    const crcs = recordedCrcs(zip);
    if (crcs.length !== entries.length) {
      throw new Unpackable('its directory is damaged');
    }
    crcs.forEach((crc, index) => {
      entries[index].crc = crc;
    });
  } catch (error) {
    throw unpackError(error);
  }
  spend(budget, entries.reduce((sum, { originalSize }) => sum + originalSize, 0));
  return entries;
}

function spend(budget, bytes) {
  if (bytes > budget.left) {
    throw new Unpackable('it would unpack to more than 4 GB');
  }
  budget.left -= bytes;
}

// The archive's files, with their bytes, a group at a time; folders are
// left out. Every file must have the size and the CRC its entry gives.
function* unpackedFiles(zip, entries) {
  for (let start = 0; start < entries.length;) {
    let end = start + 1;
    let size = entries[start].originalSize;
    while (end < entries.length && size + entries[end].originalSize <= BATCH_BYTES) {
      size += entries[end].originalSize;
      end += 1;
    }
    let index = -1;
    let files;
    try {
      files = fflate.unzipSync(zip, {
        filter: () => {
          index += 1;
          return index >= start && index < end;
        },
      });
    } catch (error) {
      throw unpackError(error);
    }
    for (const { name, originalSize, crc } of entries.slice(start, end)) {
      const data = files[name];
      if (name.endsWith('/')) {
        continue;
      }
      if (data.length !== originalSize) {
        throw new Unpackable(`the size of '${name}' disagrees with its header`);
      }
      if (crc32(data) !== crc) {
        throw new Unpackable(`the CRC of '${name}' does not match`);
      }
      yield { name, data };
    }
    start = end;
  }
}

// Where the conversion changed the image, and what stood there before: with
// the converted image, all that the listing before it needs.
function differences(before, after) {
  const offsets = [];
  const was = [];
  for (let i = 0; i < before.length; i += 1) {
    if (before[i] !== after[i]) {
      offsets.push(i);
      was.push(before[i]);
    }
  }
  return { offsets, was };
}

// Converts an image as the program converts a file of that name, or gives
// the program's refusal.
function convertImage(engine, bytes, out, given, format, direction) {
  const result = engine.convert(bytes, given, direction);
  if (!result.ok) {
    return { path: out, given, format, status: 'refused', message: result.message };
  }
  const changes = differences(bytes, result.bytes);
  return {
    path: out, given, format, status: 'converted', entries: result.entries, changed: changes.offsets.length,
    changes, bytes: result.bytes,
  };
}

// What becomes of a file, told as the program tells an image: by its
// length, or by an image's name in any case. 'convert' covers a file that
// the program then refuses: one named as an image (a damaged image), or one
// of a format the program names, when it was chosen itself. A chosen file
// named as an archive that is none is refused as one: 'unpack' or 'gunzip'.
function treatment(engine, bytes, name, context) {
  const { format, image, standardSize } = engine.identify(bytes);
  const imageName = IMAGE_NAME.test(name);
  let action = 'carry';
  if (format === 'zip' && context.depth < ARCHIVE_DEPTH) {
    action = 'unpack';
  } else if (format === 'gzip' && context.depth < ARCHIVE_DEPTH) {
    action = 'gunzip';
  } else if ((image && standardSize) || imageName
    // A chosen file of a kind the program names when it refuses it gets the
    // program's text; inside an archive it is only another file, carried
    // over.
    || (context.chosen && format !== '' && !image && !ARCHIVES.has(format))) {
    action = 'convert';
  } else if (context.chosen && ZIP_NAME.test(name)) {
    action = 'unpack';
  } else if (context.chosen && GZIP_NAME.test(name)) {
    action = 'gunzip';
  }
  // A long file that is carried over is no image, whatever its length.
  return { format: action === 'carry' && image ? '' : format, action };
}

// A gzip image is unpacked, converted and packed again under its own name;
// a gzip file of anything else is carried over.
function handleGzip(engine, bytes, out, given, context, emit) {
  let inner;
  try {
    // The last eight bytes hold the CRC-32 and the length of what is packed.
    const trailer = bytes.length >= 18 ? littleEndian(bytes.subarray(bytes.length - 8)) : null;
    if (!trailer) {
      throw new Unpackable('it is cut short');
    }
    spend(context.budget, trailer.getUint32(4, true));
    inner = fflate.gunzipSync(bytes);
    if (inner.length !== trailer.getUint32(4, true)) {
      throw new Unpackable('its size disagrees with its trailer');
    }
    if (crc32(inner) !== trailer.getUint32(0, true)) {
      throw new Unpackable('its CRC does not match');
    }
  } catch (error) {
    emit(refusedArchive(out, given, 'gzip', error));
    return;
  }
  // What it holds is converted as an image, or carried over packed.
  const { format, action } = treatment(engine, inner, out.replace(GZIP_NAME, ''),
    { ...context, depth: ARCHIVE_DEPTH });
  if (action !== 'convert') {
    emit({ path: out, given, format: 'gzip', status: 'carried', bytes });
    return;
  }
  const item = convertImage(engine, inner, out, given, format, context.direction);
  if (item.bytes) {
    item.bytes = fflate.gzipSync(item.bytes, { level: 9, filename: out.replace(GZIP_NAME, '').split('/').pop() });
  }
  emit({ ...item, packed: 'gzip' });
}

// The row of an archive that cannot be unpacked, with the reason.
function refusedArchive(out, given, format, error) {
  const message = `ERROR: Archive '${given}' could not be unpacked: ${unpackError(error).message}.`;
  return { path: out, given, format, status: 'refused', message };
}

// An entry's path inside its archive's folder. Parts of a name that would
// climb out of the folder the .zip is unpacked into ("..", a leading "/",
// a drive) are dropped, as unzip tools do.
function entryPath(name) {
  const parts = name.split(/[/\\]/).filter((part) => !['', '.', '..'].includes(part) && !/^[A-Za-z]:$/.test(part));
  return parts.join('/') || 'unnamed';
}

// An archive's files land in a folder named after it without ".zip".
function handleArchive(engine, zip, out, given, context, emit) {
  const folder = out.replace(ZIP_NAME, '');
  const inner = { ...context, chosen: false, depth: context.depth + 1 };
  for (const { name, data } of unpackedFiles(zip, archiveEntries(zip, context.budget))) {
    const path = `${folder}/${entryPath(name)}`;
    handleFile(engine, data, path, path, inner, (item) => emit({ ...item, fromArchive: true }));
  }
}

function handleFile(engine, bytes, out, given, context, emit) {
  const { format, action } = treatment(engine, bytes, out, context);
  if (action === 'unpack') {
    if (context.depth === 0) {
      handleArchive(engine, bytes, out, given, context, emit);
      return;
    }
    // An inner archive is whole or left out: its files wait until the
    // last of them is unpacked.
    const items = [];
    try {
      handleArchive(engine, bytes, out, given, context, (item) => items.push(item));
    } catch (error) {
      emit(refusedArchive(out, given, 'zip', error));
      return;
    }
    items.forEach(emit);
    return;
  }
  if (action === 'gunzip') {
    handleGzip(engine, bytes, out, given, context, emit);
    return;
  }
  if (action === 'convert') {
    emit(convertImage(engine, bytes, out, given, format, context.direction));
  } else if (context.chosen) {
    // A chosen file carried over is its own handle: no copy of its bytes.
    emit({ path: out, given, format, status: 'carried', blob: context.file });
  } else {
    emit({ path: out, given, format, status: 'carried', bytes });
  }
}

// A chosen file: every file of the output it gives, as it is ready.
async function convertFile(engine, job, { file, out, given, direction }) {
  const bytes = new Uint8Array(await file.arrayBuffer());
  const context = { direction, file, chosen: true, depth: 0, budget: { left: UNPACK_LIMIT } };
  try {
    handleFile(engine, bytes, out, given, context, ({ bytes: data, ...item }) => {
      postMessage({ job, item: data ? { ...item, blob: new Blob([data]) } : item });
    });
  } catch (error) {
    if (!(error instanceof Unpackable)) {
      throw error;
    }
    postMessage({ job, failed: refusedArchive(given, given, 'zip', error) });
    return;
  }
  postMessage({ job, done: true });
}

// Both listings of a converted image and its Koala pictures; the image
// before is the converted one with its changes undone.
async function describe(engine, job, { blob, changes, packed }) {
  let after = new Uint8Array(await blob.arrayBuffer());
  if (packed === 'gzip') {
    after = fflate.gunzipSync(after);
  }
  const before = after.slice();
  changes.offsets.forEach((offset, i) => {
    before[offset] = changes.was[i];
  });
  const listingBefore = engine.list(before);
  // The conversion moves no file's bytes: the pictures are the same.
  const pictures = listingBefore.files.map((file) => (file.koala ? engine.koala_rgba(after, file.start) : null));
  const answer = { before: listingBefore, after: engine.list(after), pictures };
  postMessage({ job, done: answer }, pictures.filter(Boolean).map((rgba) => rgba.buffer));
}

// A file's bytes deflated for the .zip, with what its entry records.
async function deflate(engine, job, { blob }) {
  const bytes = new Uint8Array(await blob.arrayBuffer());
  const data = fflate.deflateSync(bytes, { level: 6 });
  postMessage({ job, done: { data, crc: crc32(bytes), size: bytes.length } }, [data.buffer]);
}

function glyphs(engine, job) {
  postMessage({ job, done: Array.from({ length: 256 }, (_, byte) => engine.glyph(byte)) });
}

const JOBS = { file: convertFile, describe, deflate, glyphs };

enginePromise.then(() => postMessage({ ready: true }), (error) => postMessage({ broken: error.message }));

onmessage = async ({ data: { job, type, ...args } }) => {
  try {
    await JOBS[type](await enginePromise, job, args);
  } catch (error) {
    postMessage({ job, error: error.message });
  }
};
