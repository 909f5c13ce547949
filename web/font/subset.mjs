// SPDX-License-Identifier: MIT
// Writes the page's font: GNU Unifont cut to the characters that the engine
// draws for name bytes, as two @font-face rules of one family whose fonts
// are data: URLs of WOFF2. The characters are asked of the built engine,
// byte by byte, so that the font follows its table. Unifont keeps the
// characters of plane 0 in unifont.otf and those above in
// unifont_upper.otf, so each plane is cut from its own file. Unifont draws
// some characters 8 pixels wide and some 16; a listing's columns and block
// art line up only if every character is drawn at one width, so the build
// fails on a character that either font lacks or draws at another advance.
//
//   node subset.mjs PYTHON MODULE_JS MODULE_WASM UNIFONT_DIR OUTPUT_CSS
//
// PYTHON is a Python with fontTools and brotli, which cuts and measures.

import { spawnSync } from 'node:child_process';
import { readFileSync, renameSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { runInNewContext } from 'node:vm';

const [python, modulePath, wasmPath, unifontDir, outputPath] = process.argv.slice(2);
if (!python || !modulePath || !wasmPath || !unifontDir || !outputPath) {
  console.error('usage: node subset.mjs PYTHON MODULE_JS MODULE_WASM UNIFONT_DIR OUTPUT_CSS');
  process.exit(2);
}
const here = dirname(fileURLToPath(import.meta.url));
const FAMILY = 'D64 Unifont';
const REVERSED_BIT = 0x80000000;
const LAST_OF_PLANE_0 = 0xffff;

// The engine's loader is made for a browser; given the module's bytes it
// needs nothing of one, so it runs in a bare context.
async function engineCodePoints() {
  const context = { WebAssembly };
  runInNewContext(readFileSync(modulePath, 'utf8'), context);
  const module = await context.createD64Module({ wasmBinary: readFileSync(wasmPath) });
  const codes = new Set();
  for (let byte = 0; byte < 256; byte += 1) {
    codes.add((module._d64_glyph(byte) >>> 0) & ~REVERSED_BIT);
  }
  return [...codes].sort((a, b) => a - b);
}

function run(args) {
  const result = spawnSync(python, args, { encoding: 'utf8' });
  if (result.status !== 0) {
    throw new Error(`${python} ${args.join(' ')} failed:\n${result.error ?? result.stderr}`);
  }
  return result.stdout;
}

const hex = (code) => code.toString(16).toUpperCase();

// Code points as runs of consecutive ones: "20-5B,5D,A3".
function ranges(codes) {
  const runs = [];
  for (const code of codes) {
    const last = runs.at(-1);
    if (last && last[1] === code - 1) {
      last[1] = code;
    } else {
      runs.push([code, code]);
    }
  }
  return runs.map(([first, end]) => (first === end ? hex(first) : `${hex(first)}-${hex(end)}`));
}

const codes = await engineCodePoints();
const cuts = [
  { source: 'unifont.otf', codes: codes.filter((code) => code <= LAST_OF_PLANE_0) },
  { source: 'unifont_upper.otf', codes: codes.filter((code) => code > LAST_OF_PLANE_0) },
].filter((cut) => cut.codes.length > 0);

for (const cut of cuts) {
  cut.output = join(dirname(outputPath), cut.source.replace(/\.otf$/, '.woff2'));
  // Debian's fontTools stops on Unifont's OS/2 table when it prunes the
  // Unicode ranges there; the ranges only hint at coverage, so they stay.
  // The copyright and licence names (0 and 13, 14) stay in the cut.
  run(['-m', 'fontTools.subset', join(unifontDir, cut.source),
    `--unicodes=${ranges(cut.codes).join(',')}`, '--flavor=woff2', '--no-prune-unicode-ranges',
    '--name-IDs=0,1,2,3,4,5,6,13,14', `--output-file=${cut.output}`]);
}

const measured = JSON.parse(run([join(here, 'measure.py'), ...cuts.map((cut) => cut.output)]));
const advance = measured[0].advances[codes[0]];
cuts.forEach((cut, index) => {
  const { unitsPerEm, advances } = measured[index];
  if (unitsPerEm !== measured[0].unitsPerEm) {
    throw new Error(`${cut.source} has ${unitsPerEm} units per em, ${cuts[0].source} ${measured[0].unitsPerEm}`);
  }
  for (const code of cut.codes) {
    if (!(code in advances)) {
      throw new Error(`${cut.source} has no glyph for U+${hex(code)}`);
    }
    if (advances[code] !== advance) {
      throw new Error(`${cut.source} draws U+${hex(code)} ${advances[code]} units wide, not ${advance}`);
    }
  }
});

const rules = cuts.map((cut) => [
  '@font-face {',
  `  font-family: "${FAMILY}";`,
  `  src: url(data:font/woff2;base64,${readFileSync(cut.output).toString('base64')}) format("woff2");`,
  `  unicode-range: ${ranges(cut.codes).map((span) => `U+${span}`).join(', ')};`,
  '  font-display: block;',
  '}',
].join('\n'));
// The licence asks that each copy carry the font's copyright notice.
const { copyright, version } = measured[0];
if (copyright.includes('*/') || version.includes('*/')) {
  throw new Error('the font\'s copyright or version would end the style sheet\'s comment');
}
const css = [
  `/* GNU Unifont, ${version}. ${copyright}`,
  '   Under the SIL Open Font License 1.1, whose text comes with the page;',
  `   cut to the ${codes.length} characters of the listings. */`,
  ...rules,
  '',
].join('\n');
writeFileSync(`${outputPath}.tmp`, css);
renameSync(`${outputPath}.tmp`, outputPath);
const sizes = cuts.map((cut) => `${cut.source} ${readFileSync(cut.output).length} bytes`).join(', ');
console.log(`${outputPath}: ${codes.length} characters, each ${advance}/${measured[0].unitsPerEm} em wide; `
  + `WOFF2 of ${sizes}`);
