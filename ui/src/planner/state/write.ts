// The planner's one workspace write: every change of the workspace passes
// commitWorkspace, the only caller of the session's write.
//
// The gate, the running mark and the epoch are read from the store at the
// moment a write starts, never from a render: the mark is set synchronously
// before the session is called, so a second edit in the same frame is refused
// instead of queued, and a restore during the write (a new epoch) makes the
// write count as failed, leaving the restored workspace in place.
import { translate } from '../../i18n';
import { RECOVERY_WRITE_FAILED, shownMessage, WorkspaceCorruptError, WorkspaceLimitError, type Workspace } from '../../workspace';
import { WRITE_MESSAGES } from './messages';
import { pruneCatalogIdentity } from './pruning';
import type { PlannerStore } from './store';

/** The session's error for a recovery copy another tab wrote, recognised by name. */
const TAB_CONFLICT = 'WorkspaceRecoveryConflict';

/** A failed write: `detail` is a source text shown after the history message. */
class WriteFailure extends Error {
  constructor(readonly detail: string) {
    super(detail);
    this.name = 'WriteFailure';
  }
}

/**
 * The storage error of a failed write, in the current language. The
 * planner's own refusals follow the history sentence; a failure of the
 * session is the recovery copy on disk not written, told in the session's
 * words (never in the engine's or a parser's, and never as a damaged file).
 */
export function storageErrorOf(error: unknown): string {
  if (error instanceof Error && error.name === TAB_CONFLICT) return translate(WRITE_MESSAGES.otherTab);
  if (error instanceof WriteFailure) return `${translate(WRITE_MESSAGES.historyNotSaved)} ${translate(error.detail)}`;
  const damaged = error instanceof WorkspaceCorruptError && !(error instanceof WorkspaceLimitError);
  const message = damaged ? RECOVERY_WRITE_FAILED : shownMessage(error, RECOVERY_WRITE_FAILED);
  return message.split('\n').map((line) => translate(line)).join(' ');
}

/**
 * Writes `next` through the session; answers whether it was written. Refused
 * with a toast while the edit gate is closed; `savedAt` stamps the last
 * saved time of a write that went through.
 */
export async function commitWorkspace(store: PlannerStore, next: Workspace, savedAt: () => number = Date.now): Promise<boolean> {
  const state = store.getState();
  const session = state.session();
  if (!state.canEdit() || session === null) {
    state.notify(WRITE_MESSAGES.waitForSaving, 'warning');
    return false;
  }
  const epoch = state.epoch;
  store.setState({ commitRunning: true });
  try {
    const workspace = pruneCatalogIdentity(next);
    if (state.originalStorageDamaged) throw new WriteFailure(WRITE_MESSAGES.originalDamaged);
    await session.commitWorkspace(workspace);
    if (store.getState().epoch !== epoch) throw new WriteFailure(WRITE_MESSAGES.workspaceChanged);
    store.setState({ workspace, storageError: null, lastSavedAt: savedAt() });
    return true;
  } catch (error) {
    store.setState({ storageError: storageErrorOf(error) });
    return false;
  } finally {
    store.setState({ commitRunning: false });
  }
}

