// The workspace the planner edits and how it is written: the session it is
// bound to, the edit gate, the one write path, the undo stack, the epoch
// that asynchronous results compare, and what the last write left.
import type { Plan, Project } from '../../../engine';
import type { Workspace, WorkspaceSession } from '../../../workspace';
import { commitWorkspace } from '../write';
import type { SliceContext } from './slice';

/** One undo snapshot: a deep copy of the project and its plan at that time. */
export interface UndoSnapshot {
  readonly project: Project;
  readonly plan: Plan | undefined;
}

export interface UndoStack {
  readonly past: readonly UndoSnapshot[];
  readonly future: readonly UndoSnapshot[];
}

export const EMPTY_UNDO: UndoStack = Object.freeze({ past: Object.freeze([]), future: Object.freeze([]) });

export interface WorkspaceData {
  readonly workspace: Workspace;
  readonly storageError: string | null;
  /** Epoch milliseconds of the last successful commit. */
  readonly lastSavedAt: number | null;
  readonly undoStack: UndoStack;
  /** Rises by one with every restored workspace; asynchronous results compare it. */
  readonly epoch: number;
  readonly updateApplying: boolean;
  readonly commitRunning: boolean;
  readonly originalStorageDamaged: boolean;
  /** The workspace is kept encrypted. */
  readonly protected: boolean;
}

export interface WorkspaceActions {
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
}

export function initialWorkspace(workspace: Workspace, storageError: string | null): WorkspaceData {
  return {
    workspace,
    storageError,
    lastSavedAt: null,
    undoStack: EMPTY_UNDO,
    epoch: 0,
    updateApplying: false,
    commitRunning: false,
    originalStorageDamaged: storageError !== null,
    protected: false,
  };
}

export function workspaceActions({ get, api, init }: SliceContext): WorkspaceActions {
  let linked: WorkspaceSession | null = null;
  const now = init.now ?? Date.now;
  return {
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
  };
}
