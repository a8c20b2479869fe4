import { afterEach, describe, expect, it, vi } from 'vitest';
import { box, fourBoxes, project } from '../../engine/projects.fixture';
import { compiledEngine, planningEngine } from '../../engine/wasm.fixture';
import type { FleetCandidate, FleetComparison, FleetSearchResult, Project } from '../../engine';
import { serveFleetRequest, type FleetEnvelope, type FleetReply, type FleetRequest } from '../../workers';
import { FakeWorker, type Serve } from '../../workers/fake-worker.fixture';
import { FLEET_TEXTS } from './messages';
import { defaultFleetPresetIds, FLEET_TIMEOUT_MS, FleetDialogModel, fleetRateRows, localDate, openingState, type FleetDialogPorts } from './model';

const engine = await planningEngine();
const module = await compiledEngine();

/** Twenty boxes: the fixture body leaves four over, two vans carry them all. */
const overflowing = project([box('a', 20)]);
const bodyKey = 'body:v1:400x200x200/200x200/10000';
const NOON = new Date(2026, 4, 6, 12, 0, 0);

type Worker = FakeWorker<FleetRequest, FleetReply, FleetEnvelope>;

function harness(value: Project, serve?: Serve<FleetRequest, FleetReply>, ports: Partial<FleetDialogPorts> = {}) {
  const workers: Worker[] = [];
  const onClose = vi.fn();
  const onSearchStart = vi.fn();
  const onApply = vi.fn<FleetDialogPorts['onApply']>(() => true);
  const handler: Serve<FleetRequest, FleetReply> = serve ?? ((request, post) => serveFleetRequest(engine, request, post));
  const model = new FleetDialogModel(
    {
      engine,
      module,
      createWorker: () => {
        // Replies wait until the test releases them.
        const worker: Worker = new FakeWorker(handler, true);
        workers.push(worker);
        return worker;
      },
      onSearchStart,
      onApply,
      onClose,
      now: () => NOON,
      ...ports,
    },
    value,
  );
  const state = () => model.store.getState();
  const last = () => workers.at(-1)!;
  return { model, workers, state, last, onClose, onSearchStart, onApply };
}

/** A harness whose search has answered. */
function searched(value: Project, change: (h: ReturnType<typeof harness>) => void = () => {}) {
  const h = harness(value);
  change(h);
  h.model.compare();
  h.last().release();
  expect(h.state().result).not.toBeNull();
  return h;
}

afterEach(() => {
  vi.useRealTimers();
});

describe('opening', () => {
  it.each<[string, Project, string[]]>([
    ['a custom body: the sea containers', overflowing, ['20dc', '40dc', '40hc']],
    ['a road vehicle of the catalogue: its preset, then the road bodies', { ...overflowing, equipment: { ...engine.transportPresets().find((b) => b.preset === 'van')!, count: 1 } }, ['van', 'truck', 'mega', 'curtain']],
    ['a sea container: its preset first, without a repeat', { ...overflowing, equipment: { ...engine.transportPresets().find((b) => b.preset === '40dc')!, count: 1 } }, ['40dc', '20dc', '40hc']],
  ])('chooses the default presets for %s', (_, value, ids) => {
    expect(defaultFleetPresetIds(engine, value)).toEqual(ids);
  });

  it('starts without saved settings on the defaults, the maximum vehicles and today', () => {
    const state = openingState(engine, overflowing, localDate(NOON));
    expect(state).toMatchObject({ presetIds: ['20dc', '40dc', '40hc'], maxVehicles: '10', objective: 'units', currency: 'EUR', rateDate: '2026-05-06', issues: [] });
  });

  it('opens saved settings with five presets on the first four, with the issue', () => {
    const saved: FleetComparison = {
      presetIds: ['van', 'truck', '20dc', '40dc', '40hc'],
      maxVehicles: 3,
      objective: 'units',
      rates: { van: 12.5 },
      currency: 'EUR',
      rateDate: '2026-01-01',
    };
    const h = harness({ ...overflowing, fleetComparison: saved });
    expect(h.state()).toMatchObject({ presetIds: ['van', 'truck', '20dc', '40dc'], maxVehicles: '3', rateDate: '2026-01-01' });
    expect(h.state().rates.van).toBe('12.5');
    expect(h.state().issues).toEqual([{ code: 'too_many_presets', saved: 5, limit: 4 }]);
  });

  it('lists a rate row per chosen preset, then per body of the project, one row for a body chosen both ways', () => {
    const van = { ...engine.transportPresets().find((b) => b.preset === 'van')!, count: 3 };
    const value = { ...overflowing, equipment: van, containers: [van, overflowing.equipment, van] };
    const rows = fleetRateRows(engine, value, ['truck', 'van']);
    expect(rows.map((row) => [row.key, row.vehicles])).toEqual([
      ['truck', []],
      ['van', [1, 3]],
      [bodyKey, [2]],
    ]);
  });
});

describe('options', () => {
  it.each([
    ['empty rate fields', ''],
    ['a typed word', 'abc'],
    ['a negative amount', '-1'],
  ])('offers no cost objective with %s', (_, text) => {
    const h = harness(overflowing);
    h.model.setRate(bodyKey, text);
    h.model.setObjective('cost');
    expect(h.model.hasUsableRate()).toBe(false);
    expect(h.model.canCompare()).toBe(false);
    h.model.setRate(bodyKey, '0');
    expect(h.model.hasUsableRate()).toBe(true);
  });

  it('empties the typed rates and selects units when the currency changes; every change ends a running search', () => {
    const h = harness(overflowing);
    h.model.setRate(bodyKey, '120');
    h.model.setObjective('cost');
    h.model.compare();
    expect(h.state().running).toBe(true);
    h.model.setCurrency('USD');
    expect(h.last().terminated).toBe(true);
    expect(h.state()).toMatchObject({ currency: 'USD', objective: 'units', running: false, result: null, error: '' });
    expect(Object.keys(h.state().rates)).toEqual([]);
  });

  it('shows the check message of refused options and starts nothing', () => {
    const h = harness(overflowing);
    h.model.setMaxVehicles('11');
    h.model.compare();
    expect(h.workers).toHaveLength(0);
    expect(h.state().error).toBe('Проверьте максимальное количество транспортных единиц для подбора.');
    expect(h.onSearchStart).not.toHaveBeenCalled();
  });

  it('keeps a rate typed under the key __proto__ as an own field', () => {
    const h = harness(overflowing);
    h.model.setRate('__proto__', '5');
    expect(Object.getOwnPropertyDescriptor(h.state().rates, '__proto__')?.value).toBe('5');
    expect(({} as Record<string, unknown>)['5']).toBeUndefined();
  });
});

describe('the search', () => {
  it('takes the snapshot, posts a copy of the project and selects the first complete candidate', () => {
    const h = harness(overflowing);
    h.model.compare();
    expect(h.onSearchStart).toHaveBeenCalledTimes(1);
    const posted = h.last().posted[0]!;
    expect(posted.module).toBe(module);
    expect(posted.request.project).toEqual(overflowing);
    expect(posted.request.project).not.toBe(overflowing);
    h.last().release();
    const { result, selectedId } = h.state();
    expect(h.state().running).toBe(false);
    expect(h.last().terminated).toBe(true);
    expect(selectedId).toBe(result!.candidates.find((c) => c.unplaced === 0)!.id);
  });

  it('stops a worker without a final reply at the time limit', () => {
    vi.useFakeTimers();
    const h = harness(overflowing, (_, post) => post({ progress: { attempts: 1, total: 36 } }));
    h.model.compare();
    h.last().release();
    expect(h.state().progress).toEqual({ attempts: 1, total: 36 });
    vi.advanceTimersByTime(FLEET_TIMEOUT_MS - 1);
    expect(h.state().running).toBe(true);
    vi.advanceTimersByTime(1);
    expect(h.last().terminated).toBe(true);
    expect(h.state()).toMatchObject({ running: false, error: FLEET_TEXTS.timeLimit });
  });

  it.each<[string, (reply: FleetReply) => FleetReply, string]>([
    ['a result for an older fingerprint', (r) => ('result' in r ? { result: { ...r.result, fingerprint: `${r.result.fingerprint}x` } } : r), FLEET_TEXTS.couldNotComplete],
    ['a result without a candidate list', (r) => ('result' in r ? { result: { ...r.result, candidates: null as never } } : r), FLEET_TEXTS.couldNotComplete],
    ['an error reply', () => ({ error: 'Даже общего объёма или грузоподъёмности недостаточно в пределах ограничения транспорта.' }), 'Даже общего объёма или грузоподъёмности недостаточно в пределах ограничения транспорта.'],
  ])('refuses %s with its text', (_, tamper, text) => {
    const h = harness(overflowing, (request, post) => serveFleetRequest(engine, request, (reply) => post(tamper(reply))));
    h.model.compare();
    h.last().release();
    expect(h.state()).toMatchObject({ running: false, result: null, error: text });
  });

  it.each<[string, (h: ReturnType<typeof harness>) => void, string]>([
    ['the dialog closed', (h) => h.model.close(), ''],
    [
      'a newer run started',
      (h) => {
        h.model.stop();
        h.model.compare();
      },
      '',
    ],
    ['the project changed', (h) => h.model.setProject({ ...overflowing, cargo: [box('a', 19)] }), FLEET_TEXTS.dataChanged],
  ])('drops a reply that arrives after %s', (_, between, error) => {
    const h = harness(overflowing);
    h.model.compare();
    const first = h.last();
    between(h);
    first.release();
    expect(first.delivered.length).toBeGreaterThan(0);
    expect(first.terminated).toBe(true);
    expect(h.state().result).toBeNull();
    expect(h.state().error).toBe(error);
  });

  it('reports a worker that cannot start, and the stop button ends the run with its status', () => {
    const h = harness(overflowing, undefined, {
      createWorker: () => {
        throw new Error('no workers');
      },
    });
    h.model.compare();
    expect(h.state()).toMatchObject({ running: false, error: FLEET_TEXTS.couldNotStart });
    const s = harness(overflowing);
    s.model.compare();
    s.model.stop();
    expect(s.last().terminated).toBe(true);
    expect(s.state()).toMatchObject({ running: false, status: FLEET_TEXTS.cancelled });
  });
});

describe('apply', () => {
  const candidate = (h: ReturnType<typeof harness>, id: string): FleetCandidate => h.state().result!.candidates.find((c) => c.id === id)!;

  it('selects the first candidate but cannot apply it when none places all cargo', () => {
    const h = searched(overflowing, (s) => {
      s.model.togglePreset('20dc');
      s.model.togglePreset('40dc');
      s.model.togglePreset('40hc');
      s.model.togglePreset('van');
      s.model.setMaxVehicles('1');
    });
    const { result, selectedId } = h.state();
    expect(result!.candidates.every((c) => c.unplaced > 0)).toBe(true);
    expect(selectedId).toBe(result!.candidates[0]!.id);
    expect(h.model.canApply(false)).toBe(false);
  });

  it('cannot apply the current fleet while its matching plan is stored, and can without one', () => {
    const h = searched(fourBoxes);
    h.model.select('current');
    expect(candidate(h, 'current').unplaced).toBe(0);
    expect(h.model.canApply(true)).toBe(false);
    expect(h.model.canApply(false)).toBe(true);
  });

  it.each<[string, FleetDialogPorts['onApply'], string, boolean]>([
    ['stored', () => true, '', true],
    ['refused', () => false, FLEET_TEXTS.notApplied, false],
    ['failing with a message', () => Promise.reject(new Error('Сначала добавьте груз')), 'Сначала добавьте груз', false],
    ['failing without one', () => Promise.reject(new Error('')), FLEET_TEXTS.couldNotApply, false],
  ])('hands the selected candidate to the planner: %s', async (_, onApply, error, closed) => {
    const h = harness(fourBoxes, undefined, { onApply });
    h.model.compare();
    h.last().release();
    await h.model.apply(false);
    expect(h.state()).toMatchObject({ applying: false, error });
    expect(h.onClose).toHaveBeenCalledTimes(closed ? 1 : 0);
  });

  it('passes the candidate and result of the search', async () => {
    const h = searched(fourBoxes);
    const result: FleetSearchResult = h.state().result!;
    await h.model.apply(false);
    expect(h.onApply).toHaveBeenCalledWith(candidate(h, h.state().selectedId!), result);
  });
});
