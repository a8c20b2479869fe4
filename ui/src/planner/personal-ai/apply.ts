// Applying a personal AI proposal: written only onto the very project and
// plan it was made from, as one undoable history entry.
import { APPLIED_TOAST, PLAN_CHANGED, aiStateKey, type DraftCandidate } from '../../ai';
import type { ApplyOutcome } from '../../ai/panel';
import { activeProjectOf, commitUndoableChange, REASONS, type WritePorts } from '../state';
import { nowText } from '../state';

export async function applyPersonalAiProposal(ports: WritePorts, candidate: DraftCandidate, baseStateKey: string): Promise<ApplyOutcome> {
  const { store, engine } = ports;
  const state = store.getState();
  const active = activeProjectOf(state.workspace);
  const plan = state.workspace.plans[active.id];
  if (candidate.project.id !== active.id || plan === undefined || aiStateKey(active, plan, engine) !== baseStateKey) {
    state.notify(PLAN_CHANGED, 'warning');
    return 'changed';
  }
  const written = await commitUndoableChange(ports, {
    project: { ...candidate.project, updatedAt: nowText(ports) },
    plan: candidate.plan,
    reason: REASONS.personalAi,
  });
  if (!written) return 'failed';
  ports.stopRuns();
  const after = store.getState();
  const vehicles = activeProjectOf(after.workspace).equipment.count;
  after.patch({
    playing: false,
    visibleStep: Infinity,
    containerIndex: Math.max(0, Math.min(after.containerIndex, vehicles - 1)),
    selectedUnitId: null,
    selectedCargoId: null,
  });
  after.notify(APPLIED_TOAST, 'success');
  return 'applied';
}
