import { describe, expect, it } from 'vitest';
import { recordsJson } from './json-text';
import { mulberry32 } from '../engine/random.fixture';

// Texts that need escaping, integer-like keys (listed first), values JSON
// leaves out or writes as null, and null-prototype maps as the snapshot keeps them.
const PIECES = ['a', 'é', '😀', '\ud800', '\u0000', '\n', '"', '\\', '\u2028', '1', '10', '__proto__', ' '];
const SPECIAL = [0, -0, 1e21, 5e-324, Number.NaN, Infinity, true, false, null, undefined];

function values(seed: number) {
  const random = mulberry32(seed);
  const int = (n: number) => Math.floor(random() * n);
  const pick = <T>(list: readonly T[]): T => list[int(list.length)] as T;
  const text = () => Array.from({ length: int(4) }, () => pick(PIECES)).join('');
  const shared = { id: 'shared', list: [1, 2] };
  const value = (depth: number): unknown => {
    const kind = depth > 3 ? int(3) : int(6);
    if (kind === 0) return pick(SPECIAL);
    if (kind === 1) return text();
    if (kind === 2) return random() * 10 ** int(8);
    if (kind === 3) return Array.from({ length: int(4) }, () => value(depth + 1));
    if (kind === 4) return shared;
    const out: Record<string, unknown> = int(2) === 0 ? {} : Object.create(null);
    for (let i = int(5); i > 0; i--) Object.defineProperty(out, text(), { value: value(depth + 1), enumerable: true, configurable: true, writable: true });
    return out;
  };
  return () => value(0);
}

describe('recordsJson', () => {
  it('writes what JSON.stringify writes, the first time and from what it remembers', () => {
    const next = values(20261216);
    for (let i = 0; i < 500; i++) {
      const value = next();
      const expected = JSON.stringify(value) ?? 'null';
      expect(recordsJson(value), expected).toBe(expected);
      expect(recordsJson({ again: value, list: [value, value] })).toBe(JSON.stringify({ again: value, list: [value, value] }));
    }
  });

  it('writes a new record in place of the one it replaced, and keeps the rest', () => {
    const rows = Array.from({ length: 3 }, (_, i) => ({ id: `r${i}`, note: '' }));
    const project = { id: 'p', cargo: rows };
    expect(recordsJson(project)).toBe(JSON.stringify(project));
    const changed = { ...project, cargo: rows.map((row, i) => (i === 1 ? { ...row, note: 'Keep "dry"' } : row)) };
    expect(recordsJson(changed)).toBe(JSON.stringify(changed));
    expect(recordsJson(project)).toBe(JSON.stringify(project));
  });
});
