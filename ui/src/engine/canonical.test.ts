import { describe, expect, it } from 'vitest';
import { canonicalJson } from './canonical';
import { mulberry32 } from './random.fixture';
import { planningEngine } from './wasm.fixture';

// Keys and texts that sort differently by code unit and by code point or
// locale, plus controls, quotes, lone surrogates and integer-like keys (which
// objects list first).
const PIECES = ['a', 'B', 'é', '漢', '😀', '\uffff', '\ud800', '\udc00', '\u0000', '\u001f', '\n', '"', '\\', '/', '\u2028', '1', '10', '9', '-0', 'id', ' '];
const NUMBERS = [0, -0, 1, -1, 12.5, 0.1 + 0.2, 1e21, 1e-7, 5e-324, 2 ** 53 + 1, 1.7976931348623157e308, 100.0005, -123e-20];

function generator(seed: number) {
  const random = mulberry32(seed);
  const int = (n: number) => Math.floor(random() * n);
  const pick = <T>(list: readonly T[]): T => list[int(list.length)] as T;
  const text = () => Array.from({ length: int(5) }, () => pick(PIECES)).join('');
  const value = (depth: number): unknown => {
    const kind = depth > 3 ? int(4) : int(7);
    if (kind === 0) return pick(NUMBERS);
    if (kind === 1) return text();
    if (kind === 2) return pick([true, false, null]);
    if (kind === 3) return random() * 10 ** int(8);
    if (kind === 4) return Array.from({ length: int(4) }, () => (int(8) === 0 ? undefined : value(depth + 1)));
    return object(depth + 1);
  };
  // Members are defined rather than assigned, so "__proto__" stays a plain key.
  const object = (depth: number): Record<string, unknown> => {
    const out: Record<string, unknown> = {};
    for (let i = int(5); i > 0; i--) {
      const key = int(10) === 0 ? '__proto__' : text();
      Object.defineProperty(out, key, { value: int(6) === 0 ? undefined : value(depth), enumerable: true, configurable: true, writable: true });
    }
    return out;
  };
  return () => object(0);
}

describe('canonical JSON text', () => {
  it('is the text the engine writes for the same value', async () => {
    const engine = await planningEngine();
    const next = generator(20261216);
    for (let i = 0; i < 400; i++) {
      const value = next();
      const answer = engine.engine.callText('geometry.canonicalJson', JSON.stringify(value));
      expect(answer.ok, JSON.stringify(value)).toBe(true);
      const text = answer.ok ? (answer.value as { text: string }).text : '';
      expect(canonicalJson(value), JSON.stringify(value)).toBe(text);
    }
  });

  it('does not depend on the order members were written in', () => {
    const row = { id: 'a', name: 'Box', size: { length: 10, width: 5 }, note: undefined };
    const rebuilt = { size: { width: 5, length: 10 }, name: 'Box', id: 'a' };
    expect(canonicalJson(rebuilt)).toBe(canonicalJson(row));
    // The writer this replaces would have called them different.
    expect(JSON.stringify(rebuilt)).not.toBe(JSON.stringify(row));
  });

  // The writer as it first stood, kept as the reference: the faster one must write its very bytes.
  function reference(value: unknown): string {
    if (Array.isArray(value)) return `[${value.map((item) => (item === undefined ? 'null' : reference(item))).join(',')}]`;
    if (value !== null && typeof value === 'object') {
      const record = value as Record<string, unknown>;
      const members = Object.keys(record)
        .filter((key) => record[key] !== undefined)
        .sort()
        .map((key) => `${JSON.stringify(key)}:${reference(record[key])}`);
      return `{${members.join(',')}}`;
    }
    return JSON.stringify(value) ?? 'null';
  }

  it('writes the bytes of the plain sorting writer, for generated values seen again in other orders', () => {
    const next = generator(7);
    const values = Array.from({ length: 300 }, next);
    // The same key lists again with members in reverse order: a remembered order must not leak across them.
    const reversed = (value: unknown): unknown =>
      Array.isArray(value) ? value.map(reversed) : value !== null && typeof value === 'object' ? Object.fromEntries(Object.entries(value).reverse().map(([k, v]) => [k, reversed(v)])) : value;
    for (const value of [...values, ...values.map(reversed), ...values]) expect(canonicalJson(value), JSON.stringify(value)).toBe(reference(value));
  });

  const nullProto = Object.assign(Object.create(null) as Record<string, unknown>, { b: 1, a: [1, , 3] });
  it.each([
    ['undefined at the top', undefined],
    ['holes and undefined in arrays', [1, , undefined, null, 2]],
    ['functions, symbols and non-finite numbers', { f: () => 1, s: Symbol('x'), n: Number.NaN, i: -Infinity, z: -0 }],
    ['a record without a prototype', nullProto],
    ['dates, boxed values and typed arrays', { d: new Date(0), n: Object(3), t: new Uint8Array([3, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11]) }],
    ['key lists sharing their first key and length', [{ a: 1, c: 2, b: 3 }, { a: 1, b: 2, c: 3 }, { a: 1, d: 2, b: 3 }, { a: 1, c: 2, b: 3 }]],
    ['texts that need escapes beside texts that do not', { '\u2028': 'line\u2028sep', 'é"': 'quote"', '😀': '\ud83d', plain: 'plain' }],
  ] as const)('%s as the plain writer writes them', (_name, value) => {
    expect(canonicalJson(value)).toBe(reference(value));
  });
});

