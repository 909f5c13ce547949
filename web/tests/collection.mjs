// SPDX-License-Identifier: MIT
// What the tests of whole collections share: archives and gzip files built
// in Node with the page's own zip library, copies of the real disks under
// names of their own, the CSV report read as RFC 4180 has it, the page's
// summary, and what the built program makes of many files at once: the bytes
// it writes, the entries it counts and the names it changes, or its message.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import {
  copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { crc32, deflateRawSync } from 'node:zlib';

import {
  download, downloadZip, inPathOrder, requireEnv, requireModule,
} from './browser.mjs';

export const fflate = requireModule('fflate');

// A zip of the given paths and bytes, deflated as releases are; level 0
// stores them as they are, which a test that damages an entry needs.
export const zipOf = (files, level = 6) => fflate.zipSync(files, { level });

export const gzipOf = (bytes, filename) => fflate.gzipSync(bytes, { filename });

// A gzip member laid out by hand (RFC 1952), with the fields of its header
// that a packer seldom writes: its time, extra flags and OS byte, an extra
// field, a name, a comment and the header's own CRC-16.
export function gzipMember(bytes, {
  mtime = 0, xfl = 0, os = 255, extra = null, name = null, comment = null, hcrc = false,
} = {}) {
  const flags = (hcrc ? 0x02 : 0) | (extra ? 0x04 : 0) | (name !== null ? 0x08 : 0) | (comment !== null ? 0x10 : 0);
  const fixed = Buffer.from([0x1f, 0x8b, 8, flags, 0, 0, 0, 0, xfl, os]);
  fixed.writeUInt32LE(mtime, 4);
  const fields = [fixed];
  if (extra) {
    fields.push(Buffer.from([extra.length & 0xff, extra.length >> 8]), Buffer.from(extra));
  }
  for (const text of [name, comment].filter((value) => value !== null)) {
    fields.push(Buffer.from(`${text}\0`, 'latin1'));
  }
  if (hcrc) {
    const crc = crc32(Buffer.concat(fields)) & 0xffff;
    fields.push(Buffer.from([crc & 0xff, crc >> 8]));
  }
  const trailer = Buffer.alloc(8);
  trailer.writeUInt32LE(crc32(bytes), 0);
  trailer.writeUInt32LE(bytes.length, 4);
  return Buffer.concat([...fields, deflateRawSync(bytes), trailer]);
}

// A folder under the system's temporary folder for the duration of `use`.
// An interrupt removes it too, before it ends the process as it would have:
// the benchmark's copies fill gigabytes.
export async function withScratchFolder(prefix, use) {
  const folder = mkdtempSync(join(tmpdir(), prefix));
  const remove = () => rmSync(folder, { recursive: true, force: true });
  const signals = ['SIGINT', 'SIGTERM', 'SIGHUP'];
  const interrupted = (signal) => {
    remove();
    process.kill(process.pid, signal);
  };
  signals.forEach((signal) => process.once(signal, interrupted));
  try {
    return await use(folder);
  } finally {
    signals.forEach((signal) => process.off(signal, interrupted));
    remove();
  }
}

// Writes the files, keyed by their relative paths, under `folder`.
export function writeTree(folder, files) {
  for (const [path, bytes] of Object.entries(files)) {
    mkdirSync(dirname(join(folder, path)), { recursive: true });
    writeFileSync(join(folder, path), bytes);
  }
}

// The D64 images at the top of the real disks' folder and in its `odd/`,
// which holds one too short to be an image; null where the folder is not.
export function realDiskPaths() {
  const folder = process.env.D64MARKER_REAL_DISKS;
  if (!folder || !existsSync(folder)) {
    return null;
  }
  return ['', 'odd'].filter((sub) => existsSync(join(folder, sub))).flatMap((sub) => readdirSync(join(folder, sub))
    .filter((name) => name.toLowerCase().endsWith('.d64'))
    .sort()
    .map((name) => join(folder, sub, name)));
}

// `count` copies of the disks, taken in turn so that neighbours differ, each
// under a name of its own in `folder`. Each copy names the disk it copies.
export function copyDisks(disks, count, folder) {
  return Array.from({ length: count }, (_, n) => {
    const disk = disks[n % disks.length];
    const name = `copy-${String(n).padStart(5, '0')}-${disk.split('/').pop()}`;
    copyFileSync(disk, join(folder, name));
    return { name, path: join(folder, name), disk };
  });
}

const changedBytes = (before, after) => after.reduce((sum, byte, i) => sum + (byte !== before[i] ? 1 : 0), 0);

// What the program does with each file, run once per file under its path
// relative to a folder of its own, so that a message names the file as the
// page names it: { ok, bytes, entries, changed } for an image it converts,
// where `entries` counts the dots of its progress line and `changed` the
// names it changed: the bytes it changed in a sector image, and for a G64
// or G71 made from the sector image in `sectors`, those it changes there;
// { ok: false, message } for a file it refuses.
export function programOutcomes(direction, files) {
  const binary = requireEnv('D64MARKER_BINARY');
  const folder = mkdtempSync(join(tmpdir(), 'd64marker-collection-'));
  try {
    const option = direction === 'both' ? [] : [`-${direction}`];
    const run = (work, path, bytes) => {
      writeTree(work, { [path]: bytes });
      const out = join(work, 'converted.out');
      const printed = execFileSync(binary, [...option, path, out], { cwd: work, stdio: 'pipe' }).toString();
      return { printed, written: readFileSync(out) };
    };
    return files.map(({ path, bytes, sectors }, n) => {
      const work = join(folder, String(n));
      try {
        const { printed, written } = run(work, path, bytes);
        const changed = sectors ? changedBytes(sectors, run(join(work, 'sectors'), 'sectors', sectors).written)
          : changedBytes(bytes, written);
        return { ok: true, bytes: written, entries: printed.split('.').length - 1, changed };
      } catch (error) {
        if (typeof error.status !== 'number') {
          throw error;
        }
        return { ok: false, message: error.stdout.toString().replace(/\n$/, '') };
      }
    });
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

// The rows of a CSV text as RFC 4180 writes them: fields split by commas,
// records ended by CRLF (the last one too, or not), a field in double quotes
// where it holds a comma, a quote or a line end, a quote inside written twice.
// Anything else, such as a bare LF between records, fails.
export function parseCsv(text) {
  const rows = [];
  let row = [];
  let at = 0;
  for (;;) {
    let field = '';
    if (text[at] === '"') {
      for (at += 1; ; at += 1) {
        assert.ok(at < text.length, 'the CSV report ends inside a quoted field');
        if (text[at] === '"') {
          if (text[at + 1] !== '"') break;
          at += 1;
        }
        field += text[at];
      }
      at += 1;
    } else {
      while (at < text.length && !',\r\n"'.includes(text[at])) {
        field += text[at];
        at += 1;
      }
    }
    row.push(field);
    if (text[at] === ',') {
      at += 1;
    } else if (at === text.length || text.startsWith('\r\n', at)) {
      rows.push(row);
      row = [];
      at += 2;
      if (at >= text.length) return rows;
    } else {
      assert.fail(`the CSV report has ${JSON.stringify(text[at])} after a field, at character ${at}`);
    }
  }
}

// The report's records, each keyed by the names of its first row.
export async function downloadReport(page) {
  const { name, bytes } = await download(page, '#download-report');
  const text = bytes.toString('utf8');
  const [header, ...records] = parseCsv(text);
  return {
    name,
    text,
    header,
    rows: records.map((fields) => {
      assert.equal(fields.length, header.length, `a report row of ${fields.length} fields: ${fields.join(',')}`);
      return Object.fromEntries(header.map((key, i) => [key, fields[i]]));
    }),
  };
}

// The counts of the page's summary line, as numbers.
export async function summary(page) {
  const data = await page.evaluate(() => ({ ...document.getElementById('summary')?.dataset }));
  return Object.fromEntries(Object.entries(data).map(([key, value]) => [key, Number(value)]));
}

// The format a file of this length, or a G64 or G71 of this signature, is
// an image of, as the page names it; '' for any other file. D64: 35, 40 or
// 42 tracks, each with or without its error bytes; D71: 70 tracks, with or
// without; D81: 80 tracks, likewise.
const IMAGE_LENGTHS = {
  D64: [174_848, 175_531, 196_608, 197_376, 205_312, 206_114],
  D71: [349_696, 351_062],
  D81: [819_200, 822_400],
};
const SIGNATURES = { G64: 'GCR-1541', G71: 'GCR-1571' };
export const formatOfLength = (length) => Object.keys(IMAGE_LENGTHS)
  .find((format) => IMAGE_LENGTHS[format].includes(length)) ?? '';
export const formatOf = (bytes) => formatOfLength(bytes.length) || (Object.keys(SIGNATURES).find(
  (format) => Buffer.from(bytes.subarray(0, SIGNATURES[format].length)).toString('latin1') === SIGNATURES[format])
  ?? '');

// What a run must give for its files, each { path, bytes, image } with the
// path it lands on in the output, its bytes (unpacked, for a gzip image) and
// whether it is an image; `gzip` for a gzip image, `given` where the page
// names it apart, `sectors` for a G64 or G71 made from them. An image gets
// the program's outcome under its given name (for a gzip image, the name
// with ".gz"), as the page runs the program.
export function expectedOutput(direction, files) {
  const outcomes = programOutcomes(direction, files.filter(({ image }) => image)
    .map(({ path, given, bytes, sectors }) => ({ path: given ?? path, bytes, sectors })));
  return files.map((file) => {
    const outcome = file.image ? outcomes.shift() : { ok: true, bytes: file.bytes };
    const status = file.image ? (outcome.ok ? 'converted' : 'refused') : 'carried';
    return { ...file, status, ...outcome, format: formatOf(file.bytes) };
  });
}

// The file name a gzip header holds (RFC 1952: after the ten bytes of the
// header and the extra field, if any, when flag bit 3 is set), or null.
function gzipName(bytes) {
  const flags = bytes[3];
  let at = 10;
  if (flags & 4) {
    at += 2 + (bytes[10] | (bytes[11] << 8));
  }
  if (!(flags & 8)) {
    return null;
  }
  return Buffer.from(bytes.subarray(at, bytes.indexOf(0, at))).toString('latin1');
}

// The rows the page lists, with what each shows of its file.
export const rowsShown = (page) => page.locator('#results [data-path]').evaluateAll((items) => items.map(
  ({ dataset }) => ({
    path: dataset.path, format: dataset.format, status: dataset.status,
    entries: dataset.entries ?? '', changed: dataset.changed ?? '', packed: dataset.packed ?? '',
  })));

// Checks everything the page shows and gives for a finished run against
// what it must give, `chosen` in the order chosen: a row per file in path
// order (the rows drawn, the first ones), the summary's counts, the
// program's message for each file refused in path order, every record of
// the report in path order, and the .zip, which holds each chosen archive as
// itself, with the converted images with the program's bytes (a gzip image
// packed again), the other files as they were, and nothing refused on its
// own. Gives the report, with the .zip.
export async function checkRun(page, chosen) {
  const expected = inPathOrder(chosen);
  const converted = expected.filter(({ status }) => status === 'converted');
  const refused = expected.filter(({ status }) => status === 'refused');
  const shownFields = ({ path, format, status, entries, changed, gzip }) => ({
    path, format, status, entries: status === 'converted' ? String(entries) : '',
    changed: status === 'converted' ? String(changed) : '', packed: gzip ? 'gzip' : '',
  });
  const shown = await rowsShown(page);
  assert.ok(shown.length > 0, 'the page lists no row');
  assert.deepEqual(shown, expected.slice(0, shown.length).map(shownFields), 'the rows listed');

  assert.deepEqual(await summary(page), {
    converted: converted.length,
    changed: converted.reduce((sum, { changed }) => sum + changed, 0),
    refused: refused.length,
    carried: expected.filter(({ status }) => status === 'carried').length,
  }, 'the counts of the summary');
  assert.deepEqual(await page.locator('#messages li').allTextContents(), refused.map(({ message }) => message),
    'a message per file refused, the program\'s own, in the order chosen');

  const report = await downloadReport(page);
  assert.deepEqual(report.header, ['path', 'format', 'entries', 'changed', 'status', 'note']);
  assert.deepEqual(report.rows.map(({ note, ...fields }) => fields), expected.map((file) => {
    const { path, format, status, entries, changed } = shownFields(file);
    return {
      path, format: file.gzip ? `${format} (gzip)` : format, entries, changed,
      status: { converted: 'converted', carried: 'carried over', refused: file.message }[status],
    };
  }), 'the records of the report');
  report.rows.forEach(({ path, note }, i) => {
    const { given, status } = expected[i];
    if (given && status !== 'refused') {
      assert.ok(note.includes(`"${given}"`), `the report does not say that ${path} was ${given}: ${note}`);
    } else {
      assert.equal(note, '', `the report's note on ${path}`);
    }
  });

  // Every file lands but one refused on its own: a refused image or archive
  // inside an archive or a chosen folder is carried over as it was.
  const zip = await downloadZip(page);
  const landed = chosen.filter(({ status, path }) => status !== 'refused' || path.includes('/'));
  assert.deepEqual(Object.keys(zip.landed).sort(), landed.map(({ path }) => path).sort(), 'the paths in the .zip');
  for (const { path, bytes, gzip, status, changed } of landed) {
    const given = zip.landed[path];
    const inZip = gzip && status !== 'refused' ? fflate.gunzipSync(given) : given;
    assert.ok(Buffer.from(inZip).equals(bytes), `the bytes of ${path} in the .zip`);
    // A gzip image the pass changed is packed again under its name; one it
    // left alone is the file as it came.
    if (gzip && status === 'converted' && changed > 0) {
      assert.equal(gzipName(given), path.split('/').pop().replace(/\.gz$/i, ''), `the name inside ${path}`);
    }
  }
  return Object.assign(report, { zip });
}
