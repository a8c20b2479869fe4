import { describe, expect, it } from 'vitest';
import {
  closeGuardReducer,
  guardDecision,
  guardReasonOfClose,
  IDLE_GUARD,
  type GuardEffect,
  type GuardEvent,
  type GuardReason,
  type GuardResult,
  type GuardState,
} from './reducer';

const asking = (reason: GuardReason, target: string | null = null, extra: object = {}): GuardState =>
  ({ status: 'asking', reason, target, ...extra }) as GuardState;
const saving = (reason: GuardReason, target: string | null = null): GuardState => ({ status: 'saving', reason, target });
const request = (reason: GuardReason, target?: string | null): GuardEvent => ({ type: 'request', reason, target });

describe('closeGuardReducer', () => {
  const SAME = 'unchanged';
  it.each<[string, GuardState, GuardEvent, GuardState | typeof SAME, GuardEffect | null]>([
    ['idle, request with target', IDLE_GUARD, request('open', 'b.quillabrandt'), asking('open', 'b.quillabrandt'), null],
    ['idle, request without target', IDLE_GUARD, request('new'), asking('new'), null],
    ['saving, request close', saving('open', 'a'), request('close'), SAME, { type: 'ignored', reason: 'close' }],
    ['saving, request open', saving('close'), request('open', 'b'), SAME, { type: 'ignored', reason: 'open' }],
    ['asking close, request close', asking('close'), request('close'), SAME, { type: 'ignored', reason: 'close' }],
    ['asking close, request open', asking('close'), request('open', 'b'), SAME, { type: 'ignored', reason: 'open' }],
    ['asking open, request close', asking('open', 'a', { note: 'save-failed', errorCode: 'disk_full' }), request('close', 'x'), asking('close'), { type: 'abort', reason: 'open' }],
    ['asking restart, request close', asking('restart'), request('close'), asking('close'), { type: 'abort', reason: 'restart' }],
    ['asking open, request file-association', asking('open', 'a'), request('file-association', 'b'), asking('file-association', 'b'), { type: 'abort', reason: 'open' }],
    ['asking file-association, request open', asking('file-association', 'a'), request('open', 'b'), asking('open', 'b'), { type: 'abort', reason: 'file-association' }],
    ['asking new, request open', asking('new'), request('open', 'b'), SAME, { type: 'ignored', reason: 'open' }],
    ['asking open, request new', asking('open', 'a'), request('new'), SAME, { type: 'ignored', reason: 'new' }],
    ['asking open, request restart', asking('open', 'a'), request('restart'), SAME, { type: 'ignored', reason: 'restart' }],
    ['asking, save', asking('open', 'a', { note: 'save-cancelled' }), { type: 'save' }, saving('open', 'a'), { type: 'startSave' }],
    ['saving, saved ok', saving('open', 'a'), { type: 'saved', outcome: { status: 'ok', delivery: 'durable' } }, IDLE_GUARD, { type: 'proceed', reason: 'open', target: 'a', discarded: false }],
    ['saving, saved cancelled', saving('close'), { type: 'saved', outcome: { status: 'cancelled' } }, asking('close', null, { note: 'save-cancelled' }), null],
    ['saving, saved error with code', saving('new'), { type: 'saved', outcome: { status: 'error', code: 'disk_full' } }, asking('new', null, { note: 'save-failed', errorCode: 'disk_full' }), null],
    ['saving, saved error without code', saving('close'), { type: 'saved', outcome: { status: 'error' } }, asking('close', null, { note: 'save-failed' }), null],
    ['asking, discard', asking('file-association', 'b'), { type: 'discard' }, IDLE_GUARD, { type: 'proceed', reason: 'file-association', target: 'b', discarded: true }],
    ['asking, cancel', asking('restart'), { type: 'cancel' }, IDLE_GUARD, { type: 'abort', reason: 'restart' }],
    ['idle, save', IDLE_GUARD, { type: 'save' }, SAME, null],
    ['idle, saved', IDLE_GUARD, { type: 'saved', outcome: { status: 'ok', delivery: 'durable' } }, SAME, null],
    ['idle, discard', IDLE_GUARD, { type: 'discard' }, SAME, null],
    ['idle, cancel', IDLE_GUARD, { type: 'cancel' }, SAME, null],
    ['asking, saved', asking('close'), { type: 'saved', outcome: { status: 'ok', delivery: 'durable' } }, SAME, null],
    ['saving, save', saving('close'), { type: 'save' }, SAME, null],
    ['saving, discard', saving('close'), { type: 'discard' }, SAME, null],
    ['saving, cancel', saving('close'), { type: 'cancel' }, SAME, null],
  ])('%s', (_, state, event, next, effect) => {
    const step = closeGuardReducer(state, event);
    if (next === SAME) expect(step.state).toBe(state);
    else expect(step.state).toEqual(next);
    expect(step.effect).toEqual(effect);
  });
});

describe('guard answers for the host', () => {
  it.each<[string, string]>([
    ['update', 'restart'],
    ['window', 'close'],
    ['exit', 'close'],
    ['', 'close'],
  ])('the host reason %j asks with %j', (reason, expected) => {
    expect(guardReasonOfClose(reason)).toBe(expected);
  });

  it.each<[GuardResult, string]>([
    [{ decision: 'cancel' }, 'cancel'],
    [{ decision: 'cancel', ignored: true }, 'cancel'],
    [{ decision: 'proceed', discarded: false, saved: true }, 'save'],
    [{ decision: 'proceed', discarded: true, saved: false }, 'discard'],
    [{ decision: 'proceed', discarded: false, saved: false }, 'discard'],
  ])('%j is %j', (result, decision) => {
    expect(guardDecision(result)).toBe(decision);
  });
});
