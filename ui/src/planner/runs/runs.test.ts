import { afterEach, describe, expect, it, vi } from 'vitest';
import { axleProject, box, emptyProject, fourBoxes, invalidProject, project, tooManyBoxes } from '../../engine/projects.fixture';
import { compiledEngine } from '../../engine/wasm.fixture';
import type { LayoutAlternatives, LayoutCandidate, Plan, Project } from '../../engine';
import { translateText } from '../../i18n';
import { fakePackingWorkers } from '../../workers/fake-worker.fixture';
import type { PackingReply, PackingRequest } from '../../workers';
import { applyProjectPatch, commitProjectChange } from '../state/commit';
import { REASONS } from '../state/reasons';
import { undo } from '../state/undo';
import { workspaceOf, writeFixture } from '../state/write.fixture';
import { FIRST_CALCULATION_DELAY_MS, FirstCalculation } from './first-calculation';
import { RUN_MESSAGES } from './messages';
import { PlanningRuns } from './runs';
import { isSearchSnapshotValid } from '../state';

const module = await compiledEngine();

type Serve = (request: PackingRequest, post: (reply: PackingReply) => void) => void;
type Engine = Awaited<ReturnType<typeof writeFixture>>['engine'];

async function setup(projects: readonly Project[], plans: Record<string, Plan> = {}, serve?: (engine: Engine) => Serve) {
  const fixture = await writeFixture(workspaceOf(projects, { plans }));
  const { store, engine } = fixture;
  const workers = fakePackingWorkers(engine, serve?.(engine));
  const runs = new PlanningRuns({ store, engine, module, createWorker: workers.create, now: () => '2026-03-04T05:06:07.000Z', savedAt: () => 2_000 });
  const settle = async () => {
    await workers.settle();
    await runs.settled();
  };
  const state = () => store.getState();
  const reasons = (id = projects[0]!.id) => state().workspace.histories?.[id]?.entries.map((entry) => entry.reason) ?? [];
  return { ...fixture, workers, runs, settle, state, reasons };
}

const filled = (key: string, params: Record<string, number>) => translateText('ru', key, params);

/** The same plan one box length further in: other placements that still verify. */
const shifted = (plan: Plan): Plan => ({ ...plan, placements: plan.placements.map((p) => ({ ...p, x: p.x + 100 })) });

describe('calculateLayout', () => {
  it.each([
    ['no cargo rows', emptyProject, RUN_MESSAGES.firstAddCargo],
    ['an invalid project', invalidProject, null],
  ])('starts no worker for %s and shows why', async (_, value, text) => {
    const h = await setup([fourBoxes]);
    expect(h.runs.calculateLayout(value)).toBe(false);
    expect(h.workers.all).toHaveLength(0);
    expect(h.state().toast).toBe(text ?? h.engine.validateProject(value)[0]);
    expect(h.state().run.calculating).toBe(false);
  });

  it.each([
    ['all units placed', fourBoxes, filled(RUN_MESSAGES.placedAll, { p0: 4 })],
    ['units left over', tooManyBoxes, filled(RUN_MESSAGES.placedSome, { p0: 16, p1: 60 })],
  ])('stores the verified plan and reports %s; a first plan pushes no undo snapshot', async (_, value, toast) => {
    const h = await setup([value]);
    h.state().patch({ containerIndex: 3, selectedUnitId: 'a:1', selectedCargoId: 'a', visibleStep: 1, playing: true });
    expect(h.runs.calculateLayout(value)).toBe(true);
    expect(h.state().run.calculating).toBe(true);
    expect(h.state().playing).toBe(false);
    expect(h.workers.last().posted[0]).toEqual({ module, request: value });
    await h.settle();
    const plan = h.state().workspace.plans[value.id]!;
    expect(h.engine.verifyPlan(value, plan)).toBe(true);
    expect(h.state()).toMatchObject({ toast, containerIndex: 0, selectedUnitId: null, selectedCargoId: null, visibleStep: Infinity });
    expect(h.state().run.calculating).toBe(false);
    expect(h.state().undoStack.past).toEqual([]);
    expect(h.reasons()).toEqual(['Состояние до изменений', REASONS.recalculated]);
    expect(h.workers.last().terminated).toBe(true);
    expect(h.runs.running()).toBeUndefined();
  });

  it('pushes the previous plan on the undo stack only when the placements differ, and adds history only for a new state', async () => {
    const h = await setup([fourBoxes]);
    h.runs.calculateLayout(fourBoxes);
    await h.settle();
    const first = h.state().workspace.plans.p1!;
    const entries = h.reasons().length;
    // The same inputs again: equal placements, equal state key.
    h.runs.calculateLayout(fourBoxes);
    await h.settle();
    expect(h.state().undoStack.past).toEqual([]);
    expect(h.reasons()).toHaveLength(entries);
    // A stored plan with other placements: the calculation replaces it, and it can be undone.
    expect(await commitProjectChange(h.ports, { project: fourBoxes, plan: shifted(first), reason: REASONS.positionDialog })).toBe(true);
    const moved = h.state().workspace.plans.p1!;
    h.runs.calculateLayout(fourBoxes);
    await h.settle();
    expect(h.state().workspace.plans.p1!.placements).toEqual(first.placements);
    expect(h.state().undoStack.past.map((snapshot) => snapshot.plan)).toEqual([moved]);
    expect(h.reasons().slice(-2)).toEqual([REASONS.positionDialog, REASONS.recalculated]);
  });

  it('drops the reply of a superseded worker and terminates it', async () => {
    const h = await setup([fourBoxes]);
    h.workers.holding = true;
    h.runs.calculateLayout(fourBoxes);
    h.runs.calculateLayout(fourBoxes);
    const [first, second] = h.workers.all as [ReturnType<typeof h.workers.last>, ReturnType<typeof h.workers.last>];
    expect(first.terminated).toBe(true);
    // The newer reply first, then the older one arrives late.
    second.release();
    await h.settle();
    const stored = h.state().workspace.plans.p1;
    first.release();
    await h.settle();
    expect(first.delivered).toHaveLength(1);
    expect(h.state().workspace.plans.p1).toBe(stored);
    expect(h.reasons()).toEqual(['Состояние до изменений', REASONS.recalculated]);
    expect(second.terminated).toBe(true);
  });

  const edits: [string, (h: Awaited<ReturnType<typeof setup>>) => Promise<unknown> | void][] = [
    ['a cargo row is edited', (h) => applyProjectPatch(h.ports, { cargo: [box('a', 3)] })],
    ['the history moves on', (h) => commitProjectChange(h.ports, { project: { ...fourBoxes, name: 'Renamed' }, reason: REASONS.placementConditions })],
    ['the workspace is restored', (h) => h.store.setState({ epoch: h.state().epoch + 1 })],
  ];
  it.each(edits)('drops the reply silently and stores no plan when %s meanwhile', async (_, edit) => {
    const h = await setup([fourBoxes]);
    h.workers.holding = true;
    h.runs.calculateLayout(fourBoxes);
    await edit(h);
    const toast = h.state().toast;
    h.workers.last().release();
    await h.settle();
    expect(h.workers.last().delivered).toHaveLength(1);
    expect(h.state().workspace.plans.p1).toBeUndefined();
    expect(h.state().toast).toBe(toast);
    expect(h.state().run.calculating).toBe(false);
    expect(h.workers.last().terminated).toBe(true);
  });

  it('does nothing while the edit gate is closed', async () => {
    const h = await setup([fourBoxes]);
    h.state().patch({ updateApplying: true });
    expect(h.runs.calculateLayout(fourBoxes)).toBe(false);
    expect(h.workers.all).toHaveLength(0);
    expect(h.state().toast).toBe('');
  });

  it.each([
    ['an engine failure', 'Ошибка расчёта'],
    ['a planning refusal in English', 'Too many units'],
  ])('shows the text of an error reply for %s', async (_, error) => {
    const h = await setup([fourBoxes], {}, () => (_, post) => post({ error }));
    h.runs.calculateLayout(fourBoxes);
    await h.settle();
    expect(h.state().toast).toBe(error);
    expect(h.state().workspace.plans.p1).toBeUndefined();
  });

  it('stores nothing for a plan that does not verify, even with the right fingerprint', async () => {
    const h = await setup([fourBoxes], {}, (engine) => (request, post) => {
      const plan = engine.packProject(request as Project);
      post({ result: { ...plan, placements: plan.placements.map((p) => ({ ...p, x: 0, y: 0, z: 0 })) } });
    });
    h.runs.calculateLayout(fourBoxes);
    await h.settle();
    expect(h.state().workspace.plans.p1).toBeUndefined();
    expect(h.state().toast).toBe('Изменение отклонено проверкой раскладки. Текущий план сохранён.');
  });

  it('reports a failed worker, a worker that cannot start, and ignores the error event of a superseded one', async () => {
    const h = await setup([fourBoxes]);
    h.workers.holding = true;
    h.runs.calculateLayout(fourBoxes);
    h.runs.calculateLayout(fourBoxes);
    h.workers.all[0]!.fail();
    expect(h.state().toast).toBe('');
    expect(h.state().run.calculating).toBe(true);
    h.workers.all[1]!.fail();
    expect(h.state().toast).toBe(RUN_MESSAGES.calculationFailed);
    expect(h.state().run.calculating).toBe(false);
    expect(h.workers.all[1]!.terminated).toBe(true);
    h.state().dismissToast();
    h.workers.failNextCreate();
    expect(h.runs.calculateLayout(fourBoxes)).toBe(false);
    expect(h.state().toast).toBe(RUN_MESSAGES.calculationFailed);
    expect(h.state().run.calculating).toBe(false);
  });

  it('the calculate button stops a calculation in flight without a toast', async () => {
    const h = await setup([fourBoxes]);
    h.workers.holding = true;
    expect(h.runs.calculateButton()).toBe(true);
    expect(h.runs.calculateButton()).toBe(false);
    expect(h.state().run.calculating).toBe(false);
    expect(h.workers.last().terminated).toBe(true);
    h.workers.last().release();
    await h.settle();
    expect(h.state().workspace.plans.p1).toBeUndefined();
    expect(h.state().toast).toBe('');
  });
});

describe('searches', () => {
  /** A project with a stored current plan. */
  async function planned(value: Project, serve?: (engine: Engine) => Serve) {
    const h = await setup([value], {}, serve);
    h.runs.calculateLayout(value);
    await h.settle();
    h.state().dismissToast();
    return h;
  }

  /** An improvement result with one real candidate: the plan of another strategy. */
  const scripted =
    (engine: Engine): Serve =>
    (request, post) => {
      if (!('operation' in request)) return post({ result: engine.packProject(request) });
      const { project: searched, current } = request as { project: Project; current: Plan };
      post({ progress: 1 });
      post({ progress: 2 });
      const plan = shifted(current);
      const candidate: LayoutCandidate = { id: 'c1', title: 'Плотнее у дверей', plan, quality: {} as LayoutCandidate['quality'] };
      const result: LayoutAlternatives = {
        fingerprint: current.fingerprint,
        candidates: [candidate],
        attempts: 2,
        duration: 1,
        baseline: {} as LayoutAlternatives['baseline'],
      };
      post({ optimization: result });
    };

  const improving = () => planned(fourBoxes, scripted);

  it('starts nothing without a current plan, with a closed gate or while a run is in flight', async () => {
    const h = await setup([fourBoxes]);
    expect(h.runs.searchImprovements()).toBe(false);
    expect(h.runs.balanceAxles()).toBe(false);
    const p = await planned(fourBoxes);
    p.workers.holding = true;
    p.runs.calculateLayout(fourBoxes);
    expect(p.runs.searchImprovements()).toBe(false);
    p.runs.cancel();
    p.state().patch({ updateApplying: true });
    expect(p.runs.balanceAxles()).toBe(false);
    expect(p.workers.all).toHaveLength(2);
  });

  it('posts the current plan, counts the attempts and keeps the result for review with its snapshot', async () => {
    const h = await improving();
    h.workers.holding = true;
    const current = h.state().workspace.plans.p1!;
    expect(h.runs.searchImprovements()).toBe(true);
    expect(h.state().run).toMatchObject({ calculating: true, improving: true, attempts: 0 });
    expect(h.workers.last().posted[0]!.request).toEqual({ operation: 'optimize', project: fourBoxes, current });
    h.workers.last().release(0, 1);
    await h.settle();
    expect(h.state().run.attempts).toBe(2);
    h.workers.last().release();
    await h.settle();
    const pending = h.state().run.pendingImprovement!;
    expect(pending.result.candidates).toHaveLength(1);
    expect(pending.snapshot).toMatchObject({ projectId: 'p1', plan: current, epoch: 0 });
    expect(isSearchSnapshotValid(h.engine, h.state(), pending.snapshot)).toBe(true);
    expect(h.state().run).toMatchObject({ calculating: false, improving: false });
  });

  it('accepts a candidate of the pending result: history reason, undo snapshot, toast', async () => {
    const h = await improving();
    const before = h.state().workspace.plans.p1!;
    h.runs.searchImprovements();
    await h.settle();
    const candidate = h.state().run.pendingImprovement!.result.candidates[0]!;
    expect(await h.runs.acceptImprovement(candidate)).toBe(true);
    expect(h.state().workspace.plans.p1!.placements).toEqual(candidate.plan.placements);
    expect(h.reasons().at(-1)).toBe('Принято улучшение: Плотнее у дверей');
    expect(h.state().undoStack.past.at(-1)!.plan).toBe(before);
    expect(h.state().run.pendingImprovement).toBeNull();
    expect(h.state().toast).toBe(RUN_MESSAGES.improvementAccepted);
  });

  const invalidations: [string, (h: Awaited<ReturnType<typeof improving>>) => Promise<unknown> | void][] = [
    [
      'an undo',
      async (h) => {
        await applyProjectPatch(h.ports, { cargo: [box('a', 3)] });
        h.runs.calculateLayout(h.state().workspace.projects[0]!);
        await h.settle();
        h.runs.searchImprovements();
        await h.settle();
        await undo(h.ports);
      },
    ],
    ['a commit of an equal plan (a new object)', (h) => commitProjectChange(h.ports, { project: fourBoxes, plan: { ...h.state().workspace.plans.p1! }, reason: REASONS.pinned })],
    ['a restored workspace', (h) => h.store.setState({ epoch: h.state().epoch + 1 })],
  ];
  it.each(invalidations)('refuses a candidate after %s and discards the results', async (_, change) => {
    const h = await improving();
    h.runs.searchImprovements();
    await h.settle();
    const candidate = h.state().run.pendingImprovement!.result.candidates[0]!;
    await change(h);
    const plan = h.state().workspace.plans.p1;
    expect(await h.runs.acceptImprovement(candidate)).toBe(false);
    expect(h.state().toast).toBe(RUN_MESSAGES.dataChanged);
    expect(h.state().run.pendingImprovement).toBeNull();
    expect(h.state().workspace.plans.p1).toBe(plan);
  });

  it('refuses a candidate that is not one of the pending result', async () => {
    const h = await improving();
    h.runs.searchImprovements();
    await h.settle();
    const candidate = h.state().run.pendingImprovement!.result.candidates[0]!;
    const before = h.state().workspace.plans.p1;
    expect(await h.runs.acceptImprovement({ ...candidate })).toBe(false);
    expect(h.state().toast).toBe(RUN_MESSAGES.dataChanged);
    expect(h.state().workspace.plans.p1).toBe(before);
    expect(h.reasons().some((reason) => reason.startsWith('Принято улучшение'))).toBe(false);
  });

  it('drops the late reply of a search stopped by a restore', async () => {
    const h = await improving();
    h.workers.holding = true;
    h.runs.searchImprovements();
    // As the root's restore does: stop every run, then a new epoch.
    h.runs.stopRuns();
    h.store.setState({ epoch: h.state().epoch + 1 });
    h.workers.last().release();
    await h.settle();
    expect(h.workers.last().terminated).toBe(true);
    expect(h.state().run.pendingImprovement).toBeNull();
    expect(h.state().run.improving).toBe(false);
    expect(h.state().toast).toBe('');
  });

  it('keeps the result only while the stored plan is the same object', async () => {
    const h = await improving();
    h.workers.holding = true;
    h.runs.searchImprovements();
    const plan = h.state().workspace.plans.p1!;
    h.state().patch({ workspace: { ...h.state().workspace, plans: { p1: { ...plan } } } });
    h.workers.last().release();
    await h.settle();
    expect(h.state().run.pendingImprovement).toBeNull();
    expect(h.state().toast).toBe('');
  });

  it('stop search ends the run with its toast; stopRuns also discards the reviews', async () => {
    const h = await improving();
    h.runs.searchImprovements();
    await h.settle();
    expect(h.state().run.pendingImprovement).not.toBeNull();
    h.workers.holding = true;
    h.runs.balanceAxles();
    expect(h.state().run).toMatchObject({ calculating: true, axleSearching: true, improving: false });
    h.runs.stopSearch();
    expect(h.state().toast).toBe(RUN_MESSAGES.searchStopped);
    expect(h.state().run).toMatchObject({ calculating: false, axleSearching: false });
    expect(h.state().run.pendingImprovement).not.toBeNull();
    expect(h.workers.last().terminated).toBe(true);
    h.runs.stopRuns();
    expect(h.state().run.pendingImprovement).toBeNull();
  });

  it('balances the axles on the real engine and applies the candidate with its reason', async () => {
    const h = await planned(axleProject);
    h.runs.balanceAxles();
    expect(h.workers.last().posted[0]!.request).toMatchObject({ operation: 'optimize-axles' });
    await h.settle();
    const pending = h.state().run.pendingAxle!;
    expect(pending).not.toBeNull();
    expect(h.state().run.axleSearching).toBe(false);
    const candidate = pending.result.candidates[0]!;
    expect(candidate).toBeDefined();
    expect(await h.runs.acceptAxleBalancing({ ...candidate })).toBe(false);
    expect(h.state().toast).toBe(RUN_MESSAGES.dataChanged);
    h.runs.balanceAxles();
    await h.settle();
    const fresh = h.state().run.pendingAxle!.result.candidates[0]!;
    expect(await h.runs.acceptAxleBalancing(fresh)).toBe(true);
    expect(h.reasons().at(-1)).toBe(REASONS.axleBalancing);
    expect(h.state().toast).toBe(RUN_MESSAGES.axleBalancingApplied);
    expect(h.state().undoStack.past).toHaveLength(1);
  });

  it.each([
    ['a worker that cannot be created', (h: Awaited<ReturnType<typeof planned>>) => (h.workers.failNextCreate(), h.runs.balanceAxles())],
    ['a worker error event', (h: Awaited<ReturnType<typeof planned>>) => ((h.workers.holding = true), h.runs.balanceAxles(), h.workers.last().fail())],
  ])('reports %s as an interrupted search', async (_, act) => {
    const h = await planned(fourBoxes);
    act(h);
    expect(h.state().toast).toBe(RUN_MESSAGES.searchInterrupted);
    expect(h.state().run).toMatchObject({ calculating: false, axleSearching: false });
  });
});

describe('automatic first calculation', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  async function first(projects: readonly Project[] = [fourBoxes], plans: Record<string, Plan> = {}) {
    const h = await setup(projects, plans);
    const experience = { value: 'full' as 'full' | 'simple' };
    const auto = new FirstCalculation({ store: h.store, runs: h.runs, experience: () => experience.value });
    vi.useFakeTimers();
    return { ...h, auto, experience };
  }

  it('calculates 350 ms after the session became ready', async () => {
    const h = await first();
    h.auto.setReady(true);
    vi.advanceTimersByTime(FIRST_CALCULATION_DELAY_MS - 1);
    expect(h.workers.all).toHaveLength(0);
    vi.advanceTimersByTime(1);
    expect(h.workers.all).toHaveLength(1);
    vi.useRealTimers();
    await h.settle();
    expect(h.state().workspace.plans.p1).toBeDefined();
    expect(h.state().undoStack.past).toEqual([]);
  });

  const changes: [string, (h: Awaited<ReturnType<typeof first>>) => void][] = [
    ['the epoch changed', (h) => h.store.setState({ epoch: 1 })],
    ['the experience became simple', (h) => (h.experience.value = 'simple')],
    ['the active project was replaced', (h) => h.state().patch({ workspace: { ...h.state().workspace, projects: [{ ...fourBoxes }] } })],
    ['a plan was stored', (h) => h.state().patch({ workspace: { ...h.state().workspace, plans: { p1: h.engine.packProject(fourBoxes) } } })],
    ['a fleet search snapshot is held', (h) => h.state().patch({ fleetSnapshot: { projectId: 'p1', fingerprint: '', plan: undefined, version: undefined, epoch: 0 } })],
    ['the session left the ready state', (h) => h.auto.setReady(false)],
  ];
  it.each(changes)('does not calculate when %s before the delay', async (_, change) => {
    const h = await first();
    h.auto.setReady(true);
    change(h);
    vi.advanceTimersByTime(FIRST_CALCULATION_DELAY_MS * 2);
    expect(h.workers.all).toHaveLength(0);
  });

  it.each([
    ['the project has no cargo', [emptyProject], {}],
    ['a plan is stored', [fourBoxes], 'plan'],
  ] as const)('schedules nothing when %s', async (_, projects, plans) => {
    const engine = (await setup([fourBoxes])).engine;
    const h = await first(projects, plans === 'plan' ? { p1: engine.packProject(fourBoxes) } : {});
    h.auto.setReady(true);
    vi.advanceTimersByTime(FIRST_CALCULATION_DELAY_MS * 2);
    expect(h.workers.all).toHaveLength(0);
  });

  it('follows the decision recorded for the epoch at restore, and ends the worker when leaving ready', async () => {
    const h = await first();
    h.auto.record(0, 'simple');
    h.auto.setReady(true);
    vi.advanceTimersByTime(FIRST_CALCULATION_DELAY_MS);
    expect(h.workers.all).toHaveLength(0);
    h.auto.setReady(false);
    h.auto.record(0, 'full');
    h.workers.holding = true;
    h.auto.setReady(true);
    vi.advanceTimersByTime(FIRST_CALCULATION_DELAY_MS);
    expect(h.workers.all).toHaveLength(1);
    h.auto.setReady(false);
    expect(h.workers.last().terminated).toBe(true);
    expect(h.state().run.calculating).toBe(false);
  });
});
