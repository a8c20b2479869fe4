// Starting work from the start screen or the project actions: a new project
// or the training example. On a first run either replaces the placeholder
// project the planner opened with.
import type { PlanningEngine, Project } from '../../engine';
import { msg, translate } from '../../i18n';
import { activeProjectOf, addProject, startFirstProject, WAIT_FOR_SAVING, type PlannerState, type WritePorts } from '../state';

export const TUTORIAL_TEXTS = {
  name: msg('Учебный пример: 30 коробок в фургоне'),
  cargo: msg('Коробка'),
  note: msg('Учебные данные. Перед погрузкой проверьте характеристики транспорта и упаковки.'),
} as const;

export interface StartPorts extends WritePorts {
  /** Starts a calculation of the project (the planner's runs). */
  readonly calculate: (project: Project) => void;
}

const firstRun = (ports: WritePorts): boolean => ports.store.getState().session()?.bootstrap === 'absent';

/** Stores `project` as the only one on a first run (shown with `firstShown`), else beside the others. */
async function place(ports: WritePorts, project: Project, firstShown?: Partial<PlannerState>): Promise<boolean> {
  const state = ports.store.getState();
  if (!state.canEdit()) {
    state.notify(WAIT_FOR_SAVING, 'warning');
    return false;
  }
  const first = firstRun(ports);
  const written = first ? await startFirstProject(ports, project, firstShown) : await addProject(ports, project);
  if (written) ports.store.getState().patch({ guideHidden: false });
  return written;
}

/** "Start a new project": on a first run the cargo form opens on a new row, drawn with the project. */
export async function startNewProject(ports: WritePorts, engine: PlanningEngine): Promise<boolean> {
  const seed = engine.newProject();
  const firstShown = firstRun(ports) ? { modal: { type: 'cargo', cargo: engine.newCargoItem(0) } as const } : undefined;
  return place(ports, { ...seed, name: translate(seed.name) }, firstShown);
}

/** "Load demo data": the training example, calculated at once. */
export async function loadDemo(ports: StartPorts, engine: PlanningEngine): Promise<boolean> {
  let project: Project;
  try {
    project = engine.tutorialProject({ name: translate(TUTORIAL_TEXTS.name), cargo: translate(TUTORIAL_TEXTS.cargo), note: translate(TUTORIAL_TEXTS.note) });
  } catch (error) {
    ports.store.getState().notify(error instanceof Error ? error.message : String(error), 'warning');
    return false;
  }
  if (!(await place(ports, project))) return false;
  ports.calculate(activeProjectOf(ports.store.getState().workspace));
  return true;
}
