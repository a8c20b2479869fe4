// Builds every harness page with one Vite run, for a whole test run to share
// (tools/test.sh passes the folder on as QB_TEST_PAGES).
// Usage: node build-pages.mjs <wasm-build-dir> <out-dir>
import path from 'node:path';
import { buildTestPages, harnessPageNames } from './test-page.mjs';

const [wasmDir, outDir] = process.argv.slice(2).map((arg) => path.resolve(arg));
if (!wasmDir || !outDir) {
  console.error('usage: node build-pages.mjs <wasm-build-dir> <out-dir>');
  process.exit(2);
}
const names = harnessPageNames();
await buildTestPages(names, outDir, { alias: { '@engine-wasm': wasmDir } });
console.log(`${names.length} harness pages: ${names.join(', ')}`);
