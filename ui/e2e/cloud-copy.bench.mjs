// Benchmark: the cloud document and workspaceDigest of a 4 MiB workspace,
// which every sync pass computes, in Debian's Chromium on its test page
// (cloud-copy-bench-harness/). The goal is a median under 150 ms.
// Usage: node cloud-copy.bench.mjs <wasm dir> [rounds]
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { runPageBench } from './harness/page-bench.mjs';

const [wasmDir, rounds = '20'] = process.argv.slice(2);
await runPageBench({
  harness: path.join(path.dirname(fileURLToPath(import.meta.url)), 'cloud-copy-bench-harness'),
  wasmDir,
  rounds: Number(rounds),
  warmUp: 3,
  goalMs: 150,
  what: 'cloud document and workspaceDigest of a 4 MiB workspace',
});
