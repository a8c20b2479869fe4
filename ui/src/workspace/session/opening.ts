// Opening a workspace file: the host's chooser, a file it handed over, the
// text of a file received otherwise, and the password of an encrypted file
// or recovery copy that waits for it.
import type { FileDescriptor } from '../../bridge';
import { msg } from '../../i18n';
import { FILE_TOO_LARGE, inspectWorkspaceFile, utf8Exceeds, WORKSPACE_FILE_BYTES } from '../codec';
import { isAbortError, OPEN_WORKSPACE_FAILED } from '../file-errors';
import type { CredentialOutcome, ReceivedWorkspaceFile, RestoreSource, SessionOperationResult } from '../session-port';
import type { WorkspaceSnapshot } from '../snapshot';
import { nextTask } from '../values';
import type { OpenedWorkspaceFile } from '../workspace-file';
import { CANCELLED, codeOf, errorName, errorResult, messageOf, type SessionContext } from './context';
import type { RecoveryCopy } from './recovery';
import type { WorkspaceRestore } from './restore';
import { keepPresentConversations } from './snapshots';
import type { PendingCopy } from './state';

export const RESTORED_FROM_RECOVERY = msg('Рабочая область восстановлена из копии восстановления.');
export const WORKSPACE_OPENED = msg('Рабочая область открыта.');

export class FileOpening {
  constructor(
    private readonly ctx: Omit<SessionContext, 'timers'>,
    private readonly recovery: RecoveryCopy,
    private readonly restore: WorkspaceRestore,
    /** Whether an action that replaces the workspace may go on. */
    private readonly guard: () => boolean,
  ) {}

  /** The host's open chooser, then the chosen file. */
  async open(options: { readonly confirmed?: boolean } = {}): Promise<SessionOperationResult> {
    await this.ctx.started;
    if (this.ctx.state.busy) return CANCELLED;
    if (options.confirmed !== true && !this.guard()) return CANCELLED;
    return this.read(() => this.ctx.ports.openWorkspaceFile());
  }

  /** A file the host handed over. */
  async openDescriptor(descriptor: FileDescriptor): Promise<SessionOperationResult> {
    await this.ctx.started;
    if (this.ctx.state.busy || this.ctx.state.saving) return { status: 'error', code: 'file_locked' };
    return this.read(() => this.ctx.ports.readWorkspaceDescriptor(descriptor));
  }

  /** Reads the file through the host, then receives it. */
  private async read(readFile: () => Promise<OpenedWorkspaceFile>): Promise<SessionOperationResult> {
    this.ctx.set({ error: '', busy: true });
    let file: OpenedWorkspaceFile;
    try {
      file = await readFile();
    } catch (error) {
      return this.openFailed(error);
    } finally {
      this.ctx.set({ busy: false });
    }
    return this.receiveFile(file);
  }

  private openFailed(error: unknown): SessionOperationResult {
    if (isAbortError(error)) return CANCELLED;
    this.ctx.set({ error: messageOf(error, OPEN_WORKSPACE_FAILED), dialog: 'manage' });
    const code = errorName(error) === 'DesktopFileError' ? codeOf(error, 'internal') : errorName(error) === 'WorkspaceRecoveryConflict' ? 'recovery_conflict' : 'internal';
    return { status: 'error', code };
  }

  /** A file's text: an encrypted one waits for its password, a plain one is opened. */
  async receiveFile(file: ReceivedWorkspaceFile): Promise<SessionOperationResult> {
    const { ctx } = this;
    await ctx.started;
    if (ctx.state.busy) return { status: 'error', code: 'file_locked' };
    if (utf8Exceeds(file.text, WORKSPACE_FILE_BYTES)) {
      ctx.set({ error: FILE_TOO_LARGE, dialog: ctx.state.pending ? 'unlock' : 'manage' });
      return { status: 'error', code: 'file_too_large' };
    }
    ctx.set({ busy: true, error: '' });
    try {
      const pending: PendingCopy = { text: file.text, name: file.name, binding: file.binding, record: null };
      if (inspectWorkspaceFile(file.text).encrypted) {
        ctx.set({ pending, dialog: 'unlock' });
        return { status: 'locked' };
      }
      await this.decodeAndApply(pending, null);
      return { status: 'opened' };
    } catch (error) {
      return this.decodeFailed(error);
    } finally {
      this.recovery.operationEnded({ busy: false });
    }
  }

  /** The password for what waits: the file or recovery copy opens, or the dialog stays with the reason. */
  async unlock(password: string): Promise<SessionOperationResult> {
    const pending = this.ctx.state.pending;
    if (!pending || this.ctx.state.busy) return { status: 'error', code: 'file_locked' };
    this.ctx.set({ busy: true, error: '' });
    try {
      await this.decodeAndApply(pending, password);
      return { status: 'opened' };
    } catch (error) {
      return this.decodeFailed(error);
    } finally {
      this.recovery.operationEnded({ busy: false });
    }
  }

  /** A file or copy that could not be opened: the unlock dialog stays while something waits. */
  private decodeFailed(error: unknown): SessionOperationResult {
    if (isAbortError(error)) return CANCELLED;
    this.ctx.set({ error: messageOf(error, OPEN_WORKSPACE_FAILED), dialog: this.ctx.state.pending ? 'unlock' : 'manage' });
    return errorResult(error, 'invalid_request');
  }

  /** Decodes and applies; a key the file carried is committed once the workspace is in place, else aborted. */
  private async decodeAndApply(pending: PendingCopy, password: string | null): Promise<void> {
    const { ctx } = this;
    const decoded = await ctx.snapshots.codec().decode(pending.text, password);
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
    if (ctx.inputs.onWorkspaceOpened) ctx.inputs.onWorkspaceOpened(source, notice, credential);
    else ctx.inputs.onNotice(notice, 'success');
  }

  private async apply(pending: PendingCopy, decoded: WorkspaceSnapshot, encrypted: boolean, password: string): Promise<void> {
    const { ctx, recovery } = this;
    const record = pending.record;
    const snapshot = record ? keepPresentConversations(decoded) : decoded;
    const name = record ? record.fileName : pending.name;
    const baseline = record ? record.savedDigest : await ctx.snapshots.digestOf(ctx.snapshots.contentText(snapshot));
    ctx.set({ restoring: true });
    try {
      recovery.dropQueued();
      await recovery.drained();
      if (record) {
        ctx.inputs.onValidateStorage();
        ctx.inputs.onProtectionChange(encrypted);
        recovery.setWritten(ctx.snapshots.keyed(snapshot, name, baseline, encrypted).key);
        await ctx.inputs.onRestore(snapshot, encrypted, 'recovery');
      } else {
        await this.restore.withRollback({ snapshot, encrypted, password, name, baseline, source: 'file', commitFirst: true });
      }
      // The planner has put the workspace in place; the session's own
      // records of it, and what they render, follow in a task of their own.
      await nextTask();
      ctx.snapshots.adopt(snapshot);
      ctx.file.binding = pending.binding;
      ctx.file.password = encrypted ? password : '';
      ctx.set({
        changeCounter: ctx.state.changeCounter + 1,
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
      ctx.snapshots.noteDigest(ctx.snapshots.contentText(snapshot), ctx.state.changeCounter);
    } finally {
      ctx.set({ restoring: false });
    }
  }
}
