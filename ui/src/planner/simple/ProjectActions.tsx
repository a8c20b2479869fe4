// The project actions and the start screen wired to the planner's flows.
import { usePlannerContext } from '../context';
import { usePageActions } from '../page';
import { PlannerProjectActions, PlannerStart } from './PlannerStart';
import { loadDemo, startNewProject } from './start';

function useStartFlows() {
  const { engine } = usePlannerContext();
  const { ports, calculate, editBlocked, openWorkspace } = usePageActions();
  return {
    disabled: editBlocked,
    onNew: () => void startNewProject(ports, engine),
    onDemo: () => void loadDemo({ ...ports, calculate }, engine),
    openWorkspace,
  };
}

export function ProjectActions() {
  const { disabled, onNew, onDemo } = useStartFlows();
  return <PlannerProjectActions disabled={disabled} onNew={onNew} onDemo={onDemo} />;
}

export function StartScreen() {
  const { store } = usePlannerContext();
  const { disabled, onNew, onDemo, openWorkspace } = useStartFlows();
  return (
    <PlannerStart
      disabled={disabled}
      onStartManual={onNew}
      onExample={onDemo}
      onImportTable={() => store.getState().openModal({ type: 'import' })}
      onOpenWorkspace={openWorkspace}
    />
  );
}
