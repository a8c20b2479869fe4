// The workspace session's logic without React: the coordinator that owns
// the one state and composes the parts that step it. The parts: the
// recovery copy and its autosave (recovery.ts), putting another workspace
// in place (restore.ts), opening files (opening.ts), saving, locking and
// the panel's close (saving.ts), and the questions before work could be
// lost, with the host's close requests (closing.ts). Timers, the clock, the
// ports and the confirmation are injected, so tests drive every step.
import type { FileDescriptor, FileOpened } from '../../bridge';
import type { FileActionOutcome, CloseDecision, HostCloseRequest } from '../../shell';
import type {
  ReceivedWorkspaceFile,
  SaveRequest,
  SessionDialog,
  SessionOperationResult,
  WorkspaceSession,
  WorkspaceSessionInputs,
} from '../session-port';
import type { Workspace, WorkspaceSnapshot } from '../snapshot';
import { CloseHandling } from './closing';
import type { CommitOptions, SessionContext, SessionPorts, SessionTimers } from './context';
import { FileOpening } from './opening';
import { RecoveryCopy } from './recovery';
import { WorkspaceRestore } from './restore';
import { FileSaving } from './saving';
import { SessionSnapshots } from './snapshots';
import { INITIAL, canEditIn, isDirty, isEditReady, isReady, recoveryStatusOf, type SessionState } from './state';

export { UNSAVED_CHANGES } from './closing';
export type { SessionPorts, SessionTimers } from './context';
export { RESTORED_FROM_RECOVERY, WORKSPACE_OPENED } from './opening';
export { AUTOSAVE_DELAY_MS, RECOVERY_ORIGINAL_STEM, WORKSPACE_CHANGED } from './recovery';
export { START_FRESH_QUESTION } from './restore';
export { FILE_SAVED, KEY_NEEDS_ENCRYPTION, LOCK_RACED, PASSWORDS_MISMATCH, RECOVERY_UPDATE_FAILED, WORKSPACE_SAVED } from './saving';
export { canEditIn, isClean, isDirty, isEditReady, isReady, recoveryStatusOf, type PendingCopy, type SessionState } from './state';

/** Whether two session objects show the same: their values alike (their operations always are). */
function sameShown(a: WorkspaceSession, b: WorkspaceSession): boolean {
  const left = a as unknown as Record<string, unknown>;
  for (const [name, value] of Object.entries(b)) {
    if (typeof value !== 'function' && !Object.is(value, left[name])) return false;
  }
  return true;
}

export class WorkspaceSessionCore {
  private state: SessionState = INITIAL;
  private readonly listeners = new Set<() => void>();
  private inputs: WorkspaceSessionInputs;
  private started = false;
  private markStarted: () => void = () => {};
  /** Settles when the start has finished; file operations wait for it. */
  private readonly startDone = new Promise<void>((resolve) => {
    this.markStarted = resolve;
  });
  private shown: WorkspaceSession | null = null;

  private readonly snapshots: SessionSnapshots;
  private readonly recovery: RecoveryCopy;
  private readonly restore: WorkspaceRestore;
  private readonly opening: FileOpening;
  private readonly saving: FileSaving;
  private readonly closing: CloseHandling;

  constructor(inputs: WorkspaceSessionInputs, ports: SessionPorts, timers: SessionTimers) {
    this.inputs = inputs;
    const core = this;
    const ctx: SessionContext = {
      get state() {
        return core.state;
      },
      set: (next) => this.set(next),
      get inputs() {
        return core.inputs;
      },
      ports,
      timers,
      file: { binding: null, password: '', saveAs: false, rememberedName: null },
      get snapshots() {
        return core.snapshots;
      },
      started: this.startDone,
    };
    this.snapshots = new SessionSnapshots(ctx);
    this.recovery = new RecoveryCopy(ctx);
    this.restore = new WorkspaceRestore(ctx, this.recovery);
    this.closing = new CloseHandling(ctx, (descriptor) => this.opening.openDescriptor(descriptor));
    this.opening = new FileOpening(ctx, this.recovery, this.restore, () => this.closing.guard());
    this.saving = new FileSaving(ctx, this.recovery, () => this.closing.reload());
    this.recovery.startKnown();
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  snapshotState = (): SessionState => this.state;

  private set(next: Partial<SessionState>): void {
    this.state = { ...this.state, ...next };
    for (const listener of [...this.listeners]) listener();
  }

  /** The planner's latest callbacks; the saved parts are read through them, never compared here. */
  update(inputs: WorkspaceSessionInputs): void {
    this.inputs = inputs;
  }

  /** A saved part changed: the change counter moves on and the autosave writes it. */
  changed(): Promise<boolean> {
    return this.recovery.changed();
  }

  /** Once: restores the recovery copy, or notes that there is none. */
  async start(): Promise<void> {
    if (this.started) return this.startDone;
    this.started = true;
    try {
      await this.recovery.start();
    } finally {
      this.markStarted();
    }
  }

  getSnapshot(workspace?: Workspace): WorkspaceSnapshot {
    return this.snapshots.get(workspace);
  }

  recoveryCommit(snapshot: WorkspaceSnapshot, options?: CommitOptions): Promise<number> {
    return this.recovery.commit(snapshot, options);
  }

  canEdit(): boolean {
    return canEditIn(this.state);
  }

  commitWorkspace(workspace: Workspace, written?: () => void): Promise<void> {
    return this.recovery.write(workspace, written);
  }

  guard(): boolean {
    return this.closing.guard();
  }

  leaveNeedsConfirmation(): boolean {
    return this.closing.leaveNeedsConfirmation();
  }

  closeDecision(request: HostCloseRequest): Promise<CloseDecision> {
    return this.closing.closeDecision(request);
  }

  fileHandedOver(payload: FileOpened): void {
    this.closing.fileHandedOver(payload);
  }

  attachHost(): () => void {
    return this.closing.attachHost();
  }

  open(fallback: (() => void) | null = null, options: { readonly confirmed?: boolean } = {}): Promise<SessionOperationResult> {
    void fallback;
    return this.opening.open(options);
  }

  openDescriptor(descriptor: FileDescriptor): Promise<SessionOperationResult> {
    return this.opening.openDescriptor(descriptor);
  }

  receiveFile(file: ReceivedWorkspaceFile): Promise<SessionOperationResult> {
    return this.opening.receiveFile(file);
  }

  unlock(password: string): Promise<SessionOperationResult> {
    return this.opening.unlock(password);
  }

  requestSave(saveAs: boolean): void {
    this.saving.requestSave(saveAs);
  }

  save(request: SaveRequest): Promise<SessionOperationResult> {
    return this.saving.save(request);
  }

  saveForLeave(): Promise<FileActionOutcome> {
    return this.saving.saveForLeave();
  }

  lock(): Promise<void> {
    return this.saving.lock();
  }

  startFresh(options?: { readonly confirmed?: boolean }): Promise<SessionOperationResult> {
    return this.restore.startFresh(options);
  }

  restoreSnapshot(value: unknown): Promise<void> {
    return this.restore.snapshot(value);
  }

  exportOriginalRecovery(): Promise<SessionOperationResult> {
    return this.recovery.exportOriginal();
  }

  downloadOriginalRecovery(): Promise<SessionOperationResult> {
    return this.recovery.exportOriginal();
  }

  setDialog(dialog: SessionDialog): void {
    this.set({ dialog });
  }

  setFileName(fileName: string): void {
    this.set({ fileName });
  }

  close(): void {
    this.saving.close();
  }

  show(): void {
    this.set({ error: '', dialog: this.state.pending ? 'unlock' : 'manage' });
  }

  dispose(): void {
    this.recovery.dispose();
  }

  /**
   * The session object for the current state: the same object for as long
   * as nothing it shows has changed. A commit moves counters the planner
   * never sees several times; only what it shows renders the planner again.
   */
  currentView = (): WorkspaceSession => {
    const next = this.view(this.state);
    const last = this.shown;
    if (last !== null && sameShown(last, next)) return last;
    this.shown = next;
    return next;
  };

  /** The session object the planner sees for the current state. */
  view(s: SessionState): WorkspaceSession {
    return {
      bootstrap: s.bootstrap,
      loaded: s.loaded,
      ready: isReady(s),
      editReady: isEditReady(s),
      busy: s.busy,
      dialog: s.dialog,
      pendingName: s.pending?.name ?? null,
      pendingIsRecovery: s.pending?.record != null,
      fileName: s.fileName,
      encrypted: s.encrypted,
      includeSecrets: s.includeSecrets,
      error: s.error,
      recoveryState: s.recoveryState,
      recoveryStatus: recoveryStatusOf(s),
      recoveryBlocked: s.recoveryBlocked,
      recoveryError: s.recoveryError,
      dirty: isDirty(s),
      hasFile: s.savedDigest !== null,
      hasBinding: s.hasBinding,
      hasOriginalRecovery: s.original !== null,
      setDialog: (dialog) => this.setDialog(dialog),
      setFileName: (name) => this.setFileName(name),
      canEdit: () => this.canEdit(),
      guard: () => this.guard(),
      commitWorkspace: (workspace, written) => this.commitWorkspace(workspace, written),
      changed: () => this.changed(),
      getSnapshot: () => this.getSnapshot(),
      restoreSnapshot: (snapshot) => this.restoreSnapshot(snapshot),
      open: (fallback, options) => this.open(fallback, options),
      openDescriptor: (descriptor) => this.openDescriptor(descriptor),
      receiveFile: (file) => this.receiveFile(file),
      unlock: (password) => this.unlock(password),
      requestSave: (saveAs) => this.requestSave(saveAs),
      save: (request) => this.save(request),
      saveForLeave: () => this.saveForLeave(),
      lock: () => this.lock(),
      startFresh: (options) => this.startFresh(options),
      exportOriginalRecovery: () => this.exportOriginalRecovery(),
      downloadOriginalRecovery: () => this.downloadOriginalRecovery(),
      close: () => this.close(),
      show: () => this.show(),
    };
  }
}
