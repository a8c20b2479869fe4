// The two ways a workspace snapshot is refused. The file codec reports them
// as its codes `corrupt` and `unsupported_version`.
import { msg } from '../i18n';

export const CORRUPT_WORKSPACE = msg('Файл рабочей области Quillabrandt повреждён. Ваши данные не изменены.');
export const UNSUPPORTED_WORKSPACE = msg('Эта версия файла рабочей области не поддерживается. Обновите Quillabrandt.');

/** The snapshot is damaged; `cause` holds what failed, for diagnosis only. */
export class WorkspaceCorruptError extends Error {
  readonly code = 'corrupt';
  constructor(options?: { cause?: unknown }) {
    super(CORRUPT_WORKSPACE, options);
    this.name = 'WorkspaceCorruptError';
  }
}

/** The snapshot was written by a newer version of the program. */
export class WorkspaceUnsupportedError extends Error {
  readonly code = 'unsupported_version';
  constructor() {
    super(UNSUPPORTED_WORKSPACE);
    this.name = 'WorkspaceUnsupportedError';
  }
}
