import { describe, expect, it } from 'vitest';
import { box, emptyProject, fourBoxes, invalidProject, project } from '../../engine/projects.fixture';
import { compiledEngine } from '../../engine/wasm.fixture';
import type { Equipment, FleetCandidate, FleetComparison, FleetSearchOptions, FleetSearchResult, Plan, Project } from '../../engine';
import { serveFleetRequest, type FleetReply } from '../../workers';
import { fakePackingWorkers } from '../../workers/fake-worker.fixture';
import { applyProjectPatch, commitProjectChange, commitUndoableChange } from '../state/commit';
import { REASONS } from '../state/reasons';
import { undo } from '../state/undo';
import { WAIT_FOR_SAVING } from '../state';
import { workspaceOf, writeFixture } from '../state/write.fixture';
import {
  assertFleetSearchLimits,
  checkFleetCandidate,
  compareFleetCandidates,
  FLEET_COMPARISON_BOUNDS,
  fleetBodyKey,
  fleetRateKeys,
  FleetSearch,
  FleetSearchLimits,
  restoreFleetOptions,
  validateFleetOptions,
  type FleetOptionIssue,
} from './fleet';
import { FLEET_MESSAGES, RUN_MESSAGES } from './messages';
import { PlanningRuns } from './runs';
import { isSearchSnapshotValid } from '../state';

const module = await compiledEngine();
const NOW = '2026-03-04T05:06:07.000Z';

/** Twenty boxes of which sixteen fit the fixture body; two vans carry them all. */
const overflowing = project([box('a', 20)]);
/** The fixture body's rate key. */
const bodyKey = 'body:v1:400x200x200/200x200/10000';

const options: FleetSearchOptions = {
  presetIds: ['van', 'truck'],
  maxVehicles: 3,
  objective: 'units',
  rates: {},
  currency: 'EUR',
  rateDate: '2026-01-01',
};

async function setup(value: Project, plans: Record<string, Plan> = {}) {
  const fixture = await writeFixture(workspaceOf([value], { plans }));
  const { store, engine } = fixture;
  const workers = fakePackingWorkers(engine);
  const runs = new PlanningRuns({ store, engine, module, createWorker: workers.create, now: () => NOW, savedAt: () => 2_000 });
  const fleet = new FleetSearch(runs.write);
  fleet.watch();
  const state = () => store.getState();
  const active = () => state().workspace.projects[0]!;
  /** The fleet worker's handler run in-process on the active project. */
  const search = (given: FleetSearchOptions = options, searched: Project = active()): FleetSearchResult => {
    const replies: FleetReply[] = [];
    serveFleetRequest(engine, { project: structuredClone(searched), options: given }, (reply) => replies.push(reply));
    const final = replies.at(-1);
    if (final === undefined || !('result' in final)) throw new Error(`no result: ${JSON.stringify(final)}`);
    return final.result;
  };
  const candidate = (result: FleetSearchResult, id: string): FleetCandidate => {
    const found = result.candidates.find((c) => c.id === id);
    if (found === undefined) throw new Error(`no candidate ${id} among ${result.candidates.map((c) => c.id).join(', ')}`);
    return found;
  };
  const check = (c: FleetCandidate, result: FleetSearchResult) => checkFleetCandidate(engine, state(), state().fleetSnapshot, c, result);
  return { ...fixture, workers, runs, fleet, state, active, search, candidate, check };
}

/** The active project renamed, its plan kept: a change of the history alone. */
const renamed = (h: Awaited<ReturnType<typeof setup>>) => ({
  project: { ...h.active(), name: 'Renamed' },
  plan: h.state().workspace.plans[h.active().id],
  reason: REASONS.placementConditions,
});

/** A project with its plan stored. */
async function planned(value: Project) {
  const h = await setup(value);
  const plan = h.engine.packProject(value);
  expect(await commitProjectChange(h.ports, { project: value, plan, reason: REASONS.recalculated })).toBe(true);
  return h;
}

describe('FleetSearchLimits', () => {
  it('holds at load and stays within the engine bounds of stored settings', async () => {
    const h = await setup(fourBoxes);
    const bounds = h.engine.fleetComparisonLimits();
    const { maxPresetIds, maxVehicles, maxRateCents } = bounds;
    expect(FLEET_COMPARISON_BOUNDS).toEqual({ maxPresetIds, maxVehicles, maxRateCents });
    expect(() => assertFleetSearchLimits(FleetSearchLimits)).not.toThrow();
  });

  it.each<[string, Partial<typeof FleetSearchLimits>]>([
    ['more than ten vehicles', { maxVehicles: 11 }],
    ['no room for the current fleet among the candidates', { maxSelectedPresets: 12 }],
    ['a rate limit above the stored bound', { maxUnitRateCents: 1_000_000_000_001 }],
    ['a zero budget', { maxAttempts: 0 }],
    ['a fraction', { maxTimeMs: 1.5 }],
    ['an unsafe integer', { maxCandidates: 2 ** 53 }],
  ])('refuses %s with the configuration message', (_, change) => {
    expect(() => assertFleetSearchLimits({ ...FleetSearchLimits, ...change })).toThrow(FLEET_MESSAGES.invalidConfiguration);
  });
});

describe('fleet option helpers', () => {
  it('keys a custom body by its sizes and a catalogue body by its preset, and lists the rate keys once each', async () => {
    const { engine } = await setup(fourBoxes);
    const custom: Equipment = {
      ...fourBoxes.equipment,
      length: 1203.5,
      width: 235,
      height: 239.25,
      doorWidth: 234,
      doorHeight: 228,
      payload: 28000,
    };
    expect(fleetBodyKey(engine, custom)).toBe('body:v1:1203.5x235x239.25/234x228/28000');
    const hc = engine.transportPresets().find((body) => body.preset === '40hc')!;
    expect(fleetBodyKey(engine, hc)).toBe('40hc');
    const van = engine.transportPresets().find((body) => body.preset === 'van')!;
    const two = { ...fourBoxes, equipment: { ...van, count: 2 }, containers: [van, fourBoxes.equipment] };
    expect(fleetRateKeys(engine, two, ['van', 'truck'])).toEqual(['van', 'truck', bodyKey]);
  });

  const rates = (value: unknown) => ({ ...options, rates: value });
  it.each<[string, unknown, string]>([
    ['no options', null, FLEET_MESSAGES.checkPresets],
    ['no preset', { ...options, presetIds: [] }, FLEET_MESSAGES.checkPresets],
    ['a repeated preset', { ...options, presetIds: ['van', 'van'] }, FLEET_MESSAGES.checkPresets],
    ['the custom body as a preset', { ...options, presetIds: ['custom'] }, FLEET_MESSAGES.checkPresets],
    ['five presets', { ...options, presetIds: ['van', 'truck', '20dc', '40dc', '40hc'] }, FLEET_MESSAGES.checkPresets],
    ['eleven vehicles', { ...options, maxVehicles: 11 }, FLEET_MESSAGES.checkMaxVehicles],
    ['a fractional vehicle count', { ...options, maxVehicles: 2.5 }, FLEET_MESSAGES.checkMaxVehicles],
    ['an unknown objective', { ...options, objective: 'speed' }, FLEET_MESSAGES.checkObjective],
    ['an unsupported currency', { ...options, currency: 'GBP' }, FLEET_MESSAGES.checkObjective],
    ['a date that does not exist', { ...options, rateDate: '2026-02-30' }, FLEET_MESSAGES.checkObjective],
    ['rates as a list', rates([]), FLEET_MESSAGES.checkRates],
    ['rates as a class instance', rates(new Map()), FLEET_MESSAGES.checkRates],
    ['a rate below a cent', rates({ van: 12.345 }), FLEET_MESSAGES.checkRates],
    ['a negative rate', rates({ van: -1 }), FLEET_MESSAGES.checkRates],
    ['a rate above the limit', rates({ van: 1_000_000.01 }), FLEET_MESSAGES.checkRates],
    ['a rate that is no number', rates({ van: '10' }), FLEET_MESSAGES.checkRates],
    ['a rate that is not finite', rates({ van: Number.POSITIVE_INFINITY }), FLEET_MESSAGES.checkRates],
    ['a rate for a body neither chosen nor in the project', rates({ '40hc': 10 }), FLEET_MESSAGES.checkRates],
    ['a rate under the key __proto__', rates(JSON.parse('{"__proto__": 10}')), FLEET_MESSAGES.checkRates],
    ['the cost objective without rates', { ...options, objective: 'cost' }, FLEET_MESSAGES.enterRate],
  ])('refuses %s', async (_, given, message) => {
    const { engine } = await setup(overflowing);
    expect(validateFleetOptions(engine, overflowing, given)).toEqual({ ok: false, message });
    expect(Object.getOwnPropertyNames(Object.prototype)).not.toContain('10');
    expect(({} as Record<string, unknown>).van).toBeUndefined();
  });

  it('normalises valid options: amounts rounded to cents on an object without prototype', async () => {
    const { engine } = await setup(overflowing);
    const given = { ...options, objective: 'cost', rates: { van: 0.1 + 0.2, [bodyKey]: 1_000_000 } };
    const checked = validateFleetOptions(engine, overflowing, given);
    if (!checked.ok) throw new Error(checked.message);
    expect(checked.options).toEqual({ ...given, rates: { van: 0.3, [bodyKey]: 1_000_000 } });
    expect(Object.getPrototypeOf(checked.options.rates)).toBeNull();
  });

  const saved: FleetComparison = { ...options, presetIds: ['van'], rates: {} };
  const expected = { ...options, presetIds: ['van'], rates: {} };
  it.each<[string, Partial<FleetComparison>, Partial<FleetSearchOptions>, FleetOptionIssue[]]>([
    ['settings that need nothing', { rates: { van: 12.5 } }, { rates: { van: 12.5 } }, []],
    ['an id gone from the catalogue', { presetIds: ['gone', 'van'] }, {}, [{ code: 'unknown_presets', ids: ['gone'] }]],
    [
      'no known id: the defaults that are catalogue presets',
      { presetIds: ['gone'] },
      { presetIds: ['truck', 'mega', 'curtain', 'van'] },
      [{ code: 'unknown_presets', ids: ['gone'] }],
    ],
    [
      'five saved presets',
      { presetIds: ['van', 'truck', '20dc', '40dc', '40hc'] },
      { presetIds: ['van', 'truck', '20dc', '40dc'] },
      [{ code: 'too_many_presets', saved: 5, limit: 4 }],
    ],
    ['a vehicle limit above ten', { maxVehicles: 40 }, { maxVehicles: 10 }, [{ code: 'max_vehicles_limit', saved: 40, limit: 10 }]],
    [
      'an unsupported currency: every rate dropped',
      { currency: 'GBP', rates: { van: 5, [bodyKey]: 7 }, objective: 'cost' },
      { currency: 'EUR' },
      [{ code: 'unsupported_currency', currency: 'GBP' }, { code: 'cost_without_rates' }],
    ],
    [
      'a rate above the limit',
      { rates: { van: 2_000_000, [bodyKey]: 7 } },
      { rates: { [bodyKey]: 7 } },
      [{ code: 'rate_over_limit', key: 'van', value: 2_000_000, limit: 1_000_000 }],
    ],
    ['a legacy key of a body without its own rate', { rates: { custom: 250 } }, {}, [{ code: 'legacy_rate', key: 'custom', value: 250 }]],
    ['a legacy key of a body that has its own rate', { rates: { custom: 250, [bodyKey]: 300 } }, { rates: { [bodyKey]: 300 } }, []],
    ['"cost" left without rates', { objective: 'cost', rates: { '40hc': 9 } }, { objective: 'units' }, [{ code: 'cost_without_rates' }]],
  ])('restores %s', async (_, change, options, issues) => {
    const { engine } = await setup(overflowing);
    const restored = restoreFleetOptions(engine, overflowing, { ...saved, ...change }, ['gone', 'truck', 'mega', 'curtain', 'van', '20dc']);
    expect(restored).toEqual({ options: { ...expected, ...options }, issues });
  });

  it.each([
    ['an undeclared member', { ...saved, note: 'x' }],
    ['a bad date', { ...saved, rateDate: '2026-13-01' }],
    ['no record', 'settings'],
  ])('restores nothing from saved settings with %s', async (_, value) => {
    const { engine } = await setup(overflowing);
    expect(restoreFleetOptions(engine, overflowing, value, ['van'])).toBeUndefined();
  });

  const ranked = (extra: Partial<FleetCandidate>) =>
    ({ id: 'van-1', unplaced: 0, vehicleCount: 1, transportCost: null, fill: 50, current: false, ...extra }) as FleetCandidate;
  it.each<[string, Partial<FleetCandidate>, Partial<FleetCandidate>, number, number]>([
    ['a complete fleet before more vehicles', { vehicleCount: 3 }, { unplaced: 1 }, -1, -1],
    ['fewer unplaced units', { unplaced: 2 }, { unplaced: 5 }, -1, -1],
    ['a lower cost against fewer vehicles', { transportCost: 100, vehicleCount: 2 }, { transportCost: 200 }, -1, 1],
    ['a known cost against fewer vehicles', { transportCost: 500, vehicleCount: 2 }, {}, -1, 1],
    ['a known cost at equal vehicles', { transportCost: 500 }, {}, -1, -1],
    ['the lower cost at equal vehicles', { transportCost: 99.99 }, { transportCost: 100 }, -1, -1],
    ['the fuller fleet', { fill: 60 }, { fill: 59.9 }, -1, -1],
    ['the current fleet', { current: true, id: 'current' }, { id: 'a-1' }, -1, -1],
    ['the lower id', { id: 'truck-1' }, { id: 'van-1' }, -1, -1],
  ])('ranks first %s (cost, units)', (_, a, b, cost, units) => {
    expect(Math.sign(compareFleetCandidates(ranked(a), ranked(b), 'cost'))).toBe(cost);
    expect(Math.sign(compareFleetCandidates(ranked(b), ranked(a), 'cost'))).toBe(-cost);
    expect(Math.sign(compareFleetCandidates(ranked(a), ranked(b), 'units'))).toBe(units);
    expect(Math.sign(compareFleetCandidates(ranked(b), ranked(a), 'units'))).toBe(-units);
  });
});

describe('checkFleetCandidate', () => {
  it('accepts a complete candidate and builds the project with its vehicles', async () => {
    const h = await planned(fourBoxes);
    h.fleet.takeFleetSnapshot(h.active());
    const result = h.search();
    const van = h.candidate(result, 'van-1');
    const built = h.check(van, result);
    expect(built).toEqual({ ...h.active(), equipment: van.project.equipment, containers: van.project.containers });
    expect(h.engine.verifyPlan(built!, van.plan)).toBe(true);
  });

  it('accepts the current fleet while no plan is stored, dropping a vehicle list the candidate has not', async () => {
    // The stored project lists its one vehicle; the candidate's project has no list, so the same inputs otherwise.
    const h = await setup({ ...fourBoxes, containers: [fourBoxes.equipment] });
    const snapshot = h.fleet.takeFleetSnapshot(h.active());
    const searched = h.search(options, fourBoxes);
    const result = { ...searched, fingerprint: snapshot.fingerprint };
    const current = h.candidate(result, 'current');
    expect(current.project.containers).toBeUndefined();
    const { containers: _list, ...rest } = h.active();
    expect(h.check(current, result)).toEqual(rest);
  });

  type Pair = [FleetCandidate, FleetSearchResult];
  type Make = (h: Awaited<ReturnType<typeof planned>>, result: FleetSearchResult) => Promise<Pair> | Pair;
  /** Another entry in the result's own list. */
  const added = (result: FleetSearchResult, c: FleetCandidate): Pair => [c, { ...result, candidates: [...result.candidates, c] }];
  const withOptions = (result: FleetSearchResult, change: object): FleetSearchResult => ({
    ...result,
    options: { ...result.options, ...change },
  });
  it.each<[string, Project, Make]>([
    [
      'after an undo (the snapshot no longer holds)',
      fourBoxes,
      async (h, result) => {
        expect(await undo(h.ports)).toBe(true);
        return [h.candidate(result, 'van-1'), result];
      },
    ],
    ['a result of other inputs', fourBoxes, (h, result) => [h.candidate(result, 'van-1'), { ...result, fingerprint: `${result.fingerprint} ` }]],
    ['a copy of a candidate', fourBoxes, (h, result) => [{ ...h.candidate(result, 'van-1') }, result]],
    [
      'a candidate of another project',
      fourBoxes,
      (h, result) => {
        const van = h.candidate(result, 'van-1');
        return added(result, { ...van, project: { ...van.project, id: 'p2' } });
      },
    ],
    ['options that fail the check', fourBoxes, (h, result) => [h.candidate(result, 'van-1'), withOptions(result, { presetIds: ['custom'] })]],
    [
      'options outside the stored schema',
      fourBoxes,
      (h, result) => [h.candidate(result, 'van-1'), withOptions(result, { note: 1 })],
    ],
    ['the current fleet with its matching stored plan', fourBoxes, (h, result) => [h.candidate(result, 'current'), result]],
    ['more vehicles than allowed', overflowing, (h, result) => [h.candidate(result, 'van-2'), withOptions(result, { maxVehicles: 1 })]],
    [
      'a plan that does not verify',
      overflowing,
      (h, result) => {
        const van = h.candidate(result, 'van-2');
        return added(result, { ...van, plan: { ...van.plan, placements: van.plan.placements.map((p) => ({ ...p, x: 0, y: 0, z: 0 })) } });
      },
    ],
    ['a count that disagrees with the plan', overflowing, (h, result) => added(result, { ...h.candidate(result, 'van-2'), placed: 19 })],
    ['a vehicle count that disagrees with the body', overflowing, (h, result) => added(result, { ...h.candidate(result, 'van-2'), vehicleCount: 1 })],
    ['a current fleet that leaves units unplaced', overflowing, (h, result) => [h.candidate(result, 'current'), result]],
  ])('refuses %s', async (_, value, make) => {
    const h = await planned(value);
    // A rename that can be undone, the plan kept.
    expect(await commitUndoableChange(h.ports, renamed(h))).toBe(true);
    h.fleet.takeFleetSnapshot(h.active());
    const [c, result] = await make(h, h.search({ ...options, presetIds: ['van'] }));
    expect(h.check(c, result)).toBeUndefined();
  });
});

describe('the fleet search flow', () => {
  it.each<[string, Project, (h: Awaited<ReturnType<typeof setup>>) => void, string]>([
    ['while the edit gate is closed', fourBoxes, (h) => h.state().patch({ updateApplying: true }), ''],
    ['while a calculation runs', fourBoxes, (h) => h.runs.calculateLayout(fourBoxes), ''],
    ['without cargo', emptyProject, () => {}, RUN_MESSAGES.firstAddCargo],
    [
      // Put in place past the session, which stores only valid projects.
      'for an invalid project',
      fourBoxes,
      (h) => h.store.setState({ workspace: { ...h.state().workspace, projects: [invalidProject] } }),
      'first validation message',
    ],
  ])('does not open %s', async (_, value, before, toast) => {
    const h = await setup(value);
    h.workers.holding = true;
    before(h);
    expect(h.fleet.startFleetSearch()).toBe(false);
    expect(h.state()).toMatchObject({ modal: null, fleetSnapshot: null });
    const first = h.engine.validateProject(h.active())[0];
    expect(h.state().toast).toBe(toast === 'first validation message' ? first : toast);
    if (toast !== '') expect(h.state().toast).not.toBe('');
  });

  it('opens on a valid snapshot with every run stopped and playback off', async () => {
    const h = await planned(fourBoxes);
    const pending = { result: { fingerprint: '', candidates: [] }, snapshot: null } as never;
    h.state().patchRun({ pendingImprovement: pending });
    h.state().patch({ playing: true });
    expect(h.fleet.startFleetSearch()).toBe(true);
    expect(h.state().modal).toEqual({ type: 'fleet' });
    expect(isSearchSnapshotValid(h.engine, h.state(), h.state().fleetSnapshot)).toBe(true);
    expect(h.state()).toMatchObject({ playing: false, run: { pendingImprovement: null, calculating: false } });
  });

  it('takes no snapshot while editing is closed or for a project that is no longer the stored one', async () => {
    const h = await setup(fourBoxes);
    expect(() => h.fleet.takeFleetSnapshot({ ...fourBoxes, cargo: [box('a', 3)] })).toThrow(RUN_MESSAGES.dataChanged);
    // The same inputs under another object are still the rendered project.
    expect(h.fleet.takeFleetSnapshot({ ...fourBoxes, name: 'Shown' }).projectId).toBe('p1');
    h.state().patch({ updateApplying: true });
    expect(() => h.fleet.takeFleetSnapshot(fourBoxes)).toThrow(WAIT_FOR_SAVING);
  });

  it('applies a candidate: its plan, vehicles and merged settings in one history entry and one undo snapshot', async () => {
    const previous: FleetComparison = { ...options, presetIds: ['truck'], rates: { truck: 900 } };
    const h = await planned({ ...fourBoxes, fleetComparison: previous });
    const before = { project: h.active(), plan: h.state().workspace.plans.p1 };
    const entries = h.state().workspace.histories!.p1!.entries.length;
    h.state().patch({ containerIndex: 2, selectedUnitId: 'a:1', selectedCargoId: 'a', visibleStep: 1 });
    expect(h.fleet.startFleetSearch()).toBe(true);
    const result = h.search({ ...options, presetIds: ['van'], objective: 'cost', rates: { van: 150 } });
    const van = h.candidate(result, 'van-1');

    expect(await h.fleet.applyFleetCandidate(van, result)).toBe(true);
    const project = h.active();
    expect(h.state().workspace.plans.p1).toBe(van.plan);
    expect(project).toMatchObject({ equipment: van.project.equipment, containers: van.project.containers, updatedAt: NOW });
    expect(project.fleetComparison).toEqual({ ...options, presetIds: ['van'], objective: 'cost', rates: { van: 150, truck: 900 } });
    const history = h.state().workspace.histories!.p1!;
    expect(history.entries.slice(entries).map((entry) => entry.reason)).toEqual([REASONS.fleetApplied]);
    expect(h.state().undoStack.past).toEqual([before]);
    expect(h.state()).toMatchObject({
      modal: null,
      fleetSnapshot: null,
      containerIndex: 0,
      visibleStep: Infinity,
      selectedUnitId: null,
      selectedCargoId: null,
      playing: false,
      toast: FLEET_MESSAGES.applied,
    });
  });

  it('refuses a second apply while one is written, and closes the dialog for a candidate that no longer fits', async () => {
    const h = await planned(fourBoxes);
    h.fleet.startFleetSearch();
    const result = h.search();
    const release = h.hold();
    const first = h.fleet.applyFleetCandidate(h.candidate(result, 'van-1'), result);
    expect(h.fleet.applying()).toBe(true);
    expect(await h.fleet.applyFleetCandidate(h.candidate(result, 'truck-1'), result)).toBe(false);
    release();
    expect(await first).toBe(true);
    expect(h.fleet.applying()).toBe(false);

    // The result of the search before: the workspace moved on.
    h.fleet.startFleetSearch();
    expect(await h.fleet.applyFleetCandidate(h.candidate(result, 'truck-1'), result)).toBe(false);
    expect(h.state()).toMatchObject({ modal: null, fleetSnapshot: null, toast: RUN_MESSAGES.dataChanged });
  });

  it.each<[string, (h: Awaited<ReturnType<typeof setup>>) => Promise<unknown> | void, boolean]>([
    ['a cargo edit', (h) => applyProjectPatch(h.ports, { cargo: [box('a', 3)] }), true],
    ['a rename (the history moves on)', (h) => commitProjectChange(h.ports, renamed(h)), true],
    ['a selection', (h) => h.state().patch({ selectedUnitId: 'a:1', containerIndex: 0 }), false],
  ])('closes the open dialog on %s when the snapshot no longer holds: %s', async (_, change, closes) => {
    const h = await planned(fourBoxes);
    expect(h.fleet.startFleetSearch()).toBe(true);
    await change(h);
    expect(h.state().modal).toEqual(closes ? null : { type: 'fleet' });
    expect(h.state().toast).toBe(closes ? RUN_MESSAGES.dataChanged : '');
    expect(h.state().fleetSnapshot === null).toBe(closes);
  });
});
