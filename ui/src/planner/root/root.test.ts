import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { defaultAISettings } from '../../ai';
import { box, project } from '../../engine/projects.fixture';
import { compiledEngine, planningEngine } from '../../engine/wasm.fixture';
import type { PlanningEngine } from '../../engine';
import type { Locale } from '../../i18n';
import type { PackingReply, PackingWorkerHandle } from '../../workers';
import { WAIT_FOR_SAVING, type Workspace, type WorkspaceSnapshot } from '../../workspace';
import { createPlannerSelectors, createPlannerStore, type PlannerStore } from '../state';
import { restoreWorkspaceState } from './restore';
import { one, sessionStub, storeWith, workspaceOf } from './session-stub.fixture';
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

const three = project([box('b', 2)], { id: 'p3', name: 'Three', equipment: { ...one.equipment, count: 3 } });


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
