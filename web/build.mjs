// SPDX-License-Identifier: MIT
// Writes the page as one self-contained HTML file: the template with its
// style sheet and one script inlined. esbuild bundles the page's modules
// (web/page/, web/shared/) and, apart, its worker's (web/worker/, with the
// WebAssembly module in base64 and its loader), whose bundle the page
// holds as a string and starts from Blob URLs. A Content-Security-Policy
// allows exactly these two inline blocks, by their hashes, and workers from
// blob: URLs, and forbids every request.
//
//   node build.mjs MODULE_JS MODULE_WASM OUTPUT_HTML

import { createHash } from 'node:crypto';
import { readFileSync, renameSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { build } from 'esbuild';

const [modulePath, wasmPath, outputPath] = process.argv.slice(2);
if (!modulePath || !wasmPath || !outputPath) {
  console.error('usage: node build.mjs MODULE_JS MODULE_WASM OUTPUT_HTML');
  process.exit(2);
}
const web = dirname(fileURLToPath(import.meta.url));
const read = (path) => readFileSync(path, 'utf8');

// Modules made here rather than read from web/: name -> source.
function virtualModules(modules) {
  return {
    name: 'd64marker-virtual',
    setup(builder) {
      builder.onResolve({ filter: /^d64:/ }, ({ path }) => ({ path, namespace: 'd64' }));
      builder.onLoad({ filter: /.*/, namespace: 'd64' }, ({ path }) => ({
        contents: modules[path], loader: 'js', resolveDir: web,
      }));
    },
  };
}

async function bundle(entry, modules) {
  const result = await build({
    entryPoints: [join(web, entry)],
    bundle: true,
    write: false,
    format: 'iife',
    platform: 'browser',
    target: 'es2022',
    charset: 'utf8',
    legalComments: 'inline',
    logLevel: 'warning',
    // zip.js asks for its own address, which a script from a Blob has none
    // of, and works without; the engine's loader offers itself to CommonJS
    // as well, which a browser is not.
    logOverride: { 'empty-import-meta': 'silent', 'commonjs-variable-in-esm': 'silent' },
    plugins: [virtualModules(modules)],
  });
  return result.outputFiles[0].text;
}

// Base64 holds no "<", so the module cannot end the script early.
const worker = await bundle('worker/main.js', {
  'd64:engine-module': `${read(modulePath)}\nexport default createD64Module;\n`,
  'd64:engine-wasm': `export default '${readFileSync(wasmPath).toString('base64')}';\n`,
});
// As a string literal whose every "<" is escaped, the worker's source can
// neither end the script nor open a comment in it.
const script = await bundle('page/main.js', {
  'd64:worker-source': `export default ${JSON.stringify(worker).replaceAll('<', '\\u003c')};\n`,
});
if (/<\/script|<!--/i.test(script)) {
  throw new Error('the page\'s script holds "</script" or "<!--" and cannot be inlined');
}
const style = read(join(web, 'style.css'));
if (/<\/style/i.test(style)) {
  throw new Error('style.css holds "</style"');
}

const hash = (text) => `'sha256-${createHash('sha256').update(text, 'utf8').digest('base64')}'`;
const policy = [
  "default-src 'none'",
  `script-src ${hash(script)} 'wasm-unsafe-eval'`,
  'worker-src blob:',
  `style-src ${hash(style)}`,
  'img-src data: blob:',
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
