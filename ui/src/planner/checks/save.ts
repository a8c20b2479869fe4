// The state key of the checks' edit dialogs and the two saves they end in.
// A dialog remembers the key of the project (and stored plan) it opened on;
// any change in between (another edit, a recalculation, an undo) changes the
// key, and the save then writes nothing.
import { aiStateKey } from '../../ai';
import type { Plan, PlanningEngine, Project, SecuringData, UnitIdentifiers } from '../../engine';
import { activeProjectOf, commitUndoableChange, nowText, REASONS, type WritePorts } from '../state';

/** The canonical text of the project with its stored plan, or of the project alone without one. */
export function editStateKey(engine: PlanningEngine, project: Project, storedPlan: Plan | undefined): string {
  return storedPlan === undefined ? engine.historyStateKey(project) : aiStateKey(project, storedPlan, engine);
}

/** What a panel was rendered on: a save from it applies only while both still hold. */
export interface RenderedOn {
  readonly epoch: number;
  readonly projectId: string;
}

async function saveProjectRecord(
  ports: WritePorts,
  rendered: RenderedOn,
  expectedKey: string,
  valid: (engine: PlanningEngine) => boolean,
  fields: Partial<Project>,
  reason: string,
): Promise<boolean> {
  const { store, engine } = ports;
  const state = store.getState();
  if (!state.canEdit() || state.epoch !== rendered.epoch) return false;
  const project = activeProjectOf(state.workspace);
  if (project.id !== rendered.projectId) return false;
  const stored = state.workspace.plans[project.id];
  let plan: Plan | undefined;
  try {
    if (editStateKey(engine, project, stored) !== expectedKey || !valid(engine)) return false;
    // The plan stays when it still verifies against the project it was stored for.
    plan = stored !== undefined && engine.verifyPlan(project, stored) ? stored : undefined;
  } catch {
    return false;
  }
  const next: Project = { ...project, ...fields, updatedAt: nowText(ports) };
  if (!(await commitUndoableChange(ports, { project: next, plan, reason }))) return false;
  store.getState().notify(reason, 'success');
  return true;
}

/** Stores the securing cases of the active project; false when anything changed since the dialog opened. */
export function saveSecuringCases(ports: WritePorts, rendered: RenderedOn, data: SecuringData, expectedKey: string): Promise<boolean> {
  return saveProjectRecord(ports, rendered, expectedKey, (engine) => engine.isValidSecuringData(data), { securing: data }, REASONS.securingCases);
}

/** Stores the external unit codes of the active project; false when anything changed since the dialog opened. */
export function saveUnitCodes(ports: WritePorts, rendered: RenderedOn, data: UnitIdentifiers, expectedKey: string): Promise<boolean> {
  return saveProjectRecord(ports, rendered, expectedKey, (engine) => engine.isValidUnitIdentifiers(data), { unitIdentifiers: data }, REASONS.unitCodes);
}
