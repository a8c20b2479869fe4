import { describe, expect, it } from 'vitest';
import { bodyToScene, roundToStep, type Body, type BoxLike, type PositionPatch, type Vec3 } from './frame';
import { surfacePatch } from './surface';

const body: Body = { length: 1200, width: 240, height: 250, gap: 5 };
const draft: BoxLike = { x: 0, y: 0, z: 0, length: 80, width: 60, height: 100 };
const raised: BoxLike = { x: 300, y: 100, z: 120, length: 100, width: 80, height: 50 };
const n = (x: number, y: number, z: number): Vec3 => ({ x, y, z });
// A point in body centimetres as the pointer reports it in the scene frame.
const at = (x: number, y: number, z: number) => bodyToScene(body, x, y, z);

describe('surfacePatch', () => {
  const cases: ReadonlyArray<{
    name: string;
    hit: Vec3;
    normal: Vec3 | null;
    unit: BoxLike | null;
    add: boolean;
    step?: number;
    want: PositionPatch | null;
  }> = [
    // Footprint centred on the hit and snapped: 503 − 40 = 463 → 460; 121 − 30 = 91 → 90.
    { name: 'floor, add mode', hit: at(503, 121, 0), normal: n(0, 1, 0), unit: null, add: true, want: { x: 460, y: 90, z: 0 } },
    { name: 'floor, surface tool, no normal', hit: at(503, 121, 0), normal: null, unit: null, add: false, want: { x: 460, y: 90, z: 0 } },
    { name: 'floor, 25 cm step', hit: at(503, 121, 0), normal: n(0, 1, 0), unit: null, add: true, step: 25, want: { x: 475, y: 100, z: 0 } },
    { name: 'face towards the door keeps the gap, same level', hit: at(400, 133, 150), normal: n(1, 0, 0), unit: raised, add: true, want: { x: 405, y: 100, z: 120 } },
    { name: 'face towards the closed end', hit: at(300, 133, 150), normal: n(-1, 0, 0), unit: raised, add: true, want: { x: 215, y: 100, z: 120 } },
    { name: 'side face at larger Y', hit: at(352, 180, 150), normal: n(0, 0, 1), unit: raised, add: true, want: { x: 310, y: 185, z: 120 } },
    { name: 'side face at smaller Y', hit: at(352, 100, 150), normal: n(0, 0, -1), unit: raised, add: true, want: { x: 310, y: 35, z: 120 } },
    { name: 'underside: top at the unit bottom', hit: at(352, 133, 120), normal: n(0, -1, 0), unit: raised, add: true, want: { x: 310, y: 100, z: 20 } },
    { name: 'top face in add mode', hit: at(352, 133, 170), normal: n(0, 1, 0), unit: raised, add: true, want: { x: 310, y: 100, z: 170 } },
    { name: 'a unit without a normal', hit: at(352, 133, 170), normal: null, unit: raised, add: true, want: null },
    { name: 'surface tool on a side face', hit: at(352, 180, 150), normal: n(0, 0, 1), unit: raised, add: false, want: null },
    { name: 'surface tool on a tilted face', hit: at(352, 133, 170), normal: n(0.2, 0.97, 0), unit: raised, add: false, want: null },
    { name: 'surface tool on the top', hit: at(352, 133, 170), normal: n(0, 1, 0), unit: raised, add: false, want: { x: 310, y: 100, z: 170 } },
    // Equal x and z parts count as a face along the length.
    { name: 'corner normal goes along the length', hit: at(400, 180, 150), normal: n(0.7, 0, 0.7), unit: raised, add: true, want: { x: 405, y: 150, z: 120 } },
  ];
  it.each(cases)('$name', ({ hit, normal, unit, add, step, want }) => {
    expect(surfacePatch(body, draft, hit, normal, step ?? 10, unit, add)).toEqual(want);
  });
});

describe('roundToStep', () => {
  it.each([
    [143.4, 10, 140],
    [145, 10, 150],
    [-145, 10, -140],
    [0.35, 0.1, 0.4],
    [-0.2, 1, 0],
    [7.3, 0, 7],
    [7.3, Number.NaN, 7],
  ])('%d by %d', (value, step, want) => {
    expect(Object.is(roundToStep(value, step), want)).toBe(true);
  });
});
