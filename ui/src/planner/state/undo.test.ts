import { afterEach, describe, expect, it, vi } from 'vitest';
import { defaultAISettings } from '../../ai';
import { createWorkspaceSnapshot } from '../../workspace';
import { restoreWorkspaceState } from '../root/restore';
import { box, project } from '../../engine/projects.fixture';
import type { Plan } from '../../engine';
import { applyProjectPatch } from './commit';
import { WRITE_MESSAGES } from './messages';
import { addProject, switchProject } from './projects';
import { REASONS } from './reasons';
import { activeProjectOf } from './selectors';
import { UNDO_LIMIT, undoSnapshot } from './undo-stack';
import { redo, undo } from './undo';
import { workspaceOf, writeFixture, type WriteFixture } from './write.fixture';

const start = project([box('a', 1)], { id: 'p1' });
const quantity = (fixture: WriteFixture) => activeProjectOf(fixture.store.getState().workspace).cargo[0]?.quantity;
const stackSizes = (fixture: WriteFixture) => {
  const { past, future } = fixture.store.getState().undoStack;
  return [past.length, future.length];
};

async function changes(fixture: WriteFixture, count: number, from = 2): Promise<void> {
  for (let n = from; n < from + count; n++) expect(await applyProjectPatch(fixture.ports, { cargo: [box('a', n)] })).toBe(true);
}

afterEach(() => {
  vi.unstubAllGlobals();
});

/** The root's restore of an opened file holding the workspace as it is now. */
async function restored(fixture: WriteFixture): Promise<boolean> {
  vi.stubGlobal('window', { location: { hash: '' } });
  const { workspace } = fixture.store.getState();
  const conversations = { version: 1 as const, conversations: Object.create(null) };
  const snapshot = createWorkspaceSnapshot(workspace, { language: 'en' }, defaultAISettings, conversations, fixture.engine);
  const language = { current: () => 'en' as const, load: () => Promise.resolve(), set: () => {} };
  await restoreWorkspaceState({ store: fixture.store, language, stopRuns: fixture.stopRuns }, snapshot, false, 'file');
  return true;
}

describe('undo and redo', () => {
  it('reach back the newest 30 changes only', async () => {
    const fixture = await writeFixture(workspaceOf([start]));
    await changes(fixture, UNDO_LIMIT + 1); // quantities 2 … 32
    let undone = 0;
    while (await undo(fixture.ports)) undone++;
    expect(undone).toBe(UNDO_LIMIT);
    // The first change is out of reach: its snapshot was the oldest.
    expect(quantity(fixture)).toBe(2);
    expect(stackSizes(fixture)).toEqual([0, UNDO_LIMIT]);
    const reasons = fixture.store.getState().workspace.histories!.p1!.entries.map((entry) => entry.reason);
    expect(reasons.filter((reason) => reason === REASONS.undone)).toHaveLength(UNDO_LIMIT);
  });

  it('steps back and forth, and a new change clears what could be redone', async () => {
    const fixture = await writeFixture(workspaceOf([start]));
    await changes(fixture, 3); // 2, 3, 4
    expect(await undo(fixture.ports)).toBe(true);
    expect(await undo(fixture.ports)).toBe(true);
    expect([quantity(fixture), ...stackSizes(fixture)]).toEqual([2, 1, 2]);
    expect(await redo(fixture.ports)).toBe(true);
    expect([quantity(fixture), ...stackSizes(fixture)]).toEqual([3, 2, 1]);
    expect(fixture.store.getState().workspace.histories!.p1!.entries.at(-1)!.reason).toBe(REASONS.redone);
    await changes(fixture, 1, 9);
    expect([quantity(fixture), ...stackSizes(fixture)]).toEqual([9, 3, 0]);
    expect(await redo(fixture.ports)).toBe(false);
  });

  it('keeps past and future within the limit in any mix of changes, undos and redos', async () => {
    const fixture = await writeFixture(workspaceOf([start]));
    let seed = 11;
    const roll = () => (seed = (seed * 16807) % 2147483647) % 4;
    for (let step = 0; step < 120; step++) {
      const move = roll();
      if (move < 2) await applyProjectPatch(fixture.ports, { cargo: [box('a', 2 + (step % 50))] });
      else if (move === 2) await undo(fixture.ports);
      else await redo(fixture.ports);
      const [past, future] = stackSizes(fixture);
      expect(past! + future!).toBeLessThanOrEqual(UNDO_LIMIT);
    }
  });

  it('refuses to undo to a plan that no longer verifies and keeps the stack', async () => {
    const fixture = await writeFixture(workspaceOf([start]));
    const plan = fixture.engine.packProject(start);
    const broken: Plan = { ...plan, placements: plan.placements.map((p) => ({ ...p, x: 10_000 })) };
    const stack = { past: [undoSnapshot(start, broken)], future: [] };
    fixture.store.setState({ undoStack: stack });
    const workspace = fixture.store.getState().workspace;
    expect(await undo(fixture.ports)).toBe(false);
    expect(fixture.store.getState()).toMatchObject({ undoStack: stack, workspace, toast: WRITE_MESSAGES.layoutRejected });
  });

  it.each<[string, (fixture: WriteFixture) => Promise<boolean>]>([
    ['switching the project', (fixture) => switchProject(fixture.ports, 'p2')],
    ['adding a project', (fixture) => addProject(fixture.ports, project([box('n', 1)], { id: 'p3' }))],
    ['restoring a workspace', (fixture) => restored(fixture)],
  ])('%s empties the stack, so undo does nothing', async (_, act) => {
    const fixture = await writeFixture(workspaceOf([start, project([box('b', 1)], { id: 'p2' })]));
    await changes(fixture, 2);
    expect(await act(fixture)).toBe(true);
    expect(stackSizes(fixture)).toEqual([0, 0]);
    const workspace = fixture.store.getState().workspace;
    expect(await undo(fixture.ports)).toBe(false);
    expect(fixture.store.getState().workspace).toBe(workspace);
  });
});
