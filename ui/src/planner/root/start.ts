// What the planner starts on before the session has read anything: an older
// local workspace the page's storage still holds, or one new project.
import { browserStorage } from '../../browser-storage';
import type { PlanningEngine, Project } from '../../engine';
import { translate } from '../../i18n';
import { loadLocalWorkspace, type Workspace } from '../../workspace';

/** What the planner starts on, and what the start loader reported. */
export interface StartWorkspace {
  readonly workspace: Workspace;
  readonly error: string | null;
  readonly fromOlderLocalStore: boolean;
}

/**
 * The start loader's workspace: an older local workspace when one is stored
 * and readable; the example project with an error when it cannot be read;
 * otherwise one new project, named in the current language.
 */
export function startWorkspace(engine: PlanningEngine, storage: Pick<Storage, 'getItem'> | null = browserStorage()): StartWorkspace {
  const load = loadLocalWorkspace(engine, storage);
  let workspace = load.workspace;
  if (load.source === 'absent') {
    const first = workspace.projects[0] as Project;
    workspace = { ...workspace, projects: [{ ...first, name: translate(first.name) }] };
  }
  return { workspace, error: load.error, fromOlderLocalStore: load.source === 'legacy' };
}
