// The planner's store and what it derives.
export * from './store';
export * from './selectors';
export * from './messages';
export { changeReason, filledReason, REASONS } from './reasons';
export { pruneCatalogIdentity, pruneCatalogReferences, pruneUnitBindings } from './pruning';
export { UNDO_LIMIT, afterRedo, afterUndo, pushUndo, undoSnapshot } from './undo-stack';
