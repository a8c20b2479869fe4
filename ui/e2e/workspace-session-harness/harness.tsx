// Test page for workspace-session.e2e.mjs, embedded in the real host in place
// of the product page: the workspace session hook over the host's recovery
// store, with a workspace of one project whose name the test changes.
import '../../src/shell/host/schema-mode';
import { useEffect, useRef, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { defaultAISettings } from '../../src/ai';
import { getNativePorts, installDesktopPlatform } from '../../src/shell';
import { loadPlanningEngine, type PlanningEngine } from '../../src/engine';
import { requestFrame } from '../../src/bridge/bridge';
import { box, project } from '../../src/engine/projects.fixture';
import { translate } from '../../src/i18n';
import {
  createWorkspaceSessionHook,
  createWorkspaceSnapshot,
  redactWorkspaceSecrets,
  decodeWorkspaceFile,
  desktopSessionPorts,
  encodeWorkspaceFile,
  type SaveRequest,
  type SessionOperationResult,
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

interface AutosaveFigures {
  readonly envelopeBytes: number;
  readonly snapshotMs: number;
  readonly encodeMs: number;
  readonly digestMs: number;
  readonly frameMs: number;
  /** The commit through the bridge: the frame's transfer and the host's write. */
  readonly hostMs: number;
}

interface SessionApi {
  state(): Pick<WorkspaceSession, 'bootstrap' | 'ready' | 'recoveryState' | 'recoveryStatus' | 'recoveryBlocked' | 'dirty'> & { name: string; canEdit: boolean };
  /** Through the write path: refused while the session cannot take edits. */
  commit(name: string): Promise<string>;
  /** A change the planner made: the autosave writes it. */
  change(name: string): void;
  /** One autosave of a workspace of about `megabytes`, step by step, written to the host's store. */
  autosave(megabytes: number, password: string | null): Promise<AutosaveFigures>;
  /** What the file panel would show; the error as `message` (WebDriver reads an `error` member as its own). */
  file(): Pick<WorkspaceSession, 'fileName' | 'hasBinding' | 'hasFile' | 'dialog' | 'encrypted' | 'pendingName' | 'busy'> & { message: string };
  requestSave(saveAs: boolean): void;
  save(request: SaveRequest): Promise<SessionOperationResult>;
  lock(): Promise<void>;
  unlock(password: string): Promise<SessionOperationResult>;
}

async function measureAutosave(engine: PlanningEngine, codec: WorkspaceCodecPort, megabytes: number, password: string | null): Promise<AutosaveFigures> {
  // About 190 bytes of envelope text per cargo row, at most 500 rows a project.
  const rows = 400;
  const count = Math.ceil((megabytes * 1_000_000) / 190 / rows);
  const projects = Array.from({ length: count }, (_, p) =>
    project(Array.from({ length: rows }, (_, r) => box(`c${p}-${r}`, 1 + (r % 5))), { id: `p${p}`, name: `Project ${p}` }),
  );
  const workspace: Workspace = { version: 1, projects, activeId: 'p0', catalog: [], plans: Object.create(null) };
  const t0 = performance.now();
  const snapshot = createWorkspaceSnapshot(workspace, preferences, defaultAISettings, conversations, engine);
  const t1 = performance.now();
  const envelope = await codec.encode(snapshot, { password });
  const t2 = performance.now();
  const redacted = redactWorkspaceSecrets(snapshot, engine);
  const content = JSON.stringify({ workspace: redacted.workspace, preferences: redacted.preferences, personalAI: redacted.personalAI });
  await crypto.subtle.digest('SHA-256', new TextEncoder().encode(content));
  const t3 = performance.now();
  const record = { envelope, fileName: 'Bench.quillabrandt', savedDigest: null, savedAt: new Date().toISOString() };
  requestFrame('recovery_commit', { record, expectedRevision: null });
  const t4 = performance.now();
  const native = getNativePorts()!;
  const current = await native.readRecovery();
  const expected = typeof current.record?.revision === 'number' ? current.record.revision : null;
  const t5 = performance.now();
  await native.commitRecovery(record, expected);
  const t6 = performance.now();
  return { envelopeBytes: envelope.length, snapshotMs: t1 - t0, encodeMs: t2 - t1, digestMs: t3 - t2, frameMs: t4 - t3, hostMs: t6 - t5 };
}

function Page({ engine, codec, useSession }: { engine: PlanningEngine; codec: WorkspaceCodecPort; useSession: ReturnType<typeof createWorkspaceSessionHook> }) {
  const [workspace, setWorkspace] = useState<Workspace>(() => {
    const project = engine.newProject();
    return { version: 1, projects: [{ ...project, name: 'Start' }], activeId: project.id, catalog: [], plans: Object.create(null) };
  });
  // The workspace as it stands now: the session reads it when it takes a snapshot, and is told of each change.
  const latest = useRef(workspace);
  const told = useRef<WorkspaceSession | null>(null);
  const put = (next: Workspace) => {
    latest.current = next;
    setWorkspace(next);
    void told.current?.changed();
  };
  const session = useSession({
    saved: () => ({ workspace: latest.current, preferences, personalAISettings: defaultAISettings, conversations }),
    checks: engine,
    onRestore: (snapshot) => put(snapshot.workspace),
    onValidateStorage: () => {},
    onProtectionChange: () => {},
    onNotice: () => {},
    storageError: null,
    fromOlderLocalStore: false,
    host: getNativePorts()!,
  });
  told.current = session;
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
        put(next);
        return 'written';
      } catch (error) {
        return `refused: ${(error as Error).message}`;
      }
    },
    change: (name) => put(named(latest.current, name)),
    autosave: (megabytes, password) => measureAutosave(engine, codec, megabytes, password),
    file: () => ({
      fileName: session.fileName,
      hasBinding: session.hasBinding,
      hasFile: session.hasFile,
      dialog: session.dialog,
      message: session.error,
      encrypted: session.encrypted,
      pendingName: session.pendingName,
      busy: session.busy,
    }),
    requestSave: (saveAs) => session.requestSave(saveAs),
    save: (request) => session.save(request),
    lock: () => session.lock(),
    unlock: (password) => session.unlock(password),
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
    createRoot(root).render(<Page engine={engine} codec={codec} useSession={useSession} />);
  } catch (error) {
    root.dataset.state = 'failed';
    root.textContent = String(error);
  }
}
void main();
