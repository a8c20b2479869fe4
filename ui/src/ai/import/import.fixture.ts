// A draft row and a draft file for the import's tests and benchmark.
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

/** A draft file's text with these items. */
export const fileOf = (items: unknown[], extra: Record<string, unknown> = {}) =>
  JSON.stringify({
    format: 'quillabrandt-agent-proposal',
    schemaVersion: 1,
    producedAt: '2026-03-01T10:00:00+01:00',
    producer: { name: 'Local MCP', version: '1.0' },
    source: { kind: 'agent', name: null, language: 'en', digest: null },
    items,
    notes: [],
    shipment: null,
    ...extra,
  });

/** A sound draft file item. */
export const fileItem = (extra: Record<string, unknown> = {}) => ({
  itemId: null,
  name: 'Crate',
  length: { value: 120, unit: 'cm' },
  width: { value: 80, unit: 'cm' },
  height: { value: 100, unit: 'cm' },
  quantity: 1,
  weight: { value: 20, unit: 'kg' },
  maxTopLoad: null,
  shape: 'box',
  upright: true,
  stackable: true,
  floorOnly: false,
  note: '',
  codes: [],
  evidence: [],
  suggestions: [],
  questions: [],
  ...extra,
});
