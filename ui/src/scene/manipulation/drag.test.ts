import { describe, expect, it } from 'vitest';
import { dragPlane, intersectPlane, type DragView, type Ray } from './drag';
import {
  abandonDrag,
  beginDrag,
  cancelDrag,
  frameDrag,
  idle,
  moveDrag,
  releaseDrag,
  type DragContext,
  type DragEffect,
  type DragState,
} from './drag-session';
import { boxCentre, type Body, type BoxLike, type Vec3 } from './frame';

const body: Body = { length: 1200, width: 240, height: 250, gap: 0 };
const box: BoxLike = { x: 120, y: 60, z: 40, length: 100, width: 80, height: 60 };
const centre = boxCentre(body, box);
const bottom = { ...centre, y: 0.4 };

// A ray from the camera side of the view's plane straight at the point.
function rayAt(view: DragView, point: Vec3): Ray {
  const back = view === 'side' ? { x: 0, y: 0, z: 5 } : view === 'door' ? { x: 5, y: 0, z: 0 } : { x: 0, y: 5, z: 0 };
  return {
    origin: { x: point.x + back.x, y: point.y + back.y, z: point.z + back.z },
    direction: { x: -back.x, y: -back.y, z: -back.z },
  };
}
const plus = (p: Vec3, dx: number, dy: number, dz: number): Vec3 => ({ x: p.x + dx, y: p.y + dy, z: p.z + dz });

function startOn(view: DragView, from: Vec3, step = 10) {
  const placements: unknown[] = [];
  const begun = beginDrag(idle, {
    pointerId: 1,
    unitId: 'u1',
    start: box,
    placements,
    plane: dragPlane(view, body, box),
    ray: rayAt(view, from),
    view,
    step,
  });
  const context: DragContext = { editing: true, selected: 'u1', placements, view };
  return { begun, context };
}

describe('drag per view', () => {
  // Each moves the pointer by (0.234, 0.117, 0.342) m in the scene frame, as far as the plane allows.
  const cases: ReadonlyArray<{ view: DragView; from: Vec3; want: { x: number; y: number; z: number } }> = [
    { view: 'top', from: bottom, want: { x: 140, y: 90, z: 40 } },
    { view: 'perspective', from: bottom, want: { x: 140, y: 90, z: 40 } },
    { view: 'side', from: centre, want: { x: 140, y: 60, z: 50 } },
    { view: 'door', from: centre, want: { x: 120, y: 90, z: 50 } },
  ];
  it.each(cases)('$view', ({ view, from, want }) => {
    const { begun, context } = startOn(view, from);
    expect(begun.effects).toEqual([{ kind: 'begin', pointerId: 1 }]);
    const target = plus(from, 0.234, view === 'side' || view === 'door' ? 0.117 : 0, view === 'side' ? 0 : 0.342);
    const moved = moveDrag(begun.state, 1, rayAt(view, target), context);
    expect(moved.effects).toEqual([{ kind: 'schedule' }]);
    expect(frameDrag(moved.state).effects).toEqual([{ kind: 'draft', patch: want }]);
  });

  it('the plane of each view', () => {
    expect(dragPlane('top', body, box)).toEqual({ point: bottom, normal: { x: 0, y: 1, z: 0 } });
    expect(dragPlane('side', body, box)?.normal).toEqual({ x: 0, y: 0, z: 1 });
    expect(dragPlane('door', body, box)?.normal).toEqual({ x: 1, y: 0, z: 0 });
    expect(dragPlane('firstPerson', body, box)).toBeNull();
  });

  it('a ray along the plane or away from it misses', () => {
    const plane = dragPlane('top', body, box)!;
    expect(intersectPlane({ origin: { x: 0, y: 1, z: 0 }, direction: { x: 1, y: 0, z: 0 } }, plane)).toBeNull();
    expect(intersectPlane({ origin: { x: 0, y: 1, z: 0 }, direction: { x: 0, y: 1, z: 0 } }, plane)).toBeNull();
    const missed = beginDrag(idle, {
      pointerId: 1, unitId: 'u1', start: box, placements: [], plane, view: 'top', step: 10,
      ray: { origin: { x: 0, y: 1, z: 0 }, direction: { x: 1, y: 0, z: 0 } },
    });
    expect(missed).toEqual({ state: idle, effects: [] });
  });
});

describe('drag session', () => {
  const all = (steps: { effects: readonly DragEffect[] }[]) => steps.flatMap((s) => s.effects);

  it('twenty moves within one frame send one draft, the latest', () => {
    const { begun, context } = startOn('top', bottom);
    let state: DragState = begun.state;
    const effects: DragEffect[] = [];
    for (let i = 1; i <= 20; i += 1) {
      const step = moveDrag(state, 1, rayAt('top', plus(bottom, 0.05 * i, 0, 0)), context);
      state = step.state;
      effects.push(...step.effects);
    }
    expect(effects).toEqual([{ kind: 'schedule' }]);
    const frame = frameDrag(state);
    expect(frame.effects).toEqual([{ kind: 'draft', patch: { x: 220, y: 60, z: 40 } }]);
    expect(frameDrag(frame.state).effects).toEqual([]);
  });

  it('a move that keeps the snapped position sends nothing', () => {
    const { begun, context } = startOn('top', bottom);
    expect(moveDrag(begun.state, 1, rayAt('top', plus(bottom, 0.04, 0, 0)), context).effects).toEqual([]);
    expect(moveDrag(begun.state, 2, rayAt('top', plus(bottom, 0.5, 0, 0)), context).effects).toEqual([]);
  });

  it('release sends a pending position at once and ends', () => {
    const { begun, context } = startOn('top', bottom);
    const moved = moveDrag(begun.state, 1, rayAt('top', plus(bottom, 0.3, 0, 0)), context);
    const released = releaseDrag(moved.state, 1);
    expect(released.effects).toEqual([{ kind: 'draft', patch: { x: 150, y: 60, z: 40 } }, { kind: 'end', pointerId: 1 }]);
    expect(released.state.drag).toBeNull();
    expect(frameDrag(released.state).effects).toEqual([]);
  });

  it('cancel drops the pending position and restores the start', () => {
    const { begun, context } = startOn('top', bottom);
    const moved = moveDrag(begun.state, 1, rayAt('top', plus(bottom, 0.3, 0, 0)), context);
    const cancelled = cancelDrag(moved.state, context);
    expect(cancelled.effects).toEqual([{ kind: 'draft', patch: { x: 120, y: 60, z: 40 } }, { kind: 'end', pointerId: 1 }]);
    expect(frameDrag(cancelled.state).effects).toEqual([]);
  });

  it.each<[string, Partial<DragContext>]>([
    ['view changed', { view: 'side' }],
    ['other unit selected', { selected: 'u2' }],
    ['editing off', { editing: false }],
    ['new placements', { placements: [] }],
  ])('%s: a move ends the drag and a cancel does not restore', (_name, change) => {
    const { begun, context } = startOn('top', bottom);
    const changed = { ...context, ...change };
    const ray = rayAt('top', plus(bottom, 0.3, 0, 0));
    expect(moveDrag(begun.state, 1, ray, changed).effects).toEqual([{ kind: 'end', pointerId: 1 }]);
    expect(cancelDrag(begun.state, changed).effects).toEqual([{ kind: 'end', pointerId: 1 }]);
  });

  it('abandoned from outside restores nothing; nothing to do without a drag', () => {
    const { begun } = startOn('top', bottom);
    expect(abandonDrag(begun.state).effects).toEqual([{ kind: 'end', pointerId: 1 }]);
    expect(all([abandonDrag(idle), releaseDrag(idle, 1), cancelDrag(idle, startOn('top', bottom).context)])).toEqual([]);
  });
});
