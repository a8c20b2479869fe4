import { describe, expect, it } from 'vitest';
import type { Translator } from '../i18n/translations';
import { measurementTextWith } from './measurement-text';
import {
  formatQuantity,
  numberFormat,
  formatQuantityInput,
  fromDisplayUnits,
  parseQuantityInput,
  quantities,
  toDisplayUnits,
  unitLabel,
  unitStep,
  type Quantity,
} from './units';

describe('conversions', () => {
  it.each<[Quantity, number, number]>([
    ['length', 254, 100],
    ['mass', 0.45359237, 1],
    ['area', 6.4516, 1],
    ['volume', 0.028316846592, 1],
    ['floorArea', 0.09290304, 1],
    ['force', 0.44482216152605, 1],
  ])('%s: %d stored is %d imperial', (quantity, stored, shown) => {
    expect(toDisplayUnits(stored, quantity, 'imperial')).toBeCloseTo(shown, 12);
    expect(fromDisplayUnits(shown, quantity, 'imperial')).toBeCloseTo(stored, 12);
  });

  it('stores 1 in as exactly 2.54 cm and keeps metric and missing values as they are', () => {
    expect(fromDisplayUnits(1, 'length', 'imperial')).toBe(2.54);
    expect(fromDisplayUnits(3, 'length', 'imperial')).toBe(7.62);
    expect(toDisplayUnits(254, 'length', 'imperial')).toBe(100);
    expect(toDisplayUnits(12.3, 'mass', 'metric')).toBe(12.3);
    expect(fromDisplayUnits(12.3, 'mass', 'metric')).toBe(12.3);
    expect(toDisplayUnits(null, 'mass', 'imperial')).toBeNull();
    expect(fromDisplayUnits(undefined, 'mass', 'imperial')).toBeUndefined();
  });

  it('derives the pressure factor from mass and floor area', () => {
    expect(fromDisplayUnits(1, 'pressure', 'imperial')).toBeCloseTo(4.88242763638305, 12);
  });

  it('has labels and steps for every quantity', () => {
    expect(quantities.map((q) => unitLabel(q, 'imperial'))).toEqual(['in', 'lb', 'in²', 'ft³', 'ft²', 'lb/ft²', 'lbf']);
    expect(quantities.map((q) => unitStep(q, 'metric'))).toEqual([1, 0.1, 0.1, 0.001, 0.01, 0.1, 0.1]);
    expect(quantities.map((q) => unitStep(q, 'imperial'))).toEqual([0.1, 0.1, 0.01, 0.01, 0.01, 0.1, 0.1]);
  });
});

describe('formatQuantity', () => {
  it.each<[string, number | null | undefined, Quantity, 'metric' | 'imperial', Parameters<typeof formatQuantity>[3], string]>([
    ['254 cm in inches', 254, 'length', 'imperial', { withUnit: true }, '100 in'],
    ['default metric digits', 12.34, 'length', 'metric', { withUnit: false }, '12.3'],
    ['volume shows three digits', 1.23456, 'volume', 'metric', { withUnit: false }, '1.235'],
    ['grouping on by default', 12345.6, 'mass', 'metric', { withUnit: false }, '12,345.6'],
    ['grouping off', 12345.6, 'mass', 'metric', { withUnit: false, useGrouping: false }, '12345.6'],
    ['small mass keeps two significant digits', 0.004, 'mass', 'metric', { withUnit: false }, '0.004'],
    ['small negative mass', -0.04, 'mass', 'metric', { withUnit: false }, '-0.04'],
    ['small negative volume', -0.0001, 'volume', 'metric', { withUnit: false }, '-0.0001'],
    ['minus zero', -0, 'length', 'metric', { withUnit: false }, '0'],
    ['negative value rounding to zero', -0.04, 'length', 'metric', { withUnit: false, maximumFractionDigits: 1 }, '-0.04'],
    ['rounding of a larger value never gives -0', -0.06, 'length', 'metric', { withUnit: false, maximumFractionDigits: 0 }, '-0.06'],
    ['German locale', 1234.5, 'length', 'metric', { withUnit: false, locale: 'de' }, '1.234,5'],
    ['minimum fraction digits', 2, 'length', 'metric', { withUnit: false, minimumFractionDigits: 2, maximumFractionDigits: 2 }, '2.00'],
    ['missing value', null, 'length', 'metric', {}, '—'],
    ['non-finite value', Number.NaN, 'length', 'metric', {}, '—'],
    ['unit label by default', 5, 'mass', 'metric', {}, '5 кг'],
  ])('%s', (_, value, quantity, system, options, expected) => {
    expect(formatQuantity(value, quantity, system, options)).toBe(expected);
  });

  it('never prints a negative zero in any locale', () => {
    for (const locale of ['en', 'de', 'fr', 'ru', 'zh-CN', 'nb', 'lt']) {
      expect(formatQuantity(-0.0000001, 'length', 'metric', { locale, withUnit: false, maximumFractionDigits: 1 })).not.toMatch(/^[-\u2212]0$/);
      expect(formatQuantity(-0, 'length', 'metric', { locale, withUnit: false })).toBe('0');
    }
  });
});

describe('formatQuantityInput', () => {
  it.each<[string, number | null, 'metric' | 'imperial', Parameters<typeof formatQuantityInput>[3], string]>([
    ['metric plain text', 12.5, 'metric', {}, '12.5'],
    ['missing', null, 'metric', {}, ''],
    ['imperial rounded to six decimals', 100, 'imperial', {}, '39.370079'],
    ['imperial with a chosen precision', 100, 'imperial', { precision: 2 }, '39.37'],
    ['a small value is not rounded to zero', 0.0000001, 'imperial', {}, String(0.0000001 / 2.54)],
    ['rounding below the maximum is kept', 1360, 'imperial', { max: 1360, precision: 2 }, '535.43'],
    ['rounding above the display maximum is not', 1361, 'imperial', { max: 1361, precision: 0 }, String(1361 / 2.54)],
    ['rounding below the display minimum is not', 1360, 'imperial', { min: 1360, precision: 1 }, String(1360 / 2.54)],
    ['a value outside its minimum is rounded as usual', 1360, 'imperial', { min: 1400, precision: 1 }, '535.4'],
    ['minus zero', -0, 'imperial', {}, '0'],
  ])('%s', (_, value, system, options, expected) => {
    expect(formatQuantityInput(value, 'length', system, options)).toBe(expected);
  });

});

describe('parseQuantityInput', () => {
  it.each<[string, ReturnType<typeof parseQuantityInput>]>([
    ['1,5', { kind: 'value', value: 1.5 }],
    ['1.5', { kind: 'value', value: 1.5 }],
    ['1e3', { kind: 'value', value: 1000 }],
    ['  -2.5E-1 ', { kind: 'value', value: -0.25 }],
    ['.5', { kind: 'value', value: 0.5 }],
    [',5', { kind: 'value', value: 0.5 }],
    ['1,', { kind: 'value', value: 1 }],
    ['', { kind: 'empty' }],
    ['   ', { kind: 'empty' }],
    ['1 000', { kind: 'invalid' }],
    ['1,000.5', { kind: 'invalid' }],
    ['10 cm', { kind: 'invalid' }],
    ['1e', { kind: 'invalid' }],
    ['-', { kind: 'invalid' }],
    ['.', { kind: 'invalid' }],
    ['1e400', { kind: 'invalid' }],
    ['Infinity', { kind: 'invalid' }],
    ['0x10', { kind: 'invalid' }],
  ])('%j', (text, expected) => {
    expect(parseQuantityInput(text, 'length', 'metric')).toEqual(expected);
  });

  it('converts typed imperial values to stored units', () => {
    expect(parseQuantityInput('100', 'length', 'imperial')).toEqual({ kind: 'value', value: 254 });
    expect(parseQuantityInput('1', 'length', 'imperial')).toEqual({ kind: 'value', value: 2.54 });
  });
});

describe('unit words in sentences', () => {
  const table = (rows: Record<string, string>): Translator => (text, params) => {
    const entry = rows[text ?? ''] ?? text ?? '';
    return params ? entry.replace(/\{(p\d)\}/g, (w, k: string) => (params[k] === undefined ? w : String(params[k]))) : entry;
  };
  const english = table({
    см: 'cm', кг: 'kg', 'см²': 'cm²', 'м³': 'm³', 'кг/м²': 'kg/m²', 'м²': 'm²', даН: 'daN',
    s1: 'Length {p0} cm, cms stay, load {p1} kg/m² on {p2} m², mass (kg)',
    s2: 'Name {p0} cm',
  });
  const chinese = table({
    см: '厘米', кг: '千克', 'см²': '平方厘米', 'м³': '立方米', 'кг/м²': '千克/平方米', 'м²': '平方米', даН: 'daN',
    s1: '长度{p0}厘米，每平方米承重{p1}千克/平方米',
  });

  it('replaces whole Latin words, longest first, and leaves letters around a word alone', () => {
    expect(measurementTextWith(english, 's1', { p0: 10, p1: 5, p2: 2 }, 'imperial')).toBe(
      'Length 10 in, cms stay, load 5 lb/ft² on 2 ft², mass (lb)',
    );
  });

  it('replaces Han words wherever they occur', () => {
    expect(measurementTextWith(chinese, 's1', { p0: 3, p1: 4 }, 'imperial')).toBe('长度3in，每ft²承重4lb/ft²');
  });

  it('never alters the parameters and keeps a missing placeholder', () => {
    expect(measurementTextWith(english, 's2', { p0: 'cm kg' }, 'imperial')).toBe('Name cm kg in');
    expect(measurementTextWith(english, 's1', { p0: 1 }, 'imperial')).toBe('Length 1 in, cms stay, load {p1} lb/ft² on {p2} ft², mass (lb)');
  });

  it('in metric is the plain translation', () => {
    expect(measurementTextWith(english, 's2', { p0: 'x' }, 'metric')).toBe('Name x cm');
  });
});

describe('numberFormat', () => {
  it('answers each language and shape with its own format, made once', () => {
    const shapes = [
      ['en', { maximumFractionDigits: 1 }],
      ['en', { maximumFractionDigits: 3 }],
      ['en', { maximumFractionDigits: 3, minimumFractionDigits: 3 }],
      ['en', { maximumFractionDigits: 3, useGrouping: false }],
      ['de', { maximumFractionDigits: 3 }],
      ['en', { maximumSignificantDigits: 2 }],
    ] as const;
    for (const [locale, shape] of [...shapes, ...shapes]) {
      expect(numberFormat(locale, shape).format(12345.6789)).toBe(new Intl.NumberFormat(locale, shape).format(12345.6789));
    }
    expect(numberFormat('en', { maximumFractionDigits: 1 })).toBe(numberFormat('en', { maximumFractionDigits: 1 }));
  });
});
