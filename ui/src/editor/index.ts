// The 3D editor of one vehicle, shown by the planner.
export { EditorPanel, EditorPanelView } from './EditorPanel';
export { EditorController, ADDED_REASON, REMOVED_REASON, type PanelState, type Derived, type EditorKey } from './controller';
export {
  GRID_STEPS,
  DEFAULT_EDITOR_PREFERENCES,
  type GridStep,
  type EditorTool,
  type EditorMode,
  type EditorView,
  type EditorPreferences,
  type EditorPreferenceRecord,
} from './preferences';
export type { EditorPanelProps, ApplyAnswer } from './types';
