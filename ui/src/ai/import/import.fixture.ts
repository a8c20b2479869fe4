// A draft row for the import's tests and benchmark.
import type { ImportItem } from './draft';

export function importRow(extra: Partial<ImportItem> = {}): ImportItem {
  return {
    key: 'row-1',
    itemId: null,
    name: 'Pump unit',
    length: 120,
    width: 80,
    height: 100,
    weight: 250,
    quantity: 2,
    maxTopLoad: null,
    shape: 'box',
    upright: true,
    stackable: true,
    floorOnly: false,
    note: '',
    codes: [{ scheme: 'sku', value: 'PU-1' }],
    sources: [],
    questions: [],
    suggestions: [],
    warnings: [],
    ...extra,
  };
}
