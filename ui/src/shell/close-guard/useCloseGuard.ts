// The close guard as a hook: one pending question at a time, answered once,
// and never left waiting when the guard goes away.
import { useEffect, useRef, useState } from 'react';
import type { FileActionOutcome } from '../host';
import {
  closeGuardReducer,
  IDLE_GUARD,
  type GuardEffect,
  type GuardEvent,
  type GuardReason,
  type GuardResult,
  type GuardState,
} from './reducer';

export type SaveForLeave = () => Promise<FileActionOutcome>;

export interface CloseGuardOptions {
  isDirty(): boolean;
  save: SaveForLeave;
  onState(state: GuardState): void;
}

const CANCEL: GuardResult = Object.freeze({ decision: 'cancel' });

/** The guard's logic without React, so it can run and be checked on its own. */
export class CloseGuardCore {
  private current: GuardState = IDLE_GUARD;
  private pending: ((result: GuardResult) => void) | null = null;
  private down = false;

  constructor(private readonly options: CloseGuardOptions) {}

  get state(): GuardState {
    return this.current;
  }

  confirm(reason: GuardReason, target?: string | null): Promise<GuardResult> {
    if (this.down) return Promise.resolve(CANCEL);
    if (!this.options.isDirty()) return Promise.resolve({ decision: 'proceed', discarded: false, saved: false });
    const effect = this.feed({ type: 'request', reason, target });
    if (effect?.type === 'ignored') return Promise.resolve({ decision: 'cancel', ignored: true });
    return new Promise((resolve) => {
      this.pending = resolve;
    });
  }

  save(): void {
    if (this.down) return;
    if (this.feed({ type: 'save' })?.type !== 'startSave') return;
    let running: Promise<FileActionOutcome>;
    try {
      running = Promise.resolve(this.options.save());
    } catch {
      running = Promise.resolve({ status: 'error' });
    }
    running
      .catch((): FileActionOutcome => ({ status: 'error' }))
      .then((outcome) => {
        if (!this.down) this.feed({ type: 'saved', outcome });
      });
  }

  discard(): void {
    if (!this.down) this.feed({ type: 'discard' });
  }

  cancel(): void {
    if (!this.down) this.feed({ type: 'cancel' });
  }

  /** Takes the guard down; a pending question is answered "cancel". */
  dispose(): void {
    this.down = true;
    this.current = IDLE_GUARD;
    this.answer(CANCEL);
  }

  /** Puts the guard back up (a component mounted again). */
  revive(): void {
    this.down = false;
  }

  private feed(event: GuardEvent): GuardEffect | null {
    const { state, effect } = closeGuardReducer(this.current, event);
    // An abort that replaces a question answers the replaced one first; the new one is pending next.
    if (effect?.type === 'abort') this.answer(CANCEL);
    if (effect?.type === 'proceed') this.answer({ decision: 'proceed', discarded: effect.discarded, saved: !effect.discarded });
    if (state !== this.current) {
      this.current = state;
      this.options.onState(state);
    }
    return effect;
  }

  private answer(result: GuardResult): void {
    const resolve = this.pending;
    this.pending = null;
    resolve?.(result);
  }
}

export interface CloseGuard {
  state: GuardState;
  confirm(reason: GuardReason, target?: string | null): Promise<GuardResult>;
  save(): void;
  discard(): void;
  cancel(): void;
}

export function useCloseGuard(dirty: boolean, save: SaveForLeave): CloseGuard {
  const [state, setState] = useState<GuardState>(IDLE_GUARD);
  const latest = useRef({ dirty, save });
  latest.current = { dirty, save };
  const [guard] = useState(() => {
    const core = new CloseGuardCore({
      isDirty: () => latest.current.dirty,
      save: () => latest.current.save(),
      onState: setState,
    });
    return {
      core,
      confirm: (reason: GuardReason, target?: string | null) => core.confirm(reason, target),
      save: () => core.save(),
      discard: () => core.discard(),
      cancel: () => core.cancel(),
    };
  });
  useEffect(() => {
    guard.core.revive();
    return () => guard.core.dispose();
  }, [guard]);
  return { state, confirm: guard.confirm, save: guard.save, discard: guard.discard, cancel: guard.cancel };
}
