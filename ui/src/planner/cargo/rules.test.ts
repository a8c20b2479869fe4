import { describe, expect, it } from 'vitest';
import { box } from '../../engine/projects.fixture';
import type { CargoItem } from '../../engine';
import { bearingAreaEnabled, submittedRow, withLength, withMassCenterKnown, withRotation, withShape, type CargoDraft } from './rules';
import { movedTo, parsedPosition } from './order';
import { nonFiniteCells } from './import-check';
import { translatorFor } from '../../i18n';

const crate = box('c', 2, 100, { length: 120, width: 80, height: 60 });

describe('the cargo form', () => {
  it.each<[string, CargoDraft, Partial<CargoItem> | null]>([
    ['a name of blanks', { ...crate, name: '   ' }, null],
    ['a trimmed name', { ...crate, name: '  Crate  ' }, { name: 'Crate' }],
    ['an empty size', { ...crate, height: null }, null],
    ['a zero width', { ...crate, width: 0 }, null],
    ['quantity 2,501', { ...crate, quantity: 2501 }, null],
    ['quantity 2,500', { ...crate, quantity: 2500 }, { quantity: 2500 }],
    ['a fractional quantity', { ...crate, quantity: 1.5 }, null],
    ['an empty quantity', { ...crate, quantity: Number.NaN }, null],
    ['a negative weight', { ...crate, weight: -1 }, null],
    ['an empty weight', { ...crate, weight: null }, { weight: null }],
    ['a cylinder without a kind', { ...crate, shape: 'cylinder', rotation: 'all', upright: false }, { cylinderKind: 'bucket', rotation: 'horizontal', upright: true, width: 120 }],
    ['a roll', withShape(crate, 'roll'), { cylinderKind: 'roll', rotation: 'all', upright: false, width: 120 }],
  ])('%s', (_, draft, expected) => {
    const row = submittedRow(draft);
    if (expected === null) expect(row).toBeNull();
    else expect(row).toMatchObject(expected);
  });

  it('box → bucket → box keeps the width equal to the former length', () => {
    const bucket = withShape(crate, 'bucket');
    expect(bucket).toMatchObject({ shape: 'cylinder', cylinderKind: 'bucket', rotation: 'horizontal', upright: true, width: 120 });
    const back = withShape(bucket, 'box');
    expect(back).toMatchObject({ shape: 'box', width: 120, length: 120 });
    expect(back).not.toHaveProperty('cylinderKind');
    // While round, the width follows the typed diameter.
    expect(withShape(withLength(bucket, 90), 'box').width).toBe(90);
  });

  it('the rotation sets upright; the mass centre starts at the middle and goes when unticked', () => {
    expect(withRotation(crate, 'all')).toMatchObject({ rotation: 'all', upright: false });
    expect(withRotation(crate, 'horizontal')).toMatchObject({ rotation: 'horizontal', upright: true });
    const known = withMassCenterKnown(crate, true);
    expect(known.massCenter).toEqual({ x: 60, y: 40, z: 30 });
    expect(withMassCenterKnown(known, false)).not.toHaveProperty('massCenter');
  });

  it.each<[string, CargoDraft, boolean]>([
    ['a box that keeps its top up', crate, true],
    ['a box turning freely', withRotation(crate, 'all'), false],
    ['a box turning freely with an area', { ...withRotation(crate, 'all'), bearingArea: 50 }, true],
    ['a roll', withShape(crate, 'roll'), false],
  ])('the support area input for %s: %s', (_, draft, enabled) => {
    expect(bearingAreaEnabled(draft)).toBe(enabled);
  });
});

describe('the order dialog moves', () => {
  const ids = Array.from({ length: 12 }, (_, i) => `r${i}`);
  it.each<[string, string, number, string[]]>([
    ['PageDown near the end stops at the last place', 'r8', 18, [...ids.slice(0, 8), ...ids.slice(9), 'r8']],
    ['PageUp near the start stops at the first place', 'r3', -7, ['r3', ...ids.filter((id) => id !== 'r3')]],
  ])('%s', (_, id, target, expected) => {
    expect(movedTo(ids, id, target)).toEqual(expected);
  });

  it('keeps the same list when nothing moves and for one row', () => {
    expect(movedTo(ids, 'r0', -1)).toBe(ids);
    const one = ['only'];
    expect(movedTo(one, 'only', 10)).toBe(one);
  });

  it.each<[string, number | null]>([
    ['3', 3],
    [' 12 ', 12],
    ['0', null],
    ['13', null],
    ['2.5', null],
    ['', null],
  ])('position %j', (text, expected) => {
    expect(parsedPosition(text, 12)).toBe(expected);
  });
});

describe('table rows with cells that are not numbers', () => {
  it('names each, numbered as in the table', () => {
    const english = translatorFor('en');
    const rows = [crate, { ...crate, length: Number.NaN, weight: Number.NaN }, { ...crate, massCenter: { x: 1, y: Number.NaN, z: 1 } }];
    expect(nonFiniteCells(rows).map((text) => english(text))).toEqual([
      'Row 3: “length” is not a number',
      'Row 3: “weight” is not a number',
      'Row 4: “massCenter.y” is not a number',
    ]);
  });
});
