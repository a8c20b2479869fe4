// The catalogue and draft rows the matching benchmarks run: a full catalogue
// of 20,000 entries (every fourth with a SKU) and 100 rows, half found by
// code and half by name.
import { box } from '../../engine/projects.fixture';
import type { ImportItem } from './draft';
import { importRow } from './import.fixture';
import { catalogPackages, type CatalogPackage } from './matching';

const WORDS = ['pump', 'valve', 'crate', 'motor', 'frame', 'panel', 'drum', 'roll', 'spare', 'parts', 'steel', 'blue'];
const nameOf = (index: number) => `${WORDS[index % 12]} ${WORDS[(index >> 3) % 12]} ${index}`;

export function matchingBenchInputs(): { readonly packages: readonly CatalogPackage[]; readonly rows: readonly ImportItem[] } {
  const catalog = Array.from({ length: 20_000 }, (_, index) => box(`c${index}`, 1, 50 + (index % 50), { name: nameOf(index) }));
  const identity = Object.fromEntries(
    catalog
      .filter((_, index) => index % 4 === 0)
      .map((entry) => [entry.id, { productId: entry.id, codes: [{ scheme: 'sku' as const, value: `SKU-${entry.id.toUpperCase()}` }] }]),
  );
  const rows = Array.from({ length: 100 }, (_, index) =>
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
  return { packages: catalogPackages({ catalog, identity }), rows };
}
