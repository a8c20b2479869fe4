// The conversation store: one conversation per project, held in memory on
// the interface thread and written into every save of the workspace.
import { msg } from '../../i18n';
import type { PlanningChecks } from '../../engine';
import {
  CONVERSATION_LIMITS,
  INTERRUPTED_TURN,
  parseConversations,
  type PersonalAIConversation,
  type PersonalAIConversations,
  type PersonalAITurn,
} from '../conversations';
import { redactSecrets } from '../secrets';

export const HISTORY_FULL = msg('История личного ИИ заполнена. Новый запрос не отправлен.');

const EMPTY: PersonalAIConversation = Object.freeze({ turns: Object.freeze([]) as readonly PersonalAITurn[], draft: null });

export interface ConversationStore {
  conversationOf(projectId: string): PersonalAIConversation;
  storeConversation(projectId: string, conversation: PersonalAIConversation): void;
  subscribeConversations(listener: () => void): () => void;
  /** Grows whenever the whole store is replaced; results begun under an older revision are dropped. */
  conversationRevision(): number;
  hasPendingTurn(): boolean;
  /** Throws the history-full message when one more turn would not fit. */
  checkConversationCapacity(projectId: string): void;
  /** The stored form; the same object until the store or the key changes, so callers can compare it. */
  serializeConversations(key?: string): PersonalAIConversations;
  loadConversations(value: unknown, projectIds: ReadonlySet<string> | undefined): void;
}

const interrupted = (turn: PersonalAITurn): PersonalAITurn =>
  turn.status === 'pending'
    ? { id: turn.id, command: turn.command, model: turn.model, status: 'error', error: INTERRUPTED_TURN, cost: turn.cost }
    : turn;

/** Every text of a stored value with secrets redacted; other values as they are. */
function redactDeep(value: unknown, key: string): unknown {
  if (typeof value === 'string') return redactSecrets(value, key);
  if (Array.isArray(value)) return value.map((item) => redactDeep(item, key));
  if (typeof value === 'object' && value !== null) {
    const out: Record<string, unknown> = {};
    for (const [name, item] of Object.entries(value)) out[name] = redactDeep(item, key);
    return out;
  }
  return value;
}

export function createConversationStore(checks: PlanningChecks): ConversationStore {
  let conversations: Record<string, PersonalAIConversation> = Object.create(null);
  let revision = 0;
  const listeners = new Set<() => void>();
  let serialized: { readonly key: string; readonly value: PersonalAIConversations } | null = null;
  const notify = () => {
    serialized = null;
    for (const listener of [...listeners]) listener();
  };
  const totalTurns = () => Object.values(conversations).reduce((sum, c) => sum + c.turns.length, 0);
  return {
    conversationOf: (projectId) => conversations[projectId] ?? EMPTY,
    storeConversation(projectId, conversation) {
      conversations = Object.assign(Object.create(null), conversations, { [projectId]: conversation });
      notify();
    },
    subscribeConversations(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    conversationRevision: () => revision,
    hasPendingTurn: () => Object.values(conversations).some((c) => c.turns.some((turn) => turn.status === 'pending')),
    checkConversationCapacity(projectId) {
      const own = conversations[projectId]?.turns.length ?? 0;
      if (own >= CONVERSATION_LIMITS.turnsPerConversation || totalTurns() >= CONVERSATION_LIMITS.turns) {
        throw new Error(HISTORY_FULL);
      }
    },
    serializeConversations(key = '') {
      if (serialized?.key === key) return serialized.value;
      const out: Record<string, PersonalAIConversation> = Object.create(null);
      for (const [id, conversation] of Object.entries(conversations)) {
        const stored = { ...conversation, turns: conversation.turns.map(interrupted) };
        out[id] = redactDeep(stored, key) as PersonalAIConversation;
      }
      serialized = { key, value: { version: 1, conversations: out } };
      return serialized.value;
    },
    loadConversations(value, projectIds) {
      const parsed = parseConversations(value, projectIds, checks);
      conversations = Object.assign(Object.create(null), parsed.conversations);
      revision += 1;
      notify();
    },
  };
}
