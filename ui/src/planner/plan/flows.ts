// The plan's own changes: pinning units with what carries them, the unit
// position dialog's move, and the ways into and out of the 3D editor. Each
// goes through the planner's one write path with its history reason.
import { PlanningRefusal, type ManualBox, type ManualEditor, type Placement, type Plan, type Project } from '../../engine';
import {
  activeProjectOf,
  commitUndoableChange,
  REASONS,
  storedPlanOf,
  vehiclePlacements,
  WAIT_FOR_SAVING,
  type PlannerSelectors,
  type WritePorts,
} from '../state';
import { translateText } from '../../i18n';
import { PLAN_MESSAGES } from './messages';

export interface PlanFlowPorts {
  readonly write: WritePorts;
  readonly select: PlannerSelectors;
  /** The page's one manual edit model. */
  readonly manual: ManualEditor;
}

const nowOf = (ports: PlanFlowPorts) => (ports.write.now ? ports.write.now() : new Date().toISOString());
const filled = (key: string, p0: number) => translateText('ru', key, { p0 });

/**
 * The pinned units after toggling `placement`: a pinned unit is released; an
 * unpinned one is pinned after every unit that carries it, recursively, in
 * the same vehicle (units already pinned are kept as they are).
 */
export function pinsAfterToggle(ports: Pick<WritePorts, 'engine'>, project: Project, plan: Plan, placement: Placement): Placement[] {
  const fixed = project.fixedPlacements ?? [];
  if (fixed.some((p) => p.unitId === placement.unitId)) return fixed.filter((p) => p.unitId !== placement.unitId);
  const units = vehiclePlacements(plan, placement.container);
  const byId = new Map(units.map((p) => [p.unitId, p]));
  const pinned = new Set(fixed.map((p) => p.unitId));
  const added: Placement[] = [];
  const add = (unit: Placement) => {
    if (pinned.has(unit.unitId)) return;
    pinned.add(unit.unitId);
    if (unit.z > 0) {
      for (const id of ports.engine.supportersOf(project, unit, units).supporters) {
        const below = byId.get(id);
        if (below) add(below);
      }
    }
    added.push(unit);
  };
  add(placement);
  return [...fixed, ...added];
}

/** Pins or releases a unit of the current plan; answers whether the change was stored. */
export async function togglePin(ports: PlanFlowPorts, placement: Placement): Promise<boolean> {
  const { store, engine } = ports.write;
  const state = store.getState();
  const plan = ports.select.currentPlan(state);
  if (!plan) return false;
  const active = activeProjectOf(state.workspace);
  const wasPinned = (active.fixedPlacements ?? []).some((p) => p.unitId === placement.unitId);
  const fixedPlacements = pinsAfterToggle(ports.write, active, plan, placement);
  const project: Project = { ...active, fixedPlacements };
  let refused: boolean;
  try {
    refused = engine.validateProject(project).length > 0;
  } catch {
    refused = true;
  }
  if (refused) {
    state.notify(PLAN_MESSAGES.supportRefused, 'warning');
    return false;
  }
  const reason = wasPinned ? REASONS.unpinned : REASONS.pinned;
  // Pins are planning inputs: the same placements now answer to the changed project.
  const repinned: Plan = { ...plan, fingerprint: engine.planFingerprint(project) };
  if (!(await commitUndoableChange(ports.write, { project, plan: repinned, reason }))) return false;
  store.getState().notify(wasPinned ? PLAN_MESSAGES.unpinned : filled(PLAN_MESSAGES.pinned, fixedPlacements.length), 'success');
  return true;
}

/** Moves a unit to the box the position dialog gives; answers the failure text, or null once stored. */
export async function saveUnitPosition(ports: PlanFlowPorts, placement: Placement, box: ManualBox): Promise<string | null> {
  const { store } = ports.write;
  const state = store.getState();
  const plan = ports.select.currentPlan(state);
  if (!plan) return PLAN_MESSAGES.invalidPosition;
  const project = activeProjectOf(state.workspace);
  let moved: Plan;
  try {
    moved = ports.manual.applyManualMove(project, plan, placement.unitId, box);
  } catch (error) {
    return error instanceof PlanningRefusal && error.message !== '' ? error.message : PLAN_MESSAGES.invalidPosition;
  }
  if (!(await commitUndoableChange(ports.write, { project, plan: moved, reason: REASONS.positionDialog }))) return PLAN_MESSAGES.invalidPosition;
  store.getState().patch({ visibleStep: Infinity });
  store.getState().notify(PLAN_MESSAGES.positionSaved, 'success');
  return null;
}

/** Opens the editor on the current plan, or starts an empty build without one. */
export function openEditor(ports: PlanFlowPorts): void {
  const { store } = ports.write;
  const state = store.getState();
  if (state.run.calculating) return;
  const plan = ports.select.currentPlan(state);
  if (!plan) {
    void startEmptyBuild(ports);
    return;
  }
  const placements = vehiclePlacements(plan, state.containerIndex);
  const selected = placements.find((p) => p.unitId === state.selectedUnitId) ?? placements[0];
  state.patchEditor({ open: true, build: plan.placements.length === 0 });
  state.patch({
    dialogue: { ...state.dialogue, open: false },
    mode: '3d',
    visibleStep: Infinity,
    playing: false,
    selectedUnitId: selected?.unitId ?? null,
    selectedCargoId: selected?.cargoId ?? null,
  });
}

/** Clears the vehicles for a manual load; the plan before stays in the history. */
export async function startEmptyBuild(ports: PlanFlowPorts): Promise<boolean> {
  const { store } = ports.write;
  const state = store.getState();
  if (!state.canEdit()) {
    state.notify(WAIT_FOR_SAVING, 'warning');
    return false;
  }
  const { fixedPlacements: _pins, ...rest } = activeProjectOf(state.workspace);
  const project: Project = { ...rest, updatedAt: nowOf(ports) };
  let plan: Plan;
  try {
    plan = ports.manual.startManualBuild(project);
  } catch (error) {
    state.notify(error instanceof PlanningRefusal && error.message !== '' ? error.message : PLAN_MESSAGES.buildFailed, 'warning');
    return false;
  }
  if (!(await commitUndoableChange(ports.write, { project, plan, reason: REASONS.manualBuild }))) return false;
  ports.write.stopRuns();
  const next = store.getState();
  next.patchEditor({ open: true, build: true, remount: next.editor.remount + 1 });
  next.patch({
    dialogue: { ...next.dialogue, open: false },
    mode: '3d',
    visibleStep: Infinity,
    playing: false,
    selectedUnitId: null,
    selectedCargoId: null,
  });
  next.notify(PLAN_MESSAGES.buildStarted, 'success');
  return true;
}

/**
 * Stores the editor's plan. `base` is the plan the editor was given: when the
 * stored plan is another object by now, or the plan's fingerprint no longer
 * matches the latest project, the edit is refused.
 */
export async function applyEditorPlan(ports: PlanFlowPorts, base: Plan, plan: Plan, unitId: string | null, reason: string = REASONS.editorMove): Promise<boolean> {
  const { store, engine } = ports.write;
  const state = store.getState();
  const project = activeProjectOf(state.workspace);
  let matches: boolean;
  try {
    matches = storedPlanOf(state.workspace) === base && engine.planFingerprint(project) === plan.fingerprint;
  } catch {
    matches = false;
  }
  if (!matches) {
    state.notify(PLAN_MESSAGES.planChanged, 'warning');
    return false;
  }
  if (!(await commitUndoableChange(ports.write, { project, plan, reason }))) return false;
  const next = store.getState();
  const unit = unitId === null ? undefined : plan.placements.find((p) => p.unitId === unitId);
  next.patch({ selectedUnitId: unit?.unitId ?? null, selectedCargoId: unit?.cargoId ?? null, visibleStep: Infinity, playing: false });
  next.patchRun({ pendingImprovement: null, pendingAxle: null });
  next.notify(reason === REASONS.editorMove ? PLAN_MESSAGES.positionSaved : PLAN_MESSAGES.manualSaved, 'success');
  return true;
}
