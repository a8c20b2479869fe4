// Undo and redo: each commits a snapshot as a project change of its own, so it
// passes the same checks and adds a history entry like any change. The stack
// moves only once the write went through; a refused write leaves it whole.
import { commitProjectChange, type WritePorts } from './commit';
import { REASONS } from './reasons';
import type { UndoSnapshot, UndoStack } from './store';
import { afterRedo, afterUndo, undoSnapshot } from './undo-stack';

/** Commits `snapshot`; on success the stack moves with the state it left. */
async function stepTo(
  ports: WritePorts,
  snapshot: UndoSnapshot | undefined,
  reason: string,
  move: (stack: UndoStack, left: UndoSnapshot) => UndoStack,
): Promise<boolean> {
  if (snapshot === undefined) return false;
  const { store } = ports;
  const { workspace } = store.getState();
  const project = workspace.projects.find((candidate) => candidate.id === snapshot.project.id);
  if (project === undefined) return false;
  const left = undoSnapshot(project, workspace.plans[project.id]);
  if (!(await commitProjectChange(ports, { project: snapshot.project, plan: snapshot.plan, reason }))) return false;
  store.setState({ undoStack: move(store.getState().undoStack, left) });
  return true;
}

/** Goes back to the last snapshot of `past`; answers whether it was written. */
export async function undo(ports: WritePorts): Promise<boolean> {
  const written = await stepTo(ports, ports.store.getState().undoStack.past.at(-1), REASONS.undone, afterUndo);
  // Reviews were computed for the state just left.
  if (written) ports.store.getState().patchRun({ pendingImprovement: null, pendingAxle: null });
  return written;
}

/** Goes forward to the first snapshot of `future`; answers whether it was written. */
export function redo(ports: WritePorts): Promise<boolean> {
  return stepTo(ports, ports.store.getState().undoStack.future[0], REASONS.redone, afterRedo);
}
