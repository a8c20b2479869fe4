// What every part of the planner reads: the store, selectors and engine
// handed down by context, and the types of the dialog registry.
export { PlannerProvider, usePlanner, usePlannerContext, type PlannerContextValue } from './context';
export type { ModalComponentProps, ModalRegistry } from './modals';
