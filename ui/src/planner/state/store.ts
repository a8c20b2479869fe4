// The planner's one store. Components read slices by selector; flows read
// `getState()` at the moment they run, so they always see the latest
// committed workspace, epoch and flags, never a value an earlier render
// captured: two clicks in one frame cannot both pass the gate.
//
// Updates are immutable and keep every unchanged record by identity: the
// engine's caches and the snapshot's acceptance checks key on identity, and a
// setter that changes nothing leaves the state object as it was.
import { createStore, type StoreApi } from 'zustand/vanilla';
import type { PersonalAISettings } from '../../ai';
import { defaultAISettings } from '../../ai';
import type { CargoItem, LayoutAlternatives, AxleOptimization, Placement, Plan, Project } from '../../engine';
import { WAIT_FOR_SAVING, type Preferences, type Workspace, type WorkspaceSession } from '../../workspace';

export { WAIT_FOR_SAVING };
export { WORKSPACE_CHANGED } from './messages';
import { commitWorkspace } from './write';
import type { SearchSnapshot } from './snapshot';

export type Page = 'planner' | 'projects' | 'catalog' | 'help' | 'team' | 'linkport';
export type Tab = 'cargo' | 'equipment' | 'checks';
export type ShapeFilter = 'all' | 'box' | 'cylinder';
export type View = 'perspective' | 'top' | 'side' | 'door' | 'firstPerson';
export type ViewMode = '3d' | 'plan';
export type PlannerExperience = 'simple' | 'full';

/** The experience the planner shows, resolved from the session, the preference and the mirror. */
export interface ResolvedExperience {
  readonly experience: PlannerExperience;
  /** A new workspace: the start screen is shown instead of the page. */
  readonly firstRun: boolean;
  /** Resolved from a workspace the session has read (or knows to be absent). */
  readonly settled: boolean;
}

/** Until the session reports its state the planner is shown in full. */
export const UNSETTLED_EXPERIENCE: ResolvedExperience = Object.freeze({ experience: 'full', firstRun: false, settled: false });
export type EditorPreferences = NonNullable<Preferences['editor']>;

/** What a toast reports: done as asked, refused or done in part, or neither. */
export type NoticeTone = 'success' | 'warning' | 'info';

/** The one open dialog; opening another replaces it. */
export type ModalRecord =
  | { readonly type: 'cargo'; readonly cargo: CargoItem }
  | { readonly type: 'cargoOrder'; readonly cargoId: string }
  | { readonly type: 'cargoActions'; readonly cargo: CargoItem }
  | { readonly type: 'delete'; readonly cargo: CargoItem }
  | { readonly type: 'move'; readonly placement: Placement }
  | {
      readonly type:
        | 'templates'
        | 'import'
        | 'aiImport'
        | 'settings'
        | 'documentSettings'
        | 'branding'
        | 'share'
        | 'fleet'
        | 'pallets'
        | 'layoutHistory'
        | 'cloudTeam';
    };
export type ModalType = ModalRecord['type'];

/** The link of a local project to its team server project. */
export interface SharedProjectLink {
  readonly projectId: string;
  readonly baseRevision: string;
  readonly number: number;
}

/** The cloud space the account panel selected. */
export interface CloudOrgContext {
  readonly organization: string;
  readonly userId: string;
  readonly role: string;
  readonly config: unknown;
}

/** One undo snapshot: a deep copy of the project and its plan at that time. */
export interface UndoSnapshot {
  readonly project: Project;
  readonly plan: Plan | undefined;
}

export interface UndoStack {
  readonly past: readonly UndoSnapshot[];
  readonly future: readonly UndoSnapshot[];
}

export interface RunState {
  readonly calculating: boolean;
  readonly improving: boolean;
  readonly axleSearching: boolean;
  readonly attempts: number;
  /** An improvement result under review, with the snapshot it was taken on. */
  readonly pendingImprovement: { readonly result: LayoutAlternatives; readonly snapshot: SearchSnapshot } | null;
  readonly pendingAxle: { readonly result: AxleOptimization; readonly snapshot: SearchSnapshot } | null;
}

export interface ExportState {
  readonly menuOpen: boolean;
  readonly exporting: boolean;
  readonly loaderProgress: { readonly completed: number; readonly total: number } | null;
  readonly documentLanguageSaving: boolean;
}

export interface EditorState {
  readonly open: boolean;
  readonly build: boolean;
  readonly remount: number;
  readonly preferences: EditorPreferences;
}

export interface DialogueState {
  readonly open: boolean;
  readonly kind: 'personalAI' | 'team';
}

export interface PlannerData {
  readonly workspace: Workspace;
  readonly storageError: string | null;
  /** Epoch milliseconds of the last successful commit. */
  readonly lastSavedAt: number | null;
  readonly page: Page;
  readonly tab: Tab;
  readonly modal: ModalRecord | null;
  readonly cargoSearch: string;
  readonly shapeFilter: ShapeFilter;
  readonly selectedUnitId: string | null;
  readonly selectedCargoId: string | null;
  readonly containerIndex: number;
  readonly view: View;
  readonly mode: ViewMode;
  readonly labels: boolean;
  readonly measure: boolean;
  readonly cameraReset: number;
  readonly zoom: number;
  /** Infinity shows every step. */
  readonly visibleStep: number;
  readonly playing: boolean;
  readonly run: RunState;
  readonly exports: ExportState;
  readonly toast: string;
  readonly toastTone: NoticeTone;
  readonly mobileSidebarOpen: boolean;
  readonly dialogue: DialogueState;
  readonly plannerExperience: PlannerExperience | undefined;
  /** What the page shows now; every presentation reads this, never the bare preference. */
  readonly experience: ResolvedExperience;
  readonly guideHidden: boolean;
  /** Projects whose equipment tab was opened in this session. */
  readonly equipmentSeen: ReadonlySet<string>;
  readonly editor: EditorState;
  readonly sharedLinks: ReadonlyMap<string, SharedProjectLink>;
  readonly undoStack: UndoStack;
  /** Rises by one with every restored workspace; asynchronous results compare it. */
  readonly epoch: number;
  readonly updateApplying: boolean;
  readonly commitRunning: boolean;
  readonly originalStorageDamaged: boolean;
  /** The workspace is kept encrypted. */
  readonly protected: boolean;
  readonly personalAISettings: PersonalAISettings;
  readonly cloudOrg: CloudOrgContext | null;
  /** Taken when a fleet search starts; its candidates apply only while it is valid. */
  readonly fleetSnapshot: SearchSnapshot | null;
  /** Rises by one with every "Request transport": the freight page opens its request form. */
  readonly freightCompose: number;
}

export interface PlannerActions {
  /** Sets the given fields; a field equal to the current one keeps the state as it was. */
  patch(fields: Partial<PlannerData>): void;
  patchRun(fields: Partial<RunState>): void;
  patchExports(fields: Partial<ExportState>): void;
  patchEditor(fields: Partial<EditorState>): void;
  /** Shows a page, closes the mobile sidebar and keeps the freight fragment of the address in step. */
  showPage(page: Page): void;
  /**
   * Takes the cloud space the account panel selected. When it is another
   * user, organisation or role than the last one known, the dialogs that
   * worked for the old space (share, AI import, cloud team) close.
   */
  setCloudOrg(context: CloudOrgContext | null): void;
  openModal(modal: ModalRecord): void;
  closeModal(): void;
  /**
   * Shows a toast; it disappears 4,200 ms after it was last set. Only a
   * success carries the success mark; a refusal or a partial result is a
   * warning, anything else plain information.
   */
  notify(text: string, tone?: NoticeTone): void;
  dismissToast(): void;
  /** Links the latest session, which the root passes on every render. */
  bindSession(session: WorkspaceSession): void;
  session(): WorkspaceSession | null;
  /** The edit gate: no update applied, no commit running, and the session allows edits. */
  canEdit(): boolean;
  /** Edit controls are disabled while an update is applied or the session is not edit-ready. */
  editBlocked(): boolean;
  /**
   * Writes a workspace through the session: the planner's one write path
   * (write.ts). Answers whether it was written.
   */
  writeWorkspace(workspace: Workspace): Promise<boolean>;
  /** Ends the toast's timer (the root unmounts). */
  dispose(): void;
}

export type PlannerState = PlannerData & PlannerActions;
export type PlannerStore = StoreApi<PlannerState>;

export const TOAST_MS = 4_200;

export const DEFAULT_EDITOR_PREFERENCES: EditorPreferences = Object.freeze({ step: 10, view: 'perspective', tool: 'move', mode: 'move' });

/** No run, no search, nothing waiting for review. */
export const IDLE_RUN: RunState = Object.freeze({
  calculating: false,
  improving: false,
  axleSearching: false,
  attempts: 0,
  pendingImprovement: null,
  pendingAxle: null,
});

const IDLE_EXPORTS: ExportState = Object.freeze({ menuOpen: false, exporting: false, loaderProgress: null, documentLanguageSaving: false });

export const EMPTY_UNDO: UndoStack = Object.freeze({ past: Object.freeze([]), future: Object.freeze([]) });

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

export function initialPlannerData(init: PlannerStoreInit): PlannerData {
  const storageError = init.storageError ?? null;
  return {
    workspace: init.workspace,
    storageError,
    lastSavedAt: null,
    page: init.page ?? 'planner',
    tab: 'cargo',
    modal: null,
    cargoSearch: '',
    shapeFilter: 'all',
    selectedUnitId: null,
    selectedCargoId: null,
    containerIndex: 0,
    view: 'perspective',
    mode: '3d',
    labels: false,
    measure: false,
    cameraReset: 0,
    zoom: 1,
    visibleStep: Infinity,
    playing: false,
    run: IDLE_RUN,
    exports: IDLE_EXPORTS,
    toast: '',
    toastTone: 'info',
    mobileSidebarOpen: false,
    dialogue: { open: false, kind: 'personalAI' },
    plannerExperience: init.plannerExperience,
    experience: UNSETTLED_EXPERIENCE,
    guideHidden: false,
    equipmentSeen: new Set(),
    editor: { open: init.editorOpen ?? false, build: false, remount: 0, preferences: DEFAULT_EDITOR_PREFERENCES },
    sharedLinks: init.sharedLinks ?? new Map(),
    undoStack: EMPTY_UNDO,
    epoch: 0,
    updateApplying: false,
    commitRunning: false,
    originalStorageDamaged: storageError !== null,
    protected: false,
    personalAISettings: init.personalAISettings ?? defaultAISettings,
    cloudOrg: null,
    fleetSnapshot: null,
    freightCompose: 0,
  };
}

/** The fields of `fields` that differ from `current`, or null when none does. */
function changed<T extends object>(current: T, fields: Partial<T>): Partial<T> | null {
  let out: Partial<T> | null = null;
  for (const key of Object.keys(fields) as (keyof T)[]) {
    if (Object.is(current[key], fields[key])) continue;
    out ??= {};
    out[key] = fields[key];
  }
  return out;
}

function merged<T extends object>(current: T, fields: Partial<T>): T {
  const diff = changed(current, fields);
  return diff ? { ...current, ...diff } : current;
}

export function createPlannerStore(init: PlannerStoreInit): PlannerStore {
  let toastTimer: ReturnType<typeof setTimeout> | undefined;
  let linked: WorkspaceSession | null = null;
  const now = init.now ?? Date.now;
  let lastCloudKey = '';
  return createStore<PlannerState>()((set, get, api) => ({
    ...initialPlannerData(init),
    patch(fields) {
      const diff = changed(get(), fields as Partial<PlannerState>);
      if (diff) set(diff);
    },
    patchRun(fields) {
      const run = merged(get().run, fields);
      if (run !== get().run) set({ run });
    },
    patchExports(fields) {
      const exports = merged(get().exports, fields);
      if (exports !== get().exports) set({ exports });
    },
    patchEditor(fields) {
      const editor = merged(get().editor, fields);
      if (editor !== get().editor) set({ editor });
    },
    showPage(page) {
      get().patch({ page, mobileSidebarOpen: false });
      init.linkportHash?.(page === 'linkport');
    },
    setCloudOrg(context) {
      const key = context ? [context.userId, context.organization, context.role].join(':') : '';
      const moved = key !== '' && lastCloudKey !== '' && key !== lastCloudKey;
      if (key !== '') lastCloudKey = key;
      const modal = get().modal;
      const stale = moved && modal !== null && (modal.type === 'share' || modal.type === 'aiImport' || modal.type === 'cloudTeam');
      get().patch(stale ? { cloudOrg: context, modal: null } : { cloudOrg: context });
    },
    openModal(modal) {
      set({ modal });
    },
    closeModal() {
      if (get().modal !== null) set({ modal: null });
    },
    notify(text, tone = 'info') {
      clearTimeout(toastTimer);
      set({ toast: text, toastTone: tone });
      toastTimer = setTimeout(() => {
        toastTimer = undefined;
        set({ toast: '' });
      }, TOAST_MS);
    },
    dismissToast() {
      clearTimeout(toastTimer);
      toastTimer = undefined;
      if (get().toast !== '') set({ toast: '' });
    },
    bindSession(session) {
      linked = session;
    },
    session: () => linked,
    canEdit() {
      const state = get();
      return !state.updateApplying && !state.commitRunning && linked !== null && linked.canEdit();
    },
    editBlocked() {
      return get().updateApplying || linked === null || !linked.editReady;
    },
    writeWorkspace(workspace) {
      return commitWorkspace(api, workspace, now);
    },
    dispose() {
      clearTimeout(toastTimer);
      toastTimer = undefined;
    },
  }));
}
