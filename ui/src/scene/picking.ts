// Ray hits back to the plan: registered objects carry what they show in userData.
import type { Intersection } from 'three';
import type { Placement } from '../engine';
import type { ScenePick } from './types';

/** Resolves a ray hit on a registered object to the unit or the floor it shows. */
export function resolvePick(intersection: Intersection): ScenePick | null {
  const data = intersection.object.userData as { pick?: string; placement?: Placement; placements?: readonly (Placement | null)[] };
  if (data.pick === 'floor') return { kind: 'floor', intersection };
  if (data.pick === 'unit' && data.placement) return { kind: 'unit', placement: data.placement, intersection };
  if (data.pick === 'batch' && intersection.instanceId !== undefined) {
    const placement = data.placements?.[intersection.instanceId];
    if (placement) return { kind: 'unit', placement, intersection };
  }
  return null;
}

