// The workspace session's logic without React: the start from the recovery
// copy, the one chain of recovery commits, the autosave after changes, the
// edit gate, the answers to the host's close requests and handed-over
// files, and the file operations (open, unlock, save, lock, fresh start,
// snapshot restore, the kept original). Timers, the clock, the ports and
// the confirmation are injected, so tests drive every step.
import type { FileDescriptor, FileOpened } from '../../bridge';
import type { DeliveryResult, FileActionOutcome } from '../../app';
import { msg, translate } from '../../i18n';
import { listenForHostClose, type CloseDecision, type HostCloseRequest } from '../../shell';
import { FILE_PASSWORD_MIN_LENGTH, FILE_TOO_LARGE, inspectWorkspaceFile, plainWorkspaceCodec, utf8Exceeds, WORKSPACE_FILE_BYTES } from '../codec';
import type { WorkspaceCodecPort } from '../codec-port';
import {
  isAbortError,
  OPEN_WORKSPACE_FAILED,
  RECOVERY_UNCONFIRMED,
  RECOVERY_UNREADABLE,
  RECOVERY_WRITE_FAILED,
  SAVE_WORKSPACE_FAILED,
  WorkspaceRecoveryUnconfirmed,
  type RecoveryOriginal,
} from '../file-errors';
import { shownMessage } from '../errors';
import { DEFAULT_WORKSPACE_FILE_NAME, type RecoveryRecord, type RecoveryRecordDraft } from '../recovery-port';
import type {
  CredentialOutcome,
  ReceivedWorkspaceFile,
  RestoreSource,
  SaveRequest,
  SessionBootstrap,
  SessionDialog,
  SessionOperationResult,
  SessionRecoveryState,
  SessionRecoveryStatus,
  WorkspaceSession,
  WorkspaceSessionInputs,
} from '../session-port';
import { WAIT_FOR_SAVING } from '../session-port';
import { createWorkspaceSnapshot, normalizeWorkspaceSnapshot, redactWorkspaceSecrets, type Workspace, type WorkspaceSnapshot } from '../snapshot';
import { contentText } from '../snapshot-text';
import {
  newWorkspaceTarget,
  workspaceFileName,
  WORKSPACE_EXTENSION,
  WORKSPACE_FILE_NAME_REFUSED,
  type NewWorkspaceTarget,
  type OpenedWorkspaceFile,
  type WorkspaceFileBinding,
} from '../workspace-file';

export const AUTOSAVE_DELAY_MS = 450;
export const WORKSPACE_CHANGED = msg('Рабочая область изменилась. Запрос остановлен.');
export const UNSAVED_CHANGES = msg('Некоторые изменения не сохранены в ваш файл. Продолжить? Локальная копия восстановления не заменяет ваш файл.');
export const PASSWORDS_MISMATCH = msg('Введите совпадающие пароли длиной не менее 8 символов.');
export const KEY_NEEDS_ENCRYPTION = msg('API-ключ можно сохранить только в зашифрованном файле.');
export const LOCK_RACED = msg('Рабочая область изменилась во время блокировки. Дождитесь завершения запросов и заблокируйте её снова.');
export const RECOVERY_UPDATE_FAILED = msg('Не удалось обновить копию восстановления.');
export const START_FRESH_QUESTION = msg('Начать новый локальный сеанс? Предыдущая копия восстановления будет заменена. Скачанные файлы останутся на вашем компьютере.');
export const RESTORED_FROM_RECOVERY = msg('Рабочая область восстановлена из копии восстановления.');
export const WORKSPACE_OPENED = msg('Рабочая область открыта.');
export const WORKSPACE_SAVED = msg('Рабочая область сохранена в ваш файл.');
export const FILE_SAVED = msg('Файл сохранён.');
/** The name a kept recovery original is offered under, before its ending. */
export const RECOVERY_ORIGINAL_STEM = 'Quillabrandt-recovery-original';

export interface SessionTimers {
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(id: unknown): void;
  now(): Date;
}

export interface SessionPorts {
  readRecoveryRecord(): Promise<RecoveryRecord | null>;
  commitRecoveryRecord(record: RecoveryRecordDraft, expectedRevision: number | null): Promise<number>;
  /** Lowercase hex SHA-256 of the text's UTF-8 bytes. */
  digest(text: string): Promise<string>;
  /** The user's yes or no to a question; the browser's confirmation by default. */
  confirm(text: string): boolean;
  /** The codec when the planner hands in none; the plain file codec otherwise. */
  readonly codec?: WorkspaceCodecPort;
  openWorkspaceFile(): Promise<OpenedWorkspaceFile>;
  readWorkspaceDescriptor(descriptor: FileDescriptor): Promise<OpenedWorkspaceFile>;
  saveWorkspaceFile(target: WorkspaceFileBinding | NewWorkspaceTarget, text: string): Promise<WorkspaceFileBinding>;
  saveRecoveryOriginal(suggestedName: string): Promise<DeliveryResult>;
  /** A file the user saves where they choose: the one export of text and bytes. */
  exportFile(name: string, mediaType: string, data: string | Uint8Array | Blob): Promise<DeliveryResult>;
  /** Reloads the page (after a lock). */
  reload(): void;
}

type AutosaveState = 'saving' | 'saved' | 'error';
type Original = { readonly kind: 'text'; readonly text: string } | RecoveryOriginal;

export interface PendingCopy {
  readonly text: string;
  readonly name: string;
  readonly binding: WorkspaceFileBinding | null;
  /** Set when what waits is the recovery copy. */
  readonly record: RecoveryRecord | null;
}

interface CommitOptions {
  readonly encrypted: boolean;
  readonly password: string;
  readonly name: string;
  readonly baseline: string | null;
  readonly preWrite?: (() => void) | undefined;
}

interface RestoreTarget extends CommitOptions {
  readonly snapshot: WorkspaceSnapshot;
  readonly source: RestoreSource;
  readonly commitFirst: boolean;
}

const CANCELLED: SessionOperationResult = Object.freeze({ status: 'cancelled' });

function leaveOutcome(result: SessionOperationResult): FileActionOutcome {
  if (result.status === 'error') return { status: 'error', code: result.code };
  if (result.status === 'cancelled') return { status: 'cancelled' };
  return { status: 'ok', delivery: 'durable' };
}

/** What React sees; replaced, never changed, on every step. */
export interface SessionState {
  readonly bootstrap: SessionBootstrap;
  readonly loaded: boolean;
  readonly dialog: SessionDialog;
  readonly pending: PendingCopy | null;
  readonly fileName: string;
  readonly encrypted: boolean;
  readonly includeSecrets: boolean;
  readonly hasBinding: boolean;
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
  includeSecrets: false,
  hasBinding: false,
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

/** The failure's own sentence when it is one of ours; a parser's or the engine's words give the fallback. */
const messageOf = shownMessage;

function codeOf(error: unknown, fallback: string): string {
  const code = typeof error === 'object' && error !== null ? (error as { code?: unknown }).code : undefined;
  return typeof code === 'string' && code !== '' ? code : fallback;
}

/** Whether two session objects show the same: their values alike (their operations always are). */
function sameShown(a: WorkspaceSession, b: WorkspaceSession): boolean {
  const left = a as unknown as Record<string, unknown>;
  for (const [name, value] of Object.entries(b)) {
    if (typeof value !== 'function' && !Object.is(value, left[name])) return false;
  }
  return true;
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
  private binding: WorkspaceFileBinding | null = null;
  /** The next save goes to a new file. */
  private saveAs = false;
  /** The name to show again after a save that had to go to a new file. */
  private rememberedName: string | null = null;
  private leaveWaiter: ((outcome: FileActionOutcome) => void) | null = null;
  /** The page reloads on purpose (a lock): the leave prompt stays away. */
  private unloading = false;
  private started = false;
  private markStarted: () => void = () => {};
  /** Settles when the start has finished; file operations wait for it. */
  private readonly startDone = new Promise<void>((resolve) => {
    this.markStarted = resolve;
  });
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

  /** The text the content digest is taken of; the key never enters it. */
  private contentText(snapshot: WorkspaceSnapshot): string {
    return contentText(redactWorkspaceSecrets(snapshot, this.inputs.checks));
  }

  private keyed(
    snapshot: WorkspaceSnapshot,
    name: string = this.state.fileName,
    baseline: string | null = this.state.savedDigest,
    encrypted: boolean = this.state.encrypted,
  ): SnapshotKeyed {
    const content = this.contentText(snapshot);
    // The content closes the key as it stands: quoting it again would copy the whole workspace.
    const head = JSON.stringify({ workspaceId: snapshot.workspaceId, createdAt: snapshot.createdAt, options: { encrypted, includeSecrets: false }, name, baseline });
    return { snapshot, content, key: `${head}\n${content}` };
  }

  /** The last content digested: a save, its commit and the autosave after it digest the same text. */
  private lastDigest: { readonly text: string; readonly digest: Promise<string> } | null = null;

  private digestOf(text: string): Promise<string> {
    if (this.lastDigest?.text === text) return this.lastDigest.digest;
    const digest = this.ports.digest(text);
    this.lastDigest = { text, digest };
    // A failed digest is not kept.
    digest.catch(() => {
      if (this.lastDigest?.digest === digest) this.lastDigest = null;
    });
    return digest;
  }

  private noteDigest(content: string, version: number): void {
    void this.digestOf(content).then(
      (digest) => {
        if (this.state.changeCounter === version) this.set({ currentDigest: digest, digestedVersion: version });
      },
      () => {},
    );
  }

  // ---- start -------------------------------------------------------------------------------

  /** Once: restores the recovery copy, or notes that there is none. */
  async start(): Promise<void> {
    if (this.started) return this.startDone;
    this.started = true;
    try {
      await this.startSteps();
    } finally {
      this.markStarted();
    }
  }

  private async startSteps(): Promise<void> {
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
          pending: { text: record.envelope, name: record.fileName, binding: null, record },
          dialog: 'unlock',
          autosave: 'saved',
          bootstrap: 'unlock',
          loaded: true,
        });
        return;
      }
      this.set({ original });
      const decoded = await this.codec().decode(record.envelope, null);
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
  recoveryCommit(snapshot: WorkspaceSnapshot, options?: CommitOptions): Promise<number> {
    if (this.state.unconfirmed) return Promise.reject(new WorkspaceRecoveryUnconfirmed());
    const generation = this.generation;
    const version = this.state.changeCounter;
    const { name, baseline, encrypted, password, preWrite } = options ?? {
      name: this.state.fileName,
      baseline: this.state.savedDigest,
      encrypted: this.state.encrypted,
      password: this.password,
    };
    this.set({ inFlight: this.state.inFlight + 1, autosave: 'saving' });
    const run = async (): Promise<number> => {
      const keyed = this.keyed(snapshot, name, baseline, encrypted);
      // Recovery copies are sealed with the password, never with the key.
      const envelope = await this.codec().encode(snapshot, { password: encrypted ? password : null, includeSecrets: false });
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
    if (this.unloading) return false;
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

  // ---- opening files ----------------------------------------------------------------------------

  private codec(): WorkspaceCodecPort {
    return this.inputs.codec ?? this.ports.codec ?? plainWorkspaceCodec(this.inputs.checks);
  }

  private errorResult(error: unknown, fallbackCode: string): SessionOperationResult {
    return { status: 'error', code: codeOf(error, fallbackCode) };
  }

  /** The host's open chooser, then the chosen file. */
  async open(fallback: (() => void) | null = null, options: { readonly confirmed?: boolean } = {}): Promise<SessionOperationResult> {
    void fallback;
    await this.startDone;
    if (this.state.busy) return CANCELLED;
    if (options.confirmed !== true && !this.guard()) return CANCELLED;
    this.set({ error: '', busy: true });
    let file: OpenedWorkspaceFile;
    try {
      file = await this.ports.openWorkspaceFile();
    } catch (error) {
      return this.openFailed(error);
    } finally {
      this.set({ busy: false });
    }
    return this.receiveFile(file);
  }

  /** A file the host handed over. */
  async openDescriptor(descriptor: FileDescriptor): Promise<SessionOperationResult> {
    await this.startDone;
    if (this.state.busy || this.state.saving) return { status: 'error', code: 'file_locked' };
    this.set({ error: '', busy: true });
    let file: OpenedWorkspaceFile;
    try {
      file = await this.ports.readWorkspaceDescriptor(descriptor);
    } catch (error) {
      return this.openFailed(error);
    } finally {
      this.set({ busy: false });
    }
    return this.receiveFile(file);
  }

  private openFailed(error: unknown): SessionOperationResult {
    if (isAbortError(error)) return CANCELLED;
    this.set({ error: messageOf(error, OPEN_WORKSPACE_FAILED), dialog: 'manage' });
    const code = errorName(error) === 'DesktopFileError' ? codeOf(error, 'internal') : errorName(error) === 'WorkspaceRecoveryConflict' ? 'recovery_conflict' : 'internal';
    return { status: 'error', code };
  }

  /** A file's text: an encrypted one waits for its password, a plain one is opened. */
  async receiveFile(file: ReceivedWorkspaceFile): Promise<SessionOperationResult> {
    await this.startDone;
    if (this.state.busy) return { status: 'error', code: 'file_locked' };
    if (utf8Exceeds(file.text, WORKSPACE_FILE_BYTES)) {
      this.set({ error: FILE_TOO_LARGE, dialog: this.state.pending ? 'unlock' : 'manage' });
      return { status: 'error', code: 'file_too_large' };
    }
    this.set({ busy: true, error: '' });
    try {
      const pending: PendingCopy = { text: file.text, name: file.name, binding: file.binding, record: null };
      if (inspectWorkspaceFile(file.text).encrypted) {
        this.set({ pending, dialog: 'unlock' });
        return { status: 'locked' };
      }
      await this.decodeAndApply(pending, null);
      return { status: 'opened' };
    } catch (error) {
      return this.decodeFailed(error);
    } finally {
      this.operationEnded({ busy: false });
    }
  }

  /** The password for what waits: the file or recovery copy opens, or the dialog stays with the reason. */
  async unlock(password: string): Promise<SessionOperationResult> {
    const pending = this.state.pending;
    if (!pending || this.state.busy) return { status: 'error', code: 'file_locked' };
    this.set({ busy: true, error: '' });
    try {
      await this.decodeAndApply(pending, password);
      return { status: 'opened' };
    } catch (error) {
      return this.decodeFailed(error);
    } finally {
      this.operationEnded({ busy: false });
    }
  }

  /** A file or copy that could not be opened: the unlock dialog stays while something waits. */
  private decodeFailed(error: unknown): SessionOperationResult {
    if (isAbortError(error)) return CANCELLED;
    this.set({ error: messageOf(error, OPEN_WORKSPACE_FAILED), dialog: this.state.pending ? 'unlock' : 'manage' });
    return this.errorResult(error, 'invalid_request');
  }

  /** Decodes and applies; a key the file carried is committed once the workspace is in place, else aborted. */
  private async decodeAndApply(pending: PendingCopy, password: string | null): Promise<void> {
    const decoded = await this.codec().decode(pending.text, password);
    const staged = decoded.stagedCredential;
    const source: RestoreSource = pending.record ? 'recovery' : 'file';
    try {
      await this.apply(pending, decoded.snapshot, decoded.encrypted, password ?? '');
    } catch (error) {
      await staged?.abort();
      throw error;
    }
    // A key the file carried and the user chose not to use is reported too.
    let credential: CredentialOutcome = decoded.includesSecrets ? { credentialImported: false, credential: decoded.credential } : null;
    if (staged) {
      try {
        credential = await staged.commit();
      } catch (error) {
        await staged.abort();
        credential = { credentialImported: false, credential: decoded.credential, credentialError: codeOf(error, 'internal') };
      }
    }
    const notice = source === 'recovery' ? RESTORED_FROM_RECOVERY : WORKSPACE_OPENED;
    if (this.inputs.onWorkspaceOpened) this.inputs.onWorkspaceOpened(source, notice, credential);
    else this.inputs.onNotice(notice, 'success');
  }

  private async apply(pending: PendingCopy, decoded: WorkspaceSnapshot, encrypted: boolean, password: string): Promise<void> {
    const record = pending.record;
    const snapshot = record ? keepPresentConversations(decoded) : decoded;
    const name = record ? record.fileName : pending.name;
    const baseline = record ? record.savedDigest : await this.digestOf(this.contentText(snapshot));
    this.set({ restoring: true });
    try {
      this.generation += 1;
      this.autosaveQueued = false;
      await this.drained();
      if (record) {
        this.inputs.onValidateStorage();
        this.inputs.onProtectionChange(encrypted);
        this.lastWrittenKey = this.keyed(snapshot, name, baseline, encrypted).key;
        await this.inputs.onRestore(snapshot, encrypted, 'recovery');
      } else {
        await this.restoreWithRollback({ snapshot, encrypted, password, name, baseline, source: 'file', commitFirst: true });
      }
      this.identity = { workspaceId: snapshot.workspaceId, createdAt: snapshot.createdAt };
      this.binding = pending.binding;
      this.password = encrypted ? password : '';
      this.set({
        changeCounter: this.state.changeCounter + 1,
        encrypted,
        includeSecrets: false,
        fileName: name,
        savedDigest: baseline,
        original: null,
        recoveryBlocked: false,
        blockedAfterStart: false,
        pending: null,
        dialog: 'none',
        error: '',
        bootstrap: 'existing',
        hasBinding: pending.binding !== null,
      });
      this.noteDigest(this.contentText(snapshot), this.state.changeCounter);
    } finally {
      this.set({ restoring: false });
    }
  }

  /**
   * Clears an operation's flags. A change the planner made meanwhile found
   * autosave held back: it is written now.
   */
  private operationEnded(flags: Partial<Pick<SessionState, 'busy' | 'saving' | 'restoring'>>): void {
    this.set(flags);
    const s = this.state;
    if (s.confirmedVersion !== s.changeCounter || s.digestedVersion !== s.changeCounter) this.scheduleAutosave();
  }

  /** The commit chain once every commit queued so far has ended. */
  private async drained(): Promise<void> {
    let chain: Promise<unknown>;
    do {
      chain = this.chain;
      await chain.catch(() => {});
    } while (chain !== this.chain);
  }

  /**
   * Commits (when asked) and restores a snapshot; when either step fails
   * after the copy moved, the remembered workspace is put back in memory and
   * in the copy. A rollback that fails leaves the session blocked.
   */
  private async restoreWithRollback(target: RestoreTarget): Promise<void> {
    const remembered = {
      snapshot: this.getSnapshot(),
      encrypted: this.state.encrypted,
      includeSecrets: this.state.includeSecrets,
      password: this.password,
      name: this.state.fileName,
      baseline: this.state.savedDigest,
      bootstrap: this.state.bootstrap,
      lastWrittenKey: this.lastWrittenKey,
      expectedRevision: this.expectedRevision,
    };
    if (target.commitFirst) {
      // A commit that fails has written nothing: nothing was applied.
      await this.recoveryCommit(target.snapshot, { encrypted: target.encrypted, password: target.password, name: target.name, baseline: target.baseline, preWrite: target.preWrite });
    }
    try {
      await this.inputs.onRestore(target.snapshot, target.encrypted, target.source);
    } catch (failure) {
      const storeMoved = this.expectedRevision !== remembered.expectedRevision;
      let rolledBack = true;
      try {
        if (storeMoved) {
          await this.recoveryCommit(remembered.snapshot, { encrypted: remembered.encrypted, password: remembered.password, name: remembered.name, baseline: remembered.baseline });
        }
        await this.inputs.onRestore(remembered.snapshot, remembered.encrypted, 'file');
        this.inputs.onProtectionChange(remembered.encrypted);
      } catch {
        rolledBack = false;
      }
      if (rolledBack) {
        this.set({ bootstrap: remembered.bootstrap });
        if (!storeMoved) this.lastWrittenKey = remembered.lastWrittenKey;
      } else {
        this.generation += 1;
        this.autosaveQueued = false;
        this.lastWrittenKey = null;
        this.set({
          recoveryBlocked: true,
          blockedAfterStart: true,
          bootstrap: 'error',
          recoveryState: 'unavailable',
          autosave: 'error',
          dialog: 'manage',
          recoveryError: RECOVERY_WRITE_FAILED,
        });
      }
      throw failure;
    }
  }

  // ---- saving ----------------------------------------------------------------------------------

  private canSaveAtOnce(): boolean {
    return this.binding !== null && (!this.state.encrypted || this.password !== '');
  }

  private currentSaveRequest(): SaveRequest {
    return { encrypt: this.state.encrypted, includeKey: this.state.includeSecrets, password: this.password, confirmation: this.password };
  }

  private showSaveDialog(): void {
    let fileName = this.state.fileName;
    try {
      fileName = workspaceFileName(fileName);
    } catch {
      // The dialog shows the name as it is; the save refuses it there.
    }
    this.set({ fileName, dialog: 'save' });
  }

  /** Save (in place when it can) or save as; the dialog opens when options or a target are missing. */
  requestSave(saveAs: boolean): void {
    const s = this.state;
    if (s.busy) return;
    if (s.recoveryBlocked) {
      this.rememberedName ??= s.fileName;
      this.saveAs = true;
      this.showSaveDialog();
      return;
    }
    if (s.saving) {
      this.set({ error: WAIT_FOR_SAVING, dialog: 'manage' });
      return;
    }
    if (!saveAs && this.canSaveAtOnce()) {
      this.saveAs = false;
      void this.save(this.currentSaveRequest());
      return;
    }
    this.saveAs = saveAs;
    this.showSaveDialog();
  }

  private recoveryFailureText(): string {
    return this.state.unconfirmed ? RECOVERY_UNCONFIRMED : RECOVERY_UPDATE_FAILED;
  }

  /** The end of a save that kept the file but not the recovery copy. */
  private savedApart(failureText: string): void {
    this.set({ fileName: this.rememberedName ?? this.state.fileName, dialog: 'manage', error: failureText });
    this.rememberedName = null;
    this.inputs.onNotice(`${translate(FILE_SAVED)} ${translate(failureText)}`, 'warning');
  }

  async save(request: SaveRequest): Promise<SessionOperationResult> {
    const s = this.state;
    if (s.busy || s.saving) return { status: 'error', code: 'file_locked' };
    const detached = s.recoveryBlocked || s.unconfirmed;
    const existing = !detached && !this.saveAs ? this.binding : null;
    let name: string;
    try {
      name = existing ? existing.name : workspaceFileName(s.fileName);
    } catch (error) {
      this.set({ error: messageOf(error, WORKSPACE_FILE_NAME_REFUSED) });
      return { status: 'error', code: 'invalid_name' };
    }
    if (request.encrypt && (request.password.length < FILE_PASSWORD_MIN_LENGTH || request.confirmation !== request.password)) {
      this.set({ error: PASSWORDS_MISMATCH });
      return { status: 'error', code: 'invalid_request' };
    }
    if (request.includeKey && !request.encrypt) {
      this.set({ error: KEY_NEEDS_ENCRYPTION });
      return { status: 'error', code: 'invalid_request' };
    }
    const password = request.encrypt ? request.password : '';
    this.set({ saving: true, busy: true, error: '' });
    try {
      const target = existing ?? newWorkspaceTarget(name);
      const snapshot = this.getSnapshot();
      const text = await this.codec().encode(snapshot, { password: request.encrypt ? password : null, includeSecrets: request.includeKey });
      const content = this.contentText(snapshot);
      const digest = await this.digestOf(content);
      const binding = await this.ports.saveWorkspaceFile(target, text);
      if (detached) {
        this.savedApart(this.recoveryFailureText());
        this.answerLeave({ status: 'ok', delivery: 'durable' });
        return { status: 'saved' };
      }
      let recoveryFailure: unknown = null;
      try {
        await this.recoveryCommit(snapshot, { encrypted: request.encrypt, password, name: binding.name, baseline: digest });
      } catch (error) {
        recoveryFailure = error;
      }
      // The file holds the work either way: bind it, or the next save would
      // be refused as a change by another program.
      this.binding = binding;
      this.password = password;
      this.saveAs = false;
      this.set({
        changeCounter: this.state.changeCounter + 1,
        encrypted: request.encrypt,
        includeSecrets: request.includeKey,
        savedDigest: digest,
        fileName: binding.name,
        hasBinding: true,
        dialog: 'none',
      });
      this.noteDigest(content, this.state.changeCounter);
      if (recoveryFailure !== null) {
        this.rememberedName = null;
        this.savedApart(this.recoveryFailureText());
      } else {
        this.inputs.onNotice(WORKSPACE_SAVED, 'success');
      }
      this.answerLeave({ status: 'ok', delivery: 'durable' });
      return { status: 'saved' };
    } catch (error) {
      if (isAbortError(error)) {
        if (detached) this.set({ fileName: this.rememberedName ?? this.state.fileName, dialog: 'manage', error: this.recoveryFailureText() });
        this.answerLeave({ status: 'cancelled' });
        return CANCELLED;
      }
      const generic = detached && errorName(error) !== 'DesktopFileError';
      this.set({ error: generic ? SAVE_WORKSPACE_FAILED : messageOf(error, SAVE_WORKSPACE_FAILED), dialog: 'save' });
      return this.errorResult(error, 'write_failed');
    } finally {
      this.operationEnded({ saving: false, busy: false });
    }
  }

  private answerLeave(outcome: FileActionOutcome): void {
    const waiting = this.leaveWaiter;
    this.leaveWaiter = null;
    waiting?.(outcome);
  }

  /** The close guard's save: at once when it can, else through the save dialog. */
  saveForLeave(): Promise<FileActionOutcome> {
    const s = this.state;
    if (s.recoveryBlocked && !s.blockedAfterStart) return Promise.resolve({ status: 'error', code: 'recovery_unavailable' });
    if (s.busy || s.saving) return Promise.resolve({ status: 'error', code: 'file_locked' });
    if (s.recoveryBlocked) {
      // Blocked after it had started: the work is in no confirmed copy, so it goes to a new file.
      this.rememberedName ??= s.fileName;
      this.saveAs = true;
      if (!s.encrypted || this.password !== '') return this.save(this.currentSaveRequest()).then(leaveOutcome);
    } else if (this.canSaveAtOnce()) {
      this.saveAs = false;
      return this.save(this.currentSaveRequest()).then(leaveOutcome);
    }
    this.answerLeave({ status: 'cancelled' });
    this.showSaveDialog();
    return new Promise((resolve) => {
      this.leaveWaiter = resolve;
    });
  }

  // ---- lock, fresh start, restore ---------------------------------------------------------------

  /** Writes the copy and reloads, so the next start asks for the password. */
  async lock(): Promise<void> {
    const s = this.state;
    if (!s.encrypted || s.busy) return;
    if (s.saving) {
      this.set({ error: WAIT_FOR_SAVING, dialog: 'manage' });
      return;
    }
    this.set({ saving: true, busy: true, error: '' });
    try {
      const snapshot = this.getSnapshot();
      const content = this.contentText(snapshot);
      await this.recoveryCommit(snapshot);
      await this.drained();
      if (this.contentText(this.getSnapshot()) !== content) {
        this.set({ error: LOCK_RACED, dialog: 'manage' });
        return;
      }
      this.unloading = true;
      this.ports.reload();
    } catch (error) {
      this.set({ error: messageOf(error, RECOVERY_WRITE_FAILED), dialog: 'manage' });
    } finally {
      this.set({ saving: false, busy: false });
    }
  }

  /** Replaces an unusable or locked recovery copy with the workspace in memory. */
  async startFresh(options: { readonly confirmed?: boolean } = {}): Promise<SessionOperationResult> {
    const s = this.state;
    if (!s.pending?.record && !s.recoveryBlocked) return CANCELLED;
    if (s.busy) return { status: 'error', code: 'file_locked' };
    if (options.confirmed !== true && !this.ports.confirm(START_FRESH_QUESTION)) return CANCELLED;
    this.set({ busy: true, error: '' });
    try {
      this.generation += 1;
      this.autosaveQueued = false;
      await this.drained();
      const snapshot = this.getSnapshot();
      await this.recoveryCommit(snapshot, { encrypted: false, password: '', name: DEFAULT_WORKSPACE_FILE_NAME, baseline: null });
      await this.inputs.onRestore(snapshot, false, 'file');
      this.identity = { workspaceId: crypto.randomUUID(), createdAt: this.timers.now().toISOString() };
      this.binding = null;
      this.password = '';
      this.saveAs = false;
      this.rememberedName = null;
      this.lastWrittenKey = null;
      this.set({
        encrypted: false,
        includeSecrets: false,
        fileName: DEFAULT_WORKSPACE_FILE_NAME,
        savedDigest: null,
        currentDigest: null,
        changeCounter: this.state.changeCounter + 1,
        original: null,
        recoveryBlocked: false,
        blockedAfterStart: false,
        recoveryState: 'ready',
        pending: null,
        dialog: 'none',
        error: '',
        recoveryError: '',
        autosave: 'saving',
        bootstrap: 'existing',
        hasBinding: false,
      });
      return { status: 'opened' };
    } catch (error) {
      this.set({ error: messageOf(error, RECOVERY_WRITE_FAILED), dialog: 'manage' });
      return this.errorResult(error, 'internal');
    } finally {
      this.operationEnded({ busy: false });
    }
  }

  /** Replaces the workspace with a snapshot handed in (a cloud copy). */
  async restoreSnapshot(value: unknown): Promise<void> {
    const s = this.state;
    if (!isReady(s) || s.busy || s.saving || s.restoring) throw new Error(WAIT_FOR_SAVING);
    this.set({ saving: true, restoring: true, busy: true });
    try {
      const before = this.contentText(this.getSnapshot());
      const unchanged = () => {
        if (this.inputs.personalAIPending?.() === true || this.contentText(this.getSnapshot()) !== before) throw new Error(WORKSPACE_CHANGED);
      };
      const snapshot = normalizeWorkspaceSnapshot(value, this.inputs.checks);
      unchanged();
      this.generation += 1;
      this.autosaveQueued = false;
      await this.drained();
      unchanged();
      await this.restoreWithRollback({
        snapshot,
        encrypted: this.state.encrypted,
        password: this.password,
        name: DEFAULT_WORKSPACE_FILE_NAME,
        baseline: null,
        source: 'file',
        commitFirst: true,
        preWrite: unchanged,
      });
      this.identity = { workspaceId: snapshot.workspaceId, createdAt: snapshot.createdAt };
      this.binding = null;
      this.set({
        fileName: DEFAULT_WORKSPACE_FILE_NAME,
        savedDigest: null,
        bootstrap: 'existing',
        hasBinding: false,
        changeCounter: this.state.changeCounter + 1,
      });
      this.noteDigest(this.contentText(snapshot), this.state.changeCounter);
    } finally {
      this.operationEnded({ saving: false, restoring: false, busy: false });
    }
  }

  // ---- the kept original, the panel ---------------------------------------------------------------

  /** Saves the unreadable or locked recovery copy that was kept, where the user chooses. */
  async exportOriginalRecovery(): Promise<SessionOperationResult> {
    const original = this.state.original;
    if (!original) return { status: 'error', code: 'not_found' };
    const result =
      original.kind === 'host'
        ? await this.ports.saveRecoveryOriginal(`${RECOVERY_ORIGINAL_STEM}.qvlr`)
        : await this.ports.exportFile(`${RECOVERY_ORIGINAL_STEM}${WORKSPACE_EXTENSION}`, 'application/json', original.text);
    if (result.status === 'error') return { status: 'error', code: result.error.code };
    return { status: result.status };
  }

  downloadOriginalRecovery(): Promise<SessionOperationResult> {
    return this.exportOriginalRecovery();
  }

  setDialog(dialog: SessionDialog): void {
    this.set({ dialog });
  }

  setFileName(fileName: string): void {
    this.set({ fileName });
  }

  /**
   * The panel's close button, its Cancel and Escape. A file that waits for
   * its password is let go: the open ends and the workspace shown before is
   * shown again. A recovery copy that waits is the start itself and stays.
   */
  close(): void {
    const s = this.state;
    if (s.busy || s.pending?.record) return;
    if (s.recoveryBlocked) {
      this.set({ pending: null, fileName: this.rememberedName ?? s.fileName, dialog: 'manage', error: this.recoveryFailureText() });
      this.rememberedName = null;
    } else {
      this.set({ dialog: 'none', pending: null, error: '' });
    }
    this.saveAs = false;
    this.answerLeave({ status: 'cancelled' });
    // Changes made while the file waited were held back.
    this.operationEnded({});
  }

  show(): void {
    this.set({ error: '', dialog: this.state.pending ? 'unlock' : 'manage' });
  }

  dispose(): void {
    if (this.autosaveTimer !== null) this.timers.clearTimeout(this.autosaveTimer);
    this.autosaveTimer = null;
  }

  private shown: WorkspaceSession | null = null;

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
      commitWorkspace: (workspace) => this.commitWorkspace(workspace),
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
