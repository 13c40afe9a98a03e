// SPDX-License-Identifier: MIT
// make web's bundling step: every module in lib/ (each re-exports what the
// page takes from one npm library) becomes one ES module in OUT, with the
// libraries it imports, from node_modules (npm ci from package-lock.json).
// node bundle.mjs OUT
import { readdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const out = process.argv[2];
if (!out) {
  console.error('usage: node bundle.mjs OUT');
  process.exit(2);
}
let esbuild;
try {
  esbuild = await import('esbuild');
} catch {
  console.error(`bundle.mjs: esbuild is missing: run npm ci in ${here} (make web does)`);
  process.exit(1);
}
const lib = join(here, 'lib');
const entryPoints = readdirSync(lib).filter((name) => name.endsWith('.js')).sort().map((name) => join(lib, name));
await esbuild.build({
  entryPoints,
  outdir: out,
  bundle: true,
  format: 'esm',
  minify: true,
  target: 'es2020',
  legalComments: 'eof',
  logLevel: 'warning',
});
