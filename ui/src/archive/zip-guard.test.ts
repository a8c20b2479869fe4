import { deflateSync } from 'fflate';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { guardZip, ZipRefusal, type ZipRefusalReason } from '.';
import { concat, deflatedZeros, zipOf } from './zip.fixture';

// Every byte the guard inflates passes through here, so a test can see how
// far inflation went before the guard stopped it.
const inflated = vi.hoisted(() => ({ total: 0 }));
vi.mock('fflate', async (original) => {
  const real = await original<typeof import('fflate')>();
  class CountingInflate extends real.Inflate {
    constructor(ondata: (chunk: Uint8Array, final: boolean) => void) {
      super((chunk, final) => {
        inflated.total += chunk.length;
        ondata(chunk, final);
      });
    }
  }
  return { ...real, Inflate: CountingInflate };
});

beforeEach(() => {
  inflated.total = 0;
});

const MB = 1 << 20;
const CAP = 25_000_000;
/** The most one step of 4,096 compressed bytes can inflate to. */
const ONE_STEP = 4096 * 1032;

const reason = async (bytes: Uint8Array): Promise<ZipRefusalReason | 'passed'> => {
  try {
    await guardZip(bytes);
    return 'passed';
  } catch (error) {
    if (error instanceof ZipRefusal) return error.reason;
    throw error;
  }
};

const text = (s: string) => new TextEncoder().encode(s);
const small = (name: string, content = 'hello') => ({ name, data: deflateSync(text(content)), declaredSize: content.length });

describe('guardZip', () => {
  it('passes a small honest archive, inflating every entry', async () => {
    expect(await reason(zipOf([small('a.xml', 'x'.repeat(1000)), { name: 'b.bin', data: text('raw'), method: 0, declaredSize: 3 }]))).toBe('passed');
    expect(inflated.total).toBe(1000);
  });

  it('refuses entries that declare more than the cap, before inflating anything', async () => {
    const bomb = deflatedZeros(30);
    expect(bomb.length).toBeLessThan(250_000);
    expect(await reason(zipOf([{ name: 'sheet.xml', data: bomb, declaredSize: 30 * MB }]))).toBe('too-large');
    expect(inflated.total).toBe(0);
  });

  it('refuses a directory that lies about sizes, stopping once the cap is passed', async () => {
    const bomb = deflatedZeros(200);
    expect(await reason(zipOf([{ name: 'sheet.xml', data: bomb, declaredSize: 1000 }]))).toBe('too-large');
    expect(inflated.total).toBeGreaterThan(CAP);
    expect(inflated.total).toBeLessThanOrEqual(CAP + ONE_STEP);
  });

  it('counts entries that share compressed bytes once per entry, as a reader inflates them', async () => {
    const data = deflatedZeros(1);
    const entries = [{ name: 'a', data, declaredSize: 10 }, ...Array.from({ length: 40 }, (_, i) => ({ name: `b${i}`, data, declaredSize: 10, sameDataAs: 0 }))];
    expect(await reason(zipOf(entries))).toBe('too-large');
    expect(inflated.total).toBeLessThanOrEqual(CAP + ONE_STEP);
  });

  it.each([
    ['2,000 entries', 2000, 'passed'],
    ['2,001 entries', 2001, 'too-large'],
  ] as const)('takes or refuses %s', async (_, count, expected) => {
    expect(await reason(zipOf(Array.from({ length: count }, (_, i) => small(`e${i}`))))).toBe(expected);
  });

  const honest = () => zipOf([small('a.xml')]);
  const patched = (bytes: Uint8Array, patch: (view: DataView, end: number) => void) => {
    const copy = bytes.slice();
    const view = new DataView(copy.buffer);
    patch(view, copy.length - 22);
    return copy;
  };
  const directoryAt = (view: DataView, end: number) => view.getUint32(end + 16, true);

  it.each([
    ['fewer than 22 bytes', () => text('PK'), 'unreadable'],
    ['no end record', () => honest().slice(0, -22), 'unreadable'],
    ['an empty directory', () => zipOf([]), 'too-large'],
    ['a directory past its end record', () => patched(honest(), (v, end) => v.setUint32(end + 16, end, true)), 'too-large'],
    ['a zip64 marker for the directory offset', () => patched(honest(), (v, end) => v.setUint32(end + 16, 0xffffffff, true)), 'too-large'],
    ['a zip64 marker for a size', () => patched(honest(), (v, end) => v.setUint32(directoryAt(v, end) + 24, 0xffffffff, true)), 'too-large'],
    ['an encrypted entry', () => zipOf([{ ...small('a.xml'), flags: 1 }]), 'unreadable'],
    ['a directory entry without its signature', () => patched(honest(), (v, end) => v.setUint32(directoryAt(v, end), 0, true)), 'unreadable'],
    ['entries that end before the directory does', () => patched(honest(), (v, end) => v.setUint32(end + 12, v.getUint32(end + 12, true) - 1, true)), 'unreadable'],
    ['a local header without its signature', () => patched(honest(), (v) => v.setUint32(0, 0, true)), 'unreadable'],
    ['damaged deflate data', () => zipOf([{ name: 'a', data: text('not deflate at all'), declaredSize: 5 }]), 'unreadable'],
    ['deflate data cut short', () => zipOf([{ name: 'a', data: deflateSync(text('x'.repeat(5000))).slice(0, 10), declaredSize: 5000 }]), 'unreadable'],
    ['an unknown compression method', () => patched(honest(), (v, end) => v.setUint16(directoryAt(v, end) + 10, 12, true)), 'unreadable'],
    ['compressed bytes past the end of the file', () => patched(honest(), (v, end) => v.setUint32(directoryAt(v, end) + 20, 1e6, true)), 'unreadable'],
  ] as const)('refuses %s', async (_, make, expected) => {
    expect(await reason(make())).toBe(expected);
  });

  it('finds the end record behind a comment', async () => {
    const bytes = honest();
    const withComment = concat([bytes, text('a comment')]);
    new DataView(withComment.buffer).setUint16(bytes.length - 2, 9, true);
    expect(await reason(withComment)).toBe('passed');
  });

  it('reads the source text of each reason', () => {
    expect(new ZipRefusal('unreadable').message).toBe('Не удалось прочитать таблицу.');
    expect(new ZipRefusal('too-large').message).toBe('Таблица содержит слишком много данных.');
  });
});
