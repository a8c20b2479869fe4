import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { defaultAISettings } from '../../ai';
import { box, project } from '../../engine/projects.fixture';
import { compiledEngine, planningEngine } from '../../engine/wasm.fixture';
import type { PlanningEngine, Project } from '../../engine';
import type { Locale } from '../../i18n';
import { type GuardResult, menuCommandIds, type MenuCommandId } from '../../shell';
import type { PackingReply, PackingWorkerHandle } from '../../workers';
import { WAIT_FOR_SAVING, type Workspace, type WorkspaceSession, type WorkspaceSnapshot } from '../../workspace';
import { createPlannerSelectors, createPlannerStore, type PlannerStore } from '../state';
import { hostCloseDecision, hostCloseFailed, hostFileOpened, UPDATE_FAILED } from '../../app/host-hooks';
import { menuHandlers } from '../../app/menu-actions';
import { restoreWorkspaceState } from './restore';
import { PlanningRuns } from '../runs';
import { parseSharedLinks } from './shared-links';
import { storageChecks, TAB_CONFLICT, OLDER_WORKSPACE_KEY } from './storage-checks';

let engine: PlanningEngine;
beforeAll(async () => {
  engine = await planningEngine();
});

afterEach(() => {
  vi.unstubAllGlobals();
});

const one = project([box('a', 2)], { id: 'p1', name: 'One' });
const three = project([box('b', 2)], { id: 'p3', name: 'Three', equipment: { ...one.equipment, count: 3 } });

function workspaceOf(projects: Project[], activeId = projects[0]!.id): Workspace {
  return { version: 1, projects, activeId, catalog: [], plans: Object.create(null) };
}

function sessionStub(fields: Partial<WorkspaceSession> = {}): WorkspaceSession {
  return {
    bootstrap: 'existing',
    loaded: true,
    ready: true,
    editReady: true,
    busy: false,
    dialog: 'none',
    pendingName: null,
    pendingIsRecovery: false,
    fileName: 'workspace.quillabrandt',
    encrypted: false,
    includeSecrets: false,
    error: '',
    recoveryState: 'ready',
    recoveryStatus: 'saved',
    recoveryBlocked: false,
    recoveryError: '',
    dirty: true,
    hasFile: false,
    hasBinding: false,
    hasOriginalRecovery: false,
    setDialog: () => {},
    setFileName: () => {},
    canEdit: () => true,
    guard: () => true,
    commitWorkspace: async () => {},
    changed: async () => true,
    getSnapshot: () => {
      throw new Error('unused');
    },
    restoreSnapshot: async () => {},
    open: async () => ({ status: 'cancelled' }),
    openDescriptor: async () => ({ status: 'opened' }),
    receiveFile: async () => ({ status: 'opened' }),
    unlock: async () => ({ status: 'opened' }),
    requestSave: () => {},
    save: async () => ({ status: 'saved' }),
    saveForLeave: async () => ({ status: 'ok', delivery: 'durable' }),
    lock: async () => {},
    startFresh: async () => ({ status: 'opened' }),
    exportOriginalRecovery: async () => ({ status: 'saved' }),
    downloadOriginalRecovery: async () => ({ status: 'saved' }),
    close: () => {},
    show: () => {},
    ...fields,
  };
}

function storeWith(session: WorkspaceSession = sessionStub(), workspace = workspaceOf([one])): PlannerStore {
  const store = createPlannerStore({ workspace });
  store.getState().bindSession(session);
  return store;
}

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

describe('restoring a workspace', () => {
  function snapshot(workspace: Workspace, preferences: WorkspaceSnapshot['preferences']): WorkspaceSnapshot {
    return {
      format: 'tessmorvelle-workspace',
      schemaVersion: 1,
      workspaceId: 'w',
      createdAt: 't',
      updatedAt: 't',
      workspace,
      preferences,
      personalAI: { settings: defaultAISettings, conversations: { version: 1, conversations: Object.create(null) } },
    };
  }

  function deps(store: PlannerStore, current: Locale = 'de') {
    const language = { current: () => current, load: vi.fn(async (_locale: Locale) => {}), set: vi.fn(async (_locale: Locale) => {}) };
    return { store, language, stopRuns: vi.fn(), conversations: { loadConversations: vi.fn() } };
  }

  it.each([
    ['recovery', 'de'],
    ['file', 'fr'],
  ] as const)('from %s sets the language %s', async (source, language) => {
    vi.stubGlobal('window', { location: { hash: '' } });
    const store = storeWith();
    const d = deps(store);
    await restoreWorkspaceState(d, snapshot(workspaceOf([three]), { language: 'fr' }), false, source);
    expect(d.language.load).toHaveBeenCalledWith(language);
    expect(d.language.set).toHaveBeenCalledWith(language);
  });

  it('shows the last vehicle for a bin beyond them, and resets what belonged to the old workspace', async () => {
    vi.stubGlobal('window', { location: { hash: '' } });
    const store = storeWith();
    store.getState().patch({ selectedCargoId: 'a', cargoSearch: 'x', tab: 'checks', storageError: 'old', originalStorageDamaged: true, sharedLinks: new Map([['p1', { projectId: 's', baseRevision: 'r', number: 1 }]]) });
    store.getState().openModal({ type: 'settings' });
    const d = deps(store);
    const next = workspaceOf([three]);
    await restoreWorkspaceState(d, snapshot(next, { language: 'en', bin: 7, page: 'catalog', editor: { step: 50 } }), true, 'file');
    expect(store.getState()).toMatchObject({
      workspace: next,
      containerIndex: 2,
      epoch: 1,
      page: 'catalog',
      tab: 'cargo',
      selectedCargoId: null,
      cargoSearch: '',
      modal: null,
      storageError: null,
      originalStorageDamaged: false,
      protected: true,
      editor: { open: false, remount: 1, preferences: { step: 50, view: 'perspective', tool: 'move', mode: 'move' } },
    });
    expect(store.getState().sharedLinks.size).toBe(0);
    expect(d.conversations.loadConversations).toHaveBeenCalledWith(expect.anything(), new Set(['p3']));
    expect(d.stopRuns).toHaveBeenCalled();
  });

  it('opens the freight page again when the address asks for it, and stores the team and freight pages as the planner', async () => {
    vi.stubGlobal('window', { location: { hash: '#linkport' } });
    const store = storeWith();
    await restoreWorkspaceState(deps(store), snapshot(workspaceOf([one]), { language: 'en', page: 'help' }), false, 'recovery');
    expect(store.getState().page).toBe('linkport');
    const select = createPlannerSelectors(engine);
    expect(select.preferences(store.getState(), 'en').page).toBe('planner');
    store.getState().patch({ page: 'team' });
    expect(select.preferences(store.getState(), 'en').page).toBe('planner');
  });

  it('is refused while an update is applied, also when one starts during the catalogue load', async () => {
    vi.stubGlobal('window', { location: { hash: '' } });
    const store = storeWith();
    const d = deps(store);
    d.language.load.mockImplementation(async () => store.getState().patch({ updateApplying: true }));
    await expect(restoreWorkspaceState(d, snapshot(workspaceOf([three]), { language: 'en' }), false, 'file')).rejects.toThrow(WAIT_FOR_SAVING);
    expect(store.getState().workspace.projects[0]).toBe(one);
    await expect(restoreWorkspaceState(d, snapshot(workspaceOf([three]), { language: 'en' }), false, 'file')).rejects.toThrow(WAIT_FOR_SAVING);
    expect(store.getState().epoch).toBe(0);
  });

  it('raises the epoch, so a worker reply started before it is dropped', async () => {
    vi.stubGlobal('window', { location: { hash: '' } });
    const worker: PackingWorkerHandle & { terminated: number } = {
      postMessage: () => {},
      terminate() {
        this.terminated += 1;
      },
      onmessage: null,
      onerror: null,
      terminated: 0,
    };
    const store = storeWith(sessionStub(), workspaceOf([one]));
    const runs = new PlanningRuns({ store, engine, module: await compiledEngine(), createWorker: () => worker });
    expect(runs.calculateLayout(one)).toBe(true);
    // The restore comes from outside the runs: the running worker is not told.
    await restoreWorkspaceState({ ...deps(store), stopRuns: () => {} }, snapshot(workspaceOf([one]), { language: 'en' }), false, 'file');
    const reply: PackingReply = { result: engine.packProject(one) };
    worker.onmessage!({ data: reply } as MessageEvent<PackingReply>);
    await runs.settled();
    expect(store.getState().workspace.plans.p1).toBeUndefined();
    expect(worker.terminated).toBeGreaterThan(0);
    expect(store.getState().toast).toBe('');
    store.getState().dispose();
  });
});

describe('shared links', () => {
  const link = { projectId: 's1', baseRevision: 'r1', number: 3 };
  it.each([
    ['no text', null, []],
    ['unreadable text', '{', []],
    ['an array', '[1]', []],
    ['a good entry', JSON.stringify({ p1: link }), ['p1']],
    ['a reserved key', '{"__proto__":{"projectId":"s1","baseRevision":"r1","number":3},"p1":' + JSON.stringify(link) + '}', ['p1']],
    ['"constructor" and "prototype" keys', JSON.stringify({ constructor: link, prototype: link }), []],
    ['a reserved id inside', JSON.stringify({ p1: { ...link, projectId: '__proto__' } }), []],
    ['an undeclared member', JSON.stringify({ p1: { ...link, extra: 1 } }), []],
    ['a malformed entry beside a good one', JSON.stringify({ p1: { ...link, number: 'x' }, p2: link }), ['p2']],
  ] as const)('%s', (_name, text, keys) => {
    const links = parseSharedLinks(text);
    expect(links).toBeInstanceOf(Map);
    expect([...links.keys()]).toEqual(keys);
    expect(({} as Record<string, unknown>).projectId).toBeUndefined();
  });
});

describe('older local workspace checks', () => {
  function storage(initial: string | null) {
    const data = new Map<string, string>(initial === null ? [] : [[OLDER_WORKSPACE_KEY, initial]]);
    return {
      data,
      getItem: (key: string) => data.get(key) ?? null,
      removeItem: (key: string) => void data.delete(key),
    };
  }

  it('fails with the tab conflict once another tab changed the text', () => {
    const s = storage('{"a":1}');
    const checks = storageChecks(storeWith(), s);
    expect(() => checks.validate()).not.toThrow();
    s.data.set(OLDER_WORKSPACE_KEY, '{"a":2}');
    expect(() => checks.validate()).toThrow(TAB_CONFLICT);
    expect(() => checks.protectionChanged(true)).toThrow(TAB_CONFLICT);
    expect(s.data.has(OLDER_WORKSPACE_KEY)).toBe(true);
  });

  it('a protection change removes the older workspace once, marks the workspace protected and clears the storage error', () => {
    const s = storage('{"a":1}');
    const store = storeWith();
    store.getState().patch({ storageError: 'x' });
    const checks = storageChecks(store, s);
    checks.protectionChanged(true);
    expect(s.data.has(OLDER_WORKSPACE_KEY)).toBe(false);
    expect(store.getState()).toMatchObject({ protected: true, storageError: null });
    expect(() => checks.validate()).not.toThrow();
  });
});

// The first import of the root loads the planner's whole module graph, which takes
// longer than a test's default time while the other files run beside it.
describe('the start workspace', () => {
  const storage = (text: string | null) => ({ getItem: () => text });

  it('is one new project named in the current language on a first start', async () => {
    const { startWorkspace } = await import('./start');
    const start = startWorkspace(engine, storage(null));
    expect(start).toMatchObject({ error: null, fromOlderLocalStore: false });
    expect(start.workspace.projects.map((p) => p.name)).toEqual(['New upload']);
  });

  it('is the example project with the error when the older workspace cannot be read, and the older one when it can', async () => {
    const { startWorkspace } = await import('./start');
    const broken = startWorkspace(engine, storage('{"version":1'));
    expect(broken.error).not.toBeNull();
    expect(broken.workspace.projects[0]!.name).toBe('Оборудование для производства');
    const stored = JSON.stringify({ version: 1, projects: [one], activeId: one.id, catalog: [], plans: {} });
    const older = startWorkspace(engine, storage(stored));
    expect(older).toMatchObject({ error: null, fromOlderLocalStore: true });
    expect(older.workspace.projects.map((p) => p.name)).toEqual(['One']);
    // The error sets the damaged mark, so no write replaces what could not be read.
    expect(createPlannerStore({ workspace: broken.workspace, storageError: broken.error }).getState().originalStorageDamaged).toBe(true);
  });
});
