import { describe, expect, it } from 'vitest';
import type { CargoItem, PalletRecord, Placement } from '../engine/records';
import {
  batchLabelSample,
  countedUnits,
  focusPlacement,
  isClick,
  renderMode,
  unitDisplayState,
  unitLabelText,
  unitLook,
} from './drawing';
import type { SceneEditor } from './types';

const row = (id: string, quantity: number, extra: Partial<CargoItem> = {}): CargoItem => ({
  id,
  name: id,
  length: 120,
  width: 80,
  height: 100,
  quantity,
  weight: null,
  shape: 'box',
  color: '#88aacc',
  upright: false,
  stackable: true,
  floorOnly: false,
  note: '',
  ...extra,
});

const pallet = (items: number): PalletRecord => ({
  version: 1,
  number: 1,
  spec: { preset: 'eur12080', length: 120, width: 80, deckHeight: 14.4, tareWeight: 25, maxHeight: 180, maxGrossWeight: 1000, gap: 0 },
  items: Array.from({ length: items }, (_, i) => ({
    sourceCargoId: 'src',
    sourceInstance: i + 1,
    cargo: { ...row('src', 1), quantity: 1 },
    placement: { unitId: `src:${i + 1}`, cargoId: 'src', instance: i + 1, container: 0, x: 0, y: 0, z: i * 20, length: 40, width: 40, height: 20, step: i + 1 },
  })),
  knownWeight: 25,
  weight: null,
  massCenter: null,
});

const placement = (i: number, cargoId = 'a'): Placement => ({
  unitId: `${cargoId}:${i}`,
  cargoId,
  instance: i,
  container: 0,
  x: i,
  y: 0,
  z: 0,
  length: 1,
  width: 1,
  height: 1,
  step: i,
});
const placements = (n: number, cargoId = 'a') => Array.from({ length: n }, (_, i) => placement(i + 1, cargoId));

describe('choosing how to draw', () => {
  it.each([
    ['255 units, 255 placed', [row('a', 200), row('b', 55)], 255, 255, 'individual'],
    ['256 units', [row('a', 200), row('b', 56)], 256, 255, 'instanced'],
    ['255 units, 256 placements', [row('a', 255)], 255, 256, 'instanced'],
    ['50 pallets of 3 items', [row('p', 50, { pallet: pallet(3) })], 250, 50, 'individual'],
    ['50 pallets of 4 items', [row('p', 50, { pallet: pallet(4) })], 300, 50, 'instanced'],
    ['2,500 units', [row('a', 2500)], 2500, 2500, 'instanced'],
  ] as const)('%s: counts %i and draws %s', (_, cargo, counted, placed, mode) => {
    expect(countedUnits(cargo)).toBe(counted);
    expect(renderMode(cargo, placements(placed))).toBe(mode);
  });
});

describe('batch labels', () => {
  const many = placements(1000);

  it('shows exactly twelve labels with labels on: the focus unit and eleven sampled ones', () => {
    const focus = many[500]!;
    const sample = batchLabelSample(many, focus, true, false);
    expect(sample).toHaveLength(12);
    expect(sample[0]).toBe(focus);
    expect(new Set(sample).size).toBe(12);
    // k = ceil(1000 / 11) = 91: every 91st placement from the start.
    expect(sample.slice(1).map((p) => p.instance)).toEqual([1, 92, 183, 274, 365, 456, 547, 638, 729, 820, 911]);
  });

  it.each([
    ['labels off', many[3]!, false, false, 1],
    ['editing', many[3]!, true, true, 1],
    ['no focus, labels on', null, true, false, 12],
    ['no focus, labels off', null, false, false, 0],
  ] as const)('%s gives %i', (_, focus, labels, editing, count) => {
    expect(batchLabelSample(many, focus, labels, editing)).toHaveLength(count);
  });

  it('takes every placement of a short list once', () => {
    const few = placements(5);
    expect(batchLabelSample(few, few[2]!, true, false).map((p) => p.instance)).toEqual([3, 1, 2, 4, 5]);
  });

  it('focuses the selected unit, else the selected row’s first unit', () => {
    const list = [...placements(3, 'a'), ...placements(3, 'b')];
    expect(focusPlacement(list, 'b:2', 'a')?.unitId).toBe('b:2');
    expect(focusPlacement(list, null, 'b')?.unitId).toBe('b:1');
    expect(focusPlacement(list, null, null)).toBeNull();
    expect(focusPlacement(list, 'gone', null)).toBeNull();
  });
});

describe('display state', () => {
  const a1 = placement(1, 'a');
  const b1 = placement(1, 'b');
  const editor = (draft: Placement | null, enabled = true): SceneEditor => ({
    enabled,
    step: 10,
    draft,
    valid: true,
    onDraft: () => undefined,
    onDragChange: () => undefined,
    surfacePlacement: false,
    placing: false,
    cancelDrag: 0,
  });

  it.each([
    // unit, selected, selected row, editor, active, selected, muted
    ['nothing selected', a1, null, null, undefined, false, false, false],
    ['the selected unit', a1, 'a:1', null, undefined, true, true, false],
    ['another unit while one is selected', b1, 'a:1', null, undefined, false, false, true],
    ['a unit of the selected row', a1, null, 'a', undefined, true, true, false],
    ['a unit of another row', b1, null, 'a', undefined, false, false, true],
    ['the unit selected wins over the row', b1, 'a:1', 'b', undefined, false, false, true],
    ['the selected unit with its ghost', a1, 'a:1', null, editor(a1), true, false, true],
    ['another unit while a ghost is edited', b1, 'a:1', null, editor(a1), false, false, false],
    ['a ghost of an editor switched off', a1, 'a:1', null, editor(a1, false), true, true, false],
  ] as const)('%s', (_, unit, selected, selectedCargo, ed, active, isSelected, muted) => {
    expect(unitDisplayState(unit, { selected, selectedCargo, editor: ed })).toEqual({ active, selected: isSelected, muted });
  });

  it.each([
    ['selected', { active: true, selected: true, muted: false }, false, '#f4b85e', 0.97, '#173d35', 2],
    ['plain, one by one', { active: false, selected: false, muted: false }, false, '#88aacc', 0.97, '#5d655f', 0.6],
    ['plain, batched', { active: false, selected: false, muted: false }, true, '#88aacc', 1, '#5d655f', 0.6],
    ['muted', { active: false, selected: false, muted: true }, true, '#88aacc', 0.18, '#5d655f', 0.6],
  ] as const)('%s unit looks right', (_, state, batched, color, opacity, edgeColor, edgeWidth) => {
    expect(unitLook(row('a', 1), state, batched)).toEqual({ color, opacity, edgeColor, edgeWidth });
  });

  it('draws a pallet row as a faint shell', () => {
    expect(unitLook(row('p', 1, { pallet: pallet(1) }), { active: false, selected: false, muted: false }, false).opacity).toBe(0.045);
  });
});

describe('labels and clicks', () => {
  it.each([
    ['Storage systems', true, 'Storage · #4'],
    ['Knife Pleating Machine', true, 'Knife · #4'],
    ['Fiberglass Paper', true, 'Paper · #4'],
    ['Fiberglass Paper', false, 'Fiberglass Paper · #4'],
    ['Crates', true, 'Crates · #4'],
    // Names that are members of every plain object are names like any other.
    ['constructor', true, 'constructor · #4'],
    ['__proto__', true, '__proto__ · #4'],
    ['toString', true, 'toString · #4'],
    ['valueOf', true, 'valueOf · #4'],
    ['hasOwnProperty', false, 'hasOwnProperty · #4'],
  ])('%s (shortened: %s) reads %s', (name, shorten, text) => {
    expect(unitLabelText(name, 4, shorten)).toBe(text);
  });

  it.each([
    [0, 0, true],
    [3, 0, true],
    [0, -3, true],
    [4, 0, false],
    [3, 3, false],
  ])('a pointer moved by (%d, %d) px counts as a click: %s', (dx, dy, click) => {
    expect(isClick(dx, dy)).toBe(click);
  });
});
