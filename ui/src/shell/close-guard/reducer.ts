// The close guard's state machine: every action that would close or replace
// the workspace passes here, so at most one such question is open at a time.
import type { FileActionOutcome } from '../host';

export type GuardReason = 'close' | 'new' | 'open' | 'file-association' | 'restart';
export type GuardNote = 'save-cancelled' | 'save-failed';

export type GuardState =
  | { status: 'idle' }
  | { status: 'asking'; reason: GuardReason; target: string | null; note?: GuardNote; errorCode?: string }
  | { status: 'saving'; reason: GuardReason; target: string | null };

export type GuardEvent =
  | { type: 'request'; reason: GuardReason; target?: string | null | undefined }
  | { type: 'save' }
  | { type: 'saved'; outcome: FileActionOutcome }
  | { type: 'discard' }
  | { type: 'cancel' };

export type GuardEffect =
  | { type: 'ignored'; reason: GuardReason }
  | { type: 'abort'; reason: GuardReason }
  | { type: 'startSave' }
  | { type: 'proceed'; reason: GuardReason; target: string | null; discarded: boolean };

export interface GuardStep {
  state: GuardState;
  effect: GuardEffect | null;
}

/** What a caller of the guard's confirm receives. */
export type GuardResult =
  | { decision: 'proceed'; discarded: boolean; saved: boolean }
  | { decision: 'cancel'; ignored?: true };

export const IDLE_GUARD: GuardState = Object.freeze({ status: 'idle' });

const replacesWithFile = (reason: GuardReason) => reason === 'open' || reason === 'file-association';

export function closeGuardReducer(state: GuardState, event: GuardEvent): GuardStep {
  const same: GuardStep = { state, effect: null };
  switch (event.type) {
    case 'request': {
      const asked: GuardState = { status: 'asking', reason: event.reason, target: event.target ?? null };
      if (state.status === 'idle') return { state: asked, effect: null };
      const ignored: GuardStep = { state, effect: { type: 'ignored', reason: event.reason } };
      // Nothing interrupts a save, and a close question stays until answered.
      if (state.status === 'saving' || state.reason === 'close') return ignored;
      if (event.reason === 'close') {
        return { state: { status: 'asking', reason: 'close', target: null }, effect: { type: 'abort', reason: state.reason } };
      }
      if (replacesWithFile(state.reason) && replacesWithFile(event.reason)) {
        return { state: asked, effect: { type: 'abort', reason: state.reason } };
      }
      return ignored;
    }
    case 'save':
      if (state.status !== 'asking') return same;
      return { state: { status: 'saving', reason: state.reason, target: state.target }, effect: { type: 'startSave' } };
    case 'saved': {
      if (state.status !== 'saving') return same;
      const { outcome } = event;
      if (outcome.status === 'ok') {
        return { state: IDLE_GUARD, effect: { type: 'proceed', reason: state.reason, target: state.target, discarded: false } };
      }
      const back: GuardState = {
        status: 'asking',
        reason: state.reason,
        target: state.target,
        note: outcome.status === 'cancelled' ? 'save-cancelled' : 'save-failed',
      };
      if (outcome.status === 'error' && outcome.code !== undefined) back.errorCode = outcome.code;
      return { state: back, effect: null };
    }
    case 'discard':
      if (state.status !== 'asking') return same;
      return { state: IDLE_GUARD, effect: { type: 'proceed', reason: state.reason, target: state.target, discarded: true } };
    case 'cancel':
      if (state.status !== 'asking') return same;
      return { state: IDLE_GUARD, effect: { type: 'abort', reason: state.reason } };
  }
}

/** The guard's reason for a close request of the host. */
export function guardReasonOfClose(hostReason: string): GuardReason {
  return hostReason === 'update' ? 'restart' : 'close';
}

/** The answer the host's close gate expects for a guard result. */
export function guardDecision(result: GuardResult): 'save' | 'discard' | 'cancel' {
  if (result.decision === 'cancel') return 'cancel';
  return result.saved && !result.discarded ? 'save' : 'discard';
}
