// The planner's project changes: checked against the engine, pruned of what
// they left dangling and recorded in the project's history, then written
// through the one workspace write (write.ts).
import type { CargoItem, LayoutHistory, Plan, PlanningEngine, Project } from '../../engine';
import type { CatalogIdentity, Workspace } from '../../workspace';
import { WRITE_MESSAGES } from './messages';
import { pruneCatalogReferences, pruneUnitBindings } from './pruning';
import { activeProjectOf } from './selectors';
import { IDLE_RUN, type PlannerStore, type SharedProjectLink } from './store';
import { commitWorkspace, storageErrorOf } from './write';
import { pushUndo, undoSnapshot } from './undo-stack';
import { changeReason } from './reasons';

/** A catalogue to store in the same write as a project change. */
export interface CatalogUpdate {
  readonly catalog: readonly CargoItem[];
  readonly catalogIdentity?: Readonly<Record<string, CatalogIdentity>> | undefined;
}

/** A copy of a workspace map with `key` set to `value`, or removed when `value` is undefined. */
export function withEntry<V>(map: Readonly<Record<string, V>> | undefined, key: string, value: V | undefined): Record<string, V> {
  const out = Object.create(null) as Record<string, V>;
  if (map !== undefined) for (const name of Object.keys(map)) if (name !== key) out[name] = map[name] as V;
  if (value !== undefined) out[key] = value;
  return out;
}

export interface ProjectChange {
  readonly project: Project;
  /** Absent: the change drops the stored plan. */
  readonly plan?: Plan | undefined;
  readonly reason: string;
  readonly restoredFrom?: string | undefined;
  readonly catalog?: CatalogUpdate | undefined;
}

/** What the write path and its flows use besides the store. */
export interface WritePorts {
  readonly store: PlannerStore;
  readonly engine: PlanningEngine;
  /** Ends the engine run in flight (the planning runs' stop). */
  readonly stopRuns: () => void;
  /** The current time as ISO text, for `updatedAt`. */
  readonly now?: () => string;
  /** The last saved time of a write that went through, epoch milliseconds. */
  readonly savedAt?: () => number;
  /** A new record id (UUID text). */
  readonly newId?: () => string;
  /** Keeps the shared-links map in the browser's storage; throws when it cannot. */
  readonly saveSharedLinks?: (links: ReadonlyMap<string, SharedProjectLink>) => void;
}

/** The current time of the ports as ISO text. */
export const nowText = (ports: Pick<WritePorts, 'now'>): string => (ports.now ? ports.now() : new Date().toISOString());

/**
 * The workspace after a project change, or a text to show when the plan does
 * not verify, or undefined when there is no stored project of that id.
 */
function projectChangeWorkspace(
  engine: PlanningEngine,
  workspace: Workspace,
  change: ProjectChange,
): Workspace | { readonly refused: string } | undefined {
  let project = pruneCatalogReferences(change.project);
  const stored = workspace.projects.find((candidate) => candidate.id === project.id);
  if (stored === undefined) return undefined;
  let plan = change.plan;
  if (plan !== undefined) {
    try {
      if (!engine.verifyPlan(project, plan)) return { refused: WRITE_MESSAGES.layoutRejected };
      if (plan.fingerprint !== engine.planFingerprint(project)) plan = engine.refreshPlanFingerprint(project, plan);
    } catch {
      return { refused: WRITE_MESSAGES.layoutRejected };
    }
  }
  project = pruneUnitBindings(stored, project);
  const storedPlan = workspace.plans[stored.id];
  project = engine.renewSecuringEpoch(stored, storedPlan, project, plan);
  const history: LayoutHistory = engine.recordHistoryChange(
    workspace.histories?.[stored.id],
    { project: stored, plan: storedPlan ?? null },
    { project, plan: plan ?? null },
    change.reason,
    change.restoredFrom,
  );
  const next: Workspace = {
    ...workspace,
    projects: workspace.projects.map((candidate) => (candidate === stored ? project : candidate)),
    plans: withEntry(workspace.plans, stored.id, plan),
    histories: withEntry(workspace.histories, stored.id, history),
  };
  const catalog = change.catalog;
  if (catalog === undefined) return next;
  const { catalogIdentity: _previous, ...rest } = next;
  return catalog.catalogIdentity === undefined
    ? { ...rest, catalog: catalog.catalog }
    : { ...rest, catalog: catalog.catalog, catalogIdentity: catalog.catalogIdentity };
}

/**
 * Stores a project change with its history entry; answers whether it was
 * written. Refused silently while the edit gate is closed; a plan that does
 * not verify is refused with a toast and nothing is written.
 */
export async function commitProjectChange(ports: WritePorts, change: ProjectChange): Promise<boolean> {
  const { store, engine } = ports;
  const state = store.getState();
  if (!state.canEdit()) return false;
  let next: ReturnType<typeof projectChangeWorkspace>;
  try {
    next = projectChangeWorkspace(engine, state.workspace, change);
  } catch (error) {
    // The engine refused the history or securing step: nothing is written.
    store.setState({ storageError: storageErrorOf(error) });
    return false;
  }
  if (next === undefined) return false;
  if ('refused' in next) {
    state.notify(next.refused, 'warning');
    return false;
  }
  return commitWorkspace(store, next, ports.savedAt);
}

/**
 * A project change that can be undone: on success the state it replaced is
 * pushed on the undo stack. Every flow that commits a change directly uses it.
 */
export async function commitUndoableChange(ports: WritePorts, change: ProjectChange): Promise<boolean> {
  const { store } = ports;
  const { workspace } = store.getState();
  const stored = workspace.projects.find((candidate) => candidate.id === change.project.id);
  const snapshot = stored === undefined ? undefined : undoSnapshot(stored, workspace.plans[stored.id]);
  if (snapshot === undefined || !(await commitProjectChange(ports, change))) return false;
  store.setState({ undoStack: pushUndo(store.getState().undoStack, snapshot) });
  return true;
}

/** Ends engine activity: the run in flight, its flags and the results waiting for review. */
export function stopEngineActivity(ports: WritePorts): void {
  ports.stopRuns();
  ports.store.getState().patchRun(IDLE_RUN);
}

/**
 * Merges `fields` into the active project as a change without a plan, with
 * the reason of what changed; on success pushes the state before on the undo
 * stack, stops engine activity and playback and clears the selection.
 */
export async function applyProjectPatch(ports: WritePorts, fields: Partial<Project>, catalog?: CatalogUpdate): Promise<boolean> {
  const { store } = ports;
  const state = store.getState();
  if (!state.canEdit()) return false;
  const active = activeProjectOf(state.workspace);
  const snapshot = undoSnapshot(active, state.workspace.plans[active.id]);
  const project: Project = { ...active, ...fields, updatedAt: nowText(ports) };
  const written = await commitProjectChange(ports, { project, reason: changeReason(active, project), catalog });
  if (!written) return false;
  store.setState({ undoStack: pushUndo(store.getState().undoStack, snapshot) });
  stopEngineActivity(ports);
  store.getState().patch({ playing: false, selectedUnitId: null, selectedCargoId: null });
  return true;
}
