import { beforeAll, describe, expect, it, vi } from 'vitest';
import { box, project } from '../../engine/projects.fixture';
import { planningEngine } from '../../engine/wasm.fixture';
import type { Equipment, PlanningEngine, Project } from '../../engine';
import { REASONS } from '../state';
import { workspaceOf, writeFixture } from '../state/write.fixture';
import { equipmentSaveMessage } from './EquipmentForm';
import { applyEquipmentChange, SAVE_MESSAGES } from './save';
import { savedEquipment, vehiclesOf, withAxles, withGap } from './vehicles';

/** An engine that leaves its messages as source texts, the keys the form translates. */
let sources: PlanningEngine;
beforeAll(async () => {
  sources = await planningEngine((key) => key);
});

const body: Equipment = { preset: 'custom', name: 'Body', length: 600, width: 240, height: 240, doorWidth: 240, doorHeight: 240, payload: 10000, count: 2, gap: 0 };
const start = project([box('a', 6)], { equipment: body });
const axles = { kind: 'rigid', frontSupportX: 50, rearSupportX: 450, tareCenterX: 250, tareWeight: 3000, frontLimit: 5000, rearLimit: 8000, grossLimit: 12000 } as const;

/** A fixture with a calculated plan stored for the project, shown on vehicle 2. */
async function planned(engine?: (real: PlanningEngine) => PlanningEngine) {
  const fixture = await writeFixture(workspaceOf([start]));
  const plan = fixture.engine.packProject(start);
  fixture.store.setState({ workspace: { ...fixture.store.getState().workspace, plans: { [start.id]: plan } }, containerIndex: 1 });
  const runs = { calculateLayout: vi.fn<(project: Project) => boolean>(() => true) };
  const ports = engine ? { ...fixture.ports, engine: engine(fixture.engine) } : fixture.ports;
  return { ...fixture, ports, plan, runs };
}

const edited = (change: (vehicle: Equipment) => Equipment, count?: number) => {
  const vehicles = vehiclesOf(start).map((vehicle, index) => (index === 1 ? change(vehicle) : vehicle));
  return savedEquipment(count === undefined ? vehicles : vehicles.slice(0, count));
};

describe('applyEquipmentChange', () => {
  it('an axle-only edit keeps the plan under the new fingerprint with one history entry and one undo snapshot', async () => {
    const fixture = await planned();
    const { equipment, containers } = edited((vehicle) => withAxles(vehicle, axles));
    expect(await applyEquipmentChange(fixture.ports, fixture.runs, equipment, containers, false)).toBe(true);
    const state = fixture.store.getState();
    const stored = state.workspace.projects[0]!;
    const plan = state.workspace.plans[start.id]!;
    expect(stored.containers![1]!.axles).toEqual(axles);
    expect(plan.placements).toEqual(fixture.plan.placements);
    expect(plan.fingerprint).toBe(fixture.engine.planFingerprint(stored));
    expect(plan.fingerprint).not.toBe(fixture.plan.fingerprint);
    const reasons = state.workspace.histories![start.id]!.entries.map((entry) => entry.reason);
    expect(reasons.filter((reason) => reason === REASONS.axleSettings)).toHaveLength(1);
    expect(state.undoStack.past).toHaveLength(1);
    expect(state.toast).toBe(SAVE_MESSAGES.axlesKept);
    expect(fixture.stopRuns).toHaveBeenCalled();
    expect(fixture.runs.calculateLayout).not.toHaveBeenCalled();
  });

  it.each([
    ['a gap edit', (vehicle: Equipment) => withGap(vehicle, 5), undefined],
    ['fewer vehicles', (vehicle: Equipment) => vehicle, 1],
  ] as const)('%s drops the plan', async (_name, change, count) => {
    const fixture = await planned();
    const { equipment, containers } = edited(change, count);
    expect(await applyEquipmentChange(fixture.ports, fixture.runs, equipment, containers, false)).toBe(true);
    const state = fixture.store.getState();
    expect(state.workspace.plans[start.id]).toBeUndefined();
    expect(state.workspace.projects[0]!.containers).toEqual(containers);
    expect(state.toast).toBe(SAVE_MESSAGES.recalculate);
    // The shown vehicle stays below the new count.
    expect(state.containerIndex).toBe(Math.min(1, equipment.count - 1));
  });

  it('a kept plan that no longer verifies against the new project becomes a patch', async () => {
    const fixture = await planned((real) =>
      Object.assign(Object.create(real) as PlanningEngine, {
        verifyPlan: (p: Project, plan: Parameters<PlanningEngine['verifyPlan']>[1]) => p.containers?.[1]?.axles === undefined && real.verifyPlan(p, plan),
      }),
    );
    const { equipment, containers } = edited((vehicle) => withAxles(vehicle, axles));
    expect(await applyEquipmentChange(fixture.ports, fixture.runs, equipment, containers, false)).toBe(true);
    const state = fixture.store.getState();
    expect(state.workspace.plans[start.id]).toBeUndefined();
    expect(state.workspace.projects[0]!.containers![1]!.axles).toEqual(axles);
    expect(state.toast).toBe(SAVE_MESSAGES.recalculate);
  });

  it('with recalculation the changed project is calculated at once', async () => {
    const fixture = await planned();
    const { equipment, containers } = edited((vehicle) => withAxles(vehicle, axles));
    expect(await applyEquipmentChange(fixture.ports, fixture.runs, equipment, containers, true)).toBe(true);
    const state = fixture.store.getState();
    expect(fixture.runs.calculateLayout).toHaveBeenCalledWith(state.workspace.projects[0]);
    expect(state.workspace.plans[start.id]).toBeUndefined();
    expect(state.toast).toBe(SAVE_MESSAGES.recalculating);
  });

  it('an invalid change shows the first message and writes nothing', async () => {
    const fixture = await planned();
    const before = fixture.store.getState().workspace;
    const writes = fixture.written.length;
    const { equipment, containers } = edited((vehicle) => withAxles(vehicle, { ...axles, rearSupportX: 10 }));
    expect(await applyEquipmentChange(fixture.ports, fixture.runs, equipment, containers, false)).toBe(false);
    expect(fixture.store.getState().workspace).toBe(before);
    expect(fixture.store.getState().toast).not.toBe('');
    expect(fixture.written).toHaveLength(writes);
  });
});

describe('the form shows the engine\'s messages', () => {
  it.each([
    ['the rear support ahead of the front', { ...axles, rearSupportX: 10 }, 'Задняя опора должна находиться позади передней.'],
    ['a tractor on a rigid truck', { ...axles, tractor: { wheelbase: 360, kingpinFromFrontAxle: 300, frontUnladen: null, rearUnladen: null, frontLimit: null, rearLimit: null, grossLimit: null, combinationLimit: null } }, 'Параметры тягача задаются только для полуприцепа.'],
  ] as const)('%s', (_name, model, message) => {
    const vehicles = vehiclesOf(start).map((vehicle, index) => (index === 1 ? withAxles(vehicle, model) : vehicle));
    expect(equipmentSaveMessage(sources, start, vehicles)).toBe(message);
    expect(equipmentSaveMessage(sources, start, vehiclesOf(start))).toBeUndefined();
  });
});
