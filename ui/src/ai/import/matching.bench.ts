// The review matches every draft row against the whole catalogue on each
// edit; 100 rows against a full catalogue of 20,000 entries must stay under
// 200 ms. Names are normalised once per entry, so only the first pass pays.
// Run: npx vitest bench --run src/ai/import
import { bench, describe } from 'vitest';
import { box } from '../../engine/projects.fixture';
import type { ImportItem } from './draft';
import { importRow } from './import.fixture';
import { catalogPackages, matchCatalog } from './matching';

const WORDS = ['pump', 'valve', 'crate', 'motor', 'frame', 'panel', 'drum', 'roll', 'spare', 'parts', 'steel', 'blue'];
const nameOf = (index: number) => `${WORDS[index % 12]} ${WORDS[(index >> 3) % 12]} ${index}`;
const catalog = Array.from({ length: 20_000 }, (_, index) => box(`c${index}`, 1, 50 + (index % 50), { name: nameOf(index) }));
const identity = Object.fromEntries(
  catalog.filter((_, index) => index % 4 === 0).map((entry) => [entry.id, { productId: entry.id, codes: [{ scheme: 'sku' as const, value: `SKU-${entry.id.toUpperCase()}` }] }]),
);
const packages = catalogPackages({ catalog, identity });
const rows: ImportItem[] = Array.from({ length: 100 }, (_, index) =>
  importRow({
    key: `row-${index + 1}`,
    name: nameOf(index * 7),
    length: 60,
    width: 60,
    height: 60,
    weight: 10,
    quantity: 1,
    codes: index % 2 === 0 ? [{ scheme: 'sku', value: `SKU-C${index * 8}` }] : [],
  }),
);

describe('catalogue matching', () => {
  bench('100 rows against 20,000 entries', () => {
    for (const row of rows) matchCatalog(row, packages);
  });
});
