// Benchmark: the review's catalogue match of 100 draft rows against 20,000
// catalogue entries in Debian's Chromium on its test page
// (import-matching-bench-harness/). The goal is a median under 200 ms.
// Usage: node import-matching.bench.mjs <wasm dir> [rounds]
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { runPageBench } from './harness/page-bench.mjs';

const [wasmDir, rounds = '20'] = process.argv.slice(2);
await runPageBench({
  harness: path.join(path.dirname(fileURLToPath(import.meta.url)), 'import-matching-bench-harness'),
  wasmDir,
  rounds: Number(rounds),
  warmUp: 2,
  goalMs: 200,
  what: 'catalogue match of 100 rows against 20,000 entries',
});
