// Putting another workspace in place: the commit and restore that roll
// back together, the fresh start over an unusable copy and the restore of a
// snapshot handed in.
import { msg } from '../../i18n';
import { RECOVERY_WRITE_FAILED } from '../file-errors';
import { DEFAULT_WORKSPACE_FILE_NAME } from '../recovery-port';
import { WAIT_FOR_SAVING, type RestoreSource, type SessionOperationResult } from '../session-port';
import { normalizeWorkspaceSnapshot, type WorkspaceSnapshot } from '../snapshot';
import { CANCELLED, errorResult, messageOf, type CommitOptions, type SessionContext } from './context';
import { WORKSPACE_CHANGED, type RecoveryCopy } from './recovery';
import { isReady } from './state';

export const START_FRESH_QUESTION = msg('Начать новый локальный сеанс? Предыдущая копия восстановления будет заменена. Скачанные файлы останутся на вашем компьютере.');

export interface RestoreTarget extends CommitOptions {
  readonly snapshot: WorkspaceSnapshot;
  readonly source: RestoreSource;
  readonly commitFirst: boolean;
}

export class WorkspaceRestore {
  constructor(
    private readonly ctx: Omit<SessionContext, 'started'>,
    private readonly recovery: RecoveryCopy,
  ) {}

  /**
   * Commits (when asked) and restores a snapshot; when either step fails
   * after the copy moved, the remembered workspace is put back in memory and
   * in the copy. A rollback that fails leaves the session blocked.
   */
  async withRollback(target: RestoreTarget): Promise<void> {
    const { ctx, recovery } = this;
    const remembered = {
      snapshot: ctx.snapshots.get(),
      encrypted: ctx.state.encrypted,
      includeSecrets: ctx.state.includeSecrets,
      password: ctx.file.password,
      name: ctx.state.fileName,
      baseline: ctx.state.savedDigest,
      bootstrap: ctx.state.bootstrap,
      copy: recovery.mark(),
    };
    if (target.commitFirst) {
      // A commit that fails has written nothing: nothing was applied.
      await recovery.commit(target.snapshot, { encrypted: target.encrypted, password: target.password, name: target.name, baseline: target.baseline, preWrite: target.preWrite });
    }
    try {
      await ctx.inputs.onRestore(target.snapshot, target.encrypted, target.source);
    } catch (failure) {
      const storeMoved = recovery.movedSince(remembered.copy);
      let rolledBack = true;
      try {
        if (storeMoved) {
          await recovery.commit(remembered.snapshot, { encrypted: remembered.encrypted, password: remembered.password, name: remembered.name, baseline: remembered.baseline });
        }
        await ctx.inputs.onRestore(remembered.snapshot, remembered.encrypted, 'file');
        ctx.inputs.onProtectionChange(remembered.encrypted);
      } catch {
        rolledBack = false;
      }
      if (rolledBack) {
        ctx.set({ bootstrap: remembered.bootstrap });
        if (!storeMoved) recovery.setWritten(remembered.copy.key);
      } else {
        recovery.dropQueued();
        recovery.setWritten(null);
        ctx.set({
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

  /** Replaces an unusable or locked recovery copy with the workspace in memory. */
  async startFresh(options: { readonly confirmed?: boolean } = {}): Promise<SessionOperationResult> {
    const { ctx, recovery } = this;
    const s = ctx.state;
    if (!s.pending?.record && !s.recoveryBlocked) return CANCELLED;
    if (s.busy) return { status: 'error', code: 'file_locked' };
    if (options.confirmed !== true && !ctx.ports.confirm(START_FRESH_QUESTION)) return CANCELLED;
    ctx.set({ busy: true, error: '' });
    try {
      recovery.dropQueued();
      await recovery.drained();
      const snapshot = ctx.snapshots.get();
      await recovery.commit(snapshot, { encrypted: false, password: '', name: DEFAULT_WORKSPACE_FILE_NAME, baseline: null });
      await ctx.inputs.onRestore(snapshot, false, 'file');
      ctx.snapshots.identity = { workspaceId: crypto.randomUUID(), createdAt: ctx.timers.now().toISOString() };
      ctx.file.binding = null;
      ctx.file.password = '';
      ctx.file.saveAs = false;
      ctx.file.rememberedName = null;
      recovery.setWritten(null);
      ctx.set({
        encrypted: false,
        includeSecrets: false,
        fileName: DEFAULT_WORKSPACE_FILE_NAME,
        savedDigest: null,
        currentDigest: null,
        changeCounter: ctx.state.changeCounter + 1,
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
      ctx.set({ error: messageOf(error, RECOVERY_WRITE_FAILED), dialog: 'manage' });
      return errorResult(error, 'internal');
    } finally {
      recovery.operationEnded({ busy: false });
    }
  }

  /** Replaces the workspace with a snapshot handed in (a cloud copy). */
  async snapshot(value: unknown): Promise<void> {
    const { ctx, recovery } = this;
    const s = ctx.state;
    if (!isReady(s) || s.busy || s.saving || s.restoring) throw new Error(WAIT_FOR_SAVING);
    ctx.set({ saving: true, restoring: true, busy: true });
    try {
      const before = ctx.snapshots.contentText(ctx.snapshots.get());
      const unchanged = () => {
        if (ctx.inputs.personalAIPending?.() === true || ctx.snapshots.contentText(ctx.snapshots.get()) !== before) throw new Error(WORKSPACE_CHANGED);
      };
      const snapshot = normalizeWorkspaceSnapshot(value, ctx.inputs.checks);
      unchanged();
      recovery.dropQueued();
      await recovery.drained();
      unchanged();
      await this.withRollback({
        snapshot,
        encrypted: ctx.state.encrypted,
        password: ctx.file.password,
        name: DEFAULT_WORKSPACE_FILE_NAME,
        baseline: null,
        source: 'file',
        commitFirst: true,
        preWrite: unchanged,
      });
      ctx.snapshots.adopt(snapshot);
      ctx.file.binding = null;
      ctx.set({
        fileName: DEFAULT_WORKSPACE_FILE_NAME,
        savedDigest: null,
        bootstrap: 'existing',
        hasBinding: false,
        changeCounter: ctx.state.changeCounter + 1,
      });
      ctx.snapshots.noteDigest(ctx.snapshots.contentText(snapshot), ctx.state.changeCounter);
    } finally {
      recovery.operationEnded({ saving: false, restoring: false, busy: false });
    }
  }
}
