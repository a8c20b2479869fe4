import { describe, expect, it } from 'vitest';
import type { Placement } from '../engine';
import { draftPosition } from './TopPlanView';

const unit = (id: string, x: number, y: number, z: number, size = 100): Placement => ({
  unitId: id, cargoId: 'a', instance: 1, container: 0, x, y, z, length: size, width: size, height: size, step: 1,
});
const body = { length: 400, width: 200 };
const draft = unit('d', 0, 0, 0, 60);
const units = [unit('a', 200, 0, 0), unit('b', 200, 0, 100), draft];

describe('the top plan places the editor draft', () => {
  it.each([
    ['centred on the pointer and snapped to the step', 123, 77, 10, { x: 90, y: 50, z: 0 }],
    ['on a finer step', 123, 77, 1, { x: 93, y: 47, z: 0 }],
    ['on top of the highest unit under the pointer', 250, 50, 10, { x: 220, y: 20, z: 200 }],
    ['nowhere outside the floor', 401, 50, 10, null],
    ['nowhere over the draft itself', 30, 30, 10, null],
  ])('%s', (_what, x, y, step, expected) => {
    expect(draftPosition(body, units, draft, step, x, y)).toEqual(expected);
  });
});
