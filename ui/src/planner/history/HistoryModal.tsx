// The history dialog as the planner's `layoutHistory` modal: the active
// project's history, the edit state, the planner's restore and anchor, and
// the plan views' preview and quality figures of the selected version.
import type { ComponentType } from 'react';
import type { Plan, Project } from '../../engine';
import { useDesktopUi } from '../../ui';
import { LayoutPreview, QualityMetrics } from '../plan';
import { usePlanner, usePlannerContext } from '../root/context';
import type { ModalComponentProps } from '../root/ModalHost';
import type { WritePorts } from '../state';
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

/** The registry entry of the `layoutHistory` modal. */
export function historyModal({ ports }: HistoryModalDeps): ComponentType<ModalComponentProps<'layoutHistory'>> {
  return function HistoryModal({ onClose }) {
    const { store } = usePlannerContext();
    const { capabilities } = useDesktopUi();
    const history = usePlanner((state) => activeHistory(state.workspace));
    const busy = usePlanner((state) => state.commitRunning || state.run.calculating || state.run.improving || state.run.axleSearching);
    // The session's gate is read as the root renders it; the store's flags above re-render the dialog.
    const disabled = busy || store.getState().editBlocked() || !store.getState().canEdit();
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
