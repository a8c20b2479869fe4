// Saving the equipment tab. An edit that touched only axle models or balance
// profiles leaves the placements valid, so the accepted plan is kept under the
// new fingerprint; any other change drops it like every other project patch.
import { containerAt, type Equipment, type Plan, type PlanningEngine, type Project } from '../../engine';
import { msg } from '../../i18n';
import { activeProjectOf, applyProjectPatch, commitUndoableChange, REASONS, stopEngineActivity, type WritePorts } from '../state';
import { withoutModels } from './vehicles';

export const SAVE_MESSAGES = {
  axlesKept: msg('Параметры осей обновлены. Принятая раскладка сохранена.'),
  recalculating: msg('Транспорт обновлён. Пересчитываем и перераспределяем груз.'),
  recalculate: msg('Параметры транспорта обновлены. Пересчитайте загрузку.'),
} as const;

/** What the equipment save needs beyond the write path: the calculation of the planner's runs. */
export interface EquipmentRuns {
  /** Starts a calculation of `project`; answers whether it started. */
  calculateLayout(project: Project): boolean;
}

/** The project with every vehicle listed on its own, without axle models and balance profiles. */
function withoutAnyModels(project: Project): Project {
  const count = project.equipment.count;
  return {
    ...project,
    equipment: withoutModels(project.equipment),
    containers: Array.from({ length: count }, (_, index) => ({ ...withoutModels(containerAt(project, index)), count: 1 })),
  };
}

/**
 * The stored plan under `next`'s fingerprint when the change between the two
 * projects is one of axle models and balance profiles only and the plan still
 * verifies; else undefined.
 */
export function keepPlanAfterAxleEdit(engine: PlanningEngine, previous: Project, next: Project, plan: Plan | undefined): Plan | undefined {
  if (plan === undefined) return undefined;
  try {
    if (!engine.verifyPlan(previous, plan) || engine.validateProject(next).length > 0) return undefined;
    if (engine.planFingerprint(withoutAnyModels(previous)) !== engine.planFingerprint(withoutAnyModels(next))) return undefined;
    const kept: Plan = { ...plan, fingerprint: engine.planFingerprint(next) };
    return engine.verifyPlan(next, kept) ? kept : undefined;
  } catch {
    return undefined;
  }
}

/**
 * The planner's save of the equipment tab; answers whether it was written.
 * With `recalculate` a calculation of the changed project starts at once.
 */
export async function applyEquipmentChange(
  ports: WritePorts,
  runs: EquipmentRuns,
  equipment: Equipment,
  containers: readonly Equipment[],
  recalculate: boolean,
): Promise<boolean> {
  const { store, engine } = ports;
  const state = store.getState();
  const previous = activeProjectOf(state.workspace);
  const next: Project = { ...previous, equipment, containers, updatedAt: ports.now ? ports.now() : new Date().toISOString() };
  const first = engine.validateProject(next)[0];
  if (first !== undefined) {
    state.notify(first, 'warning');
    return false;
  }
  const kept = recalculate ? undefined : keepPlanAfterAxleEdit(engine, previous, next, state.workspace.plans[previous.id]);
  let written: boolean;
  if (kept !== undefined) {
    written = await commitUndoableChange(ports, { project: next, plan: kept, reason: REASONS.axleSettings });
    if (written) {
      stopEngineActivity(ports);
      store.getState().notify(SAVE_MESSAGES.axlesKept, 'success');
    }
  } else {
    written = await applyProjectPatch(ports, { equipment, containers });
    if (written) {
      store.getState().notify(recalculate ? SAVE_MESSAGES.recalculating : SAVE_MESSAGES.recalculate, 'success');
      if (recalculate) runs.calculateLayout(activeProjectOf(store.getState().workspace));
    }
  }
  if (written) {
    const latest = store.getState();
    latest.patch({ containerIndex: Math.min(latest.containerIndex, equipment.count - 1) });
  }
  return written;
}
