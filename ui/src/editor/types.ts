// What the planner hands the 3D editor; its preferences are in preferences/.
import type { ManualEditor, Equipment, Placement, Plan, Project } from '../engine';
import type { EditorPreferenceRecord, EditorPreferences } from './preferences';

/** True when stored; a promise when the planner stores asynchronously. */
export type ApplyAnswer = boolean | Promise<boolean>;

export interface EditorPanelProps {
  /** The interface thread's manual edit model (one engine session per project and plan). */
  readonly manual: ManualEditor;
  /** The workspace cannot take a change now (a save is running). */
  readonly disabled: boolean;
  /** False refuses a change at the moment it would be applied. */
  readonly canEdit?: (() => boolean) | undefined;
  readonly project: Project;
  readonly plan: Plan;
  /** Index of the vehicle being edited. */
  readonly container: number;
  readonly selected: string | null;
  readonly onSelect: (placement: Placement | null) => void;
  /** Stores a manual edit as one history step; the reason is absent for a move (the planner's default). */
  readonly onApply: (plan: Plan, unitId: string | null, reason?: string) => ApplyAnswer;
  readonly onStartEmpty: () => void;
  readonly startInBuildMode?: boolean | undefined;
  readonly onPin: (placement: Placement) => void;
  readonly onClose: () => void;
  readonly onPlayback: () => void;
  readonly onUndo: () => void;
  readonly onRedo: () => void;
  readonly canUndo: boolean;
  readonly canRedo: boolean;
  /** Text of the last failed save, or empty. */
  readonly saveError: string;
  readonly preferences?: EditorPreferences | undefined;
  readonly onPreferencesChange?: ((preferences: EditorPreferenceRecord) => void) | undefined;
  /** The body's name as shown (a catalogue entry's name in the current language); the body's own name when absent. */
  readonly bodyName?: ((body: Equipment) => string) | undefined;
}
