import { describe, expect, it } from 'vitest';
import { box, project } from '../../engine/projects.fixture';
import type { Plan, Project } from '../../engine';
import { WAIT_FOR_SAVING } from '../../workspace';
import { applyProjectPatch, commitProjectChange, commitUndoableChange } from './commit';
import { commitWorkspace } from './write';
import { WRITE_MESSAGES } from './messages';
import { switchProject } from './projects';
import { REASONS } from './reasons';
import { activeProjectOf } from './selectors';
import { workspaceOf, writeFixture } from './write.fixture';

const first = project([box('a', 2), box('b', 1)], { id: 'p1' });
const second = project([box('c', 1)], { id: 'p2', name: 'Second' });

const reasons = (fixture: { store: { getState(): { workspace: { histories?: Record<string, { entries: readonly { reason: string }[] }> } } } }, id = 'p1') =>
  fixture.store.getState().workspace.histories?.[id]?.entries.map((entry) => entry.reason) ?? [];

/** A plan of the project with one unit moved out of the body. */
function brokenPlan(plan: Plan): Plan {
  const [moved, ...rest] = plan.placements;
  return { ...plan, placements: [{ ...moved!, x: 10_000 }, ...rest] };
}

describe('history entries', () => {
  it('records the state before the first change of a project without history, then the change', async () => {
    const fixture = await writeFixture(workspaceOf([first]));
    expect(await applyProjectPatch(fixture.ports, { cargo: [box('a', 3), box('b', 1)] })).toBe(true);
    expect(reasons(fixture)).toEqual(['Состояние до изменений', 'Изменён груз: Box a']);
    const history = fixture.store.getState().workspace.histories!.p1!;
    expect(history.currentId).toBe(history.entries.at(-1)!.id);
    expect(history.entries.at(-1)!.project.updatedAt).toBe('2026-03-04T05:06:07.000Z');
  });

  it('appends nothing for an unchanged state and always appends a restore', async () => {
    const fixture = await writeFixture(workspaceOf([first]));
    await applyProjectPatch(fixture.ports, { cargo: [box('a', 3), box('b', 1)] });
    // Only updatedAt changes: the same state as the current entry.
    expect(await applyProjectPatch(fixture.ports, {})).toBe(true);
    expect(reasons(fixture)).toHaveLength(2);
    const stored = activeProjectOf(fixture.store.getState().workspace);
    const restoredFrom = fixture.store.getState().workspace.histories!.p1!.entries[0]!.id;
    const reason = 'Восстановлена версия 1';
    expect(await commitProjectChange(fixture.ports, { project: stored, reason, restoredFrom })).toBe(true);
    const entries = fixture.store.getState().workspace.histories!.p1!.entries;
    expect(entries.map((entry) => entry.reason)).toEqual(['Состояние до изменений', 'Изменён груз: Box a', reason]);
    expect(entries.at(-1)!.restoredFrom).toBe(restoredFrom);
  });

  it('refuses a plan that does not verify and writes nothing', async () => {
    const fixture = await writeFixture(workspaceOf([first]));
    const before = fixture.store.getState();
    const plan = brokenPlan(fixture.engine.packProject(first));
    expect(await commitProjectChange(fixture.ports, { project: first, plan, reason: REASONS.pinned })).toBe(false);
    const after = fixture.store.getState();
    expect(after.toast).toBe(WRITE_MESSAGES.layoutRejected);
    expect(after.workspace).toBe(before.workspace);
    expect(after.undoStack).toBe(before.undoStack);
    expect(fixture.written).toEqual([]);
  });

  it('stores a verified plan under the canonical fingerprint and drops it with a patch', async () => {
    const fixture = await writeFixture(workspaceOf([first]));
    const plan = fixture.engine.packProject(first);
    // The same fingerprint written another way: stored in the project's canonical text.
    const spaced = { ...plan, fingerprint: ` ${plan.fingerprint}` };
    expect(await commitProjectChange(fixture.ports, { project: first, plan: spaced, reason: REASONS.recalculated })).toBe(true);
    const stored = fixture.store.getState().workspace.plans.p1;
    expect(stored?.fingerprint).toBe(fixture.engine.planFingerprint(first));
    expect(stored?.placements).toEqual(plan.placements);
    await applyProjectPatch(fixture.ports, { floorFirst: false });
    expect(fixture.store.getState().workspace.plans.p1).toBeUndefined();
    expect(reasons(fixture).at(-1)).toBe(REASONS.placementConditions);
  });
});

const ORG = '6f1c2a7e-3b4d-4c5e-8f90-1a2b3c4d5e6f';
const reference = (n: number) => ({ organizationId: ORG, entryId: `00000000-0000-4000-8000-00000000000${n}`, version: 1 });

describe('undoable changes', () => {
  it('push the state they replaced, and nothing when refused', async () => {
    const fixture = await writeFixture(workspaceOf([first]));
    const plan = fixture.engine.packProject(first);
    expect(await commitUndoableChange(fixture.ports, { project: first, plan, reason: REASONS.recalculated })).toBe(true);
    const renamed = { ...first, name: 'Renamed' };
    expect(await commitUndoableChange(fixture.ports, { project: renamed, plan, reason: REASONS.personalAi })).toBe(true);
    expect(fixture.store.getState().undoStack.past.map((s) => [s.project, s.plan])).toEqual([
      [first, undefined],
      [first, plan],
    ]);
    expect(await commitUndoableChange(fixture.ports, { project: first, plan: brokenPlan(plan), reason: REASONS.unpinned })).toBe(false);
    expect(fixture.store.getState().undoStack.past).toHaveLength(2);
  });
});

describe('what a change drops', () => {
  it('removes the unit codes and catalogue references of a deleted row in the same write', async () => {
    const coded: Project = {
      ...first,
      unitIdentifiers: { version: 1, bindings: [{ unitId: 'a:1', kind: 'barcode', value: 'ABC-1' }, { unitId: 'b:1', kind: 'barcode', value: 'ABC-2' }] },
      catalogReferences: { a: reference(1), b: reference(2) },
    };
    const fixture = await writeFixture(workspaceOf([coded]));
    expect(await applyProjectPatch(fixture.ports, { cargo: [box('a', 2)] })).toBe(true);
    expect(fixture.written).toHaveLength(1);
    const written = fixture.written[0]!.projects[0]!;
    expect(written.unitIdentifiers?.bindings.map((b) => b.unitId)).toEqual(['a:1']);
    expect(Object.keys(written.catalogReferences ?? {})).toEqual(['a']);
    expect(reasons(fixture).at(-1)).toBe('Удалён груз: Box b');
  });

  it('stores a catalogue update with the change, pruning identities of missing items', async () => {
    const fixture = await writeFixture(workspaceOf([first]));
    const catalog = { catalog: [box('item', 1)], catalogIdentity: { item: { productId: 'P-1', codes: [] }, gone: { productId: 'P-2', codes: [] } } };
    expect(await applyProjectPatch(fixture.ports, { cargo: [box('a', 1), box('b', 1)] }, catalog)).toBe(true);
    const { workspace } = fixture.store.getState();
    expect(workspace.catalog.map((item) => item.id)).toEqual(['item']);
    expect(Object.keys(workspace.catalogIdentity ?? {})).toEqual(['item']);
  });
});

describe('the gate and the epoch', () => {
  it('refuses a second edit while a write runs, without queueing it', async () => {
    const fixture = await writeFixture(workspaceOf([first, second]));
    const release = fixture.hold();
    const patch = applyProjectPatch(fixture.ports, { cargo: [box('a', 5)] });
    // The mark is set before the session answers: both are refused at once.
    expect(fixture.store.getState().commitRunning).toBe(true);
    expect(await applyProjectPatch(fixture.ports, { cargo: [] })).toBe(false);
    expect(await switchProject(fixture.ports, 'p2')).toBe(false);
    expect(fixture.store.getState().toast).toBe(WAIT_FOR_SAVING);
    release();
    expect(await patch).toBe(true);
    expect(fixture.written).toHaveLength(1);
    const state = fixture.store.getState();
    expect(state.commitRunning).toBe(false);
    expect(state.workspace.activeId).toBe('p1');
    expect(activeProjectOf(state.workspace).cargo.map((row) => row.quantity)).toEqual([5]);
  });

  it('treats a write as failed when the workspace was restored meanwhile', async () => {
    const fixture = await writeFixture(workspaceOf([first]));
    const release = fixture.hold();
    const patch = applyProjectPatch(fixture.ports, { cargo: [box('a', 5)] });
    const restored = workspaceOf([second]);
    fixture.store.setState({ workspace: restored, epoch: 1 });
    release();
    expect(await patch).toBe(false);
    const state = fixture.store.getState();
    expect(state.workspace).toBe(restored);
    expect(state.storageError).toMatch(/^Change not applied: failed to save history\. .* The workspace changed\. The request was stopped\.$/);
    expect(state.undoStack.past).toHaveLength(0);
    expect(state.commitRunning).toBe(false);
  });

  it.each<[string, Error, RegExp]>([
    ['another tab', Object.assign(new Error('The recovery copy changed in another tab.'), { name: 'WorkspaceRecoveryConflict' }), /^Change was not applied: data changed in another tab\. Save a JSON copy and reload the page\.$/],
    // The session's failures are the recovery copy on disk not written: its own words, no browser storage.
    ['a write the session stopped', new Error('Рабочая область изменилась. Запрос остановлен.'), /^The workspace changed\. The request was stopped\.$/],
    ['a failed recovery write', new Error('Не удалось сохранить копию восстановления. Сохраните рабочую область в файл.'), /^Could not save the recovery copy\. Save your workspace to a file\.$/],
    ['a failure in the engine\'s words', new Error('securing.renewEpoch: invalid newProject; cargo[11].name: expected 0 to 20000 UTF-16 units'), /^Could not save the recovery copy\. Save your workspace to a file\.$/],
  ])('shows the storage error of %s and keeps the workspace', async (_, error, text) => {
    const fixture = await writeFixture(workspaceOf([first]));
    const before = fixture.store.getState().workspace;
    const release = fixture.hold();
    const writing = commitWorkspace(fixture.store, workspaceOf([first, second]));
    release(error);
    expect(await writing).toBe(false);
    expect(fixture.store.getState()).toMatchObject({ workspace: before, commitRunning: false });
    expect(fixture.store.getState().storageError).toMatch(text);
  });

  it('writes nothing while the original storage is marked damaged', async () => {
    const fixture = await writeFixture(workspaceOf([first]));
    fixture.store.setState({ originalStorageDamaged: true });
    expect(await applyProjectPatch(fixture.ports, { cargo: [box('a', 5)] })).toBe(false);
    expect(fixture.written).toEqual([]);
    expect(fixture.store.getState().storageError).toMatch(/Original storage damaged\. Save a JSON copy before recovery\.$/);
  });

  it('stamps the last saved time and clears the storage error on success', async () => {
    const fixture = await writeFixture(workspaceOf([first]));
    fixture.store.setState({ storageError: 'earlier' });
    expect(await applyProjectPatch(fixture.ports, { cargo: [box('a', 5)] })).toBe(true);
    expect(fixture.store.getState()).toMatchObject({ storageError: null, lastSavedAt: 2_000 });
    expect(fixture.stopRuns).toHaveBeenCalled();
  });
});
