// Move-tool drags: each view drags on its own plane, so that what moves is
// what the view shows (top: length and across; side: length and up; door:
// across and up).
import type { SceneView } from '../types';
import { boxCentre, roundToStep, type Body, type BoxLike, type PositionPatch, type Vec3 } from './frame';

export type DragView = SceneView;

export interface Plane {
  readonly point: Vec3;
  readonly normal: Vec3;
}

export interface Ray {
  readonly origin: Vec3;
  readonly direction: Vec3;
}

/** The drag plane of a view through the start box (scene frame); null for the walk-through, which does not drag. */
export function dragPlane(view: DragView, body: Body, start: BoxLike): Plane | null {
  const centre = boxCentre(body, start);
  switch (view) {
    case 'side':
      return { point: centre, normal: { x: 0, y: 0, z: 1 } };
    case 'door':
      return { point: centre, normal: { x: 1, y: 0, z: 0 } };
    case 'top':
    case 'perspective':
      return { point: { x: centre.x, y: start.z / 100, z: centre.z }, normal: { x: 0, y: 1, z: 0 } };
    default:
      return null;
  }
}

const PARALLEL = 1e-9;

/** Where the ray meets the plane in front of its origin; null when it runs along it or away from it. */
export function intersectPlane(ray: Ray, plane: Plane): Vec3 | null {
  const { origin: o, direction: d } = ray;
  const n = plane.normal;
  const denominator = d.x * n.x + d.y * n.y + d.z * n.z;
  if (!Number.isFinite(denominator) || Math.abs(denominator) < PARALLEL) return null;
  const t = ((plane.point.x - o.x) * n.x + (plane.point.y - o.y) * n.y + (plane.point.z - o.z) * n.z) / denominator;
  if (!Number.isFinite(t) || t < 0) return null;
  return { x: o.x + d.x * t, y: o.y + d.y * t, z: o.z + d.z * t };
}

/** The snapped position for a pointer at `point` on the plane, the drag having started at `startPoint` with the box at `start`. */
export function dragPosition(view: DragView, start: BoxLike, startPoint: Vec3, point: Vec3, step: number): PositionPatch {
  const dx = point.x - startPoint.x;
  const dy = point.y - startPoint.y;
  const dz = point.z - startPoint.z;
  const vertical = view === 'side' || view === 'door';
  return {
    x: view === 'door' ? start.x : roundToStep(start.x + 100 * dx, step),
    y: view === 'side' ? start.y : roundToStep(start.y + 100 * dz, step),
    z: vertical ? roundToStep(start.z + 100 * dy, step) : start.z,
  };
}
