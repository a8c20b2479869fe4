// The workspace that earlier versions kept in the page's local storage, read
// once when the planner starts. Read only: the stored text is never changed
// here (the app removes it once the workspace is kept elsewhere).
import { defaultAISettings } from '../ai';
import { browserStorage } from '../browser-storage';
import type { LayoutHistory, Plan, PlanningChecks, Project } from '../engine';
import { msg } from '../i18n';
import { validateBranding } from '../shell';
import { type ProjectFileChecks } from './project-file';
import { WORKSPACE_FORMAT, planSchema } from './schema';
import { normalizeWorkspaceSnapshot, type Workspace } from './snapshot';
import { isPlainObject } from './values';

export const LEGACY_WORKSPACE_KEY = 'tessmorvelle.workspace.v1';
export const LEGACY_WORKSPACE_UNREADABLE = msg(
  'Не удалось прочитать сохранённые проекты. Данные браузера не перезаписаны. Экспортируйте текущий проект и проверьте доступ к хранилищу.',
);

/** What the loader asks of the planning engine; the engine facade is one. */
export interface LegacyWorkspaceChecks extends PlanningChecks, ProjectFileChecks {
  newProject(): Project;
  /** The equipment shipment example. */
  demoProject(): Project;
}

export interface LocalWorkspaceLoad {
  readonly workspace: Workspace;
  /** Source text of the failure, or null. */
  readonly error: string | null;
  readonly source: 'legacy' | 'error' | 'absent';
}

/** Thrown inside the checks; every failure ends the same way. */
class Unreadable extends Error {}
const fail = (why: string): never => {
  throw new Unreadable(why);
};

const emptyMap = <V>(): Record<string, V> => Object.create(null) as Record<string, V>;

function soleProject(project: Project): Workspace {
  return { version: 1, projects: [project], activeId: project.id, catalog: [], plans: emptyMap<Plan>() };
}

function storedText(storage: Pick<Storage, 'getItem'> | null | undefined): string | null {
  const store = storage === undefined ? browserStorage() : storage;
  if (store == null) return null;
  return store.getItem(LEGACY_WORKSPACE_KEY);
}

/**
 * The stored workspace: plans of existing projects that verify are kept with
 * canonical fingerprints, histories are normalised, a missing catalogue is
 * empty. Throws on anything else that is wrong.
 */
function readWorkspace(text: string, checks: LegacyWorkspaceChecks): Workspace {
  const value: unknown = JSON.parse(text);
  if (!isPlainObject(value) || value.version !== 1) fail('version');
  const record = value as Record<string, unknown>;
  const projects = record.projects;
  if (!Array.isArray(projects) || projects.length === 0) fail('no projects');
  for (const project of projects as unknown[]) {
    if (!isPlainObject(project) || checks.validateProject(project as unknown as Project).length > 0) fail('project invalid');
  }
  const ids = new Set((projects as Project[]).map((project) => project.id));
  if (record.branding !== undefined) validateBranding(record.branding);

  const plans = emptyMap<Plan>();
  if (isPlainObject(record.plans)) {
    for (const [id, plan] of Object.entries(record.plans)) {
      if (!ids.has(id) || !planSchema.safeParse(plan).success) continue;
      const project = (projects as Project[]).find((p) => p.id === id)!;
      if (checks.verifyPlan(project, plan as Plan)) plans[id] = { ...(plan as Plan), fingerprint: checks.planFingerprint(project) };
    }
  } else if (record.plans !== undefined) {
    fail('plans');
  }

  let histories: Record<string, LayoutHistory> | undefined;
  if (isPlainObject(record.histories)) {
    histories = emptyMap<LayoutHistory>();
    for (const [id, history] of Object.entries(record.histories)) {
      if (ids.has(id)) histories[id] = checks.normalizeLayoutHistory(history);
    }
  } else if (record.histories !== undefined) {
    fail('histories');
  }

  return {
    ...(record as unknown as Workspace),
    catalog: record.catalog === undefined ? [] : (record.catalog as Workspace['catalog']),
    plans,
    ...(histories === undefined ? {} : { histories }),
  };
}

/**
 * The workspace to start with: the stored one of an earlier version (source
 * "legacy"), a new one with one new project when nothing is stored
 * ("absent"), or, when the stored one cannot be read or fails a check, the
 * example project alone with LEGACY_WORKSPACE_UNREADABLE ("error"). The
 * stored workspace must also pass the workspace snapshot's checks, since it
 * becomes part of a snapshot at the next change.
 */
export function loadLocalWorkspace(checks: LegacyWorkspaceChecks, storage?: Pick<Storage, 'getItem'> | null): LocalWorkspaceLoad {
  try {
    const text = storedText(storage);
    if (text === null) return { workspace: soleProject(checks.newProject()), error: null, source: 'absent' };
    const workspace = readWorkspace(text, checks);
    const now = new Date().toISOString();
    const snapshot = normalizeWorkspaceSnapshot(
      {
        format: WORKSPACE_FORMAT,
        schemaVersion: 1,
        workspaceId: 'legacy',
        createdAt: now,
        updatedAt: now,
        workspace,
        preferences: { language: 'en' },
        personalAI: { settings: defaultAISettings, conversations: { version: 1, conversations: {} } },
      },
      checks,
    );
    return { workspace: snapshot.workspace, error: null, source: 'legacy' };
  } catch {
    return { workspace: soleProject(checks.demoProject()), error: LEGACY_WORKSPACE_UNREADABLE, source: 'error' };
  }
}
