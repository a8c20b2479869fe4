// The manual editor as the planner holds it: open, building from scratch,
// remounted, and its preferences.
import { DEFAULT_EDITOR_PREFERENCES as EDITOR_DEFAULTS } from '../../../editor/preferences';
import type { Preferences } from '../../../workspace';
import { merged, type SliceContext } from './slice';

export type EditorPreferences = NonNullable<Preferences['editor']>;

/** The editor's own defaults, frozen: the store hands this object out. */
export const DEFAULT_EDITOR_PREFERENCES: EditorPreferences = Object.freeze({ ...EDITOR_DEFAULTS });

export interface EditorState {
  readonly open: boolean;
  readonly build: boolean;
  readonly remount: number;
  readonly preferences: EditorPreferences;
}

export interface EditorActions {
  patchEditor(fields: Partial<EditorState>): void;
}

export function initialEditor(open: boolean | undefined): EditorState {
  return { open: open ?? false, build: false, remount: 0, preferences: DEFAULT_EDITOR_PREFERENCES };
}

export function editorActions({ set, get }: SliceContext): EditorActions {
  return {
    patchEditor(fields) {
      const editor = merged(get().editor, fields);
      if (editor !== get().editor) set({ editor });
    },
  };
}
