// SPDX-License-Identifier: MIT
// Writes the page as one self-contained HTML file: the template with its
// style sheet (after the font's rules) and one script inlined. That script is the zip library and
// the page's own code, with the source of its workers as a string
// (D64_WORKER_SOURCE), which the page starts from Blob URLs: the
// WebAssembly module (as D64_WASM, its bytes in base64) and its loader, the
// zip library, the engine and the worker's code. A Content-Security-Policy
// allows exactly these two inline blocks, by their hashes, workers from
// blob: URLs and fonts from data: URLs, and forbids every request.
//
//   node assemble.mjs MODULE_JS MODULE_WASM FONT_CSS OUTPUT_HTML

import { createHash } from 'node:crypto';
import { readFileSync, renameSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const [modulePath, wasmPath, fontPath, outputPath] = process.argv.slice(2);
if (!modulePath || !wasmPath || !fontPath || !outputPath) {
  console.error('usage: node assemble.mjs MODULE_JS MODULE_WASM FONT_CSS OUTPUT_HTML');
  process.exit(2);
}
const web = dirname(fileURLToPath(import.meta.url));
const read = (path) => readFileSync(path, 'utf8');

// An inline script ends at the first "</script" in it, whatever the context.
function inlineScript(source, name) {
  if (/<\/script/i.test(source)) {
    throw new Error(`${name} holds "</script" and cannot be inlined`);
  }
  return source;
}

// Base64 holds no "<", so the module cannot end the script early.
const wasm = readFileSync(wasmPath).toString('base64');
const fflate = read(join(web, 'node_modules/fflate/umd/index.js'));
const worker = [
  `const D64_WASM = Uint8Array.from(atob('${wasm}'), (c) => c.charCodeAt(0));`,
  read(modulePath),
  fflate,
  read(join(web, 'engine.js')),
  read(join(web, 'worker.js')),
].join('\n;\n');
// As a string literal whose every "<" is escaped, the worker's source can
// neither end the script nor open a comment in it.
const script = [
  `const D64_WORKER_SOURCE = ${JSON.stringify(worker).replaceAll('<', '\\u003c')};`,
  inlineScript(fflate, 'fflate'),
  inlineScript(read(join(web, 'page.js')), 'page.js'),
].join('\n;\n');
const style = `${read(fontPath)}\n${read(join(web, 'style.css'))}`;
if (/<\/style/i.test(style)) {
  throw new Error('the font or style.css holds "</style"');
}

const hash = (text) => `'sha256-${createHash('sha256').update(text, 'utf8').digest('base64')}'`;
const policy = [
  "default-src 'none'",
  `script-src ${hash(script)} 'wasm-unsafe-eval'`,
  'worker-src blob:',
  `style-src ${hash(style)}`,
  'img-src data: blob:',
  'font-src data:',
  "base-uri 'none'",
  "form-action 'none'",
].join('; ');

// Each marker stands on a line of its own in the template, once.
const markers = {
  '<!-- d64marker:csp -->': `<meta http-equiv="Content-Security-Policy" content="${policy}">`,
  '<!-- d64marker:style -->': `<style>${style}</style>`,
  '<!-- d64marker:script -->': `<script>${script}</script>`,
};
let page = read(join(web, 'index.html'));
for (const [marker, replacement] of Object.entries(markers)) {
  const parts = page.split(marker);
  if (parts.length !== 2) {
    throw new Error(`index.html must hold ${marker} exactly once`);
  }
  page = parts[0] + replacement + parts[1];
}

writeFileSync(`${outputPath}.tmp`, page);
renameSync(`${outputPath}.tmp`, outputPath);
console.log(`${outputPath}: ${Buffer.byteLength(page)} bytes`);
