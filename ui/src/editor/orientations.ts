// The ways a cargo row may be turned, in the engine's fixed order, and which
// of them a placed box shows.
import { type ManualEditor, type BoxChange, type CargoItem, type Placement, engineJson, valueOf } from '../engine';

export interface OrientedSize {
  readonly length: number;
  readonly width: number;
  readonly height: number;
  readonly cylinderAxis?: 'x' | 'y' | 'z';
  readonly orientationCode?: string;
}

// Rows are immutable values: an edited row is a new object, so it is asked again.
const cache = new WeakMap<ManualEditor, WeakMap<CargoItem, readonly OrientedSize[]>>();

export function allowedOrientations(manual: ManualEditor, row: CargoItem): readonly OrientedSize[] {
  let rows = cache.get(manual);
  if (rows === undefined) cache.set(manual, (rows = new WeakMap()));
  const known = rows.get(row);
  if (known !== undefined) return known;
  let allowed: readonly OrientedSize[] = [];
  try {
    const answer = valueOf('geometry.orientations', manual.planning.engine.callText('geometry.orientations', engineJson({ row }))) as {
      allowed?: OrientedSize[];
    };
    allowed = answer.allowed ?? [];
  } catch {
    // A row the engine cannot read cannot be turned; the edit checks say why it is refused.
    allowed = [];
  }
  rows.set(row, allowed);
  return allowed;
}

/** Index of the orientation the box shows: same sizes, axis (absent "z") and code (absent "xyz:+++"); -1 when none. */
export function orientationIndex(orientations: readonly OrientedSize[], box: Placement): number {
  return orientations.findIndex(
    (o) =>
      o.length === box.length &&
      o.width === box.width &&
      o.height === box.height &&
      (o.cylinderAxis ?? 'z') === (box.cylinderAxis ?? 'z') &&
      (o.orientationCode ?? 'xyz:+++') === (box.orientationCode ?? 'xyz:+++'),
  );
}

/** The box change that gives a unit an orientation; only the members the orientation has. */
export function orientationChange(o: OrientedSize): BoxChange {
  return {
    length: o.length,
    width: o.width,
    height: o.height,
    ...(o.cylinderAxis !== undefined ? { cylinderAxis: o.cylinderAxis } : {}),
    ...(o.orientationCode !== undefined ? { orientationCode: o.orientationCode } : {}),
  };
}
