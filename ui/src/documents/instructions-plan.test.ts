import { beforeAll, describe, expect, it, vi } from 'vitest';
import { translatorFor, type Translator } from '../i18n';
import type { CargoItem, Placement, Plan, PlanningEngine, Project } from '../engine';
import { box, fourBoxes, project } from '../engine/projects.fixture';
import { planningEngine } from '../engine/wasm.fixture';
import {
  buildLoadingInstructionPlan,
  groupUnitRows,
  INSTRUCTIONS_INVALID,
  LOADING_PLAN_NOT_CURRENT,
  planCode,
  STAGE_SIZE_INVALID,
  type InstructionUnit,
} from './instructions-plan';
import { cutText, originalAxes, stepRanges, twoLanguageHeading } from './instructions';
import { HEADINGS } from './instructions-texts';

vi.setConfig({ testTimeout: 120_000 });

let engine: PlanningEngine;
beforeAll(async () => {
  engine = await planningEngine();
});

const body = { ...fourBoxes.equipment, name: 'Trailer', length: 1360, width: 245, height: 270, doorWidth: 245, doorHeight: 270, payload: 100000 };
const small = (quantity: number) => project([box('a', quantity, 40, { weight: 5 })], { equipment: body });

describe('stage plan', () => {
  it.each([
    [500, 6, false],
    [501, 24, true],
  ])('%i units give stages of %i (compact: %s)', (quantity, size, compact) => {
    const subject = small(quantity);
    const plan = engine.packProject(subject);
    const stages = buildLoadingInstructionPlan(subject, plan, engine);
    expect(stages.compact).toBe(compact);
    const counts = stages.containers.flatMap((vehicle) => vehicle.stages.map((stage) => stage.current.length));
    expect(counts.reduce((a, b) => a + b, 0)).toBe(plan.placements.length);
    // Every stage but each vehicle's last holds at least the size; none passes 120.
    expect(Math.max(...counts)).toBeLessThanOrEqual(compact ? 120 : size);
    for (const vehicle of stages.containers) {
      vehicle.stages.slice(0, -1).forEach((stage) => expect(stage.current.length).toBeGreaterThanOrEqual(size));
      vehicle.stages.forEach((stage, index) => {
        expect(stage.number).toBe(index + 1);
        expect(stage.compact).toBe(compact);
        expect(stage.previous.length + stage.current.length + stage.remainingCount).toBe(vehicle.placements.length);
      });
    }
    if (!compact) expect(counts.slice(0, -1).every((count) => count === size)).toBe(true);
  });

  it('refuses a stage size outside 1 to 12, and a plan that is not current or does not verify', () => {
    const plan = engine.packProject(fourBoxes);
    for (const size of [0, 13, 2.5]) expect(() => buildLoadingInstructionPlan(fourBoxes, plan, engine, size)).toThrow(STAGE_SIZE_INVALID);
    expect(() => buildLoadingInstructionPlan(fourBoxes, plan, engine, 12)).not.toThrow();
    const cases: [string, Project, Plan | null, string][] = [
      ['no plan', fourBoxes, null, LOADING_PLAN_NOT_CURRENT],
      ['another project', { ...fourBoxes, cargo: [box('a', 5)] }, plan, LOADING_PLAN_NOT_CURRENT],
      ['not floor-first', fourBoxes, { ...plan, floorFirst: false }, LOADING_PLAN_NOT_CURRENT],
      ['invalid project', { ...fourBoxes, cargo: [box('a', 4, 100, { length: 0 })] }, plan, INSTRUCTIONS_INVALID],
      ['a moved unit', fourBoxes, { ...plan, placements: plan.placements.map((p, i) => (i === 1 ? { ...p, x: p.x + 1000 } : p)) }, INSTRUCTIONS_INVALID],
    ];
    for (const [what, subject, given, message] of cases) {
      expect(() => buildLoadingInstructionPlan(subject, given, engine), what).toThrow(message);
    }
    const failing = { ...engine, validateProject: () => [], planFingerprint: () => plan.fingerprint, verifyPlan: () => { throw new Error('engine down'); } };
    expect(() => buildLoadingInstructionPlan(fourBoxes, plan, failing as unknown as PlanningEngine)).toThrow(INSTRUCTIONS_INVALID);
  });

  it('works on copies and gives stacked units the steps that carry them', () => {
    const subject = project([box('a', 12)]);
    const plan = engine.packProject(subject);
    const stages = buildLoadingInstructionPlan(subject, plan, engine);
    expect(stages.project).not.toBe(subject);
    expect(stages.plan.placements[0]).not.toBe(plan.placements[0]);
    const units = stages.containers[0]!.units;
    const steps = new Map(units.map((u) => [`${u.placement.x},${u.placement.y},${u.placement.z}`, u.placement.step]));
    for (const unit of units) {
      const p = unit.placement;
      const below = steps.get(`${p.x},${p.y},${p.z - 100}`);
      expect(unit.supportSteps).toEqual(below === undefined ? [] : [below]);
    }
    expect(units.some((u) => u.supportSteps.length > 0)).toBe(true);
  });
});

describe('rows of identical boxes', () => {
  const row = box('r', 200, 10);
  const unit = (instance: number, x: number, extra: Partial<Placement> = {}, cargo: CargoItem = row, pinned = false): InstructionUnit => ({
    placement: { unitId: `r:${instance}`, cargoId: cargo.id, instance, container: 0, x, y: 0, z: 0, length: 10, width: 10, height: 10, step: instance, ...extra },
    cargo,
    cargoPosition: 1,
    pinned,
    supportSteps: [],
  });
  const line = (count: number) => Array.from({ length: count }, (_, i) => unit(i + 1, i * 10));
  const sizes = (units: InstructionUnit[]) => groupUnitRows(units).map((r) => r.units.length);

  it('121 boxes in a line are a row of 120 and a row of 1', () => {
    const rows = groupUnitRows(line(121));
    expect(rows.map((r) => r.units.length)).toEqual([120, 1]);
    expect(rows[0]).toMatchObject({ axis: 'x', increment: 10 });
    expect(rows[1]).toMatchObject({ axis: 'none' });
  });

  it.each([
    ['a gap', (units: InstructionUnit[]) => units.map((u, i) => (i >= 3 ? unit(i + 1, i * 10 + 5) : u))],
    ['a pinned unit', (units: InstructionUnit[]) => units.map((u, i) => (i === 3 ? { ...u, pinned: true } : u))],
    ['a rotated unit', (units: InstructionUnit[]) => units.map((u, i) => (i === 3 ? unit(4, 30, { orientationCode: 'yxz' }) : u))],
    ['another cargo row', (units: InstructionUnit[]) => units.map((u, i) => (i === 3 ? unit(4, 30, {}, { ...row, id: 's' }) : u))],
    ['a skipped step', (units: InstructionUnit[]) => units.map((u, i) => (i >= 3 ? unit(i + 1, i * 10, { step: i + 2 }) : u))],
    ['another height', (units: InstructionUnit[]) => units.map((u, i) => (i === 3 ? unit(4, 30, { height: 11 }) : u))],
  ])('%s breaks a row', (_, change) => {
    expect(sizes(change(line(6)))[0]).toBe(3);
  });

  it('rows run along y too, and a cylinder or a pallet never joins one', () => {
    const alongY = Array.from({ length: 4 }, (_, i) => unit(i + 1, 0, { y: i * 12 }));
    expect(groupUnitRows(alongY)).toMatchObject([{ axis: 'y', increment: 12 }]);
    const drum = { ...row, shape: 'cylinder' as const };
    expect(sizes(Array.from({ length: 3 }, (_, i) => unit(i + 1, i * 10, {}, drum)))).toEqual([1, 1, 1]);
    const centred = { ...row, massCenter: { x: 5, y: 5, z: 5 } };
    expect(sizes(Array.from({ length: 3 }, (_, i) => unit(i + 1, i * 10, {}, centred)))).toEqual([1, 1, 1]);
  });
});

describe('plan code', () => {
  it('changes with the project name, not with the order of members', async () => {
    const plan = engine.packProject(fourBoxes);
    const code = await planCode(fourBoxes, plan);
    expect(code).toMatch(/^[0-9A-F]{12}$/);
    expect(await planCode({ ...fourBoxes, name: 'Other' }, plan)).not.toBe(code);
    const reordered = Object.fromEntries(Object.entries(fourBoxes).reverse()) as unknown as Project;
    const shuffled = { ...plan, placements: [...plan.placements].reverse().map((p) => Object.fromEntries(Object.entries(p).reverse()) as unknown as Placement) };
    expect(await planCode(reordered, shuffled)).toBe(code);
  });
});

describe('texts of the entries', () => {
  it('cuts a name of 86 characters to 84 and "…", never inside a surrogate pair', () => {
    const long = 'N'.repeat(86);
    expect(cutText(long, 85)).toBe(`${'N'.repeat(84)}…`);
    expect(cutText('N'.repeat(85), 85)).toBe('N'.repeat(85));
    const emoji = '📦'.repeat(86);
    expect(Array.from(cutText(emoji, 85))).toEqual([...Array.from('📦'.repeat(84)), '…']);
  });

  it('writes steps as ranges and original axes from the orientation code', () => {
    expect(stepRanges([7, 3, 4, 5, 9, 10, 4])).toBe('3–5, 7, 9–10');
    expect(originalAxes(undefined)).toBe('L → +X; W → +Y; H → +Z');
    expect(originalAxes('yxz')).toBe('L → -Y; W → +X; H → +Z');
    expect(originalAxes('zxy:+-+')).toBe('L → +Z; W → -X; H → +Y');
    expect(originalAxes('yzx')).toBe('L → +Y; W → +Z; H → +X');
  });

  it('prints a fixed heading on two lines only when the second language says it differently', () => {
    const en = translatorFor('en');
    const params = { p0: 1, p1: 2, p2: 3 };
    const russian: Translator = (key, p) => (key ?? '').replace(/\{(p\d)\}/g, (_, name: string) => String(p?.[name]));
    expect(twoLanguageHeading(HEADINGS.stage, params, en, russian)).toBe('Vehicle 1 · stage 2 of 3\nТранспорт 1 · этап 2 из 3');
    expect(twoLanguageHeading(HEADINGS.stage, params, en, en)).toBe('Vehicle 1 · stage 2 of 3');
    expect(twoLanguageHeading(HEADINGS.stage, params, en)).toBe('Vehicle 1 · stage 2 of 3');
    // Not one of the fixed headings: the document language only.
    expect(twoLanguageHeading('План {p0}', { p0: 'AB' }, en, russian)).toBe('Plan AB');
  });
});
