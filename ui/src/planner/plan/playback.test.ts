import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { box, project } from '../../engine/projects.fixture';
import type { Placement } from '../../engine';
import { createPlannerStore } from '../state';
import { workspaceOf } from '../state/write.fixture';
import { PLAYBACK_TICK_MS, PlaybackClock, playbackGroupSize, togglePlayback, visiblePlacements, type PlaybackPorts } from './playback';

const units = (n: number): Placement[] =>
  Array.from({ length: n }, (_, i) => ({
    unitId: `a:${i + 1}`, cargoId: 'a', instance: i + 1, container: 0, x: 0, y: 0, z: 0, length: 1, width: 1, height: 1, step: i + 1,
  }));

function playing(n: number) {
  const store = createPlannerStore({ workspace: workspaceOf([project([box('a', 1)])]) });
  const shown = units(n);
  const ports: PlaybackPorts = { store, shown: () => shown };
  const clock = new PlaybackClock(ports);
  /** Steps seen after each tick until playback stops (or `limit` ticks). */
  const run = (limit = 1000) => {
    const steps: number[] = [];
    for (let i = 0; i < limit && store.getState().playing; i++) {
      vi.advanceTimersByTime(PLAYBACK_TICK_MS);
      steps.push(store.getState().visibleStep);
    }
    return steps;
  };
  return { store, ports, clock, shown, run };
}

describe('loading-order playback', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it.each([
    [1200, 24, 50],
    [500, 1, 500],
    [7, 1, 7],
  ])('plays %i placements in groups of %i, stopping at n after %i ticks', (n, group, ticks) => {
    const { store, ports, run, clock } = playing(n);
    expect(playbackGroupSize(n)).toBe(group);
    togglePlayback(ports);
    expect(store.getState().visibleStep).toBe(0);
    const steps = run();
    expect(steps).toHaveLength(ticks);
    expect(steps.slice(0, 2)).toEqual([group, 2 * group].map((s) => Math.min(s, n)));
    expect(steps.at(-1)).toBe(n);
    expect(store.getState().playing).toBe(false);
    // The timer went with the playback: more time changes nothing.
    vi.advanceTimersByTime(10 * PLAYBACK_TICK_MS);
    expect(store.getState().visibleStep).toBe(n);
    clock.dispose();
  });

  it.each([
    ['the last step', 12],
    ['every step shown', Infinity],
  ])('restarts from 0 when started at %s', (_what, step) => {
    const { store, ports, run } = playing(12);
    store.getState().patch({ visibleStep: step });
    togglePlayback(ports);
    expect(store.getState()).toMatchObject({ visibleStep: 0, playing: true });
    expect(run(1)).toEqual([1]);
  });

  it('pauses and resumes where it stood; the editor closes', () => {
    const { store, ports, run } = playing(12);
    store.getState().patchEditor({ open: true });
    togglePlayback(ports);
    expect(store.getState().editor.open).toBe(false);
    run(3);
    togglePlayback(ports);
    vi.advanceTimersByTime(5 * PLAYBACK_TICK_MS);
    expect(store.getState()).toMatchObject({ visibleStep: 3, playing: false });
    togglePlayback(ports);
    expect(run(1)).toEqual([4]);
  });

  it('keeps the same visible array per step, so a tick re-renders only what changed', () => {
    const shown = units(10);
    expect(visiblePlacements(shown, Infinity)).toBe(shown);
    expect(visiblePlacements(shown, 4)).toBe(visiblePlacements(shown, 4));
    expect(visiblePlacements(shown, 4).map((p) => p.step)).toEqual([1, 2, 3, 4]);
  });
});
