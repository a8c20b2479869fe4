import type { Equipment, Placement } from '../../engine';
import type { ScenePick } from '../types';
import { pointOf, worldNormal } from './rays';
import { surfacePatch } from './surface';
import type { PositionPatch } from './frame';

/** The editor's grid step: not finite or not above 0 means 10 cm. */
export function editorStep(step: number): number {
  return Number.isFinite(step) && step > 0 ? step : 10;
}

/** `surfacePatch` for what the pointer or crosshair hit. */
export function patchForPick(equipment: Equipment, draft: Placement, pick: ScenePick, step: number, addMode: boolean): PositionPatch | null {
  const unit = pick.kind === 'unit' ? pick.placement : null;
  const normal = pick.kind === 'unit' ? worldNormal(pick.intersection) : null;
  return surfacePatch(equipment, draft, pointOf(pick.intersection), normal, editorStep(step), unit, addMode);
}
