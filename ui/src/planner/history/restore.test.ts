import { describe, expect, it } from 'vitest';
import { box, project } from '../../engine/projects.fixture';
import type { LayoutHistory, Plan } from '../../engine';
import { WAIT_FOR_SAVING } from '../../workspace';
import { activeProjectOf, commitProjectChange, REASONS, WRITE_MESSAGES } from '../state';
import { applyProjectPatch } from '../state';
import { workspaceOf, writeFixture, type WriteFixture } from '../state/write.fixture';
import { HISTORY_TEXTS } from './messages';
import { activeHistory, anchorVersion, restoreVersion } from './restore';

const start = project([box('a', 2)], { id: 'p1' });

/**
 * A project with four entries: 1 the state before any change (no plan),
 * 2 a calculation (a plan), 3 a cargo edit (no plan), 4 the edit undone by hand.
 */
async function edited(): Promise<WriteFixture> {
  const fixture = await writeFixture(workspaceOf([start]));
  const plan = fixture.engine.packProject(start);
  expect(await commitProjectChange(fixture.ports, { project: start, plan, reason: REASONS.recalculated })).toBe(true);
  expect(await applyProjectPatch(fixture.ports, { cargo: [box('a', 3)] })).toBe(true);
  expect(await applyProjectPatch(fixture.ports, { cargo: [box('a', 2)] })).toBe(true);
  return fixture;
}

const historyOf = (fixture: WriteFixture): LayoutHistory => activeHistory(fixture.store.getState().workspace)!;
const entry = (fixture: WriteFixture, number: number) => historyOf(fixture).entries.find((e) => e.number === number)!;

describe('restoreVersion', () => {
  it('appends an entry restored from the older one, which becomes current, and shows it from the start', async () => {
    const fixture = await edited();
    const calculated = entry(fixture, 2);
    fixture.store.getState().openModal({ type: 'layoutHistory' });
    fixture.store.getState().patch({ selectedUnitId: 'a:1', selectedCargoId: 'a', containerIndex: 1, visibleStep: 1 });
    const before = activeProjectOf(fixture.store.getState().workspace);

    expect(await restoreVersion(fixture.ports, calculated)).toBe(true);

    const state = fixture.store.getState();
    const history = historyOf(fixture);
    const last = history.entries.at(-1)!;
    expect(history.entries).toHaveLength(5);
    expect(last).toMatchObject({ number: 5, reason: 'Восстановлена версия 2', restoredFrom: calculated.id });
    expect(history.currentId).toBe(last.id);
    // The plan came back with its project, under the active id, stamped now.
    expect(state.workspace.plans.p1?.placements).toEqual(calculated.plan!.placements);
    expect(activeProjectOf(state.workspace)).toMatchObject({ id: 'p1', updatedAt: '2026-03-04T05:06:07.000Z', cargo: calculated.project.cargo });
    // A copy: nothing of the stored entry is shared with the new state.
    expect(activeProjectOf(state.workspace).cargo).not.toBe(calculated.project.cargo);
    expect(state.undoStack.past.at(-1)?.project).toEqual(before);
    expect(state).toMatchObject({ modal: null, selectedUnitId: null, selectedCargoId: null, containerIndex: 0, visibleStep: Infinity });
    expect(state.toast).toBe(HISTORY_TEXTS.restored);
    expect(fixture.stopRuns).toHaveBeenCalled();
  });

  it('appends an entry even when the restored state equals the current one', async () => {
    const fixture = await edited();
    // Entry 2 holds the plan the current state lacks; entry 1 is the current state exactly.
    const original = entry(fixture, 1);
    expect(await restoreVersion(fixture.ports, original)).toBe(true);
    const history = historyOf(fixture);
    expect(history.entries.map((e) => e.number)).toEqual([1, 2, 3, 4, 5]);
    expect(history.entries.at(-1)).toMatchObject({ restoredFrom: original.id, reason: 'Восстановлена версия 1' });
    expect(fixture.store.getState().workspace.plans.p1).toBeUndefined();
  });

  it('restores an entry without a plan: the project returns without one', async () => {
    const fixture = await edited();
    expect(fixture.store.getState().workspace.plans.p1).toBeUndefined();
    await restoreVersion(fixture.ports, entry(fixture, 2));
    expect(fixture.store.getState().workspace.plans.p1).toBeDefined();
    const edit = entry(fixture, 3);
    expect(edit.plan).toBeUndefined();
    expect(await restoreVersion(fixture.ports, edit)).toBe(true);
    const state = fixture.store.getState();
    expect(state.workspace.plans.p1).toBeUndefined();
    expect(activeProjectOf(state.workspace).cargo).toEqual(edit.project.cargo);
  });

  it('refuses a plan that no longer verifies, keeps the dialog open and changes nothing', async () => {
    const fixture = await edited();
    const calculated = entry(fixture, 2);
    const [moved, ...rest] = calculated.plan!.placements;
    const broken: Plan = { ...calculated.plan!, placements: [{ ...moved!, x: 10_000 }, ...rest] };
    fixture.store.getState().openModal({ type: 'layoutHistory' });
    const before = fixture.store.getState();
    const writes = fixture.written.length;
    expect(await restoreVersion(fixture.ports, { ...calculated, plan: broken })).toBe(false);
    const after = fixture.store.getState();
    expect(after.toast).toBe(WRITE_MESSAGES.layoutRejected);
    expect(after.workspace).toBe(before.workspace);
    expect(after.undoStack).toBe(before.undoStack);
    expect(after.modal).toEqual({ type: 'layoutHistory' });
    expect(fixture.written).toHaveLength(writes);
  });
});

describe('anchorVersion', () => {
  it('marks an entry with a plan without a history entry or an undo snapshot', async () => {
    const fixture = await edited();
    const before = fixture.store.getState();
    const calculated = entry(fixture, 2);
    expect(await anchorVersion(fixture.ports, calculated.id)).toBe(true);
    const after = fixture.store.getState();
    const history = historyOf(fixture);
    expect(history.anchorId).toBe(calculated.id);
    expect(history.entries).toEqual(activeHistory(before.workspace)!.entries);
    expect(history.currentId).toBe(activeHistory(before.workspace)!.currentId);
    expect(after.undoStack).toBe(before.undoStack);
    expect(after.toast).toBe(HISTORY_TEXTS.anchorSaved);
    // The anchor is kept by the next change.
    await applyProjectPatch(fixture.ports, { cargo: [box('a', 5)] });
    expect(historyOf(fixture).anchorId).toBe(calculated.id);
  });

  it('refuses an entry without a plan and writes nothing', async () => {
    const fixture = await edited();
    const writes = fixture.written.length;
    expect(await anchorVersion(fixture.ports, entry(fixture, 3).id)).toBe(false);
    expect(fixture.written).toHaveLength(writes);
    expect(historyOf(fixture).anchorId).toBeUndefined();
  });
});

describe('while a save is in flight', () => {
  const cases = [
    ['restore', (f: WriteFixture) => restoreVersion(f.ports, entry(f, 2))],
    ['anchor', (f: WriteFixture) => anchorVersion(f.ports, entry(f, 2).id)],
  ] as const;
  it.each(cases)('the %s is refused with the waiting text', async (_name, act) => {
    const fixture = await edited();
    const release = fixture.hold();
    const saving = applyProjectPatch(fixture.ports, { cargo: [box('a', 4)] });
    const history = historyOf(fixture);
    expect(await act(fixture)).toBe(false);
    expect(fixture.store.getState().toast).toBe(WAIT_FOR_SAVING);
    release();
    expect(await saving).toBe(true);
    // Only the held edit was written.
    expect(historyOf(fixture).entries).toHaveLength(history.entries.length + 1);
    expect(historyOf(fixture).anchorId).toBeUndefined();
  });
});
