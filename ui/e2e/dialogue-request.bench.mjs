// Benchmark: the dialogue request the personal AI composer builds for its
// live estimate on every change of the text, for a plan of 2,500 units, in
// Debian's Chromium on its test page (dialogue-bench-harness/). The goal is
// a median under 20 ms, so the estimate can follow every keystroke undebounced.
// Usage: node dialogue-request.bench.mjs <wasm dir> [rounds]
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { runPageBench } from './harness/page-bench.mjs';

const [wasmDir, rounds = '60'] = process.argv.slice(2);
await runPageBench({
  harness: path.join(path.dirname(fileURLToPath(import.meta.url)), 'dialogue-bench-harness'),
  wasmDir,
  rounds: Number(rounds),
  warmUp: 5,
  goalMs: 20,
  what: 'buildDialogueRequest, 2,500 placements',
  check: async (page) => {
    const placements = await page.evaluate(() => window.__placements);
    if (placements !== 2500) throw new Error(`the plan has ${placements} placements, expected 2,500`);
  },
});
