// A workspace session stub and a planner store bound to it, for the tests of
// what the app and the planner's frame do with the session.
import { box, project } from '../../engine/projects.fixture';
import type { Project } from '../../engine';
import type { Workspace, WorkspaceSession } from '../../workspace';
import { READY_SESSION_STATE } from '../../workspace/ready-session.fixture';
import { createPlannerStore, type PlannerStore } from '../state';

export const one = project([box('a', 2)], { id: 'p1', name: 'One' });

export function workspaceOf(projects: Project[], activeId = projects[0]!.id): Workspace {
  return { version: 1, projects, activeId, catalog: [], plans: Object.create(null) };
}

export function sessionStub(fields: Partial<WorkspaceSession> = {}): WorkspaceSession {
  return {
    ...READY_SESSION_STATE,
    dirty: true,
    setDialog: () => {},
    setFileName: () => {},
    canEdit: () => true,
    guard: () => true,
    commitWorkspace: async () => {},
    changed: async () => true,
    getSnapshot: () => {
      throw new Error('unused');
    },
    restoreSnapshot: async () => {},
    open: async () => ({ status: 'cancelled' }),
    openDescriptor: async () => ({ status: 'opened' }),
    receiveFile: async () => ({ status: 'opened' }),
    unlock: async () => ({ status: 'opened' }),
    requestSave: () => {},
    save: async () => ({ status: 'saved' }),
    saveForLeave: async () => ({ status: 'ok', delivery: 'durable' }),
    lock: async () => {},
    startFresh: async () => ({ status: 'opened' }),
    exportOriginalRecovery: async () => ({ status: 'saved' }),
    downloadOriginalRecovery: async () => ({ status: 'saved' }),
    close: () => {},
    show: () => {},
    ...fields,
  };
}

export function storeWith(session: WorkspaceSession = sessionStub(), workspace = workspaceOf([one])): PlannerStore {
  const store = createPlannerStore({ workspace });
  store.getState().bindSession(session);
  return store;
}

