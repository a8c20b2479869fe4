import { describe, expect, it } from 'vitest';
import { box, project } from '../../engine/projects.fixture';
import { ManualEditor, type CargoItem, type Placement, type Plan, type Project } from '../../engine';
import { activeProjectOf, createPlannerSelectors, REASONS, storedPlanOf } from '../state';
import { workspaceOf, writeFixture, type WriteFixture } from '../state/write.fixture';
import { applyEditorPlan, pinsAfterToggle, togglePin, type PlanFlowPorts } from './flows';
import { PLAN_MESSAGES } from './messages';
import { currentOption, orientationOptions } from './position';

/** A narrow, tall body: the packer stacks the boxes in one column. */
const column = project([box('a', 3)], {
  equipment: { ...project([]).equipment, length: 100, width: 100, height: 300 },
});

async function planned(subject: Project): Promise<{ fixture: WriteFixture; flows: PlanFlowPorts; plan: Plan }> {
  const probe = await writeFixture(workspaceOf([subject]));
  const plan = probe.engine.packProject(subject);
  const fixture = await writeFixture(workspaceOf([subject], { plans: { [subject.id]: plan } }));
  const flows: PlanFlowPorts = { write: fixture.ports, select: createPlannerSelectors(fixture.engine), manual: new ManualEditor(fixture.engine) };
  return { fixture, flows, plan: storedPlanOf(fixture.store.getState().workspace)! };
}

const byHeight = (plan: Plan): Placement[] => [...plan.placements].sort((a, b) => a.z - b.z);
const pinnedIds = (fixture: WriteFixture) => (activeProjectOf(fixture.store.getState().workspace).fixedPlacements ?? []).map((p) => p.unitId).sort();

describe('pins', () => {
  it('pins a third-tier unit with the two below it, and refuses to release the middle one alone', async () => {
    const { fixture, flows, plan } = await planned(column);
    const [bottom, middle, top] = byHeight(plan);
    expect([bottom!.z, middle!.z, top!.z]).toEqual([0, 100, 200]);

    expect(await togglePin(flows, top!)).toBe(true);
    expect(pinnedIds(fixture)).toEqual([bottom!.unitId, middle!.unitId, top!.unitId].sort());
    expect(fixture.store.getState().workspace.histories?.[column.id]?.entries.at(-1)?.reason).toBe(REASONS.pinned);
    expect(fixture.store.getState().undoStack.past).toHaveLength(1);

    expect(await togglePin(flows, middle!)).toBe(false);
    expect(fixture.store.getState().toast).toBe(PLAN_MESSAGES.supportRefused);
    expect(pinnedIds(fixture)).toContain(top!.unitId);
    expect(pinnedIds(fixture)).toHaveLength(3);

    // The top released first, the rest can follow.
    expect(await togglePin(flows, top!)).toBe(true);
    expect(await togglePin(flows, middle!)).toBe(true);
    expect(pinnedIds(fixture)).toEqual([bottom!.unitId]);
    expect(fixture.store.getState().workspace.histories?.[column.id]?.entries.at(-1)?.reason).toBe(REASONS.unpinned);
  });

  it('pins both rolls that cradle a roll above them', async () => {
    const roll: CargoItem = { ...box('r', 3, 100), shape: 'cylinder', cylinderKind: 'roll', rotation: 'all', upright: false, height: 120 };
    const cradle = project([roll], { equipment: { ...project([]).equipment, length: 200, width: 150, height: 300 } });
    const { fixture } = await planned(project([box('x', 1)]));
    // Two rolls lying across the body and a third in the groove between them.
    const lying = (instance: number, x: number, z: number): Placement => ({
      unitId: `r:${instance}`, cargoId: 'r', instance, container: 0, x, y: 0, z, length: 100, width: 120, height: 100, step: instance, cylinderAxis: 'y',
    });
    const top = lying(3, 50, 50 * Math.sqrt(3));
    const plan: Plan = { placements: [lying(1, 0, 0), lying(2, 100, 0), top], unplaced: [], fingerprint: '', duration: 0 };
    const chain = pinsAfterToggle(fixture.ports, cradle, plan, top).map((p) => p.unitId);
    expect(chain.slice(0, 2).sort()).toEqual(['r:1', 'r:2']);
    expect(chain[2]).toBe('r:3');
  });
});

describe('editor plans', () => {
  it('stores an editor plan on the plan it was made from, and refuses it after another commit', async () => {
    const { fixture, flows, plan } = await planned(column);
    const [bottom] = byHeight(plan);
    expect(await applyEditorPlan(flows, plan, plan, bottom!.unitId)).toBe(true);
    expect(fixture.store.getState().selectedUnitId).toBe(bottom!.unitId);
    expect(fixture.store.getState().toast).toBe(PLAN_MESSAGES.positionSaved);

    const base = storedPlanOf(fixture.store.getState().workspace)!;
    // Another change lands first: pinning stores a new plan object.
    expect(await togglePin(flows, bottom!)).toBe(true);
    const written = fixture.written.length;
    expect(await applyEditorPlan(flows, base, base, null, 'Своя причина')).toBe(false);
    expect(fixture.store.getState().toast).toBe(PLAN_MESSAGES.planChanged);
    expect(fixture.written).toHaveLength(written);
  });
});

describe('unit position dialog', () => {
  const at = (row: CargoItem): Placement => ({
    unitId: `${row.id}:1`, cargoId: row.id, instance: 1, container: 0, x: 0, y: 0, z: 0, length: row.length, width: row.width, height: row.height, step: 1,
  });
  const center = { x: 10, y: 20, z: 30 };
  it.each([
    ['a box turning on the floor with two sizes', box('h', 1, 100, { width: 60, height: 40, rotation: 'horizontal' }), 2],
    ['a box turning in three planes with three sizes', box('t', 1, 100, { width: 60, height: 40, rotation: 'all', upright: false }), 6],
    ['the first, with a mass centre', box('hm', 1, 100, { width: 60, height: 40, rotation: 'horizontal', massCenter: center }), 4],
    ['the second, with a mass centre', box('tm', 1, 100, { width: 60, height: 40, rotation: 'all', upright: false, massCenter: center }), 24],
    ['a roll that may lie', { ...box('r', 1, 80), height: 120, shape: 'cylinder', cylinderKind: 'roll', rotation: 'all', upright: false } as CargoItem, 3],
  ])('offers every allowed orientation of %s', async (_name, row, count) => {
    const { fixture } = await planned(project([box('x', 1)]));
    const options = orientationOptions(fixture.engine, row, at(row));
    expect(options).toHaveLength(count);
    expect(options.every((option) => (option.massCenter !== undefined) === (row.massCenter !== undefined))).toBe(true);
    expect(currentOption(options, at(row))).toBe(0);
  });
});
