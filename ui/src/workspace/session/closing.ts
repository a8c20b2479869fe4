// The questions before work could be lost: the guard of an action that
// replaces the workspace, the leave prompt, the answers to the host's close
// requests and the files the host hands over.
import type { FileDescriptor, FileOpened } from '../../bridge';
import { msg } from '../../i18n';
import { listenForHostClose, type CloseDecision, type HostCloseRequest } from '../../shell';
import type { SessionContext } from './context';
import { isClean, isDirty, isReady, recoveryStatusOf } from './state';

export const UNSAVED_CHANGES = msg('Некоторые изменения не сохранены в ваш файл. Продолжить? Локальная копия восстановления не заменяет ваш файл.');

export class CloseHandling {
  /** The page reloads on purpose (a lock): the leave prompt stays away. */
  private unloading = false;

  constructor(
    private readonly ctx: Pick<SessionContext, 'state' | 'inputs' | 'ports'>,
    /** Opens a file the host handed over. */
    private readonly openDescriptor: (descriptor: FileDescriptor) => unknown,
  ) {}

  /** Reloads the page without the leave prompt. */
  reload(): void {
    this.unloading = true;
    this.ctx.ports.reload();
  }

  private lagging(): boolean {
    const s = this.ctx.state;
    return s.digestedVersion !== s.changeCounter || s.confirmedVersion !== s.changeCounter;
  }

  /** Whether an action that replaces the workspace may go on; asks when work would be lost. */
  guard(): boolean {
    const s = this.ctx.state;
    if (s.recoveryBlocked && s.blockedAfterStart) {
      return isClean(s) || this.ctx.ports.confirm(UNSAVED_CHANGES);
    }
    if (s.recoveryBlocked || s.bootstrap === 'absent') return true;
    if (isDirty(s) || s.saving || this.lagging()) return this.ctx.ports.confirm(UNSAVED_CHANGES);
    return true;
  }

  /** Whether leaving the page should ask first. */
  leaveNeedsConfirmation(): boolean {
    const s = this.ctx.state;
    if (this.unloading) return false;
    if (s.recoveryBlocked && s.blockedAfterStart) return !isClean(s);
    if (!isReady(s) || s.bootstrap === 'absent') return false;
    const status = recoveryStatusOf(s);
    return (s.savedDigest !== null && (isDirty(s) || status === 'saving' || s.digestedVersion !== s.changeCounter)) || status !== 'saved' || s.confirmedVersion !== s.changeCounter;
  }

  async closeDecision(request: HostCloseRequest): Promise<CloseDecision> {
    const ask = this.ctx.inputs.onHostClose;
    if (request.reason === 'update' && ask) return ask(request);
    if (isClean(this.ctx.state)) return 'discard';
    if (ask) return ask(request);
    return this.ctx.ports.confirm(UNSAVED_CHANGES) ? 'discard' : 'cancel';
  }

  /** A file the host handed over: the planner's flow, or opened when the guard agrees. */
  fileHandedOver(payload: FileOpened): void {
    const handOver = this.ctx.inputs.onHostFileOpened;
    if (handOver) handOver(payload);
    else if (this.guard()) void this.openDescriptor(payload.descriptor);
  }

  /** Listens for the host's close requests and handed-over files until the returned function runs. */
  attachHost(): () => void {
    const host = this.ctx.inputs.host;
    if (!host) return () => {};
    const stopClose = listenForHostClose(host.bridge, {
      decide: (request) => this.closeDecision(request),
      onFailed: (request) => this.ctx.inputs.onHostCloseFailed?.(request),
    });
    const stopFiles = host.subscribeFileOpened((payload) => this.fileHandedOver(payload));
    return () => {
      stopClose();
      stopFiles();
    };
  }
}
