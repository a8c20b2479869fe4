// Benchmark page: the review's catalogue match of 100 draft rows against a
// catalogue of 20,000 entries. `window.__measure(rounds)` answers each
// round's time in ms; the first round also normalises every entry's name.
import { matchCatalog } from '../../src/ai/import';
import { matchingBenchInputs } from '../../src/ai/import/matching-bench.fixture';

declare global {
  interface Window {
    __measure?: (rounds: number) => Promise<number[]>;
  }
}

const { packages, rows } = matchingBenchInputs();
window.__measure = async (rounds) => {
  const times: number[] = [];
  for (let round = 0; round < rounds; round++) {
    const started = performance.now();
    for (const row of rows) matchCatalog(row, packages);
    times.push(performance.now() - started);
  }
  return times;
};
