// A workspace session kept in memory, for tests and test pages of the
// planner's write path: it writes nothing anywhere, counts as a first run
// until its first write, and refuses a write while one runs. File
// operations answer `unsupported`; it listens to no host.
import type { WorkspaceSession, WorkspaceSessionInputs } from './session-port';
import { WAIT_FOR_SAVING } from './session-port';
import { READY_SESSION_STATE } from './ready-session.fixture';
import { createWorkspaceSnapshot, type Workspace, type WorkspaceSnapshot } from './snapshot';

interface MemoryState {
  readonly bootstrap: 'absent' | 'existing';
  readonly committing: boolean;
}

const unsupported = () => Promise.resolve({ status: 'error', code: 'unsupported' } as const);

export class MemorySessionCore {
  private state: MemoryState = { bootstrap: 'absent', committing: false };
  private readonly listeners = new Set<() => void>();
  private identity: { workspaceId: string; createdAt: string } | null = null;

  constructor(private inputs: WorkspaceSessionInputs) {}

  update(inputs: WorkspaceSessionInputs): void {
    this.inputs = inputs;
  }

  /** Nothing is kept between changes: every saved part counts as written. */
  changed(): Promise<boolean> {
    return Promise.resolve(true);
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  snapshotState = (): MemoryState => this.state;

  private set(next: Partial<MemoryState>): void {
    this.state = { ...this.state, ...next };
    for (const listener of this.listeners) listener();
  }

  canEdit(): boolean {
    return !this.state.committing;
  }

  /** As the real session: its closing step, then the planner's `written` in the same task. */
  async commitWorkspace(workspace: Workspace, written?: () => void): Promise<void> {
    if (this.state.committing) throw new Error(WAIT_FOR_SAVING);
    this.set({ committing: true });
    try {
      // The snapshot check is the one a stored copy would pass.
      this.snapshotOf(workspace);
      await Promise.resolve();
    } catch (error) {
      this.set({ committing: false });
      throw error;
    }
    this.set({ bootstrap: 'existing', committing: false });
    written?.();
  }

  getSnapshot(): WorkspaceSnapshot {
    return this.snapshotOf(this.inputs.saved().workspace);
  }

  private snapshotOf(workspace: Workspace): WorkspaceSnapshot {
    const { preferences, personalAISettings, conversations } = this.inputs.saved();
    const snapshot = createWorkspaceSnapshot(workspace, preferences, personalAISettings, conversations, this.inputs.checks, this.identity ?? {});
    this.identity ??= { workspaceId: snapshot.workspaceId, createdAt: snapshot.createdAt };
    return snapshot;
  }

  view(state: MemoryState): WorkspaceSession {
    return {
      ...READY_SESSION_STATE,
      bootstrap: state.bootstrap,
      editReady: !state.committing,
      dirty: state.bootstrap === 'existing',
      setDialog: () => {},
      setFileName: () => {},
      canEdit: () => this.canEdit(),
      guard: () => true,
      commitWorkspace: (workspace, written) => this.commitWorkspace(workspace, written),
      changed: () => this.changed(),
      getSnapshot: () => this.getSnapshot(),
      restoreSnapshot: () => Promise.reject(new Error(WAIT_FOR_SAVING)),
      open: unsupported,
      openDescriptor: unsupported,
      receiveFile: unsupported,
      unlock: unsupported,
      requestSave: () => {},
      save: unsupported,
      saveForLeave: unsupported,
      lock: () => Promise.resolve(),
      startFresh: unsupported,
      exportOriginalRecovery: unsupported,
      downloadOriginalRecovery: unsupported,
      close: () => {},
      show: () => {},
    };
  }
}
