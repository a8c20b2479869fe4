import { beforeAll, describe, expect, it } from 'vitest';
import type { PlanningEngine, Project } from '../engine';
import { box, project } from '../engine/projects.fixture';
import { planningEngine } from '../engine/wasm.fixture';
import { LEGACY_WORKSPACE_KEY, LEGACY_WORKSPACE_UNREADABLE, loadLocalWorkspace } from '.';

const TIME = '2026-01-01T00:00:00.000Z';
let engine: PlanningEngine;
let first: Project;
let second: Project;
let stored: any;

beforeAll(async () => {
  engine = await planningEngine();
  first = project([box('a', 4)], { id: 'p1', name: 'First' });
  second = project([box('b', 2)], { id: 'p2', name: 'Second' });
  const plan = engine.packProject(first);
  stored = {
    version: 1,
    projects: [first, second],
    activeId: 'p2',
    plans: { p1: plan, p2: plan, gone: plan },
    histories: { p1: { entries: [{ id: 'h1', number: 1, createdAt: TIME, reason: 'Создание', project: first, plan }], currentId: 'h1' } },
  };
});

/** Local storage holding `text`; it fails the test if anything writes to it. */
function storage(text: string | null) {
  return {
    getItem: (key: string) => (key === LEGACY_WORKSPACE_KEY ? text : null),
    setItem: () => expect.unreachable('the stored workspace was written'),
    removeItem: () => expect.unreachable('the stored workspace was removed'),
  };
}

const load = (value: unknown) => loadLocalWorkspace(engine, storage(typeof value === 'string' ? value : JSON.stringify(value)));
const withStored = (change: (s: any) => void) => {
  const copy = structuredClone(stored);
  change(copy);
  return load(copy);
};

describe('loadLocalWorkspace', () => {
  it('starts a new workspace with one new project when nothing is stored', () => {
    const { workspace, error, source } = loadLocalWorkspace(engine, storage(null));
    expect([error, source]).toEqual([null, 'absent']);
    expect(workspace.projects).toHaveLength(1);
    expect(workspace.projects[0]!.cargo).toEqual([]);
    expect(workspace).toMatchObject({ version: 1, activeId: workspace.projects[0]!.id, catalog: [] });
    expect(Object.keys(workspace.plans)).toEqual([]);
  });

  it('reads a stored workspace: plans kept only for existing projects that verify, catalogue empty when missing', () => {
    const { workspace, error, source } = load(stored);
    expect([error, source]).toEqual([null, 'legacy']);
    expect(workspace.projects).toEqual([first, second]);
    expect(workspace.activeId).toBe('p2');
    expect(workspace.catalog).toEqual([]);
    expect(Object.keys(workspace.plans)).toEqual(['p1']);
    expect(workspace.plans.p1!.fingerprint).toBe(engine.planFingerprint(first));
    expect(workspace.histories!.p1!.entries).toHaveLength(1);
  });

  const demoName = () => engine.demoProject().name;
  it.each([
    ['invalid JSON', () => load('{"version":1,')],
    ['version 2', () => withStored((s) => void (s.version = 2))],
    ['no projects', () => withStored((s) => void (s.projects = []))],
    ['a project that does not validate', () => withStored((s) => void (s.projects[1].cargo[0].length = 0))],
    ['a branding that fails its check', () => withStored((s) => void (s.branding = { companyName: 'A' }))],
    ['a history that fails the history check', () => withStored((s) => void (s.histories.p1.currentId = 'h9'))],
    ['an unknown key, which the workspace snapshot refuses', () => withStored((s) => void (s.projects[0].colour = 'red'))],
    ['an active project that does not exist', () => withStored((s) => void (s.activeId = 'p9'))],
  ])('falls back to the example project on %s, leaving the stored text as it is', (_, run) => {
    const { workspace, error, source } = run();
    expect([error, source]).toEqual([LEGACY_WORKSPACE_UNREADABLE, 'error']);
    expect(workspace.projects.map((p) => p.name)).toEqual([demoName()]);
    expect(workspace.projects[0]!.cargo.length).toBeGreaterThan(0);
    expect(workspace.catalog).toEqual([]);
    expect(Object.keys(workspace.plans)).toEqual([]);
  });

  it('falls back when the storage cannot be read', () => {
    const failing = { getItem: () => { throw new DOMException('denied', 'SecurityError'); } };
    expect(loadLocalWorkspace(engine, failing).source).toBe('error');
  });
});
