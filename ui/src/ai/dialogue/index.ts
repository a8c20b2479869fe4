// The personal AI dialogue: model list, request building, reply checks, the
// proposal run and the conversation store.
export { estimateUsd, maxPricePerMillion, parseDecimal, type Decimal } from './money';
export { rewriteMillimetres } from './millimetres';
export { MODELS_TIMEOUT_MS, MODELS_UNREADABLE, listModels, modelInfoOf, withDeadline, type ModelInfo } from './models';
export { dialogueSystemText } from './system-text';
export {
  CHECK_MODEL_AND_LIMITS,
  COMMAND_LENGTH,
  COMMAND_MAX_LENGTH,
  ESTIMATE_OVER_LIMIT,
  PLAN_NEEDED,
  VERSION_NOT_FOUND,
  buildDialogueRequest,
  dialogueReplyJsonSchema,
  proposalPayload,
  providerRouting,
  type DialogueEngine,
  type DialogueRequest,
  type DialogueRequestResult,
  type DialogueSelection,
} from './request';
export { REPLY_NOT_JSON, REPLY_UNFINISHED, REPLY_WRONG_FORMAT, readDialogueAnswer, sendDialogue, type DialogueOutcome } from './send';
export { PROPOSAL_CANCELLED, PROPOSAL_TOO_LONG, PROPOSAL_TIMEOUT_MS, runProposal, type ProposalRunPorts } from './proposal';
export { HISTORY_FULL, createConversationStore, type ConversationStore } from './store';
