// The planner's answers to the host: a close request (the session asks it
// for the decision), a failed close, a file handed over, and the notice of
// a workspace opened. Each reads the store at the moment it runs.
import type { FileOpened } from '../bridge';
import { guardDecision, guardReasonOfClose, importedKeyNotice, type CloseDecision, type GuardReason, type GuardResult, type HostCloseRequest } from '../shell';
import { msg, translate } from '../i18n';
import type { CredentialOutcome } from '../workspace';
import { type PlannerStore } from '../planner';

export const UPDATE_FAILED = msg('Не удалось обновить приложение. Ничего не изменено.');

export interface HostHookDeps {
  readonly store: PlannerStore;
  readonly confirm: (reason: GuardReason, target?: string | null) => Promise<GuardResult>;
  /** A personal AI request is waiting for its answer. */
  readonly aiPending: () => boolean;
  /** Stops engine runs and playback and closes the dialogue panel before an update. */
  readonly stopForUpdate: () => void;
}

function sessionHeld(store: PlannerStore): boolean {
  const session = store.getState().session();
  return !session || session.busy || !session.canEdit();
}

export async function hostCloseDecision(deps: HostHookDeps, request: HostCloseRequest): Promise<CloseDecision> {
  const { store } = deps;
  const update = request.reason === 'update';
  if (store.getState().updateApplying) return 'cancel';
  if (update && (store.getState().commitRunning || deps.aiPending() || sessionHeld(store))) return 'cancel';
  const answer = guardDecision(await deps.confirm(guardReasonOfClose(request.reason)));
  if (!update || answer === 'cancel') return answer;
  // The question took time: look again before the update may start.
  const state = store.getState();
  if (state.updateApplying || state.commitRunning || deps.aiPending() || (answer !== 'save' && sessionHeld(store))) return 'cancel';
  store.getState().patch({ updateApplying: true });
  deps.stopForUpdate();
  return answer;
}

export function hostCloseFailed(store: PlannerStore, request: HostCloseRequest): void {
  if (request.reason !== 'update') return;
  store.getState().patch({ updateApplying: false });
  store.getState().notify(UPDATE_FAILED, 'warning');
}

export async function hostFileOpened(deps: Pick<HostHookDeps, 'store' | 'confirm'>, event: FileOpened): Promise<void> {
  const { store } = deps;
  if (store.getState().updateApplying) return;
  const answer = await deps.confirm('file-association', event.descriptor.displayName);
  if (answer.decision !== 'proceed' || store.getState().updateApplying) return;
  await store.getState().session()?.openDescriptor(event.descriptor);
}

/**
 * The toast after the session opened a file or the recovery copy: its own
 * notice, then what became of an AI key the file carried (kept, for the
 * session only, not used, or not saved and why).
 */
export function workspaceOpened(store: PlannerStore, notice: string, credential: CredentialOutcome): void {
  const result = {
    notice: translate(notice),
    keyImported: credential?.credentialImported ?? false,
    credentialStatus: credential?.credential,
    errorCode: credential?.credentialError,
  };
  // A key that could not be kept is a part of the opening that did not succeed.
  store.getState().notify(importedKeyNotice(result, translate), result.errorCode !== undefined && !result.keyImported ? 'warning' : 'success');
}
