// Shapes of units in the scene frame, and their grouping into instanced batches.
import type { CargoItem, Placement } from '../engine';
import { batchKey, palletItemOpacity, unitLook, type DisplayState } from './drawing';
import { BOX_INSET, boxCenter, boxExtents, cylinderShape, type Vec3 } from './frame';
import { palletItemBoxes } from './pallet-boxes';
import type { SceneBody } from './types';

export interface UnitShape {
  readonly kind: 'box' | 'cylinder';
  readonly position: Vec3;
  /** Box: its extents; cylinder: (diameter, height, diameter). */
  readonly scale: Vec3;
  readonly rotation: Vec3;
}

/** The unit's main shape in the scene frame, with the face gaps applied. */
export function unitShape(body: SceneBody, placement: Placement, row: CargoItem | undefined): UnitShape {
  const position = boxCenter(body, placement);
  if (row?.shape === 'cylinder' && !row.pallet) {
    const c = cylinderShape(row, placement.cylinderAxis);
    return { kind: 'cylinder', position, scale: [2 * c.radius, c.height, 2 * c.radius], rotation: c.rotation };
  }
  const [x, y, z] = boxExtents(placement);
  return { kind: 'box', position, scale: [x - BOX_INSET, y - BOX_INSET, z - BOX_INSET], rotation: [0, 0, 0] };
}

export interface BatchInstance {
  readonly placement: Placement | null;
  readonly shape: UnitShape;
  readonly color: string;
}

export interface BatchGroup {
  readonly key: string;
  readonly kind: 'box' | 'cylinder';
  readonly opacity: number;
  readonly pickable: boolean;
  readonly instances: BatchInstance[];
}

/** Groups every unit's shape (and pallet items, unpickable) by shape, opacity and pickability. */
export function batchGroups(
  body: SceneBody,
  placements: readonly Placement[],
  rows: ReadonlyMap<string, CargoItem>,
  stateOf: (placement: Placement) => DisplayState,
  skip: Placement | null,
): BatchGroup[] {
  const groups = new Map<string, BatchGroup>();
  const add = (kind: 'box' | 'cylinder', opacity: number, pickable: boolean, instance: BatchInstance) => {
    const key = batchKey(kind, opacity, pickable);
    let group = groups.get(key);
    if (!group) groups.set(key, (group = { key, kind, opacity, pickable, instances: [] }));
    group.instances.push(instance);
  };
  for (const placement of placements) {
    const row = rows.get(placement.cargoId);
    const state = stateOf(placement);
    if (row?.pallet) {
      for (const item of palletItemBoxes(row, placement)) {
        const [x, y, z] = boxExtents(item);
        add('box', palletItemOpacity(state), false, {
          placement: null,
          shape: { kind: 'box', position: boxCenter(body, item), scale: [x - 0.006, y - 0.006, z - 0.006], rotation: [0, 0, 0] },
          color: item.color,
        });
      }
    }
    if (placement === skip) continue;
    const shape = unitShape(body, placement, row);
    const look = unitLook(row, state, true);
    add(shape.kind, look.opacity, true, { placement, shape, color: look.color });
  }
  return [...groups.values()];
}

