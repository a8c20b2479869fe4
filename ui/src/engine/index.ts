// The planning engine's facade on the interface side: the WebAssembly module
// loaded and compiled once, its answers and failures, the canonical JSON the
// records cross in, and the typed calls the planner and the workers make.
export {
  Engine,
  EngineFailure,
  engineJson,
  instantiateEngine,
  NonFiniteNumberError,
  valueOf,
  type EngineAnswer,
} from './runtime';
export { canonicalJson } from './canonical';
export { compileEngine } from './binary';
export { loadedEngineOf, loadPlanningEngine, type LoadedEngine } from './page';
export { ManualEditor } from './manual';
export { systemHooks, type EngineHooks } from './crossing';
export {
  PlanningEngine,
  SEARCH_OPERATIONS,
  type CheckAnswers,
  type FitsAtAnswer,
  type HistoryState,
  type SupportAnswer,
} from './facade';
export { messageText, PlanningRefusal, sourceText, type EngineMessageEntry, type MessageRenderer } from './messages';
export * from './records';
export type { ChecksAhead, CheckSubject, PlanningChecks } from './checks';
export { RESERVED_KEYS } from './reserved-keys';
export { CONTROL_CHARACTER, isOneLine, LONE_SURROGATE } from './text-rules';
export {
  PRODUCT_CODE_MAX_LENGTH,
  PRODUCT_CODE_SCHEMES,
  normalizeProductCode,
  productCodeSchema,
  productCodesSchema,
  type ProductCodeScheme,
} from './product-codes';
