// The orientations the unit position dialog offers: every way the row may
// stand, with its cylinder axis and, for a row with a mass centre, where
// that centre lies when turned so.
import type { CargoItem, OrientedSize, Placement, PlanningEngine, Point3 } from '../../engine';

export interface OrientationOption {
  readonly size: OrientedSize;
  /** The row's mass centre in this orientation, from the unit's corner; absent without one. */
  readonly massCenter?: Point3;
}

export function orientationOptions(engine: Pick<PlanningEngine, 'allowedOrientations' | 'placedMassCenter'>, row: CargoItem, placement: Placement): OrientationOption[] {
  return engine.allowedOrientations(row).map((size) => {
    if (!row.massCenter) return { size };
    const turned: Placement = { ...withoutTurn(placement), x: 0, y: 0, z: 0, ...size };
    return { size, massCenter: engine.placedMassCenter(row, turned) };
  });
}

function withoutTurn(placement: Placement): Placement {
  const { cylinderAxis: _axis, orientationCode: _code, ...rest } = placement;
  return rest;
}

const near = (a: number, b: number) => Math.abs(a - b) <= 1e-6;

/** The option matching the placement's sizes, axis (default z) and orientation code (default "xyz"); -1 when none does. */
export function currentOption(options: readonly OrientationOption[], placement: Placement): number {
  const axis = placement.cylinderAxis ?? 'z';
  const code = placement.orientationCode ?? 'xyz';
  const found = options.findIndex(
    ({ size }) =>
      near(size.length, placement.length) &&
      near(size.width, placement.width) &&
      near(size.height, placement.height) &&
      (size.cylinderAxis ?? 'z') === axis &&
      (size.orientationCode ?? 'xyz') === code,
  );
  if (found >= 0) return found;
  // A stored code written with its signs or without: match on the sizes and axis alone.
  return options.findIndex(
    ({ size }) => near(size.length, placement.length) && near(size.width, placement.width) && near(size.height, placement.height) && (size.cylinderAxis ?? 'z') === axis,
  );
}
