// The fleet dialog as the planner's `fleet` modal: the active project, the
// edit state, the planner's search callbacks and the candidate's preview (the
// plan views' layout drawing above the quality card of the check panels).
import { lazy, useCallback, type ComponentType, type ReactNode } from 'react';
import type { Plan, Project } from '../../engine';
import { QualityChecks } from '../checks';
import { LayoutPreview } from '../plan';
import { currentPlanLocked, type FleetSearch } from '../runs';
import { activeProjectOf } from '../state';
import { usePlanner, usePlannerContext } from '../context';
import type { ModalComponentProps } from '../context';

// Loaded when the dialog first opens; the modal host shows its fallback meanwhile.
const FleetSelectionDialog = lazy(() => import('./FleetSelectionDialog').then((module) => ({ default: module.FleetSelectionDialog })));

export interface FleetModalDeps {
  readonly fleet: FleetSearch;
  readonly module: WebAssembly.Module;
  readonly renderPreview?: (project: Project, plan: Plan) => ReactNode;
}

/** The registry entry of the `fleet` modal over the planner's fleet search. */
export function fleetModal({ fleet, module, renderPreview }: FleetModalDeps): ComponentType<ModalComponentProps<'fleet'>> {
  return function FleetModal() {
    const { engine, store } = usePlannerContext();
    const workspace = usePlanner((state) => state.workspace);
    const disabled = usePlanner((state) => state.updateApplying) || store.getState().editBlocked();
    const project = activeProjectOf(workspace);
    const locked = currentPlanLocked(engine, project, workspace.plans[project.id]);
    const onSearchStart = useCallback(() => void fleet.takeFleetSnapshot(project), [project]);
    return (
      <FleetSelectionDialog
        project={project}
        disabled={disabled}
        currentPlanLocked={locked}
        onSearchStart={onSearchStart}
        onApply={(candidate, result) => fleet.applyFleetCandidate(candidate, result)}
        onClose={() => fleet.closeFleetSearch()}
        engine={engine}
        module={module}
        renderPreview={
          renderPreview ??
          ((candidate, plan) => (
            <>
              <LayoutPreview project={candidate} plan={plan} />
              <QualityChecks engine={engine} project={candidate} plan={plan} />
            </>
          ))
        }
      />
    );
  };
}
