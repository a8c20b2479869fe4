import { describe, expect, it } from 'vitest';
import { importRow } from '../import.fixture';
import { editItem, typedNumber, withSku } from './review-rows';

describe('review edits', () => {
  it('keeps a cylinder\'s width equal to its length, whichever edit made it one', () => {
    expect(editItem(importRow({ length: 120, width: 80 }), { shape: 'cylinder' })).toMatchObject({ shape: 'cylinder', length: 120, width: 120 });
    expect(editItem(importRow({ shape: 'cylinder', length: 50, width: 50 }), { length: 60 })).toMatchObject({ length: 60, width: 60 });
    expect(editItem(importRow({ length: 120, width: 80 }), { length: 100 })).toMatchObject({ length: 100, width: 80 });
  });

  it.each([
    ['a lower-case SKU in upper case, in place of the old one', 'ab-1  x', [{ scheme: 'gtin', value: '4006381333931' }, { scheme: 'sku', value: 'AB-1 X' }]],
    ['no SKU for a text without a normal form', '   ', [{ scheme: 'gtin', value: '4006381333931' }]],
  ])('stores %s', (_label, typed, codes) => {
    const row = importRow({ codes: [{ scheme: 'gtin', value: '4006381333931' }, { scheme: 'sku', value: 'OLD' }] });
    expect(withSku(row, typed).codes).toEqual(codes);
  });

  it.each([
    ['', 0, false, null],
    ['12.5', 0.001, false, 12.5],
    ['0', 0.001, false, null],
    ['2.5', 1, true, null],
    ['3', 1, true, 3],
    ['1e400', 0, false, null],
  ])('reads %j (min %d, integer %s) as %j', (text, min, integer, value) => {
    expect(typedNumber(text, min, integer)).toBe(value);
  });
});
