// Test page for workspace-session.e2e.mjs, embedded in the real host in place
// of the product page: the workspace session hook over the host's recovery
// store, with a workspace of one project whose name the test changes.
import '../../src/app/schema-mode';
import { useEffect, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { defaultAISettings } from '../../src/ai';
import { getNativePorts, installDesktopPlatform } from '../../src/app';
import { loadPlanningEngine, type PlanningEngine } from '../../src/engine';
import { translate } from '../../src/i18n';
import {
  createWorkspaceSessionHook,
  decodeWorkspaceFile,
  desktopSessionPorts,
  encodeWorkspaceFile,
  type Workspace,
  type WorkspaceCodecPort,
  type WorkspaceSession,
} from '../../src/workspace';

const root = document.getElementById('root')!;
const conversations = { version: 1 as const, conversations: Object.create(null) };
const preferences = { language: 'en' };

function named(workspace: Workspace, name: string): Workspace {
  return { ...workspace, projects: workspace.projects.map((project) => ({ ...project, name })) };
}

interface SessionApi {
  state(): Pick<WorkspaceSession, 'bootstrap' | 'ready' | 'recoveryState' | 'recoveryStatus' | 'recoveryBlocked' | 'dirty'> & { name: string; canEdit: boolean };
  /** Through the write path: refused while the session cannot take edits. */
  commit(name: string): Promise<string>;
  /** A change the planner made: the autosave writes it. */
  change(name: string): void;
}

function Page({ engine, useSession }: { engine: PlanningEngine; useSession: ReturnType<typeof createWorkspaceSessionHook> }) {
  const [workspace, setWorkspace] = useState<Workspace>(() => {
    const project = engine.newProject();
    return { version: 1, projects: [{ ...project, name: 'Start' }], activeId: project.id, catalog: [], plans: Object.create(null) };
  });
  const session = useSession({
    workspace,
    preferences,
    personalAISettings: defaultAISettings,
    conversations,
    checks: engine,
    onRestore: (snapshot) => setWorkspace(snapshot.workspace),
    onValidateStorage: () => {},
    onProtectionChange: () => {},
    onNotice: () => {},
    storageError: null,
    fromOlderLocalStore: false,
    host: getNativePorts()!,
  });
  // After the session's own listener: notes whether it asked to stay, for the test to read after a reload.
  useEffect(() => {
    const note = (event: BeforeUnloadEvent) => sessionStorage.setItem('asked', String(event.defaultPrevented));
    window.addEventListener('beforeunload', note);
    return () => window.removeEventListener('beforeunload', note);
  }, []);
  const api: SessionApi = {
    state: () => ({
      bootstrap: session.bootstrap,
      ready: session.ready,
      recoveryState: session.recoveryState,
      recoveryStatus: session.recoveryStatus,
      recoveryBlocked: session.recoveryBlocked,
      dirty: session.dirty,
      name: workspace.projects[0]!.name,
      canEdit: session.canEdit(),
    }),
    commit: async (name) => {
      try {
        const next = named(workspace, name);
        await session.commitWorkspace(next);
        setWorkspace(next);
        return 'written';
      } catch (error) {
        return `refused: ${(error as Error).message}`;
      }
    },
    change: (name) => setWorkspace(named(workspace, name)),
  };
  (window as unknown as { __session: SessionApi }).__session = api;
  root.dataset.state = session.bootstrap === 'pending' ? 'starting' : 'ready';
  // A change by a real click: the page then has the user's activation, which a leave prompt needs.
  return (
    <button id="rename" type="button" onClick={() => api.change(`${workspace.projects[0]!.name}+`)}>
      {workspace.projects[0]!.name}
    </button>
  );
}

async function main(): Promise<void> {
  try {
    await installDesktopPlatform();
    const { engine } = await loadPlanningEngine((key, params) => translate(key, params));
    const codec: WorkspaceCodecPort = {
      decode: async (text, password) => ({ ...(await decodeWorkspaceFile(text, password, { checks: engine })), credentialImported: false, credential: null }),
      encode: (snapshot, options) => encodeWorkspaceFile(snapshot, options, { checks: engine }),
    };
    const useSession = createWorkspaceSessionHook(() => desktopSessionPorts(codec));
    createRoot(root).render(<Page engine={engine} useSession={useSession} />);
  } catch (error) {
    root.dataset.state = 'failed';
    root.textContent = String(error);
  }
}
void main();
