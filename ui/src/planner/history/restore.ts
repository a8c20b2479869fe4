// The history dialog's two writes: a restore, which is a project change of
// its own (checked, recorded and undoable like any edit), and the anchor,
// which only marks an entry and so bypasses history and undo.
import type { HistoryEntry, LayoutHistory, Project } from '../../engine';
import type { Workspace } from '../../workspace';
import { activeProjectOf, commitUndoableChange, commitWorkspace, filledReason, nowText, REASONS, type WritePorts } from '../state';
import { HISTORY_TEXTS } from './messages';

/** The active project's history, if it has one. */
export function activeHistory(workspace: Workspace): LayoutHistory | undefined {
  return workspace.histories?.[workspace.activeId];
}

/**
 * Restores `entry` as a new history entry of the active project: its project
 * under the active id, its plan or none. Answers whether it was written; a
 * refused restore leaves the workspace, the undo stack and the view as they were.
 */
export async function restoreVersion(ports: WritePorts, entry: HistoryEntry): Promise<boolean> {
  const { store } = ports;
  // Nothing a run still computes may land over the restored state.
  ports.stopRuns();
  if (!store.getState().canEdit()) {
    store.getState().notify(HISTORY_TEXTS.waiting, 'warning');
    return false;
  }
  const active = activeProjectOf(store.getState().workspace);
  // A copy, so the new state never shares records with the stored entry.
  const project: Project = { ...structuredClone(entry.project), id: active.id, updatedAt: nowText(ports) };
  const plan = entry.plan === undefined ? undefined : structuredClone(entry.plan);
  const reason = filledReason(REASONS.versionRestored, entry.number);
  if (!(await commitUndoableChange(ports, { project, plan, reason, restoredFrom: entry.id }))) return false;
  const state = store.getState();
  state.closeModal();
  state.patch({ selectedUnitId: null, selectedCargoId: null, containerIndex: 0, visibleStep: Infinity, playing: false });
  state.notify(HISTORY_TEXTS.restored, 'success');
  return true;
}

/**
 * Marks the entry `entryId` of the active project's history as its support
 * base. Only an entry with a plan can be one. A plain workspace write: no
 * history entry, no undo snapshot.
 */
export async function anchorVersion(ports: WritePorts, entryId: string): Promise<boolean> {
  const { store } = ports;
  const { workspace } = store.getState();
  const history = activeHistory(workspace);
  const entry = history?.entries.find((candidate) => candidate.id === entryId);
  if (history === undefined || entry?.plan === undefined) return false;
  // A null-prototype copy, like every id-keyed map of the workspace.
  const histories: Record<string, LayoutHistory> = Object.assign(Object.create(null) as Record<string, LayoutHistory>, workspace.histories, {
    [workspace.activeId]: { ...history, anchorId: entryId },
  });
  if (!(await commitWorkspace(store, { ...workspace, histories }, ports.savedAt))) return false;
  store.getState().notify(HISTORY_TEXTS.anchorSaved, 'success');
  return true;
}
