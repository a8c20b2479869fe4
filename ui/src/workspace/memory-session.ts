// The workspace session kept in memory: what the planner needs of a session
// until the recovery store and workspace files are reached. Nothing survives
// a restart; the start counts as a first run until the first change is
// written; files can be neither opened nor saved. It still owns the host's
// close requests and the files the host hands over, as the real session does.
import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import type { FileActionOutcome } from '../app';
import type { FileDescriptor } from '../bridge';
import { listenForHostClose, type CloseDecision, type HostCloseRequest } from '../shell';
import { hostErrorText } from '../ui';
import { createWorkspaceSnapshot, type WorkspaceSnapshot } from './snapshot';
import type {
  SessionBootstrap,
  SessionOperationResult,
  WorkspaceSession,
  WorkspaceSessionInputs,
} from './session-port';
import { WAIT_FOR_SAVING } from './session-port';

export const DEFAULT_FILE_NAME = 'workspace.quillabrandt';

const UNSUPPORTED: SessionOperationResult = Object.freeze({ status: 'error', code: 'unsupported' });

interface MemoryState {
  readonly bootstrap: SessionBootstrap;
  readonly committing: boolean;
  readonly handedOver: readonly { readonly name: string; readonly ref: string }[];
}

/** The session's logic without React: the hook below wraps it. */
export class MemorySessionCore {
  private state: MemoryState = { bootstrap: 'absent', committing: false, handedOver: [] };
  private readonly listeners = new Set<() => void>();
  private identity: { workspaceId: string; createdAt: string } | null = null;

  constructor(private inputs: WorkspaceSessionInputs) {}

  /** The planner's latest inputs, read on every call. */
  update(inputs: WorkspaceSessionInputs): void {
    this.inputs = inputs;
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

  /** Work exists that is kept nowhere but in memory. */
  get dirty(): boolean {
    return this.state.bootstrap === 'existing';
  }

  canEdit(): boolean {
    return !this.state.committing;
  }

  async commitWorkspace(workspace: WorkspaceSessionInputs['workspace']): Promise<void> {
    if (this.state.committing) throw new Error(WAIT_FOR_SAVING);
    this.set({ committing: true });
    try {
      // The snapshot check is the one a stored copy would pass.
      this.snapshotOf(workspace);
      await Promise.resolve();
      this.set({ bootstrap: 'existing' });
    } finally {
      this.set({ committing: false });
    }
  }

  getSnapshot(): WorkspaceSnapshot {
    return this.snapshotOf(this.inputs.workspace);
  }

  private snapshotOf(workspace: WorkspaceSessionInputs['workspace']): WorkspaceSnapshot {
    const { preferences, personalAISettings, conversations, checks } = this.inputs;
    const snapshot = createWorkspaceSnapshot(workspace, preferences, personalAISettings, conversations, checks, this.identity ?? {});
    this.identity ??= { workspaceId: snapshot.workspaceId, createdAt: snapshot.createdAt };
    return snapshot;
  }

  open(): Promise<SessionOperationResult> {
    this.inputs.onNotice(hostErrorText('unsupported'));
    return Promise.resolve(UNSUPPORTED);
  }

  openDescriptor(descriptor: FileDescriptor): Promise<SessionOperationResult> {
    this.set({ handedOver: [...this.state.handedOver, { name: descriptor.displayName, ref: descriptor.ref }] });
    this.inputs.onNotice(hostErrorText('unsupported'));
    return Promise.resolve(UNSUPPORTED);
  }

  requestSave(): void {
    this.inputs.onNotice(hostErrorText('unsupported'));
  }

  saveForLeave(): Promise<FileActionOutcome> {
    return Promise.resolve({ status: 'error', code: 'unsupported' });
  }

  /** Close may go without asking: nothing was written, or nothing is running. */
  private clean(): boolean {
    return !this.state.committing && !this.dirty;
  }

  /** The decision for one close request of the host. */
  async closeDecision(request: HostCloseRequest): Promise<CloseDecision> {
    const ask = this.inputs.onHostClose;
    if (request.reason === 'update' && ask) return ask(request);
    if (this.clean()) return 'discard';
    return ask ? ask(request) : 'cancel';
  }

  /** Listens for the host's close requests and handed-over files until the returned function runs. */
  attachHost(): () => void {
    const host = this.inputs.host;
    if (!host) return () => {};
    const stopClose = this.inputs.onHostClose
      ? listenForHostClose(host.bridge, {
          decide: (request) => this.closeDecision(request),
          onFailed: (request) => this.inputs.onHostCloseFailed?.(request),
        })
      : () => {};
    const stopFiles = host.subscribeFileOpened((payload) => {
      const handOver = this.inputs.onHostFileOpened;
      if (handOver) handOver(payload);
      else void this.openDescriptor(payload.descriptor);
    });
    return () => {
      stopClose();
      stopFiles();
    };
  }

  /** The session object the planner sees for the current state. */
  view(state: MemoryState): WorkspaceSession {
    const committing = state.committing;
    return {
      bootstrap: state.bootstrap,
      ready: true,
      editReady: !committing,
      busy: false,
      recoveryState: 'ready',
      recoveryStatus: 'saved',
      recoveryBlocked: false,
      recoveryError: '',
      dirty: state.bootstrap === 'existing',
      fileName: DEFAULT_FILE_NAME,
      handedOverFiles: state.handedOver,
      canEdit: () => this.canEdit(),
      commitWorkspace: (workspace) => this.commitWorkspace(workspace),
      getSnapshot: () => this.getSnapshot(),
      open: () => this.open(),
      openDescriptor: (descriptor) => this.openDescriptor(descriptor),
      requestSave: () => this.requestSave(),
      saveForLeave: () => this.saveForLeave(),
    };
  }
}

/** The memory session as the planner root's session hook. */
export function useMemoryWorkspaceSession(inputs: WorkspaceSessionInputs): WorkspaceSession {
  const [core] = useState(() => new MemorySessionCore(inputs));
  core.update(inputs);
  const state = useSyncExternalStore(core.subscribe, core.snapshotState);
  const views = useRef(new WeakMap<MemoryState, WorkspaceSession>());
  const host = inputs.host;
  const hasCloseHook = inputs.onHostClose !== undefined;
  useEffect(() => core.attachHost(), [core, host, hasCloseHook]);
  let view = views.current.get(state);
  if (!view) {
    view = core.view(state);
    views.current.set(state, view);
  }
  return view;
}
