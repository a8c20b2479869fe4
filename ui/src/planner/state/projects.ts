// Adding, switching and starting projects: plain workspace writes that leave
// the planner showing the project from its start, with an empty undo stack.
import type { LayoutHistory, Plan, Project } from '../../engine';
import type { Workspace } from '../../workspace';
import { stopEngineActivity, withEntry, type WritePorts } from './commit';
import { commitWorkspace } from './write';
import { EMPTY_UNDO, type PlannerState } from './store';

/** What every project change of this file resets once written. */
const FROM_START = {
  page: 'planner',
  tab: 'cargo',
  containerIndex: 0,
  visibleStep: Infinity,
  playing: false,
  selectedUnitId: null,
  selectedCargoId: null,
  undoStack: EMPTY_UNDO,
  cargoSearch: '',
} as const satisfies Partial<PlannerState>;

function showFromStart(ports: WritePorts): void {
  ports.store.getState().patch(FROM_START);
}

/** The session has nothing stored yet: the workspace in memory is the first run's placeholder. */
function firstRun(ports: WritePorts): boolean {
  return ports.store.getState().session()?.bootstrap === 'absent';
}

/**
 * Appends `project` (with its plan and history, when given) and makes it
 * active; on the first run it replaces the placeholder project instead.
 */
export async function addProject(ports: WritePorts, project: Project, plan?: Plan, history?: LayoutHistory): Promise<boolean> {
  const { store } = ports;
  if (!store.getState().canEdit()) return false;
  stopEngineActivity(ports);
  store.getState().patch({ playing: false, shapeFilter: 'all' });
  const latest = store.getState().workspace;
  const base: Workspace = firstRun(ports) ? withoutProjects(latest) : latest;
  const next: Workspace = {
    ...base,
    projects: [...base.projects, project],
    activeId: project.id,
    plans: plan === undefined ? base.plans : withEntry(base.plans, project.id, plan),
    ...(history === undefined ? {} : { histories: withEntry(base.histories, project.id, history) }),
  };
  if (!(await commitWorkspace(store, next, ports.savedAt))) return false;
  showFromStart(ports);
  return true;
}

/** Makes another project active. */
export async function switchProject(ports: WritePorts, projectId: string): Promise<boolean> {
  const { store } = ports;
  if (!(await commitWorkspace(store, { ...store.getState().workspace, activeId: projectId }, ports.savedAt))) return false;
  stopEngineActivity(ports);
  showFromStart(ports);
  return true;
}

/**
 * The first run's project: a workspace holding only it, and the guide shown
 * again. The page leaves the start screen in the same step as the project
 * arrives, with `alongside` (the dialog the flow opens on it).
 */
export async function startFirstProject(ports: WritePorts, project: Project, alongside: Partial<PlannerState> = {}): Promise<boolean> {
  const { store } = ports;
  if (!firstRun(ports)) return false;
  const base = withoutProjects(store.getState().workspace);
  const shown = { ...FROM_START, guideHidden: false, shapeFilter: 'all', ...alongside } as const;
  if (!(await commitWorkspace(store, { ...base, projects: [project], activeId: project.id }, ports.savedAt, shown))) return false;
  stopEngineActivity(ports);
  return true;
}

/** The workspace without its projects, plans and histories (the caller adds a project). */
function withoutProjects(workspace: Workspace): Workspace {
  const { histories: _histories, ...rest } = workspace;
  return { ...rest, projects: [], plans: Object.create(null) as Workspace['plans'] };
}
