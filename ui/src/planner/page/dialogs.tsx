// The planner page's dialogs, opened through the root's modal host.
import { lazy } from 'react';
import type { ModalComponentProps, ModalRegistry } from '../context';
import { usePlanner, usePlannerContext } from '../context';
import { usePageActions } from './context';
import { saveProjectSettings, type SettingsChanges } from './settings';

// Loaded when first opened; the modal host shows its fallback meanwhile.
const ProjectSettingsDialog = lazy(() => import('./ProjectSettingsDialog').then((module) => ({ default: module.ProjectSettingsDialog })));

function SettingsDialog({ onClose }: ModalComponentProps<'settings'>) {
  const { select, engine } = usePlannerContext();
  const { ports, editBlocked } = usePageActions();
  const project = usePlanner(select.activeProject);
  const save = async (changes: SettingsChanges) => {
    if (await saveProjectSettings(ports, changes)) onClose();
  };
  // A new project starts a new dialog.
  return <ProjectSettingsDialog key={project.id} project={project} engine={engine} disabled={editBlocked} onSave={(changes) => void save(changes)} onClose={onClose} />;
}

export const pageDialogs: ModalRegistry = { settings: SettingsDialog };
