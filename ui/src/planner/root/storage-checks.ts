// The session's checks of the older local workspace, which another tab of a
// browser page may still write: a change of its text since the start means
// two writers, and the recovery copy must not overwrite either.
import { msg } from '../../i18n';
import type { PlannerStore } from '../state';

export const OLDER_WORKSPACE_KEY = 'tessmorvelle.workspace.v1';
export const TAB_CONFLICT = msg('Данные изменены в другой вкладке. Сохраните файл и перезагрузите страницу.');

/** The tab-conflict error: the session and the write path recognise it by name. */
export class WorkspaceTabConflict extends Error {
  override readonly name = 'WorkspaceRecoveryConflict';
  constructor() {
    super(TAB_CONFLICT);
  }
}

export interface StorageChecks {
  validate(): void;
  protectionChanged(encrypted: boolean): void;
}

type Storage = Pick<globalThis.Storage, 'getItem' | 'removeItem'>;

function readText(storage: Storage | null): string | null {
  try {
    return storage?.getItem(OLDER_WORKSPACE_KEY) ?? null;
  } catch {
    return null;
  }
}

export function storageChecks(store: PlannerStore, storage: Storage | null, startText: string | null = readText(storage)): StorageChecks {
  let removed = false;
  const validate = () => {
    if (!removed && readText(storage) !== startText) throw new WorkspaceTabConflict();
  };
  return {
    validate,
    protectionChanged(encrypted) {
      validate();
      if (startText !== null && !removed) {
        storage?.removeItem(OLDER_WORKSPACE_KEY);
        removed = true;
      }
      store.getState().patch({ protected: encrypted, storageError: null });
    },
  };
}
