// The engine runs the planner shows: calculation, improvement and axle
// searches with the results waiting for review, and the fleet search's
// snapshot.
import type { AxleOptimization, LayoutAlternatives } from '../../../engine';
import type { SearchSnapshot } from '../snapshot';
import { merged, type SliceContext } from './slice';

export interface RunState {
  readonly calculating: boolean;
  readonly improving: boolean;
  readonly axleSearching: boolean;
  readonly attempts: number;
  /** An improvement result under review, with the snapshot it was taken on. */
  readonly pendingImprovement: { readonly result: LayoutAlternatives; readonly snapshot: SearchSnapshot } | null;
  readonly pendingAxle: { readonly result: AxleOptimization; readonly snapshot: SearchSnapshot } | null;
}

/** No run, no search, nothing waiting for review. */
export const IDLE_RUN: RunState = Object.freeze({
  calculating: false,
  improving: false,
  axleSearching: false,
  attempts: 0,
  pendingImprovement: null,
  pendingAxle: null,
});

export interface RunsData {
  readonly run: RunState;
  /** Taken when a fleet search starts; its candidates apply only while it is valid. */
  readonly fleetSnapshot: SearchSnapshot | null;
}

export interface RunsActions {
  patchRun(fields: Partial<RunState>): void;
}

export const NO_RUNS: RunsData = Object.freeze({ run: IDLE_RUN, fleetSnapshot: null });

export function runsActions({ set, get }: SliceContext): RunsActions {
  return {
    patchRun(fields) {
      const run = merged(get().run, fields);
      if (run !== get().run) set({ run });
    },
  };
}
