// Loading-order playback: the visible step walks through the shown vehicle's
// placements on one timer. Large vehicles play in groups, so a playback of
// 2,500 units still ends in about fifty ticks.
import { PLANNING_LIMITS, type Placement } from '../../engine';
import type { PlannerStore } from '../state';

export const PLAYBACK_TICK_MS = 650;
/** Above the general solver's limit a playback shows this many groups. */
const PLAYBACK_GROUPS = 50;

/** Units shown per tick for a vehicle of `n` placements. */
export function playbackGroupSize(n: number): number {
  return n > PLANNING_LIMITS.maxGeneralSolverUnits ? Math.ceil(n / PLAYBACK_GROUPS) : 1;
}

const visibleMemo = new WeakMap<readonly Placement[], Map<number, readonly Placement[]>>();

/** The placements up to `step` (Infinity: all); the same array for the same placements and step. */
export function visiblePlacements(placements: readonly Placement[], step: number): readonly Placement[] {
  if (step === Infinity) return placements;
  let steps = visibleMemo.get(placements);
  if (!steps) {
    steps = new Map();
    visibleMemo.set(placements, steps);
  }
  let shown = steps.get(step);
  if (!shown) {
    shown = placements.filter((p) => p.step <= step);
    steps.set(step, shown);
  }
  return shown;
}

/** The step after one tick, and whether playback goes on. */
export function tickStep(step: number, n: number): { step: number; playing: boolean } {
  const next = step === Infinity ? playbackGroupSize(n) : step + playbackGroupSize(n);
  return next >= n ? { step: n, playing: false } : { step: next, playing: true };
}

/** What the playback controls need of the planner. */
export interface PlaybackPorts {
  readonly store: PlannerStore;
  /** The shown vehicle's placements of the current plan (none without one). */
  readonly shown: () => readonly Placement[];
}

/**
 * The playback's one timer: it runs while the store says `playing` and stops
 * with it, so every control only sets store fields.
 */
export class PlaybackClock {
  private timer: ReturnType<typeof setInterval> | undefined;
  private readonly unsubscribe: () => void;

  constructor(private readonly ports: PlaybackPorts) {
    this.unsubscribe = ports.store.subscribe((state) => this.follow(state.playing));
    this.follow(ports.store.getState().playing);
  }

  private follow(playing: boolean): void {
    if (playing && this.timer === undefined) this.timer = setInterval(() => this.tick(), PLAYBACK_TICK_MS);
    else if (!playing && this.timer !== undefined) {
      clearInterval(this.timer);
      this.timer = undefined;
    }
  }

  private tick(): void {
    const state = this.ports.store.getState();
    if (!state.playing) return;
    const next = tickStep(state.visibleStep, this.ports.shown().length);
    state.patch({ visibleStep: next.step, playing: next.playing });
  }

  dispose(): void {
    this.unsubscribe();
    if (this.timer !== undefined) clearInterval(this.timer);
    this.timer = undefined;
  }
}

const closeEditor = (store: PlannerStore) => store.getState().patchEditor({ open: false });

/** Play or pause; starting with every step shown or at the last one restarts from 0. Closes the editor. */
export function togglePlayback(ports: PlaybackPorts): void {
  const { store } = ports;
  closeEditor(store);
  const state = store.getState();
  const n = ports.shown().length;
  if (!state.playing && (state.visibleStep === Infinity || state.visibleStep >= n)) state.patch({ visibleStep: 0, playing: true });
  else state.patch({ playing: !state.playing });
}

export function previousStep(ports: PlaybackPorts): void {
  const { store } = ports;
  closeEditor(store);
  const state = store.getState();
  const n = ports.shown().length;
  state.patch({ playing: false, visibleStep: Math.max(0, Math.min(state.visibleStep, n) - 1) });
}

export function nextStep(ports: PlaybackPorts): void {
  const state = ports.store.getState();
  const n = ports.shown().length;
  state.patch({ visibleStep: Math.min(n, (state.visibleStep === Infinity ? n : state.visibleStep) + 1) });
}

/** The range input: sets the step, stops and clears the selection. */
export function setStep(ports: PlaybackPorts, step: number): void {
  ports.store.getState().patch({ visibleStep: step, playing: false, selectedUnitId: null, selectedCargoId: null });
}

export function showAllSteps(ports: PlaybackPorts): void {
  ports.store.getState().patch({ visibleStep: Infinity, playing: false });
}
