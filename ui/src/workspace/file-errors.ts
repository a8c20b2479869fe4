// The errors the workspace session tells apart by their `name`: a refused
// file command, the recovery copy's conflict, an unconfirmed commit, an
// unreadable copy, and the cancelled dialog.
import { msg } from '../i18n';
import { hostErrorMessage } from '../shell';

export const OPEN_WORKSPACE_FAILED = msg('Не удалось открыть рабочую область.');
export const SAVE_WORKSPACE_FAILED = msg('Не удалось сохранить рабочую область.');
export const RECOVERY_CONFLICT = msg('Копия восстановления изменилась в другой вкладке. Сохраните файл и перезагрузите страницу.');
export const RECOVERY_UNCONFIRMED = msg('Связь прервалась. Результат запроса ещё не подтверждён.');
export const RECOVERY_LOCKED = msg('Закройте другие вкладки Quillabrandt, чтобы получить доступ к копии восстановления.');
export const RECOVERY_UNREADABLE = msg('Не удалось прочитать копию восстановления.');
export const RECOVERY_UNAVAILABLE = msg('Не удалось открыть хранилище копии восстановления.');
export const RECOVERY_WRITE_FAILED = msg('Не удалось сохранить копию восстановления. Сохраните рабочую область в файл.');
export const DIALOG_CANCELLED = msg('Пользователь закрыл диалог выбора файла.');

// Only these two codes say more than the operation's own sentence.
const OWN_SENTENCE = new Set(['file_changed', 'file_too_large']);

/** A file command answered with an error; `code` is the host's code or "unsupported". */
export class DesktopFileError extends Error {
  constructor(
    readonly code: string,
    operationDefault: string,
    options?: { cause?: unknown },
  ) {
    super(OWN_SENTENCE.has(code) ? hostErrorMessage(code) : operationDefault, options);
    this.name = 'DesktopFileError';
  }
}

export class WorkspaceRecoveryConflict extends Error {
  constructor(message: string = RECOVERY_CONFLICT) {
    super(message);
    this.name = 'WorkspaceRecoveryConflict';
  }
}

export class WorkspaceRecoveryUnconfirmed extends Error {
  constructor(options?: { cause?: unknown }) {
    super(RECOVERY_UNCONFIRMED, options);
    this.name = 'WorkspaceRecoveryUnconfirmed';
  }
}

export type UnreadableStatus = 'unavailable' | 'locked' | 'corrupt';
export type RecoveryOriginal = { readonly kind: 'host'; readonly bytes: number };

export class WorkspaceRecoveryUnreadable extends Error {
  constructor(
    message: string,
    readonly status: UnreadableStatus,
    readonly original: RecoveryOriginal | null = null,
    options?: { cause?: unknown },
  ) {
    super(message, options);
    this.name = 'WorkspaceRecoveryUnreadable';
  }
}

/** The cancelled file dialog: a cancellation, never a failure. */
export function dialogCancelled(): DOMException {
  return new DOMException(DIALOG_CANCELLED, 'AbortError');
}

export function isAbortError(error: unknown): boolean {
  return typeof error === 'object' && error !== null && (error as { name?: unknown }).name === 'AbortError';
}
