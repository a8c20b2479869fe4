// Planning runs of the planner: packing worker requests and their checks.
export {
  commitPlan,
  NOTICES,
  PlanningRuns,
  type Notice,
  type PlanningRunPorts,
  type PlanningWorkspace,
  type SearchStart,
} from './runs';
export * from './state';
