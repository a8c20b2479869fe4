// The planner's store joined from slices by feature and what it derives, the
// write path of saved state, the flows over it, and the search snapshot a
// search result is accepted against.
export * from './store';
export * from './selectors';
export * from './messages';
export { changeReason, filledReason, REASONS } from './reasons';
export { pruneCatalogIdentity, pruneCatalogReferences, pruneUnitBindings } from './pruning';
export { UNDO_LIMIT, afterRedo, afterUndo, pushUndo, undoSnapshot } from './undo-stack';
export { commitWorkspace, savedStateOf, watchSavedState, type SavedSources } from './write';
export { historyVersion, isSearchSnapshotValid, takeSearchSnapshot, type SearchSnapshot } from './snapshot';
export {
  applyProjectPatch,
  commitProjectChange,
  commitUndoableChange,
  nowText,
  stopEngineActivity,
  type CatalogUpdate,
  type ProjectChange,
  type WritePorts,
} from './commit';
export { redo, undo } from './undo';
export { addProject, startFirstProject, switchProject } from './projects';
export {
  applyPallets,
  applyTeamCatalogEntries,
  openSharedRevision,
  openTeamRevision,
  projectText,
  sharedLocalId,
  sharedRevisionCallbacks,
  type SharedRevision,
  type TeamCatalogChoice,
  type TeamRevision,
} from './flows';
