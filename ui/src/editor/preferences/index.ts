// The editor's preferences and their first values: what the planner's store
// keeps of the editor. A door of its own, so the store reaches these without
// the editor itself, which loads when it is first opened.
import type { SceneView } from '../../scene';

export const GRID_STEPS = [1, 5, 10, 25, 50] as const;
export type GridStep = (typeof GRID_STEPS)[number];
export type EditorTool = 'move' | 'surface';
export type EditorMode = 'add' | 'move';
export type EditorView = SceneView;

/** The `editor` record of the planner's preferences; every member optional. */
export interface EditorPreferences {
  readonly step?: GridStep;
  readonly tool?: EditorTool;
  readonly view?: EditorView;
  readonly mode?: EditorMode;
}

/** The four preferences as the panel reports them after every change. */
export type EditorPreferenceRecord = Required<EditorPreferences>;

export const DEFAULT_EDITOR_PREFERENCES: EditorPreferenceRecord = { step: 10, tool: 'move', view: 'perspective', mode: 'move' };
