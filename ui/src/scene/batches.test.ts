import { describe, expect, it } from 'vitest';
import { Object3D, type Intersection } from 'three';
import type { CargoItem, Placement } from '../engine/records';
import { batchGroups, unitShape } from './batches';
import { unitDisplayState } from './drawing';
import { sceneBody } from './frame';
import { resolvePick } from './picking';

const body = sceneBody({ length: 1200, width: 240, height: 250 });
const base = { weight: null, upright: false, stackable: true, floorOnly: false, note: '', quantity: 2 } as const;
const box: CargoItem = { ...base, id: 'box', name: 'Box', length: 100, width: 50, height: 40, shape: 'box', color: '#111111' };
const roll: CargoItem = { ...base, id: 'roll', name: 'Roll', length: 60, width: 60, height: 120, shape: 'cylinder', color: '#222222' };
const palletRow: CargoItem = {
  ...base, id: 'pal', name: 'Pallet', length: 120, width: 80, height: 54.4, shape: 'box', color: '#333333',
  pallet: {
    version: 1, number: 1, knownWeight: 0, weight: null, massCenter: null,
    spec: { preset: 'eur12080', length: 120, width: 80, deckHeight: 14.4, tareWeight: null, maxHeight: 180, maxGrossWeight: 1000, gap: 0 },
    items: [1, 2].map((i) => ({
      sourceCargoId: 'src', sourceInstance: i,
      cargo: { ...base, quantity: 1, id: 'src', name: 'Carton', length: 60, width: 80, height: 40, shape: 'box' as const, color: '#444444' },
      placement: { unitId: `src:${i}`, cargoId: 'src', instance: i, container: 0, x: (i - 1) * 60, y: 0, z: 0, length: 60, width: 80, height: 40, step: i },
    })),
  },
};
const rows = new Map([box, roll, palletRow].map((r) => [r.id, r]));
const at = (cargoId: string, instance: number, x: number, size: [number, number, number], extra: Partial<Placement> = {}): Placement => ({
  unitId: `${cargoId}:${instance}`, cargoId, instance, container: 0, x, y: 0, z: 0,
  length: size[0], width: size[1], height: size[2], step: instance, ...extra,
});
const placements = [
  at('box', 1, 0, [100, 50, 40]),
  at('box', 2, 100, [100, 50, 40]),
  at('roll', 1, 200, [120, 60, 60], { cylinderAxis: 'x' }),
  at('pal', 1, 400, [120, 80, 54.4]),
];

describe('unit shapes', () => {
  it('insets a box by 0.6 cm on every face and centres it', () => {
    const shape = unitShape(body, placements[0]!, box);
    expect(shape.kind).toBe('box');
    shape.scale.forEach((value, i) => expect(value).toBeCloseTo([0.988, 0.388, 0.488][i]!, 10));
    shape.position.forEach((value, i) => expect(value).toBeCloseTo([-5.5, 0.2, -0.95][i]!, 10));
  });

  it('sizes a lying roll from its row and turns it along the length', () => {
    const shape = unitShape(body, placements[2]!, roll);
    expect(shape.kind).toBe('cylinder');
    shape.scale.forEach((value, i) => expect(value).toBeCloseTo([0.594, 1.194, 0.594][i]!, 10));
    expect(shape.rotation).toEqual([0, 0, -Math.PI / 2]);
  });
});

describe('batches', () => {
  const stateOf = (selected: string | null) => (p: Placement) => unitDisplayState(p, { selected, selectedCargo: null });
  const summary = (groups: ReturnType<typeof batchGroups>) =>
    Object.fromEntries(groups.map((g) => [g.key, g.instances.map((i) => i.placement?.unitId ?? i.color)]));

  it('groups by shape, opacity and pickability, pallet items apart and unpickable', () => {
    expect(summary(batchGroups(body, placements, rows, stateOf(null), null))).toEqual({
      'box:1:true': ['box:1', 'box:2'],
      'cylinder:1:true': ['roll:1'],
      'box:0.98:false': ['#b58c5a', '#444444', '#444444'],
      'box:0.045:true': ['pal:1'],
    });
  });

  it('leaves the focus unit out, keeps its pallet items, and mutes the rest', () => {
    const focus = placements[3]!;
    expect(summary(batchGroups(body, placements, rows, stateOf('pal:1'), focus))).toEqual({
      'box:0.18:true': ['box:1', 'box:2'],
      'cylinder:0.18:true': ['roll:1'],
      'box:0.98:false': ['#b58c5a', '#444444', '#444444'],
    });
  });
});

describe('picking', () => {
  const hit = (object: Object3D, instanceId?: number) => ({ object, instanceId, distance: 1, point: null }) as unknown as Intersection;
  const mesh = (userData: Record<string, unknown>) => Object.assign(new Object3D(), { userData });

  it.each([
    ['the floor', mesh({ pick: 'floor' }), undefined, 'floor'],
    ['a unit drawn by itself', mesh({ pick: 'unit', placement: placements[1] }), undefined, 'box:2'],
    ['a batched unit by its instance', mesh({ pick: 'batch', placements: [placements[0], placements[2]] }), 1, 'roll:1'],
    ['a batch instance out of range', mesh({ pick: 'batch', placements: [placements[0]] }), 3, null],
    ['a batch hit without an instance', mesh({ pick: 'batch', placements: [placements[0]] }), undefined, null],
    ['an untagged object', mesh({}), undefined, null],
  ])('%s', (_, object, instanceId, expected) => {
    const pick = resolvePick(hit(object, instanceId));
    expect(pick === null ? null : pick.kind === 'floor' ? 'floor' : pick.placement.unitId).toBe(expected);
  });
});
