// Restoring a workspace the session opened or recovered: everything tied to
// the previous workspace is replaced in one update and the epoch rises, so a
// late result of the old workspace is dropped by its epoch check.
import type { Locale } from '../../i18n';
import type { RestoreSource, WorkspaceSnapshot } from '../../workspace';
import { activeProjectOf, DEFAULT_EDITOR_PREFERENCES, EMPTY_UNDO, IDLE_RUN, WAIT_FOR_SAVING, type PlannerStore } from '../state';
import { isLinkportHash } from './location';

export interface RestoreDeps {
  readonly store: PlannerStore;
  readonly language: {
    current(): Locale;
    load(locale: Locale): Promise<void>;
    set(locale: Locale): Promise<void> | void;
  };
  /** Stops every engine run of the planner. */
  readonly stopRuns: () => void;
  /** The personal AI conversations, replaced by the snapshot's. */
  readonly conversations?: { loadConversations(value: unknown, projectIds: ReadonlySet<string>): void };
  /** Called with the new epoch once the workspace is in place (the first calculation decides there). */
  readonly onRestored?: (epoch: number) => void;
}

export async function restoreWorkspaceState(
  deps: RestoreDeps,
  snapshot: WorkspaceSnapshot,
  encrypted: boolean,
  source: RestoreSource,
): Promise<void> {
  const { store } = deps;
  if (store.getState().updateApplying) throw new Error(WAIT_FOR_SAVING);
  const language = source === 'recovery' ? deps.language.current() : snapshot.preferences.language;
  await deps.language.load(language);
  if (store.getState().updateApplying) throw new Error(WAIT_FOR_SAVING);

  deps.stopRuns();
  const state = store.getState();
  const { workspace, preferences } = snapshot;
  const vehicles = activeProjectOf(workspace).equipment.count;
  const epoch = state.epoch + 1;
  deps.conversations?.loadConversations(snapshot.personalAI.conversations, new Set(workspace.projects.map((project) => project.id)));
  store.setState({
    protected: encrypted,
    originalStorageDamaged: false,
    epoch,
    run: IDLE_RUN,
    fleetSnapshot: null,
    playing: false,
    dialogue: { ...state.dialogue, open: false },
    workspace,
    personalAISettings: snapshot.personalAI.settings,
    plannerExperience: preferences.plannerExperience,
    page: isLinkportHash() ? 'linkport' : (preferences.page ?? 'planner'),
    tab: preferences.tab ?? 'cargo',
    view: preferences.view ?? 'perspective',
    mode: preferences.mode ?? '3d',
    labels: preferences.labels ?? false,
    measure: preferences.measure ?? false,
    editor: {
      open: preferences.editorOpen ?? false,
      build: preferences.editorBuild ?? false,
      remount: state.editor.remount + 1,
      preferences: { ...DEFAULT_EDITOR_PREFERENCES, ...preferences.editor },
    },
    containerIndex: Math.max(0, Math.min(preferences.bin ?? 0, vehicles - 1)),
    selectedUnitId: null,
    selectedCargoId: null,
    visibleStep: Infinity,
    undoStack: EMPTY_UNDO,
    modal: null,
    cargoSearch: '',
    shapeFilter: 'all',
    storageError: null,
    sharedLinks: new Map(),
  });
  deps.onRestored?.(epoch);
  await deps.language.set(language);
}
