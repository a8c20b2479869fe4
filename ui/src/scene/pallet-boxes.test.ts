import { describe, expect, it } from 'vitest';
import type { CargoItem, Placement } from '../engine/records';
import { palletItemBoxes, parseOrientation } from './pallet-boxes';

const item = (instance: number, x: number, y: number, z: number, length: number, width: number, height: number) => ({
  sourceCargoId: 'src',
  sourceInstance: instance,
  cargo: {
    id: 'src', name: 'Crate', length, width, height, quantity: 1, weight: null, shape: 'box' as const, color: '#123456',
    upright: false, stackable: true, floorOnly: false, note: '',
  },
  placement: { unitId: `src:${instance}`, cargoId: 'src', instance, container: 0, x, y, z, length, width, height, step: instance },
});

const row: CargoItem = {
  id: 'p', name: 'Pallet', length: 120, width: 80, height: 114.4, quantity: 1, weight: null, shape: 'box', color: '#aaaaaa',
  upright: true, stackable: false, floorOnly: true, note: '',
  pallet: {
    version: 1, number: 1, knownWeight: 0, weight: null, massCenter: null,
    spec: { preset: 'eur12080', length: 120, width: 80, deckHeight: 14.4, tareWeight: null, maxHeight: 180, maxGrossWeight: 1000, gap: 0 },
    items: [item(1, 0, 0, 0, 60, 40, 50), item(2, 60, 0, 0, 60, 80, 100)],
  },
};

const at = (extra: Partial<Placement>): Placement => ({
  unitId: 'p:1', cargoId: 'p', instance: 1, container: 0, x: 200, y: 10, z: 0, length: 120, width: 80, height: 114.4, step: 1, ...extra,
});

const corners = (boxes: ReturnType<typeof palletItemBoxes>) => boxes.map((b) => [b.deck, b.x, b.y, b.z, b.length, b.width, b.height]);

describe('pallet item boxes', () => {
  it('puts the deck under the items, raised by the deck height, at the unit', () => {
    const boxes = palletItemBoxes(row, at({}));
    expect(corners(boxes)).toEqual([
      [true, 200, 10, 0, 120, 80, 14.4],
      [false, 200, 10, 14.4, 60, 40, 50],
      [false, 260, 10, 14.4, 60, 80, 100],
    ]);
    expect(boxes[0]!.color).toBe('#b58c5a');
    expect(boxes[1]!.color).toBe('#123456');
  });

  it('turns the items with a quarter-turned unit', () => {
    const boxes = palletItemBoxes(row, at({ length: 80, width: 120, orientationCode: 'yxz:-++' }));
    // Row x runs along body y; row y runs reversed along body x.
    expect(corners(boxes)).toEqual([
      [true, 200, 10, 0, 80, 120, 14.4],
      [false, 240, 10, 14.4, 40, 60, 50],
      [false, 200, 70, 14.4, 80, 60, 100],
    ]);
  });

  it('reads a quarter-turned unit without a code as turned', () => {
    expect(corners(palletItemBoxes(row, at({ length: 80, width: 120 })))).toEqual(
      corners(palletItemBoxes(row, at({ length: 80, width: 120, orientationCode: 'yxz:-++' }))),
    );
  });

  it('gives nothing for a row without a pallet', () => {
    expect(palletItemBoxes((({ pallet: _pallet, ...plain }) => plain)(row), at({}))).toEqual([]);
  });

  it.each([
    [undefined, [0, 1, 2], [1, 1, 1]],
    ['zxy', [2, 0, 1], [1, 1, 1]],
    ['yxz', [1, 0, 2], [-1, 1, 1]],
    ['xzy:+-+', [0, 2, 1], [1, -1, 1]],
  ] as const)('orientation %s', (code, axes, signs) => {
    expect(parseOrientation(code)).toEqual({ axes, signs });
  });

  it.each(['xxy', 'xyz:++', 'abc', ''])('rejects %j', (code) => {
    expect(parseOrientation(code)).toBeNull();
  });
});
