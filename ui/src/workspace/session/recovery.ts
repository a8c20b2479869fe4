// The recovery copy: the start from it, the one chain of commits that
// writes it, the autosave after changes and the kept original of a copy
// that could not be used.
import { msg } from '../../i18n';
import { inspectWorkspaceFile } from '../codec';
import { RECOVERY_UNREADABLE, RECOVERY_WRITE_FAILED, WorkspaceRecoveryUnconfirmed, type RecoveryOriginal } from '../file-errors';
import { WAIT_FOR_SAVING, type SessionOperationResult, type SessionRecoveryState } from '../session-port';
import type { Workspace, WorkspaceSnapshot } from '../snapshot';
import { WORKSPACE_EXTENSION } from '../workspace-file';
import { errorName, messageOf, type CommitOptions, type SessionContext } from './context';
import { keepPresentConversations, type SnapshotKeyed } from './snapshots';
import { isReady, type Original, type SessionState, type SessionStep } from './state';

export const AUTOSAVE_DELAY_MS = 450;
export const WORKSPACE_CHANGED = msg('Рабочая область изменилась. Запрос остановлен.');
/** The name a kept recovery original is offered under, before its ending. */
export const RECOVERY_ORIGINAL_STEM = 'Quillabrandt-recovery-original';

/** The recovery copy as it stood at one moment. */
export interface CopyMark {
  readonly key: string | null;
  readonly revision: number | null;
}

/** The start's step when there is no copy and nothing to take over. */
const WITHOUT_COPY: SessionStep = { bootstrap: 'absent', autosave: 'saved', loaded: true };

export class RecoveryCopy {
  /** The store's revision the next commit expects. */
  private expectedRevision: number | null = null;
  /** The key of the copy last written: an autosave of the same key writes nothing. */
  private lastWrittenKey: string | null = null;
  /** Moves on when the workspace is replaced: a commit asked for before writes nothing. */
  private generation = 0;
  private chain: Promise<unknown> = Promise.resolve();
  private autosaveTimer: unknown = null;
  /** An autosave that fired while a commit ran: it takes the state current when it starts. */
  private autosaveQueued = false;
  /** Changes told since the last autosave ran, answered with what it wrote. */
  private waiting: ((written: boolean) => void)[] = [];

  constructor(private readonly ctx: Omit<SessionContext, 'started'>) {}

  // ---- start -------------------------------------------------------------------------------

  /**
   * Takes the start's step at once when the host has already said there is
   * no copy, so the first screen drawn is the one the start leads to; the
   * start still reads that answer and finds the same.
   */
  startKnown(): void {
    const { ctx } = this;
    if (ctx.inputs.storageError === null && !ctx.inputs.fromOlderLocalStore && ctx.ports.recoveryKnownMissing?.()) ctx.set(WITHOUT_COPY);
  }

  /** Restores the recovery copy, or notes that there is none. */
  async start(): Promise<void> {
    const { ctx } = this;
    try {
      const record = await ctx.ports.readRecoveryRecord();
      if (record === null) {
        if (ctx.inputs.storageError !== null) throw new Error(ctx.inputs.storageError);
        if (ctx.inputs.fromOlderLocalStore) {
          // The older local workspace is taken over: written as the first copy.
          ctx.set({ bootstrap: 'existing', autosave: 'saved', loaded: true });
          void this.commit(ctx.snapshots.get()).catch(() => {});
        } else {
          ctx.set(WITHOUT_COPY);
        }
        return;
      }
      this.expectedRevision = record.revision;
      const original: Original = { kind: 'text', text: record.envelope };
      if (inspectWorkspaceFile(record.envelope).encrypted) {
        ctx.set({
          original,
          pending: { text: record.envelope, name: record.fileName, binding: null, record },
          dialog: 'unlock',
          autosave: 'saved',
          bootstrap: 'unlock',
          loaded: true,
        });
        return;
      }
      ctx.set({ original });
      const decoded = await ctx.snapshots.codec().decode(record.envelope, null);
      // The copy is newer than any older local workspace left by an
      // interrupted migration: the copy wins and the leftover goes.
      const snapshot = keepPresentConversations(decoded.snapshot);
      ctx.snapshots.adopt(snapshot);
      ctx.set({ restoring: true });
      const told = ctx.state.changeCounter;
      await ctx.inputs.onRestore(snapshot, false, 'recovery');
      if (ctx.inputs.fromOlderLocalStore) ctx.inputs.onProtectionChange(false);
      const keyed = ctx.snapshots.keyed(snapshot, record.fileName, record.savedDigest);
      this.lastWrittenKey = keyed.key;
      ctx.set({
        restoring: false,
        bootstrap: 'existing',
        fileName: record.fileName,
        savedDigest: record.savedDigest,
        autosave: 'saved',
        confirmedVersion: ctx.state.changeCounter,
        original: null,
        loaded: true,
      });
      ctx.snapshots.noteDigest(keyed.content, ctx.state.changeCounter);
      // The planner told of the parts it put in place: where they came out
      // other than the copy holds them, the autosave writes them.
      if (ctx.state.changeCounter !== told) this.scheduleAutosave();
      else this.settle(true);
    } catch (error) {
      const unreadable = errorName(error) === 'WorkspaceRecoveryUnreadable' ? (error as { status: SessionRecoveryState; original: RecoveryOriginal | null }) : null;
      const original = unreadable ? unreadable.original : ctx.state.original;
      const recoveryState: SessionRecoveryState = unreadable ? unreadable.status : original ? 'corrupt' : 'unavailable';
      ctx.set({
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
      this.settle(false);
    }
  }

  // ---- the commit chain ---------------------------------------------------------------------

  /** The one way the session writes the recovery copy; commits run strictly one after another. */
  commit(snapshot: WorkspaceSnapshot, options?: CommitOptions): Promise<number> {
    return this.commitThen(snapshot, options, (step) => this.ctx.set(step()));
  }

  /** A commit whose closing step `record` takes: applied at once, or held for the caller's own. */
  private commitThen(snapshot: WorkspaceSnapshot, options: CommitOptions | undefined, record: (step: () => SessionStep) => void): Promise<number> {
    const { ctx } = this;
    if (ctx.state.unconfirmed) return Promise.reject(new WorkspaceRecoveryUnconfirmed());
    const generation = this.generation;
    const version = ctx.state.changeCounter;
    const { name, baseline, encrypted, password, preWrite } = options ?? {
      name: ctx.state.fileName,
      baseline: ctx.state.savedDigest,
      encrypted: ctx.state.encrypted,
      password: ctx.file.password,
    };
    ctx.set({ inFlight: ctx.state.inFlight + 1, autosave: 'saving' });
    const run = async (): Promise<number> => {
      const keyed = ctx.snapshots.keyed(snapshot, name, baseline, encrypted);
      // Recovery copies are sealed with the password, never with the key.
      const envelope = await ctx.snapshots.codec().encode(snapshot, { password: encrypted ? password : null, includeSecrets: false });
      if (this.generation !== generation) throw new Error(WORKSPACE_CHANGED);
      preWrite?.();
      ctx.inputs.onValidateStorage();
      const revision = await ctx.ports.commitRecoveryRecord(
        { envelope, fileName: name, savedDigest: baseline, savedAt: ctx.timers.now().toISOString() },
        this.expectedRevision,
      );
      this.expectedRevision = revision;
      ctx.inputs.onProtectionChange(encrypted);
      this.lastWrittenKey = keyed.key;
      // Read when applied: a change told in between keeps the autosave's state.
      record(() => {
        const next: SessionStep = { recoveryState: 'ready' };
        if (ctx.state.bootstrap === 'absent') next.bootstrap = 'existing';
        if (ctx.state.changeCounter === version) Object.assign(next, { confirmedVersion: version, autosave: 'saved', recoveryError: '' });
        return next;
      });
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
    this.ctx.set({ inFlight: this.ctx.state.inFlight - 1 });
    this.runQueuedAutosave();
  }

  private commitFailed(error: unknown): void {
    this.lastWrittenKey = null;
    const next: SessionStep = {
      inFlight: this.ctx.state.inFlight - 1,
      autosave: 'error',
      recoveryError: messageOf(error, RECOVERY_WRITE_FAILED),
    };
    const name = errorName(error);
    if (name === 'WorkspaceRecoveryUnconfirmed') {
      this.dropQueued();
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
    this.ctx.set(next);
    this.runQueuedAutosave();
  }

  /** Where the copy stands now: to tell later whether it moved, and to put its key back. */
  mark(): CopyMark {
    return { key: this.lastWrittenKey, revision: this.expectedRevision };
  }

  movedSince(mark: CopyMark): boolean {
    return this.expectedRevision !== mark.revision;
  }

  /** The copy holds the state of this key (null: not known), so an autosave of it writes nothing. */
  setWritten(key: string | null): void {
    this.lastWrittenKey = key;
  }

  /** Commits asked for before now write nothing when their turn comes, and no autosave waits. */
  dropQueued(): void {
    this.generation += 1;
    this.autosaveQueued = false;
    this.settle(false);
  }

  /** The commit chain once every commit queued so far has ended. */
  async drained(): Promise<void> {
    let chain: Promise<unknown>;
    do {
      chain = this.chain;
      await chain.catch(() => {});
    } while (chain !== this.chain);
  }

  /**
   * The planner's write of a changed workspace, with the current preferences;
   * refused while the workspace is written. The commit's closing step and
   * the end of the write are one step, and the planner's `written` follows
   * in the same task: the first copy ends the first run in the same render
   * that shows what it holds.
   */
  async write(workspace: Workspace, written?: () => void): Promise<void> {
    const { ctx } = this;
    const s = ctx.state;
    if (!isReady(s) || s.busy || s.restoring || s.saving) throw new Error(WAIT_FOR_SAVING);
    ctx.set({ saving: true, committing: true });
    let closing: () => SessionStep = () => ({});
    try {
      const snapshot = ctx.snapshots.get(workspace);
      await this.commitThen(snapshot, undefined, (step) => {
        closing = step;
      });
    } catch (error) {
      ctx.set({ saving: false, committing: false });
      throw error;
    }
    ctx.set({ ...closing(), saving: false, committing: false });
    // After the session's step, so the change the planner then tells finds the write ended.
    written?.();
  }

  // ---- autosave -------------------------------------------------------------------------------

  /**
   * A saved part changed: counted, and written by the autosave after its
   * delay. Answers true once the copy holds it, false when the autosave
   * could not write it (its error is the session's to show) or none may run.
   */
  changed(): Promise<boolean> {
    this.ctx.set({ changeCounter: this.ctx.state.changeCounter + 1 });
    const written = new Promise<boolean>((resolve) => this.waiting.push(resolve));
    this.scheduleAutosave();
    return written;
  }

  /** Answers the changes told so far. */
  private settle(written: boolean): void {
    const waiting = this.waiting;
    this.waiting = [];
    for (const answer of waiting) answer(written);
  }

  private autosaveAllowed(): boolean {
    const s = this.ctx.state;
    return isReady(s) && !s.busy && !s.restoring && s.bootstrap !== 'absent';
  }

  scheduleAutosave(): void {
    if (!this.autosaveAllowed()) {
      // An operation that runs schedules it again when it ends; otherwise nothing writes the copy yet.
      const s = this.ctx.state;
      if (!s.busy && !s.restoring) this.settle(false);
      return;
    }
    this.ctx.set({ autosave: 'saving' });
    if (this.autosaveTimer !== null) this.ctx.timers.clearTimeout(this.autosaveTimer);
    this.autosaveTimer = this.ctx.timers.setTimeout(() => {
      this.autosaveTimer = null;
      this.autosaveNow();
    }, AUTOSAVE_DELAY_MS);
  }

  private runQueuedAutosave(): void {
    if (!this.autosaveQueued || this.ctx.state.inFlight > 0) return;
    this.autosaveQueued = false;
    this.autosaveNow();
  }

  private autosaveNow(): void {
    const { ctx } = this;
    const s = ctx.state;
    if (s.unconfirmed) this.settle(false);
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
      keyed = ctx.snapshots.keyed(ctx.snapshots.get());
    } catch (error) {
      ctx.set({ autosave: 'error', recoveryError: messageOf(error, RECOVERY_WRITE_FAILED) });
      this.settle(false);
      return;
    }
    ctx.snapshots.noteDigest(keyed.content, version);
    if (keyed.key === this.lastWrittenKey) {
      ctx.set({ confirmedVersion: version, autosave: 'saved', recoveryError: '' });
      this.settle(true);
      return;
    }
    // The changes told so far are in this commit; later ones wait for the next.
    const waiting = this.waiting;
    this.waiting = [];
    const answer = (written: boolean) => waiting.forEach((resolve) => resolve(written));
    this.commit(keyed.snapshot).then(
      () => answer(true),
      () => answer(false),
    );
  }

  /**
   * Clears an operation's flags. A change the planner made meanwhile found
   * autosave held back: it is written now.
   */
  operationEnded(flags: Partial<Pick<SessionState, 'busy' | 'saving' | 'restoring'>>): void {
    this.ctx.set(flags);
    const s = this.ctx.state;
    if (s.confirmedVersion !== s.changeCounter || s.digestedVersion !== s.changeCounter) this.scheduleAutosave();
    else this.settle(true);
  }

  dispose(): void {
    if (this.autosaveTimer !== null) this.ctx.timers.clearTimeout(this.autosaveTimer);
    this.autosaveTimer = null;
    this.settle(false);
  }

  // ---- the kept original ------------------------------------------------------------------------

  /** Saves the unreadable or locked recovery copy that was kept, where the user chooses. */
  async exportOriginal(): Promise<SessionOperationResult> {
    const original = this.ctx.state.original;
    if (!original) return { status: 'error', code: 'not_found' };
    const result =
      original.kind === 'host'
        ? await this.ctx.ports.saveRecoveryOriginal(`${RECOVERY_ORIGINAL_STEM}.qvlr`)
        : await this.ctx.ports.exportFile(`${RECOVERY_ORIGINAL_STEM}${WORKSPACE_EXTENSION}`, 'application/json', original.text);
    if (result.status === 'error') return { status: 'error', code: result.error.code };
    return { status: result.status };
  }
}
