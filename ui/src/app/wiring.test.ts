import { afterEach, describe, expect, it, vi } from 'vitest';
import type { GuardResult } from '../shell';
import { menuCommandIds, type MenuCommandId } from '../shell';
import { sessionStub, storeWith } from '../planner/root/session-stub.fixture';
import { hostCloseDecision, hostCloseFailed, hostFileOpened, UPDATE_FAILED } from './host-hooks';
import { menuHandlers } from './menu-actions';

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('menu commands', () => {
  const cases = menuCommandIds.flatMap((id) => [
    [id, false],
    [id, true],
  ]) as [MenuCommandId, boolean][];

  it.each(cases)('%s with an update applied = %s', (id, applying) => {
    vi.stubGlobal('window', { dispatchEvent: vi.fn() });
    const requestSave = vi.fn();
    const store = storeWith(sessionStub({ requestSave }));
    const deps = {
      store,
      addProject: vi.fn(),
      openWorkspace: vi.fn(),
      exportPdf: vi.fn(),
      undo: vi.fn(),
      redo: vi.fn(),
      signOut: vi.fn(),
    };
    store.getState().patch({ updateApplying: applying });
    const before = store.getState();
    menuHandlers(deps)[id]!();
    const ran =
      Object.values(deps).filter((value) => typeof value === 'function' && vi.isMockFunction(value) && value.mock.calls.length > 0).length +
      requestSave.mock.calls.length +
      (window.dispatchEvent as ReturnType<typeof vi.fn>).mock.calls.length +
      (store.getState() !== before ? 1 : 0);
    expect(ran).toBe(applying ? 0 : 1);
  });

  it('adds a project only through an open gate', () => {
    const store = storeWith();
    const addProject = vi.fn();
    const handlers = menuHandlers({ store, addProject, openWorkspace: vi.fn(), exportPdf: vi.fn(), undo: vi.fn(), redo: vi.fn(), signOut: vi.fn() });
    store.getState().patch({ commitRunning: true });
    handlers.new!();
    expect(addProject).not.toHaveBeenCalled();
  });
});

describe('host close decision', () => {
  const proceed = (saved: boolean): GuardResult => ({ decision: 'proceed', saved, discarded: !saved });
  const cancel: GuardResult = { decision: 'cancel' };
  // reason, commit running, AI pending, session busy, guard answer → decision, guard asked, update applied after
  const table: [string, boolean, boolean, boolean, GuardResult, string, boolean, boolean][] = [
    ['window', false, false, false, proceed(true), 'save', true, false],
    ['window', false, false, false, proceed(false), 'discard', true, false],
    ['window', false, false, false, cancel, 'cancel', true, false],
    ['window', true, true, true, proceed(false), 'discard', true, false],
    ['quit', false, false, true, proceed(true), 'save', true, false],
    ['update', false, false, false, proceed(true), 'save', true, true],
    ['update', false, false, false, proceed(false), 'discard', true, true],
    ['update', false, false, false, cancel, 'cancel', true, false],
    ['update', true, false, false, proceed(true), 'cancel', false, false],
    ['update', false, true, false, proceed(true), 'cancel', false, false],
    ['update', false, false, true, proceed(true), 'cancel', false, false],
  ];

  it.each(table)('%s (commit %s, AI %s, busy %s) answers as expected', async (reason, commit, ai, busy, answer, decision, asked, applying) => {
    const store = storeWith(sessionStub({ busy }));
    store.getState().patch({ commitRunning: commit });
    const confirm = vi.fn(async () => answer);
    const stopForUpdate = vi.fn();
    await expect(hostCloseDecision({ store, confirm, aiPending: () => ai, stopForUpdate }, { requestId: 'r', reason })).resolves.toBe(decision);
    expect(confirm).toHaveBeenCalledTimes(asked ? 1 : 0);
    if (asked) expect(confirm).toHaveBeenCalledWith(reason === 'update' ? 'restart' : 'close');
    expect(store.getState().updateApplying).toBe(applying);
    expect(stopForUpdate).toHaveBeenCalledTimes(applying ? 1 : 0);
  });

  it('cancels every request while an update is applied, and looks again after the question', async () => {
    const store = storeWith();
    store.getState().patch({ updateApplying: true });
    const confirm = vi.fn(async () => proceed(true));
    const deps = { store, confirm, aiPending: () => false, stopForUpdate: vi.fn() };
    await expect(hostCloseDecision(deps, { requestId: 'a', reason: 'window' })).resolves.toBe('cancel');
    expect(confirm).not.toHaveBeenCalled();

    store.getState().patch({ updateApplying: false });
    // A commit starts while the question is open: a discard would lose it.
    const racing = vi.fn(async () => {
      store.getState().patch({ commitRunning: true });
      return proceed(false);
    });
    await expect(hostCloseDecision({ ...deps, confirm: racing }, { requestId: 'b', reason: 'update' })).resolves.toBe('cancel');
    expect(store.getState().updateApplying).toBe(false);
  });

  it('a failed update close clears the lock and says so', () => {
    const store = storeWith();
    store.getState().patch({ updateApplying: true });
    hostCloseFailed(store, { requestId: 'a', reason: 'update' });
    expect(store.getState()).toMatchObject({ updateApplying: false, toast: UPDATE_FAILED });
    store.getState().dispose();
  });

  it('a handed-over file opens only after the guard proceeds and while no update runs', async () => {
    const openDescriptor = vi.fn(async () => ({ status: 'opened' as const }));
    const store = storeWith(sessionStub({ openDescriptor }));
    const event = { descriptor: { ref: 'r', displayName: 'plan.quillabrandt', size: 1, digest: 'd', modifiedAt: 0, kind: 'file' }, source: 'association' } as never;
    await hostFileOpened({ store, confirm: async () => cancel }, event);
    const confirm = vi.fn(async () => proceed(false));
    await hostFileOpened({ store, confirm }, event);
    expect(confirm).toHaveBeenCalledWith('file-association', 'plan.quillabrandt');
    expect(openDescriptor).toHaveBeenCalledTimes(1);
    store.getState().patch({ updateApplying: true });
    await hostFileOpened({ store, confirm }, event);
    expect(openDescriptor).toHaveBeenCalledTimes(1);
  });
});
