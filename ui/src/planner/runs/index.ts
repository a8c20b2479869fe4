// The planner's engine runs: calculation, improvement and axle searches, the
// search snapshot their reviews and the fleet search accept against, and the
// automatic first calculation.
export { PlanningRuns, type PlanningRunPorts } from './runs';
export { historyVersion, isSearchSnapshotValid, takeSearchSnapshot, type SearchSnapshot } from './snapshot';
export { FIRST_CALCULATION_DELAY_MS, FirstCalculation, type FirstCalculationPorts } from './first-calculation';
export { RUN_LABELS, RUN_MESSAGES } from './messages';
export { CalculateButton, SearchControls, type RunControlProps } from './RunControls';
