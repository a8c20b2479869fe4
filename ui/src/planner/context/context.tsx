// The planner's store, selectors and engine, handed to every component of
// the root. Components read slices by selector and re-render only for those.
import { createContext, useContext, type ReactNode } from 'react';
import { useStore } from 'zustand';
import type { PlanningEngine } from '../../engine';
import type { PlannerSelectors, PlannerState, PlannerStore } from '../state';

export interface PlannerContextValue {
  readonly store: PlannerStore;
  readonly select: PlannerSelectors;
  readonly engine: PlanningEngine;
}

const PlannerContext = createContext<PlannerContextValue | null>(null);

export function PlannerProvider({ value, children }: { value: PlannerContextValue; children?: ReactNode }) {
  return <PlannerContext.Provider value={value}>{children}</PlannerContext.Provider>;
}

export function usePlannerContext(): PlannerContextValue {
  const value = useContext(PlannerContext);
  if (!value) throw new Error('The planner context is missing.');
  return value;
}

/** One slice of the planner's state. */
export function usePlanner<T>(selector: (state: PlannerState) => T): T {
  return useStore(usePlannerContext().store, selector);
}
