// The workspace session's logic without React: the start from the recovery
// copy, the one chain of recovery commits, the autosave after changes, the
// edit gate, and the answers to the host's close requests and handed-over
// files. Timers, the clock, the ports and the confirmation are injected, so
// tests drive every step.
import type { FileDescriptor, FileOpened } from '../../bridge';
import type { FileActionOutcome } from '../../app';
import { msg } from '../../i18n';
import { listenForHostClose, type CloseDecision, type HostCloseRequest } from '../../shell';
import { hostErrorText } from '../../ui';
import { inspectWorkspaceFile } from '../codec';
import type { WorkspaceCodecPort } from '../codec-port';
import { RECOVERY_UNREADABLE, RECOVERY_WRITE_FAILED, WorkspaceRecoveryUnconfirmed, type RecoveryOriginal } from '../file-errors';
import { DEFAULT_WORKSPACE_FILE_NAME, type RecoveryRecord, type RecoveryRecordDraft } from '../recovery-port';
import type {
  SessionBootstrap,
  SessionOperationResult,
  SessionRecoveryState,
  SessionRecoveryStatus,
  WorkspaceSession,
  WorkspaceSessionInputs,
} from '../session-port';
import { WAIT_FOR_SAVING } from '../session-port';
import { createWorkspaceSnapshot, redactWorkspaceSecrets, type Workspace, type WorkspaceSnapshot } from '../snapshot';

export const AUTOSAVE_DELAY_MS = 450;
export const WORKSPACE_CHANGED = msg('Рабочая область изменилась. Запрос остановлен.');
export const UNSAVED_CHANGES = msg('Некоторые изменения не сохранены в ваш файл. Продолжить? Локальная копия восстановления не заменяет ваш файл.');

export interface SessionTimers {
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(id: unknown): void;
  now(): Date;
}

export interface SessionPorts {
  readRecoveryRecord(): Promise<RecoveryRecord | null>;
  commitRecoveryRecord(record: RecoveryRecordDraft, expectedRevision: number | null): Promise<number>;
  readonly codec: WorkspaceCodecPort;
  /** Lowercase hex SHA-256 of the text's UTF-8 bytes. */
  digest(text: string): Promise<string>;
  /** The user's yes or no to a question; the browser's confirmation by default. */
  confirm(text: string): boolean;
}

type AutosaveState = 'saving' | 'saved' | 'error';
type Original = { readonly kind: 'text'; readonly text: string } | RecoveryOriginal;

export interface PendingCopy {
  readonly text: string;
  readonly name: string;
  readonly record: RecoveryRecord | null;
}

/** What React sees; replaced, never changed, on every step. */
export interface SessionState {
  readonly bootstrap: SessionBootstrap;
  readonly loaded: boolean;
  readonly dialog: 'none' | 'unlock' | 'manage' | 'save';
  readonly pending: PendingCopy | null;
  readonly fileName: string;
  readonly encrypted: boolean;
  readonly savedDigest: string | null;
  readonly currentDigest: string | null;
  readonly digestedVersion: number;
  readonly confirmedVersion: number;
  readonly changeCounter: number;
  readonly autosave: AutosaveState;
  readonly recoveryState: SessionRecoveryState;
  readonly recoveryBlocked: boolean;
  /** Blocked after the start: work may exist that is neither in a confirmed copy nor in the file. */
  readonly blockedAfterStart: boolean;
  readonly original: Original | null;
  readonly busy: boolean;
  readonly restoring: boolean;
  readonly saving: boolean;
  readonly committing: boolean;
  readonly inFlight: number;
  readonly unconfirmed: boolean;
  readonly error: string;
  readonly recoveryError: string;
}

const INITIAL: SessionState = Object.freeze({
  bootstrap: 'pending',
  loaded: false,
  dialog: 'none',
  pending: null,
  fileName: DEFAULT_WORKSPACE_FILE_NAME,
  encrypted: false,
  savedDigest: null,
  currentDigest: null,
  digestedVersion: 0,
  confirmedVersion: 0,
  changeCounter: 0,
  autosave: 'saved',
  recoveryState: 'ready',
  recoveryBlocked: false,
  blockedAfterStart: false,
  original: null,
  busy: false,
  restoring: false,
  saving: false,
  committing: false,
  inFlight: 0,
  unconfirmed: false,
  error: '',
  recoveryError: '',
});

// ---- derived values ----------------------------------------------------------------------

export function isReady(s: SessionState): boolean {
  return s.loaded && !s.recoveryBlocked && s.pending === null && !s.restoring;
}

export function isDirty(s: SessionState): boolean {
  if (!isReady(s) || s.bootstrap === 'absent') return false;
  return s.digestedVersion !== s.changeCounter || (s.currentDigest !== null && (s.savedDigest === null || s.currentDigest !== s.savedDigest));
}

export function recoveryStatusOf(s: SessionState): SessionRecoveryStatus {
  if (s.bootstrap === 'absent') return 'saved';
  if (isReady(s) && s.autosave !== 'error' && s.confirmedVersion !== s.changeCounter) return 'saving';
  return s.autosave;
}

/**
 * Whether a close may discard without asking. A session blocked after it
 * had started is clean only when the file holds the current state: its
 * latest work is in no confirmed copy.
 */
export function isClean(s: SessionState): boolean {
  if (s.busy) return false;
  if (s.recoveryBlocked && s.blockedAfterStart) return s.currentDigest !== null && s.currentDigest === s.savedDigest;
  if (!isReady(s) || s.recoveryBlocked || s.bootstrap === 'absent') return true;
  return !isDirty(s) && recoveryStatusOf(s) === 'saved' && s.digestedVersion === s.confirmedVersion && s.confirmedVersion === s.changeCounter;
}

export function isEditReady(s: SessionState): boolean {
  return isReady(s) && !s.busy && !s.restoring && !s.committing;
}

export function canEditIn(s: SessionState): boolean {
  return !s.unconfirmed && isReady(s) && !s.busy && !s.saving && !s.restoring;
}

// ---- the core ------------------------------------------------------------------------------

interface Identity {
  workspaceId: string;
  createdAt: string;
}

interface SnapshotKeyed {
  readonly snapshot: WorkspaceSnapshot;
  readonly content: string;
  readonly key: string;
}

function errorName(error: unknown): string {
  return typeof error === 'object' && error !== null ? String((error as { name?: unknown }).name) : '';
}

function messageOf(error: unknown, fallback: string): string {
  return error instanceof Error && error.message !== '' ? error.message : fallback;
}

/** Conversations of projects the workspace holds; others belong to nothing. */
function keepPresentConversations(snapshot: WorkspaceSnapshot): WorkspaceSnapshot {
  const present = new Set(snapshot.workspace.projects.map((project) => project.id));
  const all = snapshot.personalAI.conversations.conversations;
  const kept = Object.create(null) as Record<string, (typeof all)[string]>;
  let dropped = false;
  for (const [id, conversation] of Object.entries(all)) {
    if (present.has(id)) kept[id] = conversation;
    else dropped = true;
  }
  if (!dropped) return snapshot;
  return { ...snapshot, personalAI: { ...snapshot.personalAI, conversations: { ...snapshot.personalAI.conversations, conversations: kept } } };
}

export class WorkspaceSessionCore {
  private state: SessionState = INITIAL;
  private readonly listeners = new Set<() => void>();
  private identity: Identity | null = null;
  private expectedRevision: number | null = null;
  private lastWrittenKey: string | null = null;
  private generation = 0;
  private chain: Promise<unknown> = Promise.resolve();
  private autosaveTimer: unknown = null;
  /** An autosave that fired while a commit ran: it takes the state current when it starts. */
  private autosaveQueued = false;
  private password = '';
  private started = false;
  private seen: Pick<WorkspaceSessionInputs, 'workspace' | 'preferences' | 'personalAISettings' | 'conversations'>;

  constructor(
    private inputs: WorkspaceSessionInputs,
    private readonly ports: SessionPorts,
    private readonly timers: SessionTimers,
  ) {
    this.seen = inputs;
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

  /** The planner's latest inputs; a changed part advances the change counter and starts the autosave. */
  update(inputs: WorkspaceSessionInputs): void {
    this.inputs = inputs;
    const before = this.seen;
    const changed =
      inputs.workspace !== before.workspace ||
      inputs.preferences !== before.preferences ||
      inputs.personalAISettings !== before.personalAISettings ||
      inputs.conversations !== before.conversations;
    this.seen = inputs;
    if (!changed) return;
    this.set({ changeCounter: this.state.changeCounter + 1 });
    this.scheduleAutosave();
  }

  // ---- snapshots and keys ----------------------------------------------------------------

  getSnapshot(workspace: Workspace = this.inputs.workspace): WorkspaceSnapshot {
    const { preferences, personalAISettings, conversations, checks } = this.inputs;
    const snapshot = createWorkspaceSnapshot(workspace, preferences, personalAISettings, conversations, checks, this.identity ?? {});
    this.identity ??= { workspaceId: snapshot.workspaceId, createdAt: snapshot.createdAt };
    return snapshot;
  }

  /** The text the content digest is taken of; recovery copies never hold the key. */
  private contentText(snapshot: WorkspaceSnapshot): string {
    const redacted = redactWorkspaceSecrets(snapshot, this.inputs.checks);
    return JSON.stringify({ workspace: redacted.workspace, preferences: redacted.preferences, personalAI: redacted.personalAI });
  }

  private keyed(snapshot: WorkspaceSnapshot, name: string = this.state.fileName, baseline: string | null = this.state.savedDigest): SnapshotKeyed {
    const content = this.contentText(snapshot);
    const key = JSON.stringify({
      workspaceId: snapshot.workspaceId,
      createdAt: snapshot.createdAt,
      content,
      options: { encrypted: this.state.encrypted, includeSecrets: false },
      name,
      baseline,
    });
    return { snapshot, content, key };
  }

  private noteDigest(content: string, version: number): void {
    void this.ports.digest(content).then(
      (digest) => {
        if (this.state.changeCounter === version) this.set({ currentDigest: digest, digestedVersion: version });
      },
      () => {},
    );
  }

  // ---- start -------------------------------------------------------------------------------

  /** Once: restores the recovery copy, or notes that there is none. */
  async start(): Promise<void> {
    if (this.started) return;
    this.started = true;
    try {
      const record = await this.ports.readRecoveryRecord();
      if (record === null) {
        if (this.inputs.storageError !== null) throw new Error(this.inputs.storageError);
        if (this.inputs.fromOlderLocalStore) {
          // The older local workspace is taken over: written as the first copy.
          this.set({ bootstrap: 'existing', autosave: 'saved', loaded: true });
          void this.recoveryCommit(this.getSnapshot()).catch(() => {});
        } else {
          this.set({ bootstrap: 'absent', autosave: 'saved', loaded: true });
        }
        return;
      }
      this.expectedRevision = record.revision;
      const original: Original = { kind: 'text', text: record.envelope };
      if (inspectWorkspaceFile(record.envelope).encrypted) {
        this.set({
          original,
          pending: { text: record.envelope, name: record.fileName, record },
          dialog: 'unlock',
          autosave: 'saved',
          bootstrap: 'unlock',
          loaded: true,
        });
        return;
      }
      this.set({ original });
      const decoded = await this.ports.codec.decode(record.envelope, null);
      // The copy is newer than any older local workspace left by an
      // interrupted migration: the copy wins and the leftover goes.
      const snapshot = keepPresentConversations(decoded.snapshot);
      this.identity = { workspaceId: snapshot.workspaceId, createdAt: snapshot.createdAt };
      this.set({ restoring: true });
      await this.inputs.onRestore(snapshot, false, 'recovery');
      if (this.inputs.fromOlderLocalStore) this.inputs.onProtectionChange(false);
      const keyed = this.keyed(snapshot, record.fileName, record.savedDigest);
      this.lastWrittenKey = keyed.key;
      this.set({
        restoring: false,
        bootstrap: 'existing',
        fileName: record.fileName,
        savedDigest: record.savedDigest,
        autosave: 'saved',
        confirmedVersion: this.state.changeCounter,
        original: null,
        loaded: true,
      });
      this.noteDigest(keyed.content, this.state.changeCounter);
    } catch (error) {
      const unreadable = errorName(error) === 'WorkspaceRecoveryUnreadable' ? (error as { status: SessionRecoveryState; original: RecoveryOriginal | null }) : null;
      const original = unreadable ? unreadable.original : this.state.original;
      const recoveryState: SessionRecoveryState = unreadable ? unreadable.status : original ? 'corrupt' : 'unavailable';
      this.set({
        original,
        recoveryState,
        recoveryBlocked: true,
        dialog: 'manage',
        autosave: 'error',
        recoveryError: messageOf(error, RECOVERY_UNREADABLE),
        bootstrap: 'error',
        restoring: false,
        loaded: true,
      });
    }
  }

  // ---- recovery commit ------------------------------------------------------------------------

  /** The one way the session writes the recovery copy; commits run strictly one after another. */
  recoveryCommit(snapshot: WorkspaceSnapshot, preWrite?: () => void): Promise<number> {
    if (this.state.unconfirmed) return Promise.reject(new WorkspaceRecoveryUnconfirmed());
    const generation = this.generation;
    const version = this.state.changeCounter;
    const name = this.state.fileName;
    const baseline = this.state.savedDigest;
    const encrypted = this.state.encrypted;
    this.set({ inFlight: this.state.inFlight + 1, autosave: 'saving' });
    const run = async (): Promise<number> => {
      const keyed = this.keyed(snapshot, name, baseline);
      const envelope = await this.ports.codec.encode(snapshot, { password: encrypted ? this.password : null, includeSecrets: false });
      if (this.generation !== generation) throw new Error(WORKSPACE_CHANGED);
      preWrite?.();
      this.inputs.onValidateStorage();
      const revision = await this.ports.commitRecoveryRecord(
        { envelope, fileName: name, savedDigest: baseline, savedAt: this.timers.now().toISOString() },
        this.expectedRevision,
      );
      this.expectedRevision = revision;
      this.inputs.onProtectionChange(encrypted);
      this.lastWrittenKey = keyed.key;
      const next: { -readonly [K in keyof SessionState]?: SessionState[K] } = { recoveryState: 'ready' };
      if (this.state.bootstrap === 'absent') next.bootstrap = 'existing';
      if (this.state.changeCounter === version) Object.assign(next, { confirmedVersion: version, autosave: 'saved', recoveryError: '' });
      this.set(next);
      return revision;
    };
    const commit = this.chain.then(run, run);
    this.chain = commit.then(
      () => this.commitEnded(),
      (error: unknown) => this.commitFailed(error),
    );
    return commit;
  }

  private commitEnded(): void {
    this.set({ inFlight: this.state.inFlight - 1 });
    this.runQueuedAutosave();
  }

  private commitFailed(error: unknown): void {
    this.lastWrittenKey = null;
    const next: { -readonly [K in keyof SessionState]?: SessionState[K] } = {
      inFlight: this.state.inFlight - 1,
      autosave: 'error',
      recoveryError: messageOf(error, RECOVERY_WRITE_FAILED),
    };
    const name = errorName(error);
    if (name === 'WorkspaceRecoveryUnconfirmed') {
      this.generation += 1;
      this.autosaveQueued = false;
      Object.assign(next, {
        unconfirmed: true,
        recoveryBlocked: true,
        blockedAfterStart: true,
        recoveryState: 'unavailable',
        bootstrap: 'error',
        dialog: 'manage',
        error: messageOf(error, RECOVERY_WRITE_FAILED),
      });
    } else if (name === 'WorkspaceRecoveryConflict') {
      next.recoveryState = 'conflict';
    }
    this.set(next);
    this.runQueuedAutosave();
  }

  // ---- autosave -------------------------------------------------------------------------------

  private autosaveAllowed(): boolean {
    const s = this.state;
    return isReady(s) && !s.busy && !s.restoring && s.bootstrap !== 'absent';
  }

  private scheduleAutosave(): void {
    if (!this.autosaveAllowed()) return;
    this.set({ autosave: 'saving' });
    if (this.autosaveTimer !== null) this.timers.clearTimeout(this.autosaveTimer);
    this.autosaveTimer = this.timers.setTimeout(() => {
      this.autosaveTimer = null;
      this.autosaveNow();
    }, AUTOSAVE_DELAY_MS);
  }

  private runQueuedAutosave(): void {
    if (!this.autosaveQueued || this.state.inFlight > 0) return;
    this.autosaveQueued = false;
    this.autosaveNow();
  }

  private autosaveNow(): void {
    const s = this.state;
    if (s.restoring || s.saving || s.unconfirmed) return;
    // One commit at most waits behind the running one, and it takes the
    // state current when it starts, not the state of when it was asked for.
    if (s.inFlight > 0) {
      this.autosaveQueued = true;
      return;
    }
    let keyed: SnapshotKeyed;
    const version = s.changeCounter;
    try {
      keyed = this.keyed(this.getSnapshot());
    } catch (error) {
      this.set({ autosave: 'error', recoveryError: messageOf(error, RECOVERY_WRITE_FAILED) });
      return;
    }
    this.noteDigest(keyed.content, version);
    if (keyed.key === this.lastWrittenKey) {
      this.set({ confirmedVersion: version, autosave: 'saved', recoveryError: '' });
      return;
    }
    void this.recoveryCommit(keyed.snapshot).catch(() => {});
  }

  // ---- the write path ------------------------------------------------------------------------

  canEdit(): boolean {
    return canEditIn(this.state);
  }

  async commitWorkspace(workspace: Workspace): Promise<void> {
    const s = this.state;
    if (!isReady(s) || s.busy || s.restoring || s.saving) throw new Error(WAIT_FOR_SAVING);
    this.set({ saving: true, committing: true });
    try {
      const snapshot = this.getSnapshot(workspace);
      await this.recoveryCommit(snapshot);
    } finally {
      this.set({ saving: false, committing: false });
    }
  }

  // ---- the guard, the leave prompt and close requests -------------------------------------------

  private lagging(): boolean {
    const s = this.state;
    return s.digestedVersion !== s.changeCounter || s.confirmedVersion !== s.changeCounter;
  }

  /** Whether an action that replaces the workspace may go on; asks when work would be lost. */
  guard(): boolean {
    const s = this.state;
    if (s.recoveryBlocked && s.blockedAfterStart) {
      return isClean(s) || this.ports.confirm(UNSAVED_CHANGES);
    }
    if (s.recoveryBlocked || s.bootstrap === 'absent') return true;
    if (isDirty(s) || s.saving || this.lagging()) return this.ports.confirm(UNSAVED_CHANGES);
    return true;
  }

  /** Whether leaving the page should ask first. */
  leaveNeedsConfirmation(): boolean {
    const s = this.state;
    if (s.recoveryBlocked && s.blockedAfterStart) return !isClean(s);
    if (!isReady(s) || s.bootstrap === 'absent') return false;
    const status = recoveryStatusOf(s);
    return (s.savedDigest !== null && (isDirty(s) || status === 'saving' || s.digestedVersion !== s.changeCounter)) || status !== 'saved' || s.confirmedVersion !== s.changeCounter;
  }

  async closeDecision(request: HostCloseRequest): Promise<CloseDecision> {
    const ask = this.inputs.onHostClose;
    if (request.reason === 'update' && ask) return ask(request);
    if (isClean(this.state)) return 'discard';
    if (ask) return ask(request);
    return this.ports.confirm(UNSAVED_CHANGES) ? 'discard' : 'cancel';
  }

  /** A file the host handed over: the planner's flow, or opened when the guard agrees. */
  fileHandedOver(payload: FileOpened): void {
    const handOver = this.inputs.onHostFileOpened;
    if (handOver) handOver(payload);
    else if (this.guard()) void this.openDescriptor(payload.descriptor);
  }

  /** Listens for the host's close requests and handed-over files until the returned function runs. */
  attachHost(): () => void {
    const host = this.inputs.host;
    if (!host) return () => {};
    const stopClose = listenForHostClose(host.bridge, {
      decide: (request) => this.closeDecision(request),
      onFailed: (request) => this.inputs.onHostCloseFailed?.(request),
    });
    const stopFiles = host.subscribeFileOpened((payload) => this.fileHandedOver(payload));
    return () => {
      stopClose();
      stopFiles();
    };
  }

  // ---- file operations: reached once files can be opened and saved ------------------------------

  open(): Promise<SessionOperationResult> {
    this.inputs.onNotice(hostErrorText('unsupported'));
    return Promise.resolve({ status: 'error', code: 'unsupported' });
  }

  openDescriptor(descriptor: FileDescriptor): Promise<SessionOperationResult> {
    void descriptor;
    this.inputs.onNotice(hostErrorText('unsupported'));
    return Promise.resolve({ status: 'error', code: 'unsupported' });
  }

  requestSave(): void {
    this.inputs.onNotice(hostErrorText('unsupported'));
  }

  saveForLeave(): Promise<FileActionOutcome> {
    if (this.state.recoveryBlocked) return Promise.resolve({ status: 'error', code: 'recovery_unavailable' });
    return Promise.resolve({ status: 'error', code: 'unsupported' });
  }

  dispose(): void {
    if (this.autosaveTimer !== null) this.timers.clearTimeout(this.autosaveTimer);
    this.autosaveTimer = null;
  }

  /** The session object the planner sees for the current state. */
  view(s: SessionState): WorkspaceSession {
    return {
      bootstrap: s.bootstrap,
      ready: isReady(s),
      editReady: isEditReady(s),
      busy: s.busy,
      recoveryState: s.recoveryState,
      recoveryStatus: recoveryStatusOf(s),
      recoveryBlocked: s.recoveryBlocked,
      recoveryError: s.recoveryError,
      dirty: isDirty(s),
      fileName: s.fileName,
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
