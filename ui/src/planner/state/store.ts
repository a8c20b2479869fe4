// The planner's one store. Components read slices by selector; flows read
// `getState()` at the moment they run, so they always see the latest
// committed workspace, epoch and flags, never a value an earlier render
// captured: two clicks in one frame cannot both pass the gate.
//
// The state is one flat object joined from slices by feature (slices/), each
// with its fields, their first values and the actions that change them.
// Updates are immutable and keep every unchanged record by identity: the
// engine's caches and the snapshot's acceptance checks key on identity, and a
// setter that changes nothing leaves the state object as it was.
import { createStore, type StoreApi } from 'zustand/vanilla';
import { WAIT_FOR_SAVING } from '../../workspace';
import { initialAssistant, type AssistantData } from './slices/assistant';
import { cloudActions, initialCloud, type CloudActions, type CloudData } from './slices/cloud';
import { editorActions, initialEditor, type EditorActions, type EditorState } from './slices/editor';
import { exportsActions, IDLE_EXPORTS, type ExportsActions, type ExportState } from './slices/exports';
import { initialExperience, type ExperienceData } from './slices/experience';
import { initialNavigation, navigationActions, type NavigationActions, type NavigationData } from './slices/navigation';
import { NO_NOTICE, noticeActions, type NoticeActions, type NoticeData } from './slices/notices';
import { INITIAL_PLAN_VIEW, type PlanViewData } from './slices/plan-view';
import { NO_RUNS, runsActions, type RunsActions, type RunsData } from './slices/runs';
import { changed, type PlannerStoreInit, type SliceContext } from './slices/slice';
import { initialWorkspace, workspaceActions, type WorkspaceActions, type WorkspaceData } from './slices/workspace';

export { WAIT_FOR_SAVING };
export { WORKSPACE_CHANGED } from './messages';
export type { PlannerStoreInit };
export type { DialogueState } from './slices/assistant';
export type { CloudOrgContext, SharedProjectLink } from './slices/cloud';
export { DEFAULT_EDITOR_PREFERENCES, type EditorPreferences, type EditorState } from './slices/editor';
export type { ExportState } from './slices/exports';
export { UNSETTLED_EXPERIENCE, type PlannerExperience, type ResolvedExperience } from './slices/experience';
export type { ModalRecord, ModalType, Page, Tab } from './slices/navigation';
export { TOAST_MS, type NoticeTone } from './slices/notices';
export type { ShapeFilter, View, ViewMode } from './slices/plan-view';
export { IDLE_RUN, type RunState } from './slices/runs';
export { EMPTY_UNDO, type UndoSnapshot, type UndoStack } from './slices/workspace';

export interface PlannerData
  extends WorkspaceData,
    NavigationData,
    PlanViewData,
    RunsData,
    NoticeData,
    AssistantData,
    ExperienceData,
    CloudData {
  readonly exports: ExportState;
  readonly editor: EditorState;
}

export interface PlannerActions
  extends WorkspaceActions,
    NavigationActions,
    RunsActions,
    ExportsActions,
    EditorActions,
    NoticeActions,
    CloudActions {
  /** Sets the given fields; a field equal to the current one keeps the state as it was. */
  patch(fields: Partial<PlannerData>): void;
}

export type PlannerState = PlannerData & PlannerActions;
export type PlannerStore = StoreApi<PlannerState>;

export function initialPlannerData(init: PlannerStoreInit): PlannerData {
  return {
    ...initialWorkspace(init.workspace, init.storageError ?? null),
    ...initialNavigation(init.page),
    ...INITIAL_PLAN_VIEW,
    ...NO_RUNS,
    ...NO_NOTICE,
    ...initialAssistant(init.personalAISettings),
    ...initialExperience(init.plannerExperience),
    ...initialCloud(init.sharedLinks),
    exports: IDLE_EXPORTS,
    editor: initialEditor(init.editorOpen),
  };
}

export function createPlannerStore(init: PlannerStoreInit): PlannerStore {
  return createStore<PlannerState>()((set, get, api) => {
    const context: SliceContext = { set, get, api, init };
    return {
      ...initialPlannerData(init),
      patch(fields) {
        const diff = changed(get(), fields as Partial<PlannerState>);
        if (diff) set(diff);
      },
      ...workspaceActions(context),
      ...navigationActions(context),
      ...runsActions(context),
      ...exportsActions(context),
      ...editorActions(context),
      ...noticeActions(context),
      ...cloudActions(context),
    };
  });
}
