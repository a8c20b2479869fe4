// The in-memory undo stack: snapshots of a project and its plan. Never stored,
// never sent anywhere. Every push clears `future`, and undo and redo only move
// one snapshot from one list to the other, so the two lists together never
// hold more than UNDO_LIMIT.
import type { Plan, Project } from '../../engine';
import type { UndoSnapshot, UndoStack } from './store';

export const UNDO_LIMIT = 30;

export function undoSnapshot(project: Project, plan: Plan | undefined): UndoSnapshot {
  return { project: structuredClone(project), plan };
}

/** The stack after a new change: the newest UNDO_LIMIT snapshots in `past`, nothing to redo. */
export function pushUndo(stack: UndoStack, snapshot: UndoSnapshot): UndoStack {
  return { past: [...stack.past.slice(-(UNDO_LIMIT - 1)), snapshot], future: [] };
}

/** The stack after an undo to the last `past` snapshot; `current` is the state the undo left. */
export function afterUndo(stack: UndoStack, current: UndoSnapshot): UndoStack {
  return { past: stack.past.slice(0, -1), future: [current, ...stack.future] };
}

/** The stack after a redo to the first `future` snapshot; `current` is the state the redo left. */
export function afterRedo(stack: UndoStack, current: UndoSnapshot): UndoStack {
  return { past: [...stack.past, current], future: stack.future.slice(1) };
}
