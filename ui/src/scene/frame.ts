// The scene frame: metres, Y up, the body centred on the origin with its floor at
// y = 0, the closed end at x = -L/2 and the door end at x = +L/2. Body points are
// centimetres (X along the length, Y across, Z up).
import type { Equipment, Placement } from '../engine';
import type { SceneBody, SceneView } from './types';

export type Vec3 = readonly [number, number, number];

export function sceneBody(equipment: Pick<Equipment, 'length' | 'width' | 'height'>): SceneBody {
  return { length: equipment.length / 100, width: equipment.width / 100, height: equipment.height / 100 };
}

/** A body point in cm to the scene frame. */
export function toScene(body: SceneBody, x: number, y: number, z: number): Vec3 {
  return [x / 100 - body.length / 2, z / 100, y / 100 - body.width / 2];
}

/** Inverse of `toScene`: a scene point to body cm. */
export function toBody(body: SceneBody, point: Vec3): Vec3 {
  return [(point[0] + body.length / 2) * 100, (point[2] + body.width / 2) * 100, point[1] * 100];
}

/**
 * A stage point given in metres from the body's corner at the closed end, floor
 * and side Y = 0, as (along, up, across), shifted into the centred frame.
 */
export function stagePoint(body: SceneBody, along: number, up: number, across: number): Vec3 {
  return [along - body.length / 2, up, across - body.width / 2];
}

/** Centre of a box (corner and extents in cm) in the scene frame. */
export function boxCenter(body: SceneBody, box: Pick<Placement, 'x' | 'y' | 'z' | 'length' | 'width' | 'height'>): Vec3 {
  return toScene(body, box.x + box.length / 2, box.y + box.width / 2, box.z + box.height / 2);
}

/** Scene extents (x, y, z) of a box in cm. */
export function boxExtents(box: Pick<Placement, 'length' | 'width' | 'height'>): Vec3 {
  return [box.length / 100, box.height / 100, box.width / 100];
}

/** Gap on every face so that touching units stay distinguishable. */
export const BOX_INSET = 0.012;

export interface CylinderShape {
  readonly radius: number;
  readonly height: number;
  /** Euler angles (x, y, z) in radians. */
  readonly rotation: Vec3;
}

/** A cylinder from its row's own size, turned to lie along the placement's axis. */
export function cylinderShape(row: { readonly length: number; readonly height: number }, axis: Placement['cylinderAxis']): CylinderShape {
  const radius = row.length / 200 - 0.003;
  const height = row.height / 100 - 0.006;
  const rotation: Vec3 = axis === 'x' ? [0, 0, -Math.PI / 2] : axis === 'y' ? [Math.PI / 2, 0, 0] : [0, 0, 0];
  return { radius, height, rotation };
}

export type CameraView = Exclude<SceneView, 'firstPerson'>;

const PRESETS: Readonly<Record<CameraView, Vec3>> = {
  perspective: [12, 9, 12],
  top: [0, 20, 0.001],
  side: [0, 2, 20],
  door: [20, 2, 0],
};

export interface CameraPreset {
  readonly position: Vec3;
  readonly target: Vec3;
}

/** Where the view camera stands for a view, raised with the body's height. */
export function cameraPreset(view: CameraView, body: SceneBody): CameraPreset {
  const [x, y, z] = PRESETS[view];
  return { position: [x, y + body.height / 2 - 0.9, z], target: [0, body.height / 2, 0] };
}

/** Width and height (metres) of what a view has to show. */
export function viewExtent(view: CameraView, body: SceneBody): readonly [number, number] {
  const { length: L, width: W, height: H } = body;
  switch (view) {
    case 'top':
      return [L, W];
    case 'side':
      return [L, H + 0.08 * W];
    case 'door':
      return [W, H + 0.08 * L];
    case 'perspective':
      return [(L + W) / Math.SQRT2, 0.33 * (L + W) + 0.89 * H];
  }
}

/** Pixels per metre that fit the view's extent into the viewport, times the zoom factor. */
export function fittedZoom(view: CameraView, body: SceneBody, viewportWidth: number, viewportHeight: number, factor: number): number {
  const [w, h] = viewExtent(view, body);
  return Math.min(viewportWidth / (1.2 * w + 0.6), viewportHeight / (1.25 * h + 0.6)) * factor;
}

export const ZOOM_LIMITS = { min: 2, max: 2500 } as const;

/** Line spacing (cm) of the edit grid: the step, coarsened to about 500 lines at most. */
export function editGridSpacing(step: number, lengthCm: number, widthCm: number): number {
  const s = Number.isFinite(step) && step > 0 ? step : 10;
  return s * Math.max(1, Math.ceil((lengthCm / s + widthCm / s) / 500));
}

export interface GridLine {
  /** Offset in metres from the body corner (along the length for "across" lines). */
  readonly offset: number;
  readonly direction: 'across' | 'along';
  readonly major: boolean;
}

/** Edit grid lines: across the floor at X = 0, a, 2a … and along it at Y = 0, a, 2a …. */
export function editGridLines(step: number, body: SceneBody): GridLine[] {
  const lengthCm = body.length * 100;
  const widthCm = body.width * 100;
  const a = editGridSpacing(step, lengthCm, widthCm);
  const lines: GridLine[] = [];
  const add = (limit: number, direction: GridLine['direction']) => {
    for (let i = 0; i * a <= limit + 1e-6; i += 1) {
      const offset = (i * a) / 100;
      lines.push({ offset, direction, major: Math.abs(offset - Math.round(offset)) <= 0.0001 });
    }
  };
  add(lengthCm, 'across');
  add(widthCm, 'along');
  return lines;
}

/** Floor board positions (metres from the closed end) when not editing. */
export function floorBoards(body: SceneBody): number[] {
  const count = Math.ceil(body.length / 0.28);
  return Array.from({ length: count }, (_, i) => i * 0.28);
}

/**
 * The nearest multiple of the step (a step that is not finite and above 0 is
 * 1), halves upwards, to six decimals, never -0 — the same rounding as the
 * engine's edit model, done here because it runs on every pointer move.
 */
export function roundToStep(value: number, step: number): number {
  if (!Number.isFinite(value)) return value;
  const s = Number.isFinite(step) && step > 0 ? step : 1;
  let quotient = value / s;
  // 0.35 / 0.1 is 3.4999999999999996: snapped so that it rounds as it reads.
  if (quotient < 1e6 && quotient > -1e6) quotient = Math.round(quotient * 1e9) / 1e9;
  const nearest = Math.round(quotient) * s;
  const scaled = nearest * 1e6;
  const rounded = scaled < 4503599627370496 && scaled > -4503599627370496 ? Math.round(scaled) / 1e6 : nearest;
  return rounded === 0 ? 0 : rounded;
}
