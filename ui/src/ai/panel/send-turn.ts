// One send of the personal AI panel, apart from its view: the checks before a
// paid request, the pending turn, the reply, the proposal run and its draft.
// A result that arrives after the store was replaced is dropped.
import type { HistoryEntry, Plan, Project } from '../../engine';
import { msg, type Locale } from '../../i18n';
import type { AiRequest } from '../../workers';
import { PLAN_CHANGED } from '../apply-texts';
import type { PersonalAIConversation, PersonalAITurn } from '../conversations';
import { AI_CANCELLED_MESSAGE, newRequestId } from '../port';
import { redactSecrets } from '../secrets';
import type { PersonalAISettings } from '../settings';
import { aiStateKey } from '../state-key';
import {
  buildDialogueRequest,
  proposalPayload,
  runProposal,
  sendDialogue,
  type ConversationStore,
  type DialogueEngine,
  type DialogueSelection,
  type ModelInfo,
  type ProposalRunPorts,
} from '../dialogue';

export const MODELS_STALE = msg('Обновите модели и цены перед отправкой.');
export const NO_RESPONSE = msg('Ответ не получен');
export const MODEL_LIST_MAX_AGE_MS = 900_000;
export { PLAN_CHANGED };

export interface SendInputs {
  readonly projectId: string;
  readonly project: Project;
  readonly plan: Plan | null;
  readonly history: readonly HistoryEntry[];
  readonly selection: DialogueSelection;
  readonly text: string;
  readonly locale: Locale;
  readonly model: ModelInfo | null;
  readonly settings: PersonalAISettings;
  /** When the model list last loaded (ms), or null. */
  readonly modelsLoadedAt: number | null;
  readonly now: number;
}

export interface SendPorts {
  readonly engine: DialogueEngine;
  readonly store: ConversationStore;
  readonly proposal: ProposalRunPorts;
}

/** refused: nothing was sent (the message says why); dropped: the store changed meanwhile; done: the turn is stored. */
export type SendOutcome =
  | { readonly kind: 'refused'; readonly message: string }
  | { readonly kind: 'dropped' }
  | { readonly kind: 'done'; readonly turn: PersonalAITurn };

export async function sendTurn(ports: SendPorts, inputs: SendInputs, signal: AbortSignal): Promise<SendOutcome> {
  const { store, engine } = ports;
  const key = inputs.settings.apiKey;
  if (inputs.modelsLoadedAt === null || inputs.now - inputs.modelsLoadedAt > MODEL_LIST_MAX_AGE_MS) {
    return { kind: 'refused', message: MODELS_STALE };
  }
  const command = redactSecrets(inputs.text.trim(), key);
  try {
    store.checkConversationCapacity(inputs.projectId);
  } catch (error) {
    return { kind: 'refused', message: (error as Error).message };
  }
  const before = store.conversationOf(inputs.projectId);
  const built = buildDialogueRequest(
    engine, inputs.project, inputs.plan, inputs.selection, before, inputs.history, command, inputs.locale, inputs.model, inputs.settings,
  );
  if (!built.ok) return { kind: 'refused', message: built.message };
  const revision = store.conversationRevision();
  const pending: PersonalAITurn = { id: newRequestId(), command, model: inputs.model!.id, status: 'pending', cost: null };
  const replaceTurn = (turn: PersonalAITurn, draft?: PersonalAIConversation['draft']) => {
    const current = store.conversationOf(inputs.projectId);
    store.storeConversation(inputs.projectId, {
      ...current,
      turns: current.turns.map((t) => (t.id === turn.id ? turn : t)),
      draft: draft === undefined ? current.draft : draft,
    });
  };
  store.storeConversation(inputs.projectId, { ...before, turns: [...before.turns, pending], composer: '' });
  let cost: number | null = null;
  let answered = false;
  try {
    const { output, cost: paid } = await sendDialogue(built.request, key, signal, new Set(engine.transportPresetIds()));
    cost = paid;
    answered = true;
    if (store.conversationRevision() !== revision) return { kind: 'dropped' };
    let draft: PersonalAIConversation['draft'] | undefined;
    if (output.kind === 'proposal') {
      const payload = proposalPayload(built.request, output, inputs.history) as unknown as AiRequest;
      const result = await runProposal(ports.proposal, payload, signal);
      if (store.conversationRevision() !== revision) return { kind: 'dropped' };
      draft = {
        candidate: {
          project: result.project,
          plan: result.plan,
          changes: result.changes.map((line) => line.text),
          changedUnits: result.changedUnits,
          before: result.before,
          after: result.after,
        },
        baseStateKey: built.request.baseStateKey,
        turnId: pending.id,
      };
    }
    const turn: PersonalAITurn = { ...pending, status: 'completed', reply: output, cost };
    replaceTurn(turn, draft);
    return { kind: 'done', turn };
  } catch (error) {
    if (store.conversationRevision() !== revision) return { kind: 'dropped' };
    const raw = error instanceof Error && error.message !== '' ? error.message : NO_RESPONSE;
    // A send stopped before the model answered reads as cancelled; a stopped proposal run keeps its own text.
    const message = signal.aborted && !answered ? AI_CANCELLED_MESSAGE : raw;
    const turn: PersonalAITurn = { ...pending, status: 'error', error: redactSecrets(message, key).slice(0, 2000), cost };
    replaceTurn(turn);
    return { kind: 'done', turn };
  }
}

/** Null when the draft may be applied to the current plan; the plan-changed message otherwise. */
export function applyRefusal(engine: DialogueEngine, project: Project, plan: Plan | null, conversation: PersonalAIConversation): string | null {
  const draft = conversation.draft;
  if (draft === null || plan === null) return PLAN_CHANGED;
  return aiStateKey(project, plan, engine) === draft.baseStateKey ? null : PLAN_CHANGED;
}
