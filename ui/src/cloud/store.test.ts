import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { account, cloudWindowOver, fakeBrowser, fakeHost, settle, snapshot, USER } from './cloud.fixture';
import { OWN_EPOCHS_MAX } from './session';

beforeEach(() => {
  vi.stubGlobal('window', new EventTarget());
});
afterEach(() => {
  vi.unstubAllGlobals();
});

const signedInHost = () => fakeHost(snapshot({ epoch: 2, state: 'signedIn', userId: USER, remembered: true, storage: 'vault' }));

describe('adopting host snapshots', () => {
  it('applies an event that arrives during POST /session after it, and only when newer', async () => {
    for (const [eventEpoch, adopted] of [
      [5, 5],
      [3, 4],
    ] as const) {
      const host = fakeHost(snapshot({ epoch: 2 }));
      const { port, request } = await cloudWindowOver(host);
      const seen: number[] = [];
      port.subscribe((s) => seen.push(s.epoch));
      host.answer(() => {
        host.emit('desktop:cloud-session', snapshot({ epoch: eventEpoch, state: 'signedIn', userId: USER }));
        expect(port.session.epoch).toBe(2); // held back while the sign-in runs
        return { status: 200, body: account(USER), session: snapshot({ epoch: 4, state: 'signedIn', userId: USER }) };
      });
      // A newer sign-in from elsewhere supersedes this answer.
      const outcome = await request('/session', { method: 'POST', body: { email: 'a', password: 'b' } }).then(
        () => 'answered',
        (error: Error) => error.message,
      );
      expect(outcome).toBe(adopted === 5 ? 'session_superseded' : 'answered');
      expect(port.session.epoch).toBe(adopted);
      expect(seen).toEqual(adopted === 5 ? [4, 5] : [4]);
    }
  });

  it('takes a changed epoch that is not its own as a remote change, and keeps at most 64 own epochs', async () => {
    const host = signedInHost();
    const { port, store, request } = await cloudWindowOver(host);
    host.answer(() => ({ status: 200, body: account(USER) }));
    await request('/session');
    expect(store.get().status).toBe('signedIn');
    host.emit('desktop:cloud-session', snapshot({ epoch: 9 }));
    expect(store.get()).toMatchObject({ status: 'signedOut', user: null });
    for (let epoch = 10; epoch < 10 + OWN_EPOCHS_MAX + 5; epoch += 1) {
      host.answer(() => ({ status: 200, body: account(null), session: snapshot({ epoch }) }));
      await request('/session', { method: 'POST', body: {} }).catch(() => {});
    }
    expect((port as unknown as { current: { epoch: number } }).current.epoch).toBe(10 + OWN_EPOCHS_MAX + 4);
  });
});

describe('signing out', () => {
  it.each([
    [{ status: 401, body: { code: 'unauthorized' } }, { status: 'signedOut', user: null }],
    [{ error: 'network' }, { status: 'offline', user: { id: USER, email: 'ada@example.test' } }],
  ] as const)('DELETE /session failing with %j leaves %j', async (script, expected) => {
    const host = signedInHost();
    const { store, request } = await cloudWindowOver(host);
    host.answer(() => ({ status: 200, body: account(USER) }));
    await request('/session');
    host.answer(() => script);
    await expect(store.signOut()).rejects.toBeTruthy();
    expect(store.get()).toMatchObject(expected);
  });

  it('passes checking → signedOut on success, and forgetting here signs the store out', async () => {
    const host = signedInHost();
    const { store, request, port } = await cloudWindowOver(host);
    host.answer(() => ({ status: 200, body: account(USER) }));
    await request('/session');
    const states: string[] = [];
    store.subscribe(() => states.push(store.get().status));
    host.answer(() => ({ status: 200, body: account(null), session: snapshot({ epoch: 3 }) }));
    await store.signOut();
    expect(states).toEqual(['checking', 'signedOut']);
    await request('/session').catch(() => {});
    host.answer(() => ({ status: 200, body: account(USER) }));
    await request('/session');
    expect(store.get().status).toBe('signedIn');
    await port.forgetDevice();
    expect(store.get()).toMatchObject({ status: 'signedOut', user: null });
  });

  it('in one window makes the other signedOut at once; it checks again only when it has checked before', async () => {
    const browser = fakeBrowser();
    const host = signedInHost();
    const first = await cloudWindowOver(host, browser.environment());
    const second = await cloudWindowOver(host, browser.environment());
    host.answer(() => ({ status: 200, body: account(USER) }));
    await first.request('/session');
    await second.request('/session');
    expect(second.store.get().status).toBe('signedIn');
    host.answer(() => ({ status: 200, body: account(null), session: snapshot({ epoch: 3 }) }));
    await first.store.signOut();
    await settle();
    expect(second.store.get()).toMatchObject({ status: 'signedOut', user: null });
    expect(host.calls.filter((c) => c.path === '/config')).toHaveLength(0);

    await second.store.refresh();
    host.calls.length = 0;
    await first.request('/session', { method: 'DELETE' });
    await settle();
    expect(host.calls.map((c) => `${c.method} ${c.path}`)).toContain('GET /config');
  });
});

describe('session checks', () => {
  it('shares one check per generation and reads only enabled of the configuration', async () => {
    const host = fakeHost();
    const { store } = await cloudWindowOver(host);
    expect(store.get().status).toBe('signedOut'); // automatic checks are off on the desktop
    host.answer(({ path }) => (path === '/config' ? { status: 200, body: { enabled: false } } : { status: 200, body: account(USER) }));
    await Promise.all([store.refresh(), store.refresh()]);
    expect(host.calls.map((c) => c.path)).toEqual(['/config']);
    expect(store.get()).toMatchObject({ status: 'unconfigured', config: { enabled: false } });
  });

  it.each([
    [{ status: 403, body: {} }, { status: 'offline', error: 'cloud_config_unavailable' }],
    [{ status: 200, body: { enabled: 'yes' } }, { status: 'offline', error: 'invalid_cloud_config' }],
    [{ error: 'network' }, { status: 'offline', error: 'network' }],
  ] as const)('a configuration answered with %j leaves %j', async (script, expected) => {
    const host = fakeHost();
    const { store } = await cloudWindowOver(host);
    host.answer(() => script);
    await store.refresh();
    expect(store.get()).toMatchObject(expected);
  });
});

describe('re-check on return', () => {
  it('checks again on focus only once a check ran and 30 s have passed', async () => {
    const host = fakeHost();
    const { coordinator, client } = await cloudWindowOver(host);
    let now = 0;
    let returned: () => void = () => {};
    const { CloudSessionStore } = await import('./store');
    const store = new CloudSessionStore(coordinator, client.request, {
      now: () => now,
      page: { onReturn: (listener) => ((returned = listener), () => {}), visible: () => true },
    });
    store.setAutomaticChecks(false);
    store.subscribe(() => {});
    host.answer(({ path }) => (path === '/config' ? { status: 200, body: { enabled: true } } : { status: 200, body: account(null) }));
    returned();
    await settle();
    expect(host.calls).toHaveLength(0);
    await store.refresh();
    now = 29_999;
    returned();
    await settle();
    expect(host.calls.filter((c) => c.path === '/config')).toHaveLength(1);
    now = 30_000;
    returned();
    await settle();
    expect(host.calls.filter((c) => c.path === '/config')).toHaveLength(2);
  });
});
