// What every slice of the planner's store is built with. A slice owns some
// fields of the one flat state and the actions that change only them (or
// that ask another slice through `get()`); the store joins them.
import type { StoreApi } from 'zustand/vanilla';
import type { PersonalAISettings } from '../../../ai';
import type { Workspace } from '../../../workspace';
import type { PlannerExperience, PlannerState } from '../store';
import type { SharedProjectLink } from './cloud';
import type { Page } from './navigation';

export interface PlannerStoreInit {
  readonly workspace: Workspace;
  readonly page?: Page;
  readonly storageError?: string | null;
  readonly editorOpen?: boolean;
  readonly sharedLinks?: ReadonlyMap<string, SharedProjectLink>;
  readonly personalAISettings?: PersonalAISettings;
  readonly plannerExperience?: PlannerExperience;
  readonly now?: () => number;
  /** Sets or clears the freight page's fragment of the address. */
  readonly linkportHash?: (on: boolean) => void;
}

export interface SliceContext {
  readonly set: StoreApi<PlannerState>['setState'];
  readonly get: () => PlannerState;
  readonly api: StoreApi<PlannerState>;
  readonly init: PlannerStoreInit;
}

/** The fields of `fields` that differ from `current`, or null when none does. */
export function changed<T extends object>(current: T, fields: Partial<T>): Partial<T> | null {
  let out: Partial<T> | null = null;
  for (const key of Object.keys(fields) as (keyof T)[]) {
    if (Object.is(current[key], fields[key])) continue;
    out ??= {};
    out[key] = fields[key];
  }
  return out;
}

/** `current` with `fields` laid over it, or `current` itself when nothing differs. */
export function merged<T extends object>(current: T, fields: Partial<T>): T {
  const diff = changed(current, fields);
  return diff ? { ...current, ...diff } : current;
}
