import { describe, expect, it } from 'vitest';
import type { SceneBody } from '../types';
import { classifyAim, editingKey, type AimEditing, type AimHit } from './aim';
import { driveOf, isTap, keyMeaning, moveLook, startLook, walkEventDetail, type MoveAction } from './input';
import { obstacleOf, walk, walkBounds, type Drive, type Obstacle } from './motion';
import { look, poseAttributes, startPose, type Pose } from './pose';

const truck: SceneBody = { length: 12.03, width: 2.35, height: 2.39 };
const drive = (d: Partial<Drive>): Drive => ({ forward: 0, right: 0, up: 0, fast: false, ...d });
const run = (pose: Pose, d: Drive, frames: number, seconds: number, obstacles: readonly Obstacle[] = [], body = truck) => {
  let p = pose;
  for (let i = 0; i < frames; i += 1) p = walk(p, d, seconds, body, obstacles);
  return p;
};
// Looking along −x (into the body) from a given point.
const facingIn = (x: number, y: number, z: number): Pose => ({ x, y, z, yaw: Math.PI / 2, pitch: 0 });

describe('start pose', () => {
  it.each([
    { name: 'truck', body: truck, x: 6.765, y: 1.6 },
    { name: 'van 140 cm high', body: { length: 3, width: 1.7, height: 1.4 }, x: 2.25, y: 1.25 },
    { name: 'very low body', body: { length: 2, width: 1, height: 0.3 }, x: 1.75, y: 0.2 },
  ])('$name', ({ body, x, y }) => {
    const pose = startPose(body);
    expect(pose.x).toBeCloseTo(x, 9);
    expect(pose.y).toBeCloseTo(y, 9);
    expect([pose.z, pose.yaw, pose.pitch]).toEqual([0, Math.PI / 2, -0.28]);
    expect(poseAttributes(pose)).toEqual({ x: x.toFixed(4), y: y.toFixed(4), z: '0.0000', yaw: '1.5708', pitch: '-0.2800' });
  });
});

describe('look', () => {
  it('turns by the pointer delta and keeps pitch short of straight up and down', () => {
    const p = look(facingIn(0, 1, 0), 100, -40);
    expect(p.yaw).toBeCloseTo(Math.PI / 2 - 0.25, 12);
    expect(p.pitch).toBeCloseTo(0.1, 12);
    expect(look(p, 0, -10_000).pitch).toBeCloseTo(Math.PI / 2 - 0.06, 12);
    expect(look(p, 0, 10_000).pitch).toBeCloseTo(-Math.PI / 2 + 0.06, 12);
  });
});

describe('walking', () => {
  const start = facingIn(0, 1.6, 0.5);
  it.each<{ name: string; d: Drive; frames: number; seconds: number; dx: number; dz: number; dy?: number }>([
    { name: 'forward one second', d: drive({ forward: 1 }), frames: 20, seconds: 0.05, dx: -1.8, dz: 0 },
    { name: 'forward and right one second: diagonal not faster', d: drive({ forward: 1, right: 1 }), frames: 20, seconds: 0.05, dx: -1.8 * Math.SQRT1_2, dz: -1.8 * Math.SQRT1_2 },
    { name: 'fast', d: drive({ forward: 1, fast: true }), frames: 10, seconds: 0.05, dx: -2, dz: 0 },
    { name: 'a frame of 0.2 s counts 0.05 s', d: drive({ forward: 1 }), frames: 1, seconds: 0.2, dx: -0.09, dz: 0 },
    { name: 'a frame time that is not a number moves nothing', d: drive({ forward: 1 }), frames: 1, seconds: Number.NaN, dx: 0, dz: 0 },
    { name: 'down', d: drive({ up: -1 }), frames: 5, seconds: 0.05, dx: 0, dz: 0, dy: -0.45 },
  ])('$name', ({ d, frames, seconds, dx, dz, dy }) => {
    const p = run(start, d, frames, seconds);
    expect(p.x - start.x).toBeCloseTo(dx, 9);
    expect(p.z - start.z).toBeCloseTo(dz, 9);
    expect(p.y - start.y).toBeCloseTo(dy ?? 0, 9);
  });

  it.each<{ name: string; from: Pose; d: Drive; want: Partial<Record<'x' | 'y' | 'z', number>> }>([
    { name: 'closed end keeps the margin', from: facingIn(-5, 1.6, 0), d: drive({ forward: 1 }), want: { x: -6.015 + 0.12 } },
    { name: 'at most 2 m out of the door', from: facingIn(6, 1.6, 0), d: drive({ forward: -1 }), want: { x: 6.015 + 2 } },
    { name: 'side wall keeps the margin', from: facingIn(0, 1.6, 0), d: drive({ right: 1 }), want: { z: -1.175 + 0.12 } },
    { name: 'roof keeps the margin', from: facingIn(0, 1.6, 0), d: drive({ up: 1 }), want: { y: 2.39 - 0.12 } },
    { name: 'floor eye height', from: facingIn(0, 1.6, 0), d: drive({ up: -1 }), want: { y: 0.2 } },
  ])('bounds: $name', ({ from, d, want }) => {
    const p = run(from, d, 200, 0.05);
    for (const [key, value] of Object.entries(want)) expect(p[key as 'x'], key).toBeCloseTo(value, 9);
  });

  // A unit from x = 100 to 200 cm, across y = 50 … 150 cm, 200 cm high: in the scene frame
  // x −5.015 … −4.015, z −0.675 … 0.325.
  const unit = obstacleOf(truck, { x: 100, y: 50, z: 0, length: 100, width: 100, height: 200 });

  it('walking into a unit stops 0.12 m short of its face', () => {
    const p = run(facingIn(-2, 1.6, 0), drive({ forward: 1 }), 100, 0.05, [unit]);
    expect(p.x).toBeGreaterThanOrEqual(-4.015 + 0.12);
    expect(p.x).toBeLessThan(-4.015 + 0.12 + 0.09);
  });

  it('walking diagonally against a unit slides along its face', () => {
    const p = run(facingIn(-3.5, 1.6, -0.5), drive({ forward: 1, right: -1 }), 10, 0.05, [unit]);
    expect(p.x).toBeGreaterThanOrEqual(-4.015 + 0.12);
    expect(p.z).toBeCloseTo(-0.5 + 10 * 0.09 * Math.SQRT1_2, 9);
  });

  it('a walker that starts inside a unit can leave it', () => {
    const p = run(facingIn(-4.5, 1.6, 0), drive({ forward: -1 }), 10, 0.05, [unit]);
    expect(p.x).toBeCloseTo(-4.5 + 0.9, 9);
  });

  it('bounds of a small body', () => {
    const want = { minX: -0.05, maxX: 2.1, minY: 0.1, maxY: 0.18, minZ: -0.05, maxZ: 0.05 };
    const bounds = walkBounds({ length: 0.2, width: 0.2, height: 0.3 });
    for (const [key, value] of Object.entries(want)) expect(bounds[key as keyof typeof want], key).toBeCloseTo(value, 12);
  });
});

describe('input', () => {
  it('keys by physical code', () => {
    expect(['KeyW', 'ArrowDown', 'KeyA', 'ArrowRight', 'KeyE', 'KeyQ'].map((c) => keyMeaning(c))).toEqual(
      (['forward', 'backward', 'left', 'right', 'up', 'down'] as MoveAction[]).map((action) => ({ kind: 'move', action })),
    );
    expect([keyMeaning('ShiftRight'), keyMeaning('Home'), keyMeaning('Escape'), keyMeaning('KeyZ'), keyMeaning('constructor')]).toEqual([
      { kind: 'fast' }, { kind: 'home' }, { kind: 'escape' }, null, null,
    ]);
  });

  it('keys and event actions add up to one drive', () => {
    expect(driveOf(new Set(['forward', 'left']), new Set(['backward', 'up']), true)).toEqual({ forward: 0, right: -1, up: 1, fast: true });
    expect(driveOf(new Set(['right']), new Set(['right']), false)).toEqual({ forward: 0, right: 1, up: 0, fast: false });
  });

  it.each([
    [{ action: 'forward', active: true }, { action: 'forward', active: true }],
    [{ action: 'forward', active: false }, { action: 'forward', active: false }],
    [{ action: 'look' }, { action: 'look', active: true }],
    [{ action: 'fly' }, null],
    ['forward', null],
    [null, null],
  ])('event detail %j', (detail, want) => {
    expect(walkEventDetail(detail)).toEqual(want);
  });

  it.each<[string, boolean, Array<[number, number]>, boolean, boolean]>([
    ['a touch that moved 2 px is a tap', true, [[2, 0]], false, true],
    ['a swipe of 10 px only looks', true, [[6, 0], [10, 0]], false, false],
    ['two fingers are no tap', true, [[1, 0]], true, false],
    ['a mouse drag is no tap', false, [[1, 0]], false, false],
  ])('%s', (_name, touch, moves, multi, tap) => {
    let drag = startLook(1, 0, 0, touch);
    for (const [x, y] of moves) drag = moveLook(drag, x, y).drag;
    expect(isTap({ ...drag, multi })).toBe(tap);
  });
});

describe('aim', () => {
  const off: AimEditing = { active: false, placing: false, surface: false };
  const adding: AimEditing = { active: true, placing: true, surface: false };
  const moving: AimEditing = { active: true, placing: false, surface: false };
  const unitHit: AimHit = { kind: 'unit', unitId: 'u7' };
  it.each<[string, AimHit, AimEditing, boolean, string, string]>([
    ['viewer on a unit', unitHit, off, false, 'cargo', 'u7'],
    ['viewer on the floor', { kind: 'floor' }, off, false, 'floor', 'floor'],
    ['the sky', null, off, false, 'none', ''],
    ['adding, unit top gives a place', unitHit, adding, true, 'cargo', 'u7'],
    ['adding, no place there', unitHit, adding, false, 'none', ''],
    ['move tool selects without a place', unitHit, moving, false, 'cargo', 'u7'],
    ['surface tool needs a place', { kind: 'floor' }, { active: true, placing: false, surface: true }, false, 'none', ''],
  ])('%s', (_name, hit, editing, patch, kind, target) => {
    const aim = classifyAim(hit, editing, patch);
    expect([aim.kind, aim.target, aim.aimed]).toEqual([kind, target, kind !== 'none']);
  });

  it('the editing key changes with what places at the crosshair, not with the position', () => {
    const draft = { unitId: 'u1', cargoId: 'c', instance: 0, container: 0, x: 0, y: 0, z: 0, length: 10, width: 20, height: 30, step: 1 };
    const editor = { enabled: true, step: 10, draft, valid: true, onDraft: () => {}, onDragChange: () => {}, surfacePlacement: false, placing: true, cancelDrag: 0 };
    const key = editingKey(true, editor);
    expect(editingKey(true, { ...editor, draft: { ...draft, x: 50 } })).toBe(key);
    expect(editingKey(true, { ...editor, draft: { ...draft, length: 11 } })).not.toBe(key);
    expect(editingKey(true, { ...editor, step: 5 })).not.toBe(key);
    expect(editingKey(true, { ...editor, placing: false })).not.toBe(key);
    expect(editingKey(false, editor)).toBe('off');
  });
});
