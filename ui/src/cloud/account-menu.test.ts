import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { accountMenuView, accountTexts, menuKey, runSignOut, signOutTexts } from './account-menu';
import { account, cloudWindowOver, fakeHost, snapshot, USER } from './cloud.fixture';
import type { CloudSessionState } from './store';

beforeEach(() => {
  vi.stubGlobal('window', new EventTarget());
});
afterEach(() => {
  vi.unstubAllGlobals();
});

const user = { id: USER, email: 'ada@example.test' };
const state = (over: Partial<CloudSessionState>): CloudSessionState => ({ status: 'signedOut', user: null, session: null, config: null, error: '', ...over });

describe('account menu', () => {
  it.each([
    ['signed out', state({}), false, accountTexts.signIn, true, ['open']],
    ['checking', state({ status: 'checking' }), false, accountTexts.checking, false, ['open']],
    ['offline with a user', state({ status: 'offline', user }), false, accountTexts.offline, false, ['open', 'check', 'logOut']],
    ['unconfigured', state({ status: 'unconfigured' }), false, accountTexts.unconfigured, false, ['open', 'check']],
    ['step pending', state({ status: 'signedIn', user }), true, accountTexts.complete, false, ['open', 'logOut']],
    ['signed in', state({ status: 'signedIn', user }), false, 'ada@example.test', false, ['open', 'logOut']],
  ] as const)('%s', (_name, store, pending, label, opensPanel, items) => {
    const view = accountMenuView(store, pending);
    expect([view.label, view.opensPanel, view.items.map((i) => i.id)]).toEqual([label, opensPanel, items]);
  });

  it('shows the first letter of the e-mail when signed in', () => {
    expect(accountMenuView(state({ status: 'signedIn', user }), false).initial).toBe('A');
    expect(accountMenuView(state({}), false).initial).toBeNull();
  });

  it('moves with the arrows, Home and End, closes on Escape and leaves on Tab', () => {
    expect([menuKey('ArrowDown', 2, 3), menuKey('ArrowUp', 0, 3), menuKey('Home', 2, 3), menuKey('End', 0, 3)]).toEqual([0, 2, 0, 2]);
    expect([menuKey('Escape', 1, 3), menuKey('Tab', 1, 3), menuKey('a', 1, 3)]).toEqual(['close', 'leave', null]);
  });
});

describe('sign-out choices', () => {
  async function signedIn() {
    const host = fakeHost(snapshot({ epoch: 2, state: 'signedIn', userId: USER, remembered: true, storage: 'vault' }));
    const cloud = await cloudWindowOver(host);
    host.answer(() => ({ status: 200, body: account(USER) }));
    await cloud.request('/session');
    return { host, ...cloud };
  }

  it('signs out on the server, or keeps the dialog open with its text when offline', async () => {
    const { host, store, port } = await signedIn();
    const ports = { forgetDevice: (reason: string) => port.forgetDevice(reason), signOut: () => store.signOut() };
    host.answer(() => ({ error: 'network' }));
    expect(await runSignOut('server', ports)).toBe(signOutTexts.serverFailed);
    expect(store.get()).toMatchObject({ status: 'offline', user });
    expect(await runSignOut('forget', ports)).toBeNull();
    expect(host.invoked).toContain('cloud_forget');
    expect(store.get()).toMatchObject({ status: 'signedOut', user: null });
  });

  it('reports a forget that failed', async () => {
    expect(await runSignOut('forget', { forgetDevice: () => Promise.reject(new Error('down')), signOut: async () => null })).toBe(signOutTexts.forgetFailed);
  });
});
