import { afterEach, describe, expect, it, vi } from 'vitest';
import { axleProject, box, emptyProject, fourBoxes, invalidProject, project, tooManyBoxes } from './projects.fixture';
import { PlanningRefusal } from './messages';
import type { Placement, Plan } from './records';
import { Engine, NonFiniteNumberError } from './runtime';
import { planningEngine } from './wasm.fixture';
import { SEARCH_OPERATIONS } from './facade';

afterEach(() => {
  vi.restoreAllMocks();
});

describe('planning engine facade', () => {
  it('finds every operation the interface calls in the engine built from this tree', async () => {
    const engine = await planningEngine();
    for (const operation of [...Object.values(SEARCH_OPERATIONS), 'axles.loads']) {
      expect(engine.hasOperation(operation), operation).toBe(true);
    }
  });

  it('packs an empty project into an empty plan that verifies', async () => {
    const engine = await planningEngine();
    const plan = engine.packProject(emptyProject);
    expect(plan.placements).toEqual([]);
    expect(plan.unplaced).toEqual([]);
    expect(plan.fingerprint).toBe(engine.planFingerprint(emptyProject));
    expect(engine.verifyPlan(emptyProject, plan)).toBe(true);
  });

  it('packs a project and accounts for every unit', async () => {
    const engine = await planningEngine();
    const plan = engine.packProject(tooManyBoxes);
    expect(plan.placements.length + plan.unplaced.length).toBe(60);
    expect(plan.unplaced.length).toBeGreaterThan(0);
    expect(engine.verifyPlan(tooManyBoxes, plan)).toBe(true);
    expect(engine.isCurrentPlan(tooManyBoxes, plan)).toBe(true);
  });

  it('refuses an invalid project with every message joined by line breaks', async () => {
    const engine = await planningEngine();
    const messages = engine.validateProject(invalidProject);
    expect(messages.length).toBe(2);
    let refusal: unknown;
    try {
      engine.packProject(invalidProject);
    } catch (error) {
      refusal = error;
    }
    expect(refusal).toBeInstanceOf(PlanningRefusal);
    expect((refusal as PlanningRefusal).message).toBe(messages.join('\n'));
    expect((refusal as PlanningRefusal).texts).toEqual(messages);
  });

  it('fills source texts and renders only the messages the engine marks as rendered', async () => {
    const engine = await planningEngine();
    const rows = Array.from({ length: 501 }, (_, i) => box(`r${i}`, 1, 10));
    const messages = engine.validateProject(project(rows));
    // More than 500 rows: a rendered message, given to the renderer with its parameter.
    expect(messages[0]).toBe('rendered:В проекте допускается до {p0} позиций груза.{"p0":"500"}');
    // A message with a row name stays a source text with the name filled in.
    expect(engine.validateProject(project([box('a', 1, 100, { name: 'Crate', length: 0 })]))).toEqual([
      'Crate: размеры должны быть больше нуля',
    ]);
  });

  it('refuses non-finite numbers before they reach the engine', async () => {
    const engine = await planningEngine();
    const calls = vi.spyOn(Engine.prototype, 'callText');
    const broken = project([box('a', 1, 100, { weight: Number.NaN })]);
    expect(() => engine.validateProject(broken)).toThrow(NonFiniteNumberError);
    expect(calls).not.toHaveBeenCalled();
  });

  it('memoises verifyPlan by the identity of the project and the plan', async () => {
    const engine = await planningEngine();
    const plan = engine.packProject(fourBoxes);
    const calls = vi.spyOn(Engine.prototype, 'callText');
    expect(engine.verifyPlan(fourBoxes, plan)).toBe(true);
    expect(engine.verifyPlan(fourBoxes, plan)).toBe(true);
    expect(calls.mock.calls.filter(([op]) => op === 'plan.verify')).toHaveLength(1);
    // A changed plan is a new object and is verified again.
    const moved: Plan = { ...plan, placements: plan.placements.map((p, i) => (i === 0 ? { ...p, x: p.x + 500 } : p)) };
    expect(engine.verifyPlan(fourBoxes, moved)).toBe(false);
    expect(calls.mock.calls.filter(([op]) => op === 'plan.verify')).toHaveLength(2);
  });

  it('answers fitsAt from the cached project text on repeated calls', async () => {
    const engine = await planningEngine();
    const plan = engine.packProject(fourBoxes);
    const [first, ...others] = plan.placements as [Placement, ...Placement[]];
    const taken = (x: number, y: number) => others.some((p) => p.z === 0 && p.x === x && p.y === y);
    const spots = [0, 100, 200, 300].flatMap((x) => [0, 100].map((y) => ({ x, y })));
    const free = spots.find(({ x, y }) => !taken(x, y))!;
    const editorProject = { ...fourBoxes };
    const stringify = vi.spyOn(JSON, 'stringify');
    const cases: [string, Placement, boolean][] = [
      ['a free floor spot', { ...first, ...free, z: 0 }, true],
      ['the spot of another unit', { ...first, x: others[0]!.x, y: others[0]!.y, z: others[0]!.z }, false],
      ['partly outside the body', { ...first, x: 350, y: 0, z: 0 }, false],
      ['floating in the air', { ...first, ...free, z: 50 }, false],
    ];
    for (const [what, placement, fits] of cases) expect(engine.fitsAt(editorProject, placement, others).fits, what).toBe(fits);
    // The project and the unit list were written once for all four asks.
    expect(stringify.mock.calls.filter(([value]) => value === editorProject)).toHaveLength(1);
    expect(stringify.mock.calls.filter(([value]) => value === others)).toHaveLength(1);
  });

  it('tells current plans from stale ones', async () => {
    const engine = await planningEngine();
    const plan = engine.packProject(fourBoxes);
    const renamed = { ...fourBoxes, name: 'Another name' };
    const edited = project([box('a', 3)]);
    expect(engine.isCurrentPlan(renamed, plan)).toBe(true);
    expect(engine.isCurrentPlan(edited, plan)).toBe(false);
    expect(engine.isCurrentPlan(fourBoxes, { ...plan, floorFirst: false })).toBe(false);
    expect(engine.isCurrentPlan(fourBoxes, undefined)).toBe(false);
  });

  it('rewrites an equivalent fingerprint canonically and refuses a damaged plan', async () => {
    const engine = await planningEngine();
    const plan = engine.packProject(fourBoxes);
    const spaced = { ...plan, fingerprint: JSON.stringify(JSON.parse(plan.fingerprint), null, 2) };
    expect(engine.fingerprintMatches(fourBoxes, spaced.fingerprint)).toBe(true);
    expect(engine.refreshPlanFingerprint(fourBoxes, spaced).fingerprint).toBe(plan.fingerprint);
    const damaged = { ...plan, placements: plan.placements.slice(1) };
    expect(() => engine.refreshPlanFingerprint(fourBoxes, damaged)).toThrow(
      new PlanningRefusal(['Повреждена сохранённая раскладка']),
    );
  });

  it('knows which operations the engine build has', async () => {
    const engine = await planningEngine();
    expect(engine.hasOperation('plan.verify')).toBe(true);
    expect(engine.hasOperation('no.such.operation')).toBe(false);
  });

  it('forwards each attempt of a search to the progress callback of that call', async () => {
    const engine = await planningEngine();
    const current = engine.packProject(tooManyBoxes);
    const first: number[] = [];
    const result = engine.searchAlternatives(tooManyBoxes, current, (count) => first.push(count));
    expect(first).toEqual(Array.from({ length: result.attempts }, (_, i) => i + 1));
    expect(result.fingerprint).toBe(engine.planFingerprint(tooManyBoxes));
    const second: number[] = [];
    engine.searchAlternatives(tooManyBoxes, current, (count) => second.push(count));
    expect(first).toHaveLength(result.attempts);
    expect(second).toEqual(first);
  });

  it('gives axle loads for a current plan and a reason for a stale one', async () => {
    const engine = await planningEngine();
    const plan = engine.packProject(axleProject);
    const loads = engine.axleLoads(axleProject, plan, 0);
    expect(loads.status).toBe('calculated');
    expect(loads.rows.map((row) => row.key)).toEqual(['front', 'rear', 'body-gross']);
    // 3,000 kg tare and four 800 kg boxes.
    expect(loads.grossMass).toBeCloseTo(6200, 6);
    const stale = engine.axleLoads(axleProject, { ...plan, placements: plan.placements.slice(1) }, 0);
    expect(stale.status).not.toBe('calculated');
    expect(stale.reason).toEqual({ key: 'Сначала рассчитайте актуальный план.' });
  });
});
