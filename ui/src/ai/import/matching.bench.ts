// The review matches every draft row against the whole catalogue on each
// edit; 100 rows against a full catalogue of 20,000 entries must stay under
// 200 ms. Names are normalised once per entry, so only the first pass pays.
// The same inputs run in Chromium too (ui/e2e/import-matching.bench.mjs).
// Run: npx vitest bench --run src/ai/import
import { bench, describe } from 'vitest';
import { matchingBenchInputs } from './matching-bench.fixture';
import { matchCatalog } from './matching';

const { packages, rows } = matchingBenchInputs();

describe('catalogue matching', () => {
  bench('100 rows against 20,000 entries', () => {
    for (const row of rows) matchCatalog(row, packages);
  });
});
