import { afterEach, describe, expect, it, vi } from 'vitest';
import { box, fourBoxes, project } from './projects.fixture';
import { ManualEditor } from './manual';
import { PlanningRefusal } from './messages';
import type { EngineAnswer } from './runtime';
import { Engine, EngineFailure } from './runtime';
import type { Placement, Plan, Project } from './records';
import { planningEngine } from './wasm.fixture';

const OVERLAP = 'В этом положении есть пересечение, выход за границы или нет полной опоры.';
const PINNED = 'Сначала снимите закрепление этого места.';
const MANUAL_REASON = 'Ещё не размещено вручную';

afterEach(() => {
  vi.restoreAllMocks();
});

async function editor(): Promise<ManualEditor> {
  return new ManualEditor(await planningEngine());
}

/** Every engine call made while `run` runs: operation, parsed request and answer. */
function recorded(run: () => void): { op: string; request: Record<string, unknown>; answer: EngineAnswer }[] {
  const spy = vi.spyOn(Engine.prototype, 'callText');
  try {
    run();
    return spy.mock.calls.map(([op, text], i) => ({
      op,
      request: JSON.parse(text) as Record<string, unknown>,
      answer: spy.mock.results[i]!.value as EngineAnswer,
    }));
  } finally {
    spy.mockRestore();
  }
}

/** The calls of manual edit operations, without opening, closing and catalogue look-ups. */
const edits = (calls: ReturnType<typeof recorded>) =>
  calls.filter((c) => c.op.startsWith('manual.') && c.op !== 'manual.open' && c.op !== 'manual.close');

const opened = (calls: ReturnType<typeof recorded>) => calls.filter((c) => c.op === 'manual.open').length;

function unit(plan: Plan, unitId: string): Placement {
  return plan.placements.find((p) => p.unitId === unitId)!;
}

/** Two 100 cm boxes, one on the other, at the closed end. */
const stackProject = project([box('a', 2)]);
function stackPlan(fingerprint: string): Plan {
  const base = { cargoId: 'a', container: 0, x: 0, y: 0, length: 100, width: 100, height: 100 };
  return {
    placements: [
      { ...base, unitId: 'a:1', instance: 1, z: 0, step: 1 },
      { ...base, unitId: 'a:2', instance: 2, z: 100, step: 2 },
    ],
    unplaced: [],
    fingerprint,
    duration: 0,
    floorFirst: true,
  };
}

/** 500 small boxes and one cylinder on the floor: more than the general checks take. */
const crowdedProject = project([box('a', 500, 10), box('c', 1, 10, { shape: 'cylinder', upright: true })]);
function crowdedPlan(fingerprint: string): Plan {
  const placements: Placement[] = Array.from({ length: 501 }, (_, i) => {
    const [cargoId, instance] = i < 500 ? ['a', i + 1] : ['c', 1];
    const at = { x: (i % 40) * 10, y: Math.floor(i / 40) * 10, z: 0, length: 10, width: 10, height: 10 };
    return { ...at, unitId: `${cargoId}:${instance}`, cargoId, instance, container: 0, step: i + 1 };
  });
  return { placements, unplaced: [], fingerprint, duration: 0, floorFirst: true };
}

describe('manual editor sessions', () => {
  it('answers through a session exactly as the whole-input form does', async () => {
    const ed = await editor();
    const packed = ed.planning.packProject(fourBoxes);
    const empty = ed.startManualBuild(fourBoxes);
    const fewer = project([box('a', 3)]);
    const first = unit(packed, 'a:1');
    const cases: [string, Project, Plan, (e: ManualEditor) => unknown, Record<string, unknown>][] = [
      ['a valid move', fourBoxes, packed, (e) => e.moveUnit(fourBoxes, packed, 'a:1', { x: 300 }), { unitId: 'a:1', change: { x: 300 } }],
      ['a move into the wall', fourBoxes, packed, (e) => e.moveUnit(fourBoxes, packed, 'a:1', { x: 350 }), { unitId: 'a:1', change: { x: 350 } }],
      ['a removal', fourBoxes, packed, (e) => e.removeUnit(fourBoxes, packed, 'a:4'), { unitId: 'a:4' }],
      ['a placement', fourBoxes, empty, (e) => e.placeCargoUnit(fourBoxes, empty, 'a', 0), { cargoId: 'a', vehicle: 0, change: {} }],
      ['a draft', fourBoxes, empty, (e) => e.nextUnitDraft(fourBoxes, empty, 'a', 0, { y: 50 }), { cargoId: 'a', vehicle: 0, change: { y: 50 } }],
      ['a stale plan', fewer, packed, (e) => e.manualPlanIssue(fewer, packed), {}],
      ['clearances', fourBoxes, packed, (e) => e.unitClearances(fourBoxes, packed, first), { placement: first }],
      [
        'an applied move',
        fourBoxes,
        packed,
        (e) => e.applyManualMove(fourBoxes, packed, 'a:1', { ...first, x: 300 }),
        { unitId: 'a:1', box: { ...first, x: 300 } },
      ],
    ];
    for (const [what, proj, plan, run, members] of cases) {
      const calls = recorded(() => run(ed));
      const edit = edits(calls).at(-1)!;
      expect(edit.request.project, what).toBeUndefined();
      expect(edit.request.handle, what).toMatch(/^manual-\d+$/);
      const whole = ed.planning.engine.call(edit.op, { ...members, project: proj, plan });
      expect(whole.ok, what).toBe(true);
      expect(edit.answer, what).toEqual(whole);
    }
  });

  it('opens one session per pair and sends only the unit and its change', async () => {
    const ed = await editor();
    const packed = ed.planning.packProject(fourBoxes);
    const calls = recorded(() => {
      for (const x of [250, 260, 270]) expect(ed.moveUnit(fourBoxes, packed, 'a:1', { x }).valid).toBe(true);
    });
    expect(calls.map((c) => c.op)).toEqual(['manual.open', 'manual.moveUnit', 'manual.moveUnit', 'manual.moveUnit']);
    for (const c of calls.slice(1)) expect(Object.keys(c.request).sort()).toEqual(['change', 'handle', 'unitId']);
  });

  it('closes the previous session when a new project or plan object arrives', async () => {
    const ed = await editor();
    const packed = ed.planning.packProject(fourBoxes);
    const moved = ed.moveUnit(fourBoxes, packed, 'a:1', { x: 300 }).result!;
    ed.close();
    const movedCopy = { ...moved };
    const pairs: [string, Project, Plan][] = [
      ['the first pair', fourBoxes, packed],
      ['the committed plan', fourBoxes, moved],
      ['an equal copy of the plan', fourBoxes, movedCopy],
      ['an equal copy of the project', { ...fourBoxes }, movedCopy],
      ['the first pair again', fourBoxes, packed],
    ];
    let previous: string | undefined;
    for (const [what, proj, plan] of pairs) {
      const calls = recorded(() => {
        ed.removeUnit(proj, plan, 'a:2');
        ed.removeUnit(proj, plan, 'a:2');
      });
      const opening = previous === undefined ? ['manual.open'] : ['manual.close', 'manual.open'];
      expect(calls.map((c) => c.op), what).toEqual([...opening, 'manual.removeUnit', 'manual.removeUnit']);
      if (previous !== undefined) {
        expect(calls[0]!.request.handle, what).toBe(previous);
        // The old handle is gone in the engine.
        expect(ed.planning.engine.call('manual.manualPlanIssue', { handle: previous }).ok, what).toBe(false);
      }
      previous = calls.at(-1)!.request.handle as string;
    }
  });

  it('opens the session again, once, when the engine evicted it', async () => {
    const ed = await editor();
    const packed = ed.planning.packProject(fourBoxes);
    ed.moveUnit(fourBoxes, packed, 'a:1', { x: 300 });
    // Other editors on the same engine fill its eight sessions.
    for (let i = 0; i < 8; i++) ed.planning.engine.value('manual.open', { project: fourBoxes, plan: packed });
    const calls = recorded(() => {
      const answer = ed.moveUnit(fourBoxes, packed, 'a:1', { x: 300 });
      expect(answer.valid).toBe(true);
      expect(answer.error).toBeNull();
    });
    expect(calls.map((c) => c.op)).toEqual(['manual.moveUnit', 'manual.open', 'manual.moveUnit']);
    // A failure that is not about the session passes through without reopening.
    const bad = recorded(() =>
      expect(() => ed.moveUnit(fourBoxes, packed, 'a:1', { cylinderAxis: 'q' as 'x' })).toThrow(EngineFailure),
    );
    expect(opened(bad)).toBe(0);
  });

  it('closes its session on request and opens a new one on the next call', async () => {
    const ed = await editor();
    const packed = ed.planning.packProject(fourBoxes);
    const handle = recorded(() => ed.manualPlanIssue(fourBoxes, packed)).at(-1)!.request.handle as string;
    ed.close();
    expect(ed.planning.engine.call('manual.manualPlanIssue', { handle }).ok).toBe(false);
    const calls = recorded(() => expect(ed.manualPlanIssue(fourBoxes, packed)).toBeNull());
    expect(opened(calls)).toBe(1);
  });
});

describe('manual edit checks', () => {
  it('rounds to the step', async () => {
    const ed = await editor();
    const cases: [number, number, number][] = [
      [7.4, 5, 5],
      [7.5, 5, 10],
      [-7.5, 5, -5],
      [12.5, 5, 15],
      [-12.5, 5, -10],
      [-0.4, 1, 0],
      [3.14159, 0, 3],
      [3.6, Number.NaN, 4],
      [0.35, 0.1, 0.4],
    ];
    for (const [value, step, expected] of cases) expect(ed.roundToStep(value, step), `${value} by ${step}`).toBe(expected);
    // A value that is not finite comes back without a call.
    const calls = recorded(() => expect(ed.roundToStep(Number.NaN, 5)).toBeNaN());
    expect(calls).toEqual([]);
  });

  it('answers moves and removals with their messages', async () => {
    const ed = await editor();
    const packed = ed.planning.packProject(fourBoxes);
    const pinnedProject = project(fourBoxes.cargo, { fixedPlacements: [unit(packed, 'a:1')] });
    const pinned = ed.planning.packProject(pinnedProject);
    const stack = stackPlan(ed.planning.planFingerprint(stackProject));
    const upright = project([box('b', 1, 100, { length: 100, width: 50, height: 30 })]);
    const lying = ed.planning.packProject(upright);
    const crowded = crowdedPlan(ed.planning.planFingerprint(crowdedProject));
    const cases: [string, () => ReturnType<ManualEditor['moveUnit']>, string | null, boolean][] = [
      ['a move below the tolerance', () => ed.moveUnit(fourBoxes, packed, 'a:3', { x: 100.0005 }), null, false],
      ['a move above the tolerance', () => ed.moveUnit(fourBoxes, packed, 'a:3', { x: 100.002 }), null, true],
      ['a pinned move', () => ed.moveUnit(pinnedProject, pinned, 'a:1', { x: 300 }), PINNED, true],
      ['a pinned removal', () => ed.removeUnit(pinnedProject, pinned, 'a:1'), PINNED, true],
      ['a move into the wall', () => ed.moveUnit(fourBoxes, packed, 'a:1', { x: 350 }), OVERLAP, true],
      [
        'a move from under another unit',
        () => ed.moveUnit(stackProject, stack, 'a:1', { x: 200 }),
        'Это перемещение оставит другой груз без опоры. Сначала переместите верхний груз.',
        true,
      ],
      [
        'an upright box turned onto its side',
        () => ed.moveUnit(upright, lying, 'b:1', { length: 30, height: 100 }),
        'Этот поворот запрещён правилами груза',
        true,
      ],
      [
        'a move in a large layout with a cylinder, rendered by the facade',
        () => ed.moveUnit(crowdedProject, crowded, 'a:1', { z: 0.0001 }),
        'rendered:Раскладки более {p0} размещённых грузовых мест пока поддерживают только коробки без поддонов.{"p0":"500"}',
        false,
      ],
      ['a move on a plan of other cargo', () => ed.moveUnit(stackProject, packed, 'a:1', { x: 300 }), 'Сначала пересчитайте план', true],
      [
        'a placement on a plan of other cargo',
        () => ed.placeCargoUnit(stackProject, ed.startManualBuild(fourBoxes), 'a', 0),
        'План устарел. Пересчитайте его или начните новую ручную загрузку.',
        true,
      ],
      ['a placement into a missing vehicle', () => ed.placeCargoUnit(fourBoxes, ed.startManualBuild(fourBoxes), 'a', 2), 'Контейнер не найден', true],
      ['a placement when all are placed', () => ed.placeCargoUnit(fourBoxes, packed, 'a', 0), 'Все грузовые места этого груза уже размещены', false],
    ];
    for (const [what, run, error, changed] of cases) {
      const answer = run();
      expect(answer.error, what).toBe(error);
      expect(answer.valid, what).toBe(error === null);
      expect(answer.result === null, what).toBe(error !== null);
      expect(answer.changed, what).toBe(changed);
    }
  });

  it('places a unit with its step from the loading order and removes it again', async () => {
    const ed = await editor();
    const empty = ed.startManualBuild(fourBoxes);
    const draft = ed.nextUnitDraft(fourBoxes, empty, 'a', 0, { x: 300 })!;
    expect(draft).toMatchObject({ unitId: 'a:1', instance: 1, x: 300, y: 0, z: 0, step: 1 });
    const first = ed.placeCargoUnit(fourBoxes, empty, 'a', 0, { x: 300 });
    // A second unit nearer the closed end is loaded first: its step comes before the draft's provisional 2.
    const second = ed.placeCargoUnit(fourBoxes, first.result!, 'a', 0, { x: 0 });
    expect(second.valid).toBe(true);
    expect(second.placement).toMatchObject({ unitId: 'a:2', x: 0, step: 1 });
    expect(unit(second.result!, 'a:1').step).toBe(2);
    expect(ed.planning.verifyPlan(fourBoxes, second.result!)).toBe(true);
    const removed = ed.removeUnit(fourBoxes, second.result!, 'a:2');
    expect(removed.placement).toEqual(second.placement);
    expect(removed.result!.unplaced.at(-1)).toEqual({ cargoId: 'a', instance: 2, reason: MANUAL_REASON });
    expect(unit(removed.result!, 'a:1').step).toBe(1);
  });

  it('answers a change with a number that is not finite as an invalid position, without sending the number', async () => {
    const ed = await editor();
    const packed = ed.planning.packProject(fourBoxes);
    let answer: ReturnType<ManualEditor['moveUnit']> | undefined;
    const calls = recorded(() => (answer = ed.moveUnit(fourBoxes, packed, 'a:1', { x: Number.POSITIVE_INFINITY, y: 5 })));
    expect(edits(calls).at(-1)!.request.change).toEqual({ x: null, y: 5 });
    expect(answer!.error).toBe('Укажите корректные координаты');
    expect(answer!.changed).toBe(true);
    expect(answer!.placement).toMatchObject({ unitId: 'a:1', x: Number.POSITIVE_INFINITY, y: 5 });
    expect(() => ed.applyManualMove(fourBoxes, packed, 'a:1', { ...unit(packed, 'a:1'), z: Number.NaN })).toThrow(
      new PlanningRefusal(['Укажите корректные координаты']),
    );
  });

  it('starts a manual build with every unit unplaced, or refuses it with rendered messages', async () => {
    const ed = await editor();
    const rows = project([box('a', 2), box('b', 1), box('c', 4)]);
    const plan = ed.startManualBuild(rows);
    expect(plan.placements).toEqual([]);
    expect(plan.unplaced.map((u) => `${u.cargoId}${u.instance}`)).toEqual(['a1', 'a2', 'b1', 'c1', 'c2', 'c3', 'c4']);
    expect(new Set(plan.unplaced.map((u) => u.reason))).toEqual(new Set([MANUAL_REASON]));
    expect(plan.fingerprint).toBe(ed.planning.planFingerprint(rows));
    expect(ed.manualPlanIssue(rows, plan)).toBeNull();
    const packed = ed.planning.packProject(fourBoxes);
    const pinned = project(fourBoxes.cargo, { fixedPlacements: [unit(packed, 'a:1')] });
    expect(() => ed.startManualBuild(pinned)).toThrow(new PlanningRefusal(['Открепите груз перед построением с нуля']));
    // A message with a count goes through the facade's renderer.
    const many = project([box('a', 2501, 1)]);
    let refusal: unknown;
    try {
      ed.startManualBuild(many);
    } catch (error) {
      refusal = error;
    }
    expect((refusal as PlanningRefusal).texts[0]).toBe('rendered:В проекте допускается до {p0} исходных грузовых мест с учётом содержимого поддонов.{"p0":"2500"}');
  });
});
