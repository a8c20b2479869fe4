// The history dialog as the planner's `layoutHistory` modal: the active
// project's history, the edit state, the planner's restore and anchor, and
// the plan views' preview and quality figures of the selected version.
import type { ComponentType } from 'react';
import type { Plan, Project } from '../../engine';
import { useDesktopUi } from '../../shell';
import { LayoutPreview, QualityMetrics } from '../plan';
import { usePlanner, usePlannerContext } from '../context';
import type { ModalComponentProps } from '../context';
import type { PlannerState, WritePorts } from '../state';
import { LoadHistoryModal } from './LoadHistoryModal';
import { activeHistory, anchorVersion, restoreVersion } from './restore';

export interface HistoryModalDeps {
  readonly ports: WritePorts;
}

/** The quality figures of one version; the dialog renders it for the selected entry only. */
function VersionQuality({ project, plan }: { readonly project: Project; readonly plan: Plan }) {
  const { engine } = usePlannerContext();
  return <QualityMetrics quality={engine.layoutQuality(project, plan)} unitSystem={project.unitSystem} />;
}

const renderPreview = (project: Project, plan: Plan | undefined) => <LayoutPreview project={project} plan={plan ?? null} />;
const renderQuality = (project: Project, plan: Plan) => <VersionQuality project={project} plan={plan} />;

/** Restore and anchor wait: editing is blocked, or a save or an engine run is in flight. */
export function historyWaits(state: PlannerState): boolean {
  const { run } = state;
  return state.commitRunning || run.calculating || run.improving || run.axleSearching || state.editBlocked() || !state.canEdit();
}

/** The registry entry of the `layoutHistory` modal. */
export function historyModal({ ports }: HistoryModalDeps): ComponentType<ModalComponentProps<'layoutHistory'>> {
  return function HistoryModal({ onClose }) {
    const { capabilities } = useDesktopUi();
    const history = usePlanner((state) => activeHistory(state.workspace));
    // The store's flags re-render the dialog; the session's gate is read again as the root renders it.
    const disabled = usePlanner(historyWaits);
    return (
      <LoadHistoryModal
        history={history}
        disabled={disabled}
        nativeFileDialogs={capabilities.nativeFileDialogs}
        onRestore={(entry) => void restoreVersion(ports, entry)}
        onAnchor={(entryId) => void anchorVersion(ports, entryId)}
        onClose={onClose}
        renderPreview={renderPreview}
        renderQuality={renderQuality}
      />
    );
  };
}
