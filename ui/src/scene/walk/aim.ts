// What the walk-through crosshair aims at, and when it must look again.
import type { SceneEditor } from '../types';

export type AimKind = 'cargo' | 'floor' | 'none';

export type AimHit = { readonly kind: 'unit'; readonly unitId: string } | { readonly kind: 'floor' } | null;

export interface Aim {
  readonly aimed: boolean;
  readonly kind: AimKind;
  /** The aimed unit's id, "floor" or "" — the canvas's target attribute. */
  readonly target: string;
}

export interface AimEditing {
  /** Editing with a draft. */
  readonly active: boolean;
  readonly placing: boolean;
  readonly surface: boolean;
}

/**
 * Aimed when something was hit and either nothing places at the crosshair or
 * the hit gives a position (`hasPatch`).
 */
export function classifyAim(hit: AimHit, editing: AimEditing, hasPatch: boolean): Aim {
  const placesHere = editing.active && (editing.placing || editing.surface);
  const aimed = hit !== null && (!placesHere || hasPatch);
  if (!aimed) return { aimed: false, kind: 'none', target: '' };
  return hit.kind === 'unit' ? { aimed, kind: 'cargo', target: hit.unitId } : { aimed, kind: 'floor', target: 'floor' };
}

/** Everything of the editor that changes what the crosshair gives; a change means aiming again. */
export function editingKey(editing: boolean, editor: SceneEditor | undefined): string {
  if (!editing || editor === undefined) return 'off';
  const d = editor.draft;
  const draft = d === null ? '-' : [d.unitId, d.length, d.width, d.height, d.orientationCode ?? '', d.cylinderAxis ?? ''].join(',');
  return ['on', editor.placing ? 1 : 0, editor.surfacePlacement ? 1 : 0, editor.step, draft].join('|');
}
