// The planner's one path for saved state. Every change of the workspace
// passes commitWorkspace, the only caller of the session's write; every
// change of a saved part (the workspace once the store holds it, the
// preferences, the assistant's settings and conversations) is told to the
// session by watchSavedState, the only caller of its `changed`, whose
// autosave writes it through the same chain of commits. The session reads
// the parts through savedStateOf when it takes a snapshot.
//
// The gate, the running mark and the epoch are read from the store at the
// moment a write starts, never from a render: the mark is set synchronously
// before the session is called, so a second edit in the same frame is refused
// instead of queued, and a restore during the write (a new epoch) makes the
// write count as failed, leaving the restored workspace in place.
import type { PersonalAIConversations } from '../../ai';
import { translate, type Locale } from '../../i18n';
import { RECOVERY_WRITE_FAILED, shownMessage, WorkspaceCorruptError, WorkspaceLimitError, type SavedState, type Workspace } from '../../workspace';
import { WRITE_MESSAGES } from './messages';
import { pruneCatalogIdentity } from './pruning';
import type { PlannerSelectors } from './selectors';
import type { PlannerState, PlannerStore } from './store';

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
 * saved time of a write that went through. `alongside` is what the flow
 * shows with the written workspace: put in place in the same step, with the
 * session's records of the write, so no render shows one without the other.
 */
export async function commitWorkspace(
  store: PlannerStore,
  next: Workspace,
  savedAt: () => number = Date.now,
  alongside: Partial<PlannerState> = {},
): Promise<boolean> {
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
    let placed = false;
    // A restore during the write (a new epoch) leaves its workspace in place.
    const place = () => {
      if (placed || store.getState().epoch !== epoch) return;
      placed = true;
      store.setState({ ...alongside, workspace, storageError: null, lastSavedAt: savedAt(), commitRunning: false });
    };
    await session.commitWorkspace(workspace, place);
    place();
    if (!placed) throw new WriteFailure(WRITE_MESSAGES.workspaceChanged);
    return true;
  } catch (error) {
    store.setState({ storageError: storageErrorOf(error) });
    return false;
  } finally {
    store.setState({ commitRunning: false });
  }
}


/** Where the saved parts that the store does not hold come from. */
export interface SavedSources {
  readonly select: Pick<PlannerSelectors, 'preferences'>;
  readonly locale: { current(): Locale; subscribe(listener: () => void): () => void };
  readonly conversations: {
    subscribeConversations(listener: () => void): () => void;
    /** The stored form, the same object until the conversations or the key change. */
    serializeConversations(key?: string): PersonalAIConversations;
  };
}

/** The saved parts as they stand now; each part is the same object for as long as it is unchanged. */
export function savedStateOf(store: PlannerStore, sources: SavedSources): SavedState {
  const state = store.getState();
  return {
    workspace: state.workspace,
    preferences: sources.select.preferences(state, sources.locale.current()),
    personalAISettings: state.personalAISettings,
    // The key is never kept in a conversation: the stored form is redacted with it.
    conversations: sources.conversations.serializeConversations(state.personalAISettings.apiKey),
  };
}

function sameParts(a: SavedState, b: SavedState): boolean {
  return a.workspace === b.workspace && a.preferences === b.preferences && a.personalAISettings === b.personalAISettings && a.conversations === b.conversations;
}

/**
 * Tells the bound session of every change of a saved part, as the change
 * happens rather than when the page next draws. `written` receives the
 * session's answer of each change (tests and test pages await it). Answers
 * the function that stops watching.
 */
export function watchSavedState(store: PlannerStore, sources: SavedSources, written: (answer: Promise<boolean>) => void = () => {}): () => void {
  let last = savedStateOf(store, sources);
  const check = () => {
    const next = savedStateOf(store, sources);
    if (sameParts(next, last)) return;
    last = next;
    const session = store.getState().session();
    if (session !== null) written(session.changed());
  };
  const stops = [store.subscribe(check), sources.locale.subscribe(check), sources.conversations.subscribeConversations(check)];
  return () => {
    for (const stop of stops) stop();
  };
}
