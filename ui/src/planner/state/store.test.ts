import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { box, project } from '../../engine/projects.fixture';
import { planningEngine } from '../../engine/wasm.fixture';
import type { Plan, PlanningEngine, Project } from '../../engine';
import { WAIT_FOR_SAVING, type Workspace, type WorkspaceSession } from '../../workspace';
import { createPlannerSelectors } from './selectors';
import { createPlannerStore, TOAST_MS } from './store';

function workspaceOf(projects: Project[], plans: Record<string, Plan> = {}): Workspace {
  return { version: 1, projects, activeId: projects[0]!.id, catalog: [], plans };
}

const first = project([box('a', 4)], { id: 'p1', name: 'First' });
const second = project([box('b', 2, 50, { weight: null, shape: 'cylinder' })], { id: 'p2', name: 'Second' });

/** A session whose commit waits until the test lets it finish. */
function heldSession(canEdit = true) {
  const written: Workspace[] = [];
  let release: (error?: Error) => void = () => {};
  const session = {
    editReady: true,
    canEdit: () => canEdit,
    commitWorkspace: (workspace: Workspace) =>
      new Promise<void>((resolve, reject) => {
        written.push(workspace);
        release = (error) => (error ? reject(error) : resolve());
      }),
  } as unknown as WorkspaceSession;
  return { session, written, release: (error?: Error) => release(error) };
}

afterEach(() => {
  vi.useRealTimers();
});

describe('updates', () => {
  it('keep the state object when nothing changes and unchanged records by identity otherwise', () => {
    const store = createPlannerStore({ workspace: workspaceOf([first, second]) });
    const before = store.getState();
    before.patch({ tab: 'cargo', zoom: 1 });
    before.patchRun({ calculating: false });
    before.patchEditor({ open: false });
    expect(store.getState()).toBe(before);

    before.patchRun({ calculating: true });
    const after = store.getState();
    expect(after).not.toBe(before);
    expect(after.run).not.toBe(before.run);
    expect(after.workspace).toBe(before.workspace);
    expect(after.exports).toBe(before.exports);
    expect(after.editor).toBe(before.editor);
  });

  it('replace the open dialog with the next one', () => {
    const store = createPlannerStore({ workspace: workspaceOf([first]) });
    store.getState().openModal({ type: 'settings' });
    store.getState().openModal({ type: 'cargoOrder', cargoId: 'a' });
    expect(store.getState().modal).toEqual({ type: 'cargoOrder', cargoId: 'a' });
    store.getState().closeModal();
    expect(store.getState().modal).toBeNull();
  });
});

describe('toast', () => {
  it('stays 4,200 ms after it was last set', () => {
    vi.useFakeTimers();
    const store = createPlannerStore({ workspace: workspaceOf([first]) });
    store.getState().notify('one');
    vi.advanceTimersByTime(3_000);
    store.getState().notify('two');
    vi.advanceTimersByTime(TOAST_MS - 1);
    expect(store.getState().toast).toBe('two');
    vi.advanceTimersByTime(1);
    expect(store.getState().toast).toBe('');
  });

  it('closes at once on dismiss, and a later timer does not clear a newer text', () => {
    vi.useFakeTimers();
    const store = createPlannerStore({ workspace: workspaceOf([first]) });
    store.getState().notify('one');
    store.getState().dismissToast();
    expect(store.getState().toast).toBe('');
    vi.advanceTimersByTime(TOAST_MS - 10);
    store.getState().notify('two');
    vi.advanceTimersByTime(20);
    expect(store.getState().toast).toBe('two');
  });
});

describe('edit gate', () => {
  it.each([
    ['no flag set', {}, true, true],
    ['an update applied', { updateApplying: true }, true, false],
    ['a commit running', { commitRunning: true }, true, false],
    ['the session refusing edits', {}, false, false],
  ])('with %s', (_name, flags, sessionAllows, open) => {
    const store = createPlannerStore({ workspace: workspaceOf([first]) });
    store.getState().bindSession(heldSession(sessionAllows).session);
    store.getState().patch(flags);
    // Read right after the flag is set: no render in between.
    expect(store.getState().canEdit()).toBe(open);
  });

  it('is closed without a session', () => {
    const store = createPlannerStore({ workspace: workspaceOf([first]) });
    expect(store.getState().canEdit()).toBe(false);
    expect(store.getState().editBlocked()).toBe(true);
  });

  it('lets one of two writes started in the same frame through', async () => {
    const store = createPlannerStore({ workspace: workspaceOf([first]), now: () => 1_000 });
    const held = heldSession();
    store.getState().bindSession(held.session);
    const next = workspaceOf([first, second]);
    const one = store.getState().writeWorkspace(next);
    const two = store.getState().writeWorkspace(workspaceOf([second]));
    expect(store.getState().commitRunning).toBe(true);
    held.release();
    expect(await one).toBe(true);
    expect(await two).toBe(false);
    expect(held.written).toEqual([next]);
    expect(store.getState()).toMatchObject({ workspace: next, commitRunning: false, lastSavedAt: 1_000, toast: WAIT_FOR_SAVING });
    store.getState().dispose();
  });

  it('drops a write the workspace was replaced under', async () => {
    const start = workspaceOf([first]);
    const store = createPlannerStore({ workspace: start });
    const held = heldSession();
    store.getState().bindSession(held.session);
    const writing = store.getState().writeWorkspace(workspaceOf([first, second]));
    store.getState().patch({ epoch: 1 });
    held.release();
    expect(await writing).toBe(false);
    expect(store.getState()).toMatchObject({ workspace: start, commitRunning: false });
    expect(store.getState().storageError).toMatch(/The workspace changed\. The request was stopped\.$/);
  });

  it('keeps the workspace and shows the refusal when the session fails', async () => {
    const start = workspaceOf([first]);
    const store = createPlannerStore({ workspace: start });
    const held = heldSession();
    store.getState().bindSession(held.session);
    const writing = store.getState().writeWorkspace(workspaceOf([second]));
    held.release(new Error('disk full'));
    expect(await writing).toBe(false);
    expect(store.getState()).toMatchObject({ workspace: start, commitRunning: false });
    // A text that is not the interface's own is not shown.
    expect(store.getState().storageError).toBe('Could not save the recovery copy. Save your workspace to a file.');
  });
});

describe('selectors', () => {
  let engine: PlanningEngine;
  beforeAll(async () => {
    engine = await planningEngine();
  });

  it('take the current plan from the engine and keep it while its inputs stay', () => {
    const plan = engine.packProject(first);
    const store = createPlannerStore({ workspace: workspaceOf([first, second], { p1: plan }) });
    const select = createPlannerSelectors(engine);
    expect(select.currentPlan(store.getState())).toBe(plan);
    store.getState().patch({ toast: 'x' });
    expect(select.shownPlacements(store.getState())).toBe(select.shownPlacements(store.getState()));
    expect(select.shownPlacements(store.getState())).toHaveLength(4);
    store.getState().patch({ containerIndex: 1 });
    expect(select.shownPlacements(store.getState())).toEqual([]);
    expect(select.volumeFill(store.getState())).toBeGreaterThan(0);

    // An edit of the packing inputs makes the stored plan stale.
    const edited = { ...first, cargo: [box('a', 5)] };
    store.getState().patch({ workspace: { ...store.getState().workspace, projects: [edited, second] } });
    expect(select.storedPlan(store.getState())).toBe(plan);
    expect(select.currentPlan(store.getState())).toBeUndefined();
    expect(select.volumeFill(store.getState())).toBe(0);
  });

  it('fall back to the first project and count totals, filters and validation', () => {
    const store = createPlannerStore({ workspace: { ...workspaceOf([second, first]), activeId: 'gone' } });
    const select = createPlannerSelectors(engine);
    const state = store.getState();
    expect(select.activeProject(state)).toBe(second);
    expect(select.totals(state)).toEqual({ units: 2, volume: expect.closeTo(2 * Math.PI * 0.25 ** 2 * 0.5, 9), unitsWithoutWeight: 2, rowsWithoutWeight: 1 });
    expect(select.validationMessages(state)).toEqual([]);
    state.patch({ shapeFilter: 'box' });
    expect(select.visibleCargo(store.getState())).toEqual([]);
    store.getState().patch({ shapeFilter: 'cylinder', cargoSearch: 'BOX B' });
    expect(select.visibleCargo(store.getState())).toEqual(second.cargo);
    store.getState().patch({ cargoSearch: 'crate' });
    expect(select.visibleCargo(store.getState())).toEqual([]);
    store.getState().patch({ cargoSearch: '', shapeFilter: 'all' });
    expect(select.visibleCargo(store.getState())).toBe(second.cargo);
  });

  it('give one preferences object while its values stay equal', () => {
    const store = createPlannerStore({ workspace: workspaceOf([first]) });
    const select = createPlannerSelectors(engine);
    const once = select.preferences(store.getState(), 'en');
    store.getState().patch({ toast: 'x', cargoSearch: 'y' });
    store.getState().patchEditor({ preferences: { ...store.getState().editor.preferences } });
    expect(select.preferences(store.getState(), 'en')).toBe(once);
    expect(select.preferences(store.getState(), 'de')).not.toBe(once);
    store.getState().patch({ page: 'team' });
    expect(select.preferences(store.getState(), 'de').page).toBe('planner');
    store.getState().patch({ containerIndex: 2 });
    expect(select.preferences(store.getState(), 'de').bin).toBe(2);
  });
});

describe('cloud space', () => {
  const space = (userId: string, organization = 'o1', role = 'admin') => ({ userId, organization, role, config: null });

  it.each([
    ['the same space again', space('u1'), 'share', true],
    ['another user', space('u2'), 'share', false],
    ['another role', space('u1', 'o1', 'viewer'), 'cloudTeam', false],
    ['another organisation', space('u1', 'o2'), 'aiImport', false],
    ['another user with an unrelated dialog', space('u2'), 'settings', true],
  ] as const)('%s', (_name, next, type, kept) => {
    const store = createPlannerStore({ workspace: workspaceOf([first]) });
    store.getState().setCloudOrg(space('u1'));
    store.getState().openModal({ type });
    store.getState().setCloudOrg(null);
    store.getState().setCloudOrg(next);
    expect(store.getState().modal !== null).toBe(kept);
    expect(store.getState().cloudOrg).toBe(next);
  });
});
