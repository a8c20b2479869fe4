// Saving the workspace to the user's file: in place, as a new file, apart
// from a blocked recovery copy and for the close guard; the lock that
// seals the copy and reloads; the panel's close, which lets go of what
// waits.
import type { FileActionOutcome } from '../../shell';
import { msg, translate } from '../../i18n';
import { FILE_PASSWORD_MIN_LENGTH } from '../codec';
import { isAbortError, RECOVERY_UNCONFIRMED, RECOVERY_WRITE_FAILED, SAVE_WORKSPACE_FAILED } from '../file-errors';
import { WAIT_FOR_SAVING, type SaveRequest, type SessionOperationResult } from '../session-port';
import { newWorkspaceTarget, workspaceFileName, WORKSPACE_FILE_NAME_REFUSED } from '../workspace-file';
import { CANCELLED, errorName, errorResult, messageOf, type SessionContext } from './context';
import type { RecoveryCopy } from './recovery';
import type { SessionState } from './state';

export const PASSWORDS_MISMATCH = msg('Введите совпадающие пароли длиной не менее 8 символов.');
export const KEY_NEEDS_ENCRYPTION = msg('API-ключ можно сохранить только в зашифрованном файле.');
export const LOCK_RACED = msg('Рабочая область изменилась во время блокировки. Дождитесь завершения запросов и заблокируйте её снова.');
export const RECOVERY_UPDATE_FAILED = msg('Не удалось обновить копию восстановления.');
export const WORKSPACE_SAVED = msg('Рабочая область сохранена в ваш файл.');
export const FILE_SAVED = msg('Файл сохранён.');

function leaveOutcome(result: SessionOperationResult): FileActionOutcome {
  if (result.status === 'error') return { status: 'error', code: result.code };
  if (result.status === 'cancelled') return { status: 'cancelled' };
  return { status: 'ok', delivery: 'durable' };
}

export class FileSaving {
  private leaveWaiter: ((outcome: FileActionOutcome) => void) | null = null;

  constructor(
    private readonly ctx: Omit<SessionContext, 'timers' | 'started'>,
    private readonly recovery: RecoveryCopy,
    /** Reloads the page on purpose, so the leave prompt stays away. */
    private readonly reload: () => void,
  ) {}

  private canSaveAtOnce(): boolean {
    return this.ctx.file.binding !== null && (!this.ctx.state.encrypted || this.ctx.file.password !== '');
  }

  private currentSaveRequest(): SaveRequest {
    const { password } = this.ctx.file;
    return { encrypt: this.ctx.state.encrypted, includeKey: this.ctx.state.includeSecrets, password, confirmation: password };
  }

  private showSaveDialog(): void {
    let fileName = this.ctx.state.fileName;
    try {
      fileName = workspaceFileName(fileName);
    } catch {
      // The dialog shows the name as it is; the save refuses it there.
    }
    this.ctx.set({ fileName, dialog: 'save' });
  }

  /** Save (in place when it can) or save as; the dialog opens when options or a target are missing. */
  requestSave(saveAs: boolean): void {
    const { ctx } = this;
    const s = ctx.state;
    if (s.busy) return;
    if (s.recoveryBlocked) {
      ctx.file.rememberedName ??= s.fileName;
      ctx.file.saveAs = true;
      this.showSaveDialog();
      return;
    }
    if (s.saving) {
      ctx.set({ error: WAIT_FOR_SAVING, dialog: 'manage' });
      return;
    }
    if (!saveAs && this.canSaveAtOnce()) {
      ctx.file.saveAs = false;
      void this.save(this.currentSaveRequest());
      return;
    }
    ctx.file.saveAs = saveAs;
    this.showSaveDialog();
  }

  private recoveryFailureText(): string {
    return this.ctx.state.unconfirmed ? RECOVERY_UNCONFIRMED : RECOVERY_UPDATE_FAILED;
  }

  /** Back to the panel, under the name shown before, with why the recovery copy does not hold the work; returns that text. */
  private showRecoveryFailure(also: Partial<SessionState> = {}): string {
    const error = this.recoveryFailureText();
    this.ctx.set({ ...also, fileName: this.ctx.file.rememberedName ?? this.ctx.state.fileName, dialog: 'manage', error });
    this.ctx.file.rememberedName = null;
    return error;
  }

  /** The end of a save that kept the file but not the recovery copy. */
  private savedApart(): void {
    const failure = this.showRecoveryFailure();
    this.ctx.inputs.onNotice(`${translate(FILE_SAVED)} ${translate(failure)}`, 'warning');
  }

  async save(request: SaveRequest): Promise<SessionOperationResult> {
    const { ctx } = this;
    const s = ctx.state;
    if (s.busy || s.saving) return { status: 'error', code: 'file_locked' };
    const detached = s.recoveryBlocked || s.unconfirmed;
    const existing = !detached && !ctx.file.saveAs ? ctx.file.binding : null;
    let name: string;
    try {
      name = existing ? existing.name : workspaceFileName(s.fileName);
    } catch (error) {
      ctx.set({ error: messageOf(error, WORKSPACE_FILE_NAME_REFUSED) });
      return { status: 'error', code: 'invalid_name' };
    }
    if (request.encrypt && (request.password.length < FILE_PASSWORD_MIN_LENGTH || request.confirmation !== request.password)) {
      ctx.set({ error: PASSWORDS_MISMATCH });
      return { status: 'error', code: 'invalid_request' };
    }
    if (request.includeKey && !request.encrypt) {
      ctx.set({ error: KEY_NEEDS_ENCRYPTION });
      return { status: 'error', code: 'invalid_request' };
    }
    const password = request.encrypt ? request.password : '';
    ctx.set({ saving: true, busy: true, error: '' });
    try {
      const target = existing ?? newWorkspaceTarget(name);
      const snapshot = ctx.snapshots.get();
      const text = await ctx.snapshots.codec().encode(snapshot, { password: request.encrypt ? password : null, includeSecrets: request.includeKey });
      const content = ctx.snapshots.contentText(snapshot);
      const digest = await ctx.snapshots.digestOf(content);
      const binding = await ctx.ports.saveWorkspaceFile(target, text);
      if (detached) {
        this.savedApart();
        this.answerLeave({ status: 'ok', delivery: 'durable' });
        return { status: 'saved' };
      }
      let recoveryFailure: unknown = null;
      try {
        await this.recovery.commit(snapshot, { encrypted: request.encrypt, password, name: binding.name, baseline: digest });
      } catch (error) {
        recoveryFailure = error;
      }
      // The file holds the work either way: bind it, or the next save would
      // be refused as a change by another program.
      ctx.file.binding = binding;
      ctx.file.password = password;
      ctx.file.saveAs = false;
      ctx.set({
        changeCounter: ctx.state.changeCounter + 1,
        encrypted: request.encrypt,
        includeSecrets: request.includeKey,
        savedDigest: digest,
        fileName: binding.name,
        hasBinding: true,
        dialog: 'none',
      });
      ctx.snapshots.noteDigest(content, ctx.state.changeCounter);
      if (recoveryFailure !== null) {
        ctx.file.rememberedName = null;
        this.savedApart();
      } else {
        ctx.inputs.onNotice(WORKSPACE_SAVED, 'success');
      }
      this.answerLeave({ status: 'ok', delivery: 'durable' });
      return { status: 'saved' };
    } catch (error) {
      if (isAbortError(error)) {
        if (detached) ctx.set({ fileName: ctx.file.rememberedName ?? ctx.state.fileName, dialog: 'manage', error: this.recoveryFailureText() });
        this.answerLeave({ status: 'cancelled' });
        return CANCELLED;
      }
      const generic = detached && errorName(error) !== 'DesktopFileError';
      ctx.set({ error: generic ? SAVE_WORKSPACE_FAILED : messageOf(error, SAVE_WORKSPACE_FAILED), dialog: 'save' });
      return errorResult(error, 'write_failed');
    } finally {
      this.recovery.operationEnded({ saving: false, busy: false });
    }
  }

  private answerLeave(outcome: FileActionOutcome): void {
    const waiting = this.leaveWaiter;
    this.leaveWaiter = null;
    waiting?.(outcome);
  }

  /** The close guard's save: at once when it can, else through the save dialog. */
  saveForLeave(): Promise<FileActionOutcome> {
    const { ctx } = this;
    const s = ctx.state;
    if (s.recoveryBlocked && !s.blockedAfterStart) return Promise.resolve({ status: 'error', code: 'recovery_unavailable' });
    if (s.busy || s.saving) return Promise.resolve({ status: 'error', code: 'file_locked' });
    if (s.recoveryBlocked) {
      // Blocked after it had started: the work is in no confirmed copy, so it goes to a new file.
      ctx.file.rememberedName ??= s.fileName;
      ctx.file.saveAs = true;
      if (!s.encrypted || ctx.file.password !== '') return this.save(this.currentSaveRequest()).then(leaveOutcome);
    } else if (this.canSaveAtOnce()) {
      ctx.file.saveAs = false;
      return this.save(this.currentSaveRequest()).then(leaveOutcome);
    }
    this.answerLeave({ status: 'cancelled' });
    this.showSaveDialog();
    return new Promise((resolve) => {
      this.leaveWaiter = resolve;
    });
  }

  /** Writes the copy and reloads, so the next start asks for the password. */
  async lock(): Promise<void> {
    const { ctx } = this;
    const s = ctx.state;
    if (!s.encrypted || s.busy) return;
    if (s.saving) {
      ctx.set({ error: WAIT_FOR_SAVING, dialog: 'manage' });
      return;
    }
    ctx.set({ saving: true, busy: true, error: '' });
    try {
      const snapshot = ctx.snapshots.get();
      const content = ctx.snapshots.contentText(snapshot);
      await this.recovery.commit(snapshot);
      await this.recovery.drained();
      if (ctx.snapshots.contentText(ctx.snapshots.get()) !== content) {
        ctx.set({ error: LOCK_RACED, dialog: 'manage' });
        return;
      }
      this.reload();
    } catch (error) {
      ctx.set({ error: messageOf(error, RECOVERY_WRITE_FAILED), dialog: 'manage' });
    } finally {
      ctx.set({ saving: false, busy: false });
    }
  }

  /**
   * The panel's close button, its Cancel and Escape. A file that waits for
   * its password is let go: the open ends and the workspace shown before is
   * shown again. A recovery copy that waits is the start itself and stays.
   */
  close(): void {
    const { ctx } = this;
    const s = ctx.state;
    if (s.busy || s.pending?.record) return;
    if (s.recoveryBlocked) this.showRecoveryFailure({ pending: null });
    else ctx.set({ dialog: 'none', pending: null, error: '' });
    ctx.file.saveAs = false;
    this.answerLeave({ status: 'cancelled' });
    // Changes made while the file waited were held back.
    this.recovery.operationEnded({});
  }
}
