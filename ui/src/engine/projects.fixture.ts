// Small planning fixtures shared by the engine, worker and planner tests.
import type { CargoItem, Project } from './records';

export function box(id: string, quantity: number, size = 100, extra: Partial<CargoItem> = {}): CargoItem {
  return {
    id,
    name: `Box ${id}`,
    length: size,
    width: size,
    height: size,
    quantity,
    weight: 10,
    shape: 'box',
    color: '#e7a35d',
    upright: true,
    stackable: true,
    floorOnly: false,
    note: '',
    ...extra,
  };
}

export function project(cargo: readonly CargoItem[], extra: Partial<Project> = {}): Project {
  return {
    id: 'p1',
    name: 'Fixture',
    reference: '',
    origin: '',
    destination: '',
    updatedAt: '2026-01-01T00:00:00.000Z',
    cargo,
    equipment: {
      preset: 'custom',
      name: 'Body',
      length: 400,
      width: 200,
      height: 200,
      doorWidth: 200,
      doorHeight: 200,
      payload: 10000,
      count: 1,
      gap: 0,
    },
    strategy: 'compact',
    ...extra,
  };
}

/**
 * One 40′ High Cube with 20 pallets, 12 crates and 6 drums: the packer's
 * passes leave the crates over; its completion places all 38.
 */
export const palletsCratesDrums = project(
  [
    box('pallets', 20, 100, { name: 'Euro pallets', length: 120, width: 80, height: 140, weight: 450 }),
    box('crates', 12, 100, { name: 'Wooden crates', height: 90, weight: 300 }),
    box('drums', 6, 60, { name: 'Steel drums', height: 90, weight: 180, shape: 'cylinder', cylinderKind: 'bucket', stackable: false }),
  ],
  {
    equipment: {
      preset: '40hc',
      name: '40′ High Cube',
      length: 1203,
      width: 235,
      height: 269,
      doorWidth: 234,
      doorHeight: 258,
      payload: 28500,
      count: 1,
      gap: 0,
    },
  },
);

/** Four boxes that fit in one row on the floor. */
export const fourBoxes = project([box('a', 4)]);
/** Sixty boxes of which only sixteen fit (a floor row of four, stacked twice). */
export const tooManyBoxes = project([box('a', 60)]);
export const emptyProject = project([]);
/** Two faults: a blank name and a zero length. */
export const invalidProject = project([box('a', 1, 100, { name: ' ', length: 0 })]);
/** Heavy boxes packed against the closed end of a truck with an axle model: the front axle carries most. */
export const axleProject = project([box('a', 4, 100, { weight: 800 })], {
  equipment: {
    ...fourBoxes.equipment,
    axles: {
      kind: 'rigid',
      frontSupportX: 50,
      rearSupportX: 350,
      tareCenterX: 200,
      tareWeight: 3000,
      frontLimit: 5000,
      rearLimit: 8000,
      grossLimit: 12000,
    },
  },
});
