import { describe, expect, it } from 'vitest';
import type { UpdateInstallOutcome, UpdateState, UpdateStatus } from '../host/updates';
import { afterStatus, UpdateActions, type UpdateActionState } from './useUpdateStatus';

const status = (state: UpdateState): UpdateStatus => ({ state, version: null, error: null });

class FakePort {
  current: UpdateStatus = status('idle');
  calls: string[] = [];
  install: () => Promise<UpdateInstallOutcome> = () => Promise.resolve({ status: 'asked' });
  private listeners = new Set<(s: UpdateStatus) => void>();
  subscribe = (listener: (s: UpdateStatus) => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
  publish(state: UpdateState) {
    this.current = status(state);
    for (const l of this.listeners) l(this.current);
  }
  check = () => {
    this.calls.push('check');
    return Promise.resolve(this.current);
  };
  cancel = () => {
    this.calls.push('cancel');
    return Promise.reject(new Error('gone'));
  };
}

describe('afterStatus', () => {
  const base = (state: UpdateState, extra: Partial<UpdateActionState> = {}): UpdateActionState => ({
    status: status(state),
    checked: false,
    installError: null,
    installing: false,
    ...extra,
  });
  it.each<[string, UpdateActionState, UpdateState, boolean, string | null]>([
    ['checking to idle sets checked', base('checking'), 'idle', true, null],
    ['idle to checking clears it', base('idle', { checked: true }), 'checking', false, null],
    ['idle to disabled keeps it', base('idle', { checked: true }), 'disabled', true, null],
    ['to error clears it', base('idle', { checked: true }), 'error', false, null],
    ['a change of state clears the install error', base('ready', { installError: 'session_busy' }), 'idle', false, null],
    ['the same state keeps the install error', base('ready', { installError: 'session_busy' }), 'ready', false, 'session_busy'],
  ])('%s', (_, before, next, checked, installError) => {
    const after = afterStatus(before, status(next));
    expect([after.checked, after.installError, after.status.state]).toEqual([checked, installError, next]);
  });
});

describe('UpdateActions', () => {
  it('a check that finds nothing leaves "checked" until the next check starts', async () => {
    const port = new FakePort();
    const actions = new UpdateActions(port);
    await actions.act('check');
    port.publish('checking');
    port.publish('idle');
    expect(actions.current.checked).toBe(true);
    port.publish('checking');
    expect(actions.current.checked).toBe(false);
    expect(port.calls).toEqual(['check']);
  });

  it('a failed cancel is ignored', async () => {
    const port = new FakePort();
    const actions = new UpdateActions(port);
    await expect(actions.act('cancel')).resolves.toBeUndefined();
    expect(port.calls).toEqual(['cancel']);
  });

  it.each<[string, () => Promise<UpdateInstallOutcome>, string | null]>([
    ['asked', () => Promise.resolve({ status: 'asked' }), null],
    ['session busy', () => Promise.resolve({ status: 'error', code: 'session_busy' }), 'session_busy'],
    ['rejected', () => Promise.reject(new Error('bridge gone')), 'internal'],
  ])('install answered %s', async (_, install, code) => {
    const port = new FakePort();
    port.install = install;
    const actions = new UpdateActions(port);
    const running = actions.act('install');
    expect(actions.current.installing).toBe(true);
    await running;
    expect([actions.current.installing, actions.current.installError]).toEqual([false, code]);
  });

  it('the next action clears the install error at once', async () => {
    const port = new FakePort();
    port.install = () => Promise.resolve({ status: 'error', code: 'write_failed' });
    const actions = new UpdateActions(port);
    await actions.act('install');
    void actions.act('check');
    expect(actions.current.installError).toBeNull();
  });

  it('drops answers and statuses after it is disposed', async () => {
    const port = new FakePort();
    let answer: (o: UpdateInstallOutcome) => void = () => {};
    port.install = () => new Promise((resolve) => (answer = resolve));
    const actions = new UpdateActions(port);
    let notified = 0;
    actions.subscribe(() => notified++);
    const running = actions.act('install');
    const before = notified;
    actions.dispose();
    answer({ status: 'error', code: 'session_busy' });
    await running;
    port.publish('checking');
    expect(notified).toBe(before);
    expect(actions.current.installError).toBeNull();
  });
});
