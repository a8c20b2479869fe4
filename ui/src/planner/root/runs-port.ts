// The planner's engine runs, reading the workspace and its epoch from the
// store at the moment a reply arrives: a reply from before a restore finds a
// newer epoch and is dropped.
import { translate } from '../../i18n';
import type { PlanningEngine, Plan, Project } from '../../engine';
import type { PackingWorkerHandle } from '../../workers';
import { PlanningRuns } from '../runs';
import { activeProjectOf, type PlannerStore } from '../state';

export interface RootRunPorts {
  readonly store: PlannerStore;
  readonly engine: PlanningEngine;
  readonly module: WebAssembly.Module;
  readonly createWorker: () => PackingWorkerHandle;
  /** Stores a checked plan (the write path); answers whether it was stored. */
  readonly storePlan: (project: Project, plan: Plan) => boolean;
}

export function createRootRuns({ store, engine, module, createWorker, storePlan }: RootRunPorts): PlanningRuns {
  const workspace = () => store.getState().workspace;
  return new PlanningRuns({
    engine,
    module,
    createWorker,
    workspace: {
      generation: () => store.getState().epoch,
      project: (id) => workspace().projects.find((project) => project.id === id),
      activeProject: () => activeProjectOf(workspace()),
      storedPlan: (id) => workspace().plans[id],
      historyPosition: (id) => workspace().histories?.[id]?.currentId,
    },
    store: storePlan,
    notify: (notice) => store.getState().notify(translate(notice.text, notice.params)),
    progress: (attempts) => store.getState().patchRun({ attempts }),
    idle: () => store.getState().patchRun({ calculating: false, improving: false, axleSearching: false }),
  });
}
