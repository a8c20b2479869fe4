// Where the ghost goes when the pointer (or the walk-through crosshair) rests
// on the floor or on a unit: on the floor, on a top, against a face with the
// body's gap, or under a raised unit.
import { roundToStep, type Body, type BoxLike, type PositionPatch, type Vec3 } from './frame';

/**
 * The position patch for a hit, or null when there is no sensible place.
 * `hit` and `normal` are in the scene frame; `unit` is the hit unit (null for
 * the floor); `addMode` chooses between placing against faces and the surface
 * tool, which only stands things on tops.
 */
export function surfacePatch(
  body: Body,
  draft: BoxLike,
  hit: Vec3,
  normal: Vec3 | null,
  step: number,
  unit: BoxLike | null,
  addMode: boolean,
): PositionPatch | null {
  const base: PositionPatch = {
    x: roundToStep((hit.x + body.length / 200) * 100 - draft.length / 2, step),
    y: roundToStep((hit.z + body.width / 200) * 100 - draft.width / 2, step),
    z: unit === null ? 0 : unit.z + unit.height,
  };
  if (unit === null) return base;
  if (normal === null) return null;
  if (!addMode) return normal.y > 0.98 ? base : null;
  const ax = Math.abs(normal.x);
  const ay = Math.abs(normal.y);
  const az = Math.abs(normal.z);
  const gap = Number.isFinite(body.gap) ? body.gap : 0;
  if (ax > ay && ax >= az) {
    const x = normal.x > 0 ? unit.x + unit.length + gap : unit.x - draft.length - gap;
    return { x, y: base.y, z: unit.z };
  }
  if (az > ay) {
    const y = normal.z > 0 ? unit.y + unit.width + gap : unit.y - draft.width - gap;
    return { x: base.x, y, z: unit.z };
  }
  if (normal.y < 0) return { x: base.x, y: base.y, z: unit.z - draft.height };
  return base;
}
