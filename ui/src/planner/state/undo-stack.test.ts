import { describe, expect, it } from 'vitest';
import { box, project } from '../../engine/projects.fixture';
import { EMPTY_UNDO, type UndoStack } from './store';
import { afterRedo, afterUndo, pushUndo, UNDO_LIMIT, undoSnapshot } from './undo-stack';

const snap = (n: number) => undoSnapshot(project([box('a', n)]), undefined);

describe('undo stack', () => {
  it('keeps the newest snapshots in past', () => {
    let stack: UndoStack = EMPTY_UNDO;
    for (let n = 1; n <= 31; n++) stack = pushUndo(stack, snap(n));
    expect(stack.past).toHaveLength(UNDO_LIMIT);
    expect(stack.past[0]?.project.cargo[0]?.quantity).toBe(2);
    expect(stack.past.at(-1)?.project.cargo[0]?.quantity).toBe(31);
  });

  it('never holds more than the limit in past and future together, and a push clears future', () => {
    let seed = 7;
    const roll = () => (seed = (seed * 48271) % 2147483647) % 3;
    let stack: UndoStack = EMPTY_UNDO;
    for (let step = 0; step < 2000; step++) {
      const move = roll();
      if (move === 0) {
        stack = pushUndo(stack, snap(step + 1));
        expect(stack.future).toHaveLength(0);
      } else if (move === 1 && stack.past.length > 0) stack = afterUndo(stack, snap(step + 1));
      else if (move === 2 && stack.future.length > 0) stack = afterRedo(stack, snap(step + 1));
      expect(stack.past.length + stack.future.length).toBeLessThanOrEqual(UNDO_LIMIT);
    }
  });

  it('copies the project deeply and keeps the plan itself', () => {
    const live = project([box('a', 1)]);
    const plan = { placements: [], unplaced: [], fingerprint: 'f', duration: 0 };
    const taken = undoSnapshot(live, plan);
    expect(taken.project).toEqual(live);
    expect(taken.project.cargo).not.toBe(live.cargo);
    expect(taken.plan).toBe(plan);
  });
});
