// The project actions and the start screen wired to the planner's flows.
import { useEffect } from 'react';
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
  // The start-up's last mark: the screen's choices can be taken.
  useEffect(() => {
    if (!disabled && performance.getEntriesByName('start:screen').length === 0) performance.mark('start:screen');
  }, [disabled]);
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
