import { afterEach, describe, expect, it, vi } from 'vitest';
import { axleProject, box, fourBoxes, project } from './projects.fixture';
import { PlanningRefusal } from './messages';
import type { CargoItem, Project } from './records';
import { Engine, EngineFailure, NonFiniteNumberError } from './runtime';
import { fixedHooks, planningEngine } from './wasm.fixture';

afterEach(() => {
  vi.restoreAllMocks();
});

const opsCalled = (calls: { mock: { calls: readonly (readonly unknown[])[] } }) => calls.mock.calls.map(([op]) => op);

describe('orientations', () => {
  const centre = { x: 5, y: 10, z: 5 };
  it.each<[string, number, Partial<CargoItem>]>([
    ['an upright box', 2, { upright: true }],
    ['a box free to turn', 6, { upright: false }],
    ['an upright box with a mass centre', 4, { upright: true, massCenter: centre }],
    ['a box free to turn with a mass centre', 24, { upright: false, massCenter: centre }],
    ['a roll allowed to lie', 3, { shape: 'cylinder', cylinderKind: 'roll', width: 10 }],
    ['a bucket', 1, { shape: 'cylinder', cylinderKind: 'bucket', width: 10 }],
  ])('%s has %i', async (_, count, extra) => {
    const engine = await planningEngine();
    expect(engine.allowedOrientations(box('a', 1, 10, { width: 20, height: 30, ...extra }))).toHaveLength(count);
  });

  it('places the declared mass centre by the orientation code', async () => {
    const engine = await planningEngine();
    const row = box('a', 1, 100, { width: 60, height: 40, upright: true, massCenter: { x: 20, y: 10, z: 5 } });
    const at = { unitId: 'a:1', cargoId: 'a', instance: 1, container: 0, x: 0, y: 0, z: 0, length: 100, width: 60, height: 40, step: 1 };
    expect(engine.placedMassCenter(row, at)).toEqual({ x: 20, y: 10, z: 5 });
    // Turned half round: the centre is mirrored in x and y.
    expect(engine.placedMassCenter(row, { ...at, orientationCode: 'xyz:--+' })).toEqual({ x: 80, y: 50, z: 5 });
  });
});

describe('unit codes', () => {
  it.each<[string, 'sscc' | 'barcode', string, object]>([
    ['an SSCC with "(00)"', 'sscc', '(00)106141411234567897', { status: 'valid', kind: 'sscc', value: '106141411234567897' }],
    ['an SSCC after "]C1" and "00"', 'sscc', ']C100106141411234567897', { status: 'valid', kind: 'sscc', value: '106141411234567897' }],
    ['a wrong check digit', 'sscc', '106141411234567890', { status: 'invalid', reason: 'Неверная контрольная цифра SSCC.' }],
    ['a barcode-like text as SSCC', 'sscc', 'ABC-1', { status: 'invalid', reason: 'SSCC должен содержать ровно 18 цифр.' }],
    ['the same text as a barcode', 'barcode', 'ABC-1', { status: 'valid', kind: 'barcode', value: 'ABC-1' }],
  ])('%s', async (_, kind, text, expected) => {
    const engine = await planningEngine();
    expect(engine.parseUnitCode(kind, text)).toEqual(expected);
    expect(engine.normalizeExternalCodeFor(kind, text)).toEqual(expected);
  });
});

describe('transport catalogue', () => {
  const presets = async (query: string, category?: 'all' | 'sea' | 'road', label?: (body: { preset: string }) => string | undefined) =>
    (await planningEngine()).searchTransportCatalog(query, category, label).map((entry) => entry.equipment.preset);

  it('finds entries by id, by accented and quoted spellings, within a category', async () => {
    expect(await presets('45hc')).toEqual(['45hc']);
    expect(await presets('Hígh Cúbe 45')).toEqual(['45hc']);
    expect(await presets('45\u2032 "high"')).toEqual(['45hc']);
    expect((await presets('high cube', 'sea')).length).toBeGreaterThan(1);
    expect(await presets('high cube', 'road')).toEqual([]);
    expect(await presets('', 'road')).toContain('truck');
  });

  it('searches the displayed names the label function gives', async () => {
    expect(await presets('kühlbox')).toEqual([]);
    expect(await presets('kuhlbox', 'all', (body) => (body.preset === '20rf' ? 'Kühlbox 20' : undefined))).toEqual(['20rf']);
  });

  it('lists the presets with the custom body and finds entries by id', async () => {
    const engine = await planningEngine();
    expect(engine.transportPresets().map((body) => body.preset)).toContain('custom');
    expect(engine.transportPresetIds()).not.toContain('custom');
    for (const id of ['20dc', '40dc', '40hc', 'van', 'truck']) expect(engine.transportPresetIds()).toContain(id);
    expect(engine.findCatalogPreset('40dc')?.category).toBe('sea');
    expect(engine.findCatalogPreset('custom')).toBeUndefined();
    const [source] = engine.findCatalogPreset('45pwrf')!.sourceIds;
    expect(engine.catalogSource(source!)?.url).toMatch(/^https:\/\//);
    expect(engine.catalogPresetsForAi().map((p) => p.id)).toEqual(engine.transportPresetIds());
  });
});

describe('new records from the hooks', () => {
  it('takes ids and times from the hooks', async () => {
    const engine = await planningEngine(undefined, fixedHooks('2026-05-06T07:08:09.000Z'));
    const row = engine.newCargoItem(12);
    expect(row).toMatchObject({ length: 120, width: 80, height: 100, quantity: 1, weight: null, color: engine.cargoPalette()[2] });
    expect(row.id).toBe('01020304-0506-4708-890a-0b0c0d0e0f10');
    const created = engine.newProject();
    expect(created.updatedAt).toBe('2026-05-06T07:08:09.000Z');
    expect(created.name).toBe('Новая загрузка');
    expect(engine.newSecuringData()).toEqual({ version: 1, epoch: expect.any(String), cases: [] });
    expect(engine.newSecuringCase('a:1')).toMatchObject({ unitId: 'a:1', binding: null, profile: null });
  });

  it('makes the tutorial and demo projects valid', async () => {
    const engine = await planningEngine();
    const tutorial = engine.tutorialProject({ name: 'Training', cargo: 'Box', note: 'Check first' });
    expect(tutorial.cargo).toEqual([expect.objectContaining({ name: 'Box', quantity: 30, weight: 20, note: 'Check first' })]);
    const demo = engine.demoProject();
    expect(demo.reference).toBe('TV-2026-001');
    expect(demo.cargo).toHaveLength(22);
    for (const made of [tutorial, demo]) expect(engine.validateProject(made)).toEqual([]);
  });

  it('gives default axle, tractor and balance records', async () => {
    const engine = await planningEngine();
    expect(engine.defaultAxleModel('semitrailer', 1000)).toMatchObject({ kind: 'semitrailer', frontSupportX: 100 });
    expect(Object.values(engine.defaultTractor()).every((value) => value === null)).toBe(true);
    expect(engine.defaultBalanceProfile().profile).toBe('ctu-2014');
    expect(engine.defaultBalanceProfile('custom').profile).toBe('custom');
  });
});

describe('securing', () => {
  const withCase = async () => {
    const engine = await planningEngine();
    const data = engine.newSecuringData();
    const subject: Project = { ...fourBoxes, id: 'p-secure', securing: { ...data, cases: [engine.newSecuringCase('a:1')] } };
    return { engine, subject, plan: engine.packProject(subject) };
  };

  it('renews the epoch only on a change that matters to securing', async () => {
    const { engine, subject, plan } = await withCase();
    const renamed = { ...subject, name: 'Renamed' };
    expect(engine.renewSecuringEpoch(subject, plan, renamed, plan)).toBe(renamed);
    const more = { ...subject, cargo: [{ ...subject.cargo[0]!, quantity: 5 }] };
    const renewed = engine.renewSecuringEpoch(subject, plan, more, undefined);
    expect(renewed.securing!.epoch).not.toBe(subject.securing!.epoch);
    expect(renewed.cargo).toEqual(more.cargo);
    // Without cases there is nothing to renew.
    const bare = { ...fourBoxes, securing: engine.newSecuringData() };
    const bareMore = { ...bare, cargo: more.cargo };
    expect(engine.renewSecuringEpoch(bare, undefined, bareMore, undefined)).toBe(bareMore);
  });

  it('binds a placed unit and rejects with the engine texts', async () => {
    const { engine, subject, plan } = await withCase();
    const epoch = subject.securing!.epoch;
    await expect(engine.bindSecuringCase(subject, plan, 'a:1', epoch)).resolves.toEqual({
      epoch,
      physicalDigest: expect.stringMatching(/^[0-9a-f]{64}$/),
    });
    await expect(engine.bindSecuringCase(subject, undefined, 'a:1', epoch)).rejects.toEqual(
      new PlanningRefusal(['Сначала рассчитайте актуальный план.']),
    );
    await expect(engine.bindSecuringCase(subject, plan, 'a:9', epoch)).rejects.toEqual(
      new PlanningRefusal(['Выберите размещённое грузовое место.']),
    );
  });

  it('evaluates each case, and rejects instead of throwing', async () => {
    const { engine, subject, plan } = await withCase();
    const results = await engine.evaluateSecuringCases(subject, plan);
    // Not bound to the plan yet.
    expect(results.map((r) => [r.unitId, r.status])).toEqual([['a:1', 'stale']]);
    const broken = { ...subject, cargo: [{ ...subject.cargo[0]!, weight: Number.NaN }] };
    await expect(engine.evaluateSecuringCases(broken, plan)).rejects.toBeInstanceOf(NonFiniteNumberError);
    expect(engine.securingReference().profile.directions.map((d) => [d.key, d.coefficient, d.safetyFactor])).toEqual([
      ['forward', 0.8, 1.25],
      ['rearward', 0.5, 1.1],
      ['left', 0.5, 1.1],
      ['right', 0.5, 1.1],
    ]);
  });
});

describe('container balance', () => {
  it('answers a status with a reason, and its texts', async () => {
    const engine = await planningEngine();
    const sea = project([box('a', 2, 100, { weight: 500 })], {
      equipment: { ...fourBoxes.equipment, preset: '20dc', length: 590, width: 235, height: 239 },
    });
    const plan = engine.packProject(sea);
    const result = engine.containerBalanceCheck(sea, plan, 0);
    expect(result.cargoMass).toBe(1000);
    expect(result.halves.front.minKg + result.halves.rear.minKg + result.halves.crossingMass).toBeCloseTo(1000, 6);
    expect(engine.containerBalanceCheck(sea, null, 0).status).toBe('stale');
    expect(engine.balanceTexts().title).toBe('Баланс груза в контейнере');
  });
});

describe('answers and memoisation', () => {
  it('refuses an answer of an unexpected shape with the operation name', async () => {
    const engine = await planningEngine();
    vi.spyOn(Engine.prototype, 'callText').mockReturnValue({ ok: true, value: { valid: 'yes' } });
    expect(() => engine.verifyPlan(fourBoxes, { placements: [], unplaced: [], fingerprint: '', duration: 0 })).toThrow(
      new EngineFailure('plan.verify', 'unexpected answer at valid: Invalid input: expected boolean, received string'),
    );
  });

  it('asks each per-render analysis once per record object', async () => {
    const engine = await planningEngine();
    const plan = engine.packProject(axleProject);
    const calls = vi.spyOn(Engine.prototype, 'callText');
    const askAll = (subject: Project) => [
      engine.validateProject(subject),
      engine.historyStateKey(subject, plan),
      engine.historyStateKey(subject),
      engine.layoutQuality(subject, plan),
      engine.containerStatistics(subject, plan.placements, 0),
      engine.axleLoads(subject, plan, 0),
      engine.containerBalanceCheck(subject, plan, 0),
    ];
    // A copy of the packed project: nothing of it is cached yet.
    const subject = { ...axleProject };
    const first = askAll(subject);
    const asked = opsCalled(calls);
    expect(new Set(asked).size).toBe(asked.length - 1); // the state key with and without the plan
    expect(askAll(subject)).toEqual(first);
    expect(opsCalled(calls)).toEqual(asked);
    // An edited project is a new object and is asked again.
    const edited = { ...subject, name: 'Edited' };
    expect(askAll(edited)[1]).not.toBe(first[1]);
    expect(opsCalled(calls)).toEqual([...asked, ...asked]);
  });
});

describe('layout history', () => {
  it('records a first change as the state before and the change, and refuses a damaged history', async () => {
    const engine = await planningEngine();
    const plan = engine.packProject(fourBoxes);
    const edited = { ...fourBoxes, name: 'Edited' };
    const history = engine.recordHistoryChange(null, { project: fourBoxes, plan }, { project: edited }, 'Изменено');
    expect(history.entries.map((e) => [e.number, e.reason, e.project.name, e.plan !== undefined])).toEqual([
      [1, 'Состояние до изменений', 'Fixture', true],
      [2, 'Изменено', 'Edited', false],
    ]);
    expect(history.currentId).toBe(history.entries[1]!.id);
    expect(history.entries[0]!.createdAt).toBe('2026-02-03T04:05:06.000Z');
    expect(engine.normalizeLayoutHistory(history)).toEqual(history);
    expect(() => engine.normalizeLayoutHistory({ ...history, currentId: 'other' })).toThrow(
      new PlanningRefusal(['Повреждена история раскладок']),
    );
  });
});

describe('record checks', () => {
  // Twelve cartons that do not stack: two pallets of six on an EUR deck.
  const palletRows = async () => {
    const engine = await planningEngine();
    const spec = engine.palletPresets()[0]!.spec;
    const cartons = project([box('a', 12, 40, { stackable: false, weight: 12 })]);
    const result = engine.palletize(cartons, { selectedCargoIds: ['a'], spec }, Uint8Array.from({ length: 16 * 12 }, (_, i) => i), 'en');
    const [first, second] = result.pallets as [CargoItem, CargoItem];
    return { engine, first, second, deck: spec.length * spec.width };
  };

  it('refuses cargo lists the engine would not plan', async () => {
    const { engine, first, second } = await palletRows();
    const renumbered = { ...second, pallet: { ...second.pallet!, number: first.pallet!.number } };
    const cases: [string, readonly CargoItem[], boolean][] = [
      ['plain rows', [box('a', 3), box('b', 2)], true],
      ['a quantity of 0', [box('a', 0)], false],
      ['2,500 units in one row', [box('a', 2500)], true],
      ['a 2,501-unit total', [box('a', 2000), box('b', 501)], false],
      ['two pallets numbered apart', [first, second], true],
      ['repeated pallet numbers', [first, renumbered], false],
      ['a row whose unit a pallet holds too', [box('a', 1), first], false],
      ['a non-finite weight', [box('a', 1, 100, { weight: Number.POSITIVE_INFINITY })], false],
    ];
    for (const [what, rows, valid] of cases) expect(engine.isValidCargoList(rows), what).toBe(valid);
  });

  it('checks pallet rows and records', async () => {
    const { engine, first, deck } = await palletRows();
    const cases: [string, CargoItem, boolean][] = [
      ['a row without a pallet', box('a', 1), true],
      ['the palletizer’s row', first, true],
      ['a bearing area of the whole deck', { ...first, bearingArea: deck }, true],
      ['a bearing area above the deck', { ...first, bearingArea: deck + 1 }, false],
      ['a stackable pallet', { ...first, stackable: true }, false],
    ];
    for (const [what, row, valid] of cases) {
      expect(engine.isValidPalletRow(row), what).toBe(valid);
      expect(engine.palletRowValid(row), what).toBe(valid);
    }
    expect(engine.validatePalletRecord(first.pallet)).toBe(true);
    expect(engine.validatePalletRecord({ ...first.pallet!, knownWeight: first.pallet!.knownWeight + 1 })).toBe(false);
  });

  it('checks amounts, dates and the settings a planner edit writes', async () => {
    const engine = await planningEngine();
    expect([1.23, 1.234, -0.01, Number.NaN].map((v) => engine.isCentAmount(v))).toEqual([true, false, false, false]);
    expect([engine.isCentAmount(5, 499), engine.isCentAmount(5, 500)]).toEqual([false, true]);
    expect(['2024-02-29', '2023-02-29', '2024-2-01'].map((t) => engine.isCalendarDate(t))).toEqual([true, false, false]);
    const data = engine.newSecuringData();
    const newCase = engine.newSecuringCase('a:1');
    expect(engine.isValidSecuringData({ ...data, cases: [newCase] })).toBe(true);
    expect(engine.isValidSecuringData({ ...data, cases: [newCase, newCase] })).toBe(false);
    expect(engine.isValidSecuringCase(newCase)).toBe(true);
    expect(engine.isValidSecuringCase({ ...newCase, restraint: { ...newCase.restraint, lcDaN: 1_000_001 } })).toBe(false);
    const sscc = (value: string) => ({ version: 1, bindings: [{ unitId: 'a:1', kind: 'sscc', value }] });
    expect(engine.isValidUnitIdentifiers(sscc('106141411234567897'))).toBe(true);
    expect(engine.isValidUnitIdentifiers(sscc('00106141411234567897'))).toBe(false);
    const fleet = { presetIds: ['van'], maxVehicles: 3, objective: 'cost', rates: { van: 120.5 }, currency: 'EUR', rateDate: '2026-01-31' };
    expect(engine.isValidFleetComparison(fleet)).toBe(true);
    expect(engine.isValidFleetComparison({ ...fleet, rateDate: '2026-02-30' })).toBe(false);
    expect(engine.unitIdentifierLimits()).toEqual({ maxBindings: 2500, maxValueLength: 256, maxScanLength: 300, maxUnitIdLength: 420 });
    expect(engine.fleetComparisonLimits()).toEqual({
      maxPresetIds: 32,
      maxVehicles: 100,
      maxRates: 64,
      maxRateCents: 1_000_000_000_000,
      maxKeyLength: 200,
    });
  });
});
