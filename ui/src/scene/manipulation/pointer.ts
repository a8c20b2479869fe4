// Small rules of pointer handling shared by clicks, hovers and drags.
import { samePosition, type PositionPatch } from './frame';

/** A press counts as a click only when the pointer moved at most this far; more is a camera drag. */
export const CLICK_TOLERANCE_PX = 3;

/** A hover sends the patch only when it moves the draft: each draft costs the editor a check. */
export function patchChanges(patch: PositionPatch | null, draft: PositionPatch | null): patch is PositionPatch {
  return patch !== null && (draft === null || !samePosition(patch, draft));
}
