import { describe, expect, it, vi } from 'vitest';
import type { PlanningEngine } from '../engine/facade';
import { box, emptyProject, fourBoxes, invalidProject, project, tooManyBoxes } from '../engine/projects.fixture';
import type { LayoutAlternatives, Plan, Project } from '../engine/records';
import { compiledEngine, planningEngine } from '../engine/wasm.fixture';
import { translateEnglish } from '../i18n/worker';
import { servePackingRequest, type PackingEnvelope, type PackingReply, type PackingRequest } from '../workers/packing';
import type { PackingWorkerHandle } from '../workers';
import { commitPlan, NOTICES, PlanningRuns, type Notice, type SearchStart } from './runs';

type Serve = (request: PackingRequest, post: (reply: PackingReply) => void) => void;

/**
 * Runs the worker's request handler on the real engine, a turn later, like a
 * worker would. Unlike a terminated worker it still delivers its reply, which
 * is the late reply the runs must drop.
 */
class FakeWorker implements PackingWorkerHandle {
  onmessage: ((event: MessageEvent<PackingReply>) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  terminated = false;
  readonly posted: PackingEnvelope[] = [];
  readonly delivered: PackingReply[] = [];
  done: Promise<void> = Promise.resolve();

  constructor(private readonly serve: Serve) {}

  postMessage(message: PackingEnvelope): void {
    this.posted.push(message);
    this.done = new Promise((resolve) =>
      setTimeout(() => {
        this.serve(message.request, (reply) => {
          this.delivered.push(reply);
          this.onmessage?.({ data: reply } as MessageEvent<PackingReply>);
        });
        resolve();
      }, 0),
    );
  }

  terminate(): void {
    this.terminated = true;
  }

  raiseError(): void {
    this.onerror?.({ message: 'boom' } as ErrorEvent);
  }
}

class Workspace {
  generationCount = 1;
  readonly projects = new Map<string, Project>();
  readonly plans = new Map<string, Plan>();
  readonly history = new Map<string, number>();
  active = 'p1';

  put(value: Project, plan?: Plan): void {
    this.projects.set(value.id, value);
    if (plan) this.plans.set(value.id, plan);
    this.history.set(value.id, (this.history.get(value.id) ?? 0) + 1);
  }

  readonly port = {
    generation: () => this.generationCount,
    project: (id: string) => this.projects.get(id),
    activeProject: () => this.projects.get(this.active),
    storedPlan: (id: string) => this.plans.get(id),
    historyPosition: (id: string) => this.history.get(id),
  };
}

const engine = await planningEngine((key, params) => translateEnglish(key, params));
const module = await compiledEngine();
const realServe: Serve = (request, post) => servePackingRequest(engine, request, post);

function harness(serve: Serve = realServe, overrides: { createWorker?: () => PackingWorkerHandle } = {}) {
  const workspace = new Workspace();
  const workers: FakeWorker[] = [];
  const notices: Notice[] = [];
  const stored: Plan[] = [];
  const offered: { result: LayoutAlternatives; start: SearchStart }[] = [];
  const progress: number[] = [];
  const runs = new PlanningRuns({
    engine,
    module,
    workspace: workspace.port,
    createWorker:
      overrides.createWorker ??
      (() => {
        const worker = new FakeWorker(serve);
        workers.push(worker);
        return worker;
      }),
    store: (value, plan) => {
      stored.push(plan);
      workspace.put(value, plan);
      return true;
    },
    notify: (notice) => notices.push(notice),
    progress: (count) => progress.push(count),
    offerAlternatives: (result, start) => offered.push({ result, start }),
  });
  const settle = () => Promise.all(workers.map((w) => w.done));
  return { workspace, workers, notices, stored, offered, progress, runs, settle };
}

describe('calculateLayout', () => {
  it.each([
    ['no cargo rows', emptyProject, { text: NOTICES.firstAddCargo }],
    ['an invalid project', invalidProject, { text: engine.validateProject(invalidProject)[0]! }],
  ])('starts no worker for %s and shows why', (_, value, notice) => {
    const h = harness();
    h.workspace.put(value);
    expect(h.runs.calculateLayout(value)).toBe(false);
    expect(h.workers).toHaveLength(0);
    expect(h.notices).toEqual([notice]);
  });

  it.each([
    ['all units placed', fourBoxes, { text: NOTICES.placedAll, params: { p0: 4 } }],
    ['units left over', tooManyBoxes, { text: NOTICES.placedSome, params: { p0: 16, p1: 60 } }],
  ])('stores the verified plan and reports %s', async (_, value, notice) => {
    const h = harness();
    h.workspace.put(value);
    expect(h.runs.calculateLayout(value)).toBe(true);
    expect(h.workers[0]!.posted[0]).toEqual({ module, request: value });
    await h.settle();
    expect(h.stored).toHaveLength(1);
    expect(engine.verifyPlan(value, h.workspace.plans.get(value.id)!)).toBe(true);
    expect(h.notices).toEqual([notice]);
    expect(h.workers[0]!.terminated).toBe(true);
    expect(h.runs.running()).toBeUndefined();
  });

  it('drops the reply of a superseded calculation and terminates its worker', async () => {
    const h = harness();
    h.workspace.put(fourBoxes);
    h.runs.calculateLayout(fourBoxes);
    h.runs.calculateLayout(fourBoxes);
    const [first, second] = h.workers as [FakeWorker, FakeWorker];
    expect(first.terminated).toBe(true);
    expect(second.terminated).toBe(false);
    await h.settle();
    // Both replies arrived; only the second run's was applied.
    expect(first.delivered).toHaveLength(1);
    expect(second.delivered).toHaveLength(1);
    expect(h.stored).toHaveLength(1);
    expect(h.stored[0]).toBe((second.delivered[0] as { result: Plan }).result);
    expect(h.notices).toHaveLength(1);
  });

  const edits: [string, (h: ReturnType<typeof harness>) => void][] = [
    ['the fingerprint changed (a row was edited)', (h) => h.workspace.projects.set('p1', project([box('a', 3)]))],
    ['the history position moved', (h) => h.workspace.history.set('p1', 99)],
    ['the project was removed', (h) => h.workspace.projects.delete('p1')],
    ['the workspace was replaced', (h) => (h.workspace.generationCount += 1)],
  ];
  it.each(edits)('drops a reply silently and keeps the current plan when %s', async (_, edit) => {
    const h = harness();
    const previous = engine.packProject(project([box('a', 2)]));
    h.workspace.put(fourBoxes, previous);
    h.runs.calculateLayout(fourBoxes);
    edit(h);
    await h.settle();
    expect(h.workers[0]!.delivered).toHaveLength(1);
    expect(h.stored).toEqual([]);
    expect(h.notices).toEqual([]);
    expect(h.workspace.plans.get('p1')).toBe(previous);
    expect(h.workers[0]!.terminated).toBe(true);
  });

  it('shows an error reply as its text', async () => {
    const h = harness((_, post) => post({ error: 'Ошибка расчёта' }));
    h.workspace.put(fourBoxes);
    h.runs.calculateLayout(fourBoxes);
    await h.settle();
    expect(h.notices).toEqual([{ text: 'Ошибка расчёта' }]);
    expect(h.stored).toEqual([]);
  });

  it('refuses a plan that does not verify, even with the right fingerprint', async () => {
    const plan = engine.packProject(fourBoxes);
    const broken: Plan = { ...plan, placements: plan.placements.map((p) => ({ ...p, x: 0, y: 0, z: 0 })) };
    const h = harness((_, post) => post({ result: broken }));
    h.workspace.put(fourBoxes);
    h.runs.calculateLayout(fourBoxes);
    await h.settle();
    expect(h.stored).toEqual([]);
    expect(h.notices).toEqual([{ text: NOTICES.changeRejected }]);
  });

  it('reports a failed worker, and ignores the error event of a superseded one', async () => {
    const h = harness(() => undefined);
    h.workspace.put(fourBoxes);
    h.runs.calculateLayout(fourBoxes);
    h.runs.calculateLayout(fourBoxes);
    h.workers[0]!.raiseError();
    expect(h.notices).toEqual([]);
    h.workers[1]!.raiseError();
    expect(h.notices).toEqual([{ text: NOTICES.calculationFailed }]);
    expect(h.workers[1]!.terminated).toBe(true);
    expect(h.runs.running()).toBeUndefined();
  });

  it('reports a worker that cannot be created', () => {
    const h = harness(realServe, {
      createWorker: () => {
        throw new Error('no workers');
      },
    });
    h.workspace.put(fourBoxes);
    expect(h.runs.calculateLayout(fourBoxes)).toBe(false);
    expect(h.notices).toEqual([{ text: NOTICES.calculationFailed }]);
  });
});

describe('searches', () => {
  const current = engine.packProject(fourBoxes);
  const alternatives = (fingerprint: string): LayoutAlternatives => ({
    fingerprint,
    candidates: [],
    attempts: 2,
    duration: 1,
    baseline: {} as LayoutAlternatives['baseline'],
  });
  const scripted: Serve = (request, post) => {
    post({ progress: 1 });
    post({ progress: 2 });
    post({ optimization: alternatives(engine.planFingerprint((request as { project: Project }).project)) });
  };

  it('starts nothing without a current plan', () => {
    const h = harness(scripted);
    h.workspace.put(fourBoxes);
    expect(h.runs.searchImprovements()).toBe(false);
    h.workspace.plans.set('p1', { ...current, floorFirst: false });
    expect(h.runs.balanceAxles()).toBe(false);
    expect(h.workers).toHaveLength(0);
  });

  it('posts the project with its current plan, shows progress and offers the result with its start', async () => {
    const h = harness(scripted);
    h.workspace.put(fourBoxes, current);
    expect(h.runs.searchImprovements()).toBe(true);
    expect(h.workers[0]!.posted[0]!.request).toEqual({ operation: 'optimize', project: fourBoxes, current });
    await h.settle();
    expect(h.progress).toEqual([1, 2]);
    expect(h.offered).toHaveLength(1);
    expect(h.offered[0]!.start).toMatchObject({ project: fourBoxes, plan: current });
  });

  it('drops the result when the stored plan changed meanwhile', async () => {
    const h = harness(scripted);
    h.workspace.put(fourBoxes, current);
    h.runs.searchImprovements();
    h.workspace.plans.set('p1', { ...current });
    await h.settle();
    expect(h.offered).toEqual([]);
    expect(h.notices).toEqual([]);
  });

  it('supersedes a running calculation and reports its own failure as an interrupted search', () => {
    const h = harness(() => undefined);
    h.workspace.put(fourBoxes, current);
    h.runs.calculateLayout(fourBoxes);
    h.runs.balanceAxles();
    expect(h.workers[0]!.terminated).toBe(true);
    expect(h.workers[1]!.posted[0]!.request).toMatchObject({ operation: 'optimize-axles' });
    h.workers[1]!.raiseError();
    expect(h.notices).toEqual([{ text: NOTICES.searchInterrupted }]);
  });
});

describe('commitPlan', () => {
  it('gives an equivalent fingerprint the canonical text before storing', () => {
    const plan = engine.packProject(fourBoxes);
    const spaced = { ...plan, fingerprint: JSON.stringify(JSON.parse(plan.fingerprint), null, 1) };
    const store = vi.fn(() => true);
    expect(commitPlan({ engine: engine as PlanningEngine, store, notify: vi.fn() }, fourBoxes, spaced)).toBe(true);
    expect(store).toHaveBeenCalledWith(fourBoxes, { ...plan, fingerprint: plan.fingerprint });
  });
});
