import { describe, expect, it } from 'vitest';
import type { SessionBootstrap } from '../../workspace';
import type { PlannerExperience } from '../state';
import { EXPERIENCE_MIRROR_KEY, ExperienceMirror, resolvePlannerExperience } from './experience';
import { guideState } from './guide';

type Case = [SessionBootstrap | undefined, PlannerExperience | undefined, PlannerExperience | undefined, PlannerExperience, boolean, boolean];

describe('resolvePlannerExperience', () => {
  // bootstrap, preference, mirror → experience, firstRun, settled
  const cases: Case[] = [
    ['existing', 'simple', 'full', 'simple', false, true],
    ['existing', 'full', 'simple', 'full', false, true],
    ['existing', undefined, 'simple', 'full', false, true],
    ['absent', undefined, 'full', 'simple', true, true],
    ['absent', 'simple', undefined, 'simple', true, true],
    ['absent', 'full', 'simple', 'full', false, true],
    ['pending', 'full', 'simple', 'simple', false, false],
    ['unlock', undefined, 'simple', 'simple', false, false],
    ['error', 'simple', undefined, 'full', false, false],
    ['unlock', 'simple', 'full', 'full', false, false],
    [undefined, 'simple', 'simple', 'full', false, false],
  ];
  it.each(cases)('%s with preference %s and mirror %s shows %s', (bootstrap, preference, mirror, experience, firstRun, settled) => {
    expect(resolvePlannerExperience(bootstrap, preference, mirror)).toEqual({ experience, firstRun, settled });
  });

  // The app subscribes by the resolution: inputs that show alike must give
  // the very same value, or every preference change renders the whole app.
  it('gives one value for inputs that show alike', () => {
    const alike: Parameters<typeof resolvePlannerExperience>[][] = [
      [['absent', undefined, undefined], ['absent', 'simple', 'full']],
      [['existing', undefined, 'simple'], ['existing', 'full', undefined]],
      [['pending', 'full', undefined], ['unlock', 'simple', undefined], [undefined, 'simple', 'simple']],
    ];
    for (const [first, ...rest] of alike) {
      const value = resolvePlannerExperience(...(first as Parameters<typeof resolvePlannerExperience>));
      expect(Object.isFrozen(value)).toBe(true);
      for (const other of rest) expect(resolvePlannerExperience(...other)).toBe(value);
    }
  });
});

/** A storage that records writes and can be made to fail. */
function storage(initial: string | null, fail: { read?: boolean; write?: boolean } = {}) {
  const writes: string[] = [];
  let value = initial;
  return {
    writes,
    getItem(key: string) {
      if (fail.read) throw new Error('denied');
      return key === EXPERIENCE_MIRROR_KEY ? value : null;
    },
    setItem(key: string, next: string) {
      if (fail.write) throw new Error('quota');
      if (key === EXPERIENCE_MIRROR_KEY) value = next;
      writes.push(next);
    },
  };
}

describe('the experience mirror', () => {
  it.each([
    ['simple', 'simple'],
    ['full', 'full'],
    ['Simple', undefined],
    ['', undefined],
    [null, undefined],
  ] as const)('reads %j as %s', (stored, value) => {
    expect(new ExperienceMirror(storage(stored)).value).toBe(value);
  });

  it('counts an unreadable storage as holding nothing', () => {
    expect(new ExperienceMirror(storage('simple', { read: true })).value).toBeUndefined();
  });

  it('is written only for an existing workspace, and only when the value differs', () => {
    const store = storage('full');
    const mirror = new ExperienceMirror(store);
    for (const bootstrap of ['pending', 'unlock', 'absent', 'error', undefined] as const) mirror.sync(bootstrap, 'simple');
    mirror.sync('existing', 'full');
    expect(store.writes).toEqual([]);
    mirror.sync('existing', 'simple');
    mirror.sync('existing', 'simple');
    expect(store.writes).toEqual(['simple']);
    expect(mirror.value).toBe('simple');
  });

  it('ignores a failed write and keeps what it read', () => {
    const mirror = new ExperienceMirror(storage('full', { write: true }));
    expect(() => mirror.sync('existing', 'simple')).not.toThrow();
    expect(mirror.value).toBe('full');
  });
});

describe('the guide', () => {
  it.each([
    [{ cargoReady: false, equipmentSeen: false, planReady: false }, 'cargo', { cargo: false, equipment: false, calculate: false }],
    // Merely opening the transport tab completes the equipment step.
    [{ cargoReady: true, equipmentSeen: true, planReady: false }, 'calculate', { cargo: true, equipment: true, calculate: false }],
    [{ cargoReady: true, equipmentSeen: false, planReady: false }, 'equipment', { cargo: true, equipment: false, calculate: false }],
    // A current plan counts for the equipment step even when the tab was never opened.
    [{ cargoReady: true, equipmentSeen: false, planReady: true }, 'result', { cargo: true, equipment: true, calculate: true }],
    // Cargo comes first: seeing the tab does not skip it.
    [{ cargoReady: false, equipmentSeen: true, planReady: false }, 'cargo', { cargo: false, equipment: true, calculate: false }],
  ] as const)('%j is at %s', (inputs, current, done) => {
    const state = guideState(inputs);
    expect(state.current).toBe(current);
    expect(state.done).toEqual({ ...done, result: false });
  });
});
