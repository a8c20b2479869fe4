// The planner's engine runs: calculation, improvement and axle searches, the
// automatic first calculation, and the planner's side of the fleet search.
export { PlanningRuns, type PlanningRunPorts } from './runs';
export { FIRST_CALCULATION_DELAY_MS, FirstCalculation, type FirstCalculationPorts } from './first-calculation';
export {
  assertFleetSearchLimits,
  checkFleetCandidate,
  compareFleetCandidates,
  currentPlanLocked,
  FLEET_COMPARISON_BOUNDS,
  FLEET_CURRENCIES,
  fleetBodyKey,
  fleetRateKeys,
  fleetVehicles,
  FleetSearch,
  FleetSearchLimits,
  FleetSnapshotError,
  isLegacyRateKey,
  restoreFleetOptions,
  validateFleetOptions,
  type FleetCurrency,
  type FleetLimits,
  type FleetOptionIssue,
  type FleetOptionsCheck,
  type RestoredFleetOptions,
} from './fleet';
export { FLEET_MESSAGES, RUN_LABELS, RUN_MESSAGES } from './messages';
export { CalculateButton, SearchControls, type RunControlProps } from './RunControls';
