import { describe, expect, it } from 'vitest';
import { box, emptyProject, invalidProject, project } from '../engine/projects.fixture';
import { PlanningRefusal } from '../engine/messages';
import type { FleetSearchOptions, FleetSearchResult, Project } from '../engine/records';
import { planningEngine } from '../engine/wasm.fixture';
import { translateEnglish } from '../i18n/worker';
import { FLEET_ERROR, serveFleetRequest, type FleetReply, type FleetRequest } from './fleet';

const workerEngine = () => planningEngine((key, params) => translateEnglish(key, params));
const engine = await workerEngine();

/** Twenty boxes of which sixteen fit the fixture body: the current equipment leaves four unplaced. */
const overflowing = project([box('a', 20)]);
const currentKey = 'body:v1:400x200x200/200x200/10000';

const options: FleetSearchOptions = {
  presetIds: ['van', 'truck'],
  maxVehicles: 3,
  objective: 'units',
  rates: {},
  currency: 'EUR',
  rateDate: '2026-01-01',
};

async function serve(request: FleetRequest): Promise<FleetReply[]> {
  const own = await workerEngine();
  const replies: FleetReply[] = [];
  serveFleetRequest(own, request, (reply) => replies.push(reply));
  return replies;
}

describe('fleet-selection worker', () => {
  it('answers a search with progress before each packing and then one result whose candidates verify', async () => {
    const replies = await serve({ project: overflowing, options });
    const final = replies.at(-1) as { result: FleetSearchResult };
    const progress = replies.slice(0, -1).map((reply) => (reply as { progress: { attempts: number; total: number } }).progress);
    const { result } = final;

    expect(progress.length).toBeGreaterThan(1);
    expect(progress.map((p) => p.attempts)).toEqual(progress.map((_, i) => i + 1));
    const total = progress[0]!.total;
    expect(progress.every((p) => p.total === total && p.attempts <= total)).toBe(true);
    expect(result.attempts).toBe(progress.length);

    expect(result.fingerprint).toBe(engine.planFingerprint(overflowing));
    expect(result.candidates.map((c) => c.id)).toContain('current');
    for (const candidate of result.candidates) expect(engine.verifyPlan(candidate.project, candidate.plan)).toBe(true);
    const current = result.candidates.find((c) => c.current)!;
    expect(current).toMatchObject({ id: 'current', unplaced: 4, pareto: false });
    expect(result.candidates.some((c) => c.pareto && c.unplaced === 0)).toBe(true);
  });

  it('prices the current vehicle by its body key and the presets by their ids', async () => {
    const rates = { [currentKey]: 500, van: 120.5 };
    const [final] = (await serve({ project: overflowing, options: { ...options, objective: 'cost', rates } })).filter(
      (reply) => 'result' in reply,
    ) as { result: FleetSearchResult }[];
    const byId = new Map(final!.result.candidates.map((c) => [c.id, c]));
    expect(byId.get('current')?.transportCost).toBe(500);
    for (const [id, candidate] of byId) {
      if (id.startsWith('van-')) expect(candidate.transportCost).toBeCloseTo(120.5 * candidate.vehicleCount, 9);
      if (id.startsWith('truck-')) expect(candidate.transportCost).toBeNull();
    }
    expect(final!.result.options.rates).toEqual(rates);
  });

  it.each<[string, Project, Partial<FleetSearchOptions>, string]>([
    ['five presets', overflowing, { presetIds: ['van', 'truck', '20dc', '40dc', '40hc'] }, 'Проверьте типы транспорта: выберите доступные варианты без повторов в пределах ограничения.'],
    ['the custom body as a preset', overflowing, { presetIds: ['custom'] }, 'Проверьте типы транспорта: выберите доступные варианты без повторов в пределах ограничения.'],
    ['a rate below a cent', overflowing, { rates: { van: 12.345 } }, 'Проверьте тарифы: неотрицательные суммы с точностью до цента.'],
    ['a rate for a body neither selected nor current', overflowing, { rates: { '40hc': 10 } }, 'Проверьте тарифы: неотрицательные суммы с точностью до цента.'],
    ['a cost search without rates', overflowing, { objective: 'cost' }, 'Укажите хотя бы один тариф, чтобы сравнить стоимость.'],
    ['a date that does not exist', overflowing, { rateDate: '2026-02-30' }, 'Проверьте цель подбора, валюту и дату тарифов.'],
    ['a project without cargo', emptyProject, {}, 'Добавьте груз, прежде чем подбирать транспорт.'],
    ['an invalid project', invalidProject, {}, engine.validateProject(invalidProject)[0]!],
    ['a project above the row limit', project(Array.from({ length: 501 }, (_, i) => box(`r${i}`, 1, 10))), {}, 'A project can contain up to 500 cargo items.'],
  ])('refuses %s with one error and no progress', async (_, subject, change, text) => {
    expect(await serve({ project: subject, options: { ...options, ...change } })).toEqual([{ error: text }]);
  });

  it.each([
    ['a request that is no record', null as unknown as FleetRequest],
    ['a project with a non-finite number', { project: project([box('a', 1, 100, { weight: Number.NaN })]), options }],
    ['a project that is no record', { project: 'cargo' as unknown as Project, options }],
  ])('answers %s with the fleet error', async (_, request) => {
    expect(await serve(request)).toEqual([{ error: FLEET_ERROR }]);
  });
});

describe('fleet operations of the facade', () => {
  it.each([
    ['an attempt budget of zero', { maxAttempts: 0 }],
    ['a time budget above the limit', { maxTimeMs: 12001 }],
  ])('refuses %s with the budget message', (_, budget) => {
    const run = () => engine.searchFleet(overflowing, options, () => {}, budget);
    expect(run).toThrow(PlanningRefusal);
    expect(run).toThrow('Некорректный бюджет подбора транспорта.');
  });

  it('stops at a spent attempt budget, marks the result limited and keeps what it found', () => {
    const seen: number[] = [];
    const result = engine.searchFleet(overflowing, options, (p) => seen.push(p.attempts), { maxAttempts: 2 });
    expect(result).toMatchObject({ attempts: 2, limited: true });
    expect(seen).toEqual([1, 2]);
    expect(result.candidates.map((c) => c.id)).toEqual(expect.arrayContaining(['current']));
    expect(result.candidates.length).toBe(2);
  });

  it.each([
    ['the fixture body', overflowing.equipment, currentKey],
    ['a body with fractional sizes', { ...overflowing.equipment, length: 1360.0004, width: 245.5 }, 'body:v1:1360x245.5x200/200x200/10000'],
    ['a catalogue body', { ...overflowing.equipment, preset: 'van' }, 'van'],
  ])('keys the rate of %s', (_, body, key) => {
    expect(engine.fleetVehicleKey(body)).toBe(key);
  });

  it('keeps earlier rates of other bodies only under the same currency and rate date', () => {
    const previous = { ...options, rates: { truck: 900, van: 100 } };
    const run = { ...options, rates: { van: 150 } };
    expect(engine.mergeFleetRates(previous, run, ['van']).rates).toEqual({ van: 150, truck: 900 });
    expect(engine.mergeFleetRates({ ...previous, currency: 'USD' }, run, ['van']).rates).toEqual({ van: 150 });
    expect(engine.mergeFleetRates(null, run, ['van']).rates).toEqual({ van: 150 });
  });
});
