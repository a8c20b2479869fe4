// Places one harness page as a site of its own (index.html at the top), for
// a program that embeds it: from the run's shared build when there is one.
// Usage: node place-page.mjs <page folder name> <wasm-build-dir> <out-dir>
import path from 'node:path';
import { buildTestPage, PAGES_ROOT } from './test-page.mjs';

const [name, wasmDir, outDir] = process.argv.slice(2);
if (!name || !wasmDir || !outDir) {
  console.error('usage: node place-page.mjs <page folder name> <wasm-build-dir> <out-dir>');
  process.exit(2);
}
await buildTestPage(path.join(PAGES_ROOT, name), path.resolve(outDir), { alias: { '@engine-wasm': path.resolve(wasmDir) } });
