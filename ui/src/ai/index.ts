// The AI area: the stored forms of the personal AI (settings, conversations,
// the dialogue reply), its state key and the redaction of secrets.
export { AIStoredFormError } from './stored-error';
export { REDACTED, SECRET_FORMS, TEST_TOKEN_PREFIX, redactSecrets, secretPattern, type SecretForm, type SecretFormName } from './secrets';
export {
  DAMAGED_AI_SETTINGS,
  defaultAISettings,
  normalizeAISettings,
  personalAISettingsSchema,
  type PersonalAISettings,
} from './settings';
export {
  REPLY_ACTION_IN_ANSWER,
  REPLY_PROPOSAL_UNCLEAR,
  REPLY_RELOCATE_WITH_GOAL,
  REPLY_RESTORE_NOT_ALONE,
  dialogueReplySchema,
  replyInconsistency,
  type DialogueAction,
  type DialogueReply,
} from './reply';
export {
  CONVERSATION_LIMITS,
  DAMAGED_AI_CONVERSATIONS,
  INTERRUPTED_TURN,
  parseConversations,
  type DraftCandidate,
  type PersonalAIConversation,
  type PersonalAIConversations,
  type PersonalAIDraft,
  type PersonalAITurn,
} from './conversations';
export { aiStateKey } from './state-key';
export { APPLIED_TOAST, PLAN_CHANGED } from './apply-texts';
export {
  PersonalAITransportError,
  ProviderRequestError,
  createAiPort,
  personalAITransport,
  requestProvider,
  setPersonalAITransport,
  transportMessage,
  type PersonalAITransport,
  type TransportAnswer,
} from './port';
