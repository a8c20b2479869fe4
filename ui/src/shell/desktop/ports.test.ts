import { describe, expect, it, vi } from 'vitest';
import type { CloudSession, CredentialStatus, PlatformCapabilities } from '../../bridge/schemas';
import type { ShellPorts } from '../host/shell-ports';
import { desktopUiValue, uiCapabilities } from './context';
import { needsVaultRefresh, refreshPorts, RefreshThrottle, StableValue, vaultStateForUi } from './ports';

const credential = (store: Pick<CredentialStatus['vault'], 'state' | 'persistent'>, stale?: 'pending' | 'unprotected'): CredentialStatus =>
  ({ provider: 'openrouter', configured: false, storage: 'none', vault: { backend: 'secret-service', detail: null, ...store }, ...(stale ? { staleVaultRecord: stale } : {}) }) as CredentialStatus;
const session = (stale?: 'pending'): CloudSession =>
  ({
    epoch: 1, state: 'signedOut', userId: null, expectedUserId: null, remembered: false, storage: 'none',
    jarExpiresAt: null, busy: false, ...(stale ? { staleVaultRecord: stale } : {}),
  }) as CloudSession;

describe('vault refresh', () => {
  it.each<[string, CredentialStatus | null, CloudSession | undefined, boolean]>([
    ['available store, nothing stale', credential({ state: 'available', persistent: true }), session(), false],
    ['locked store', credential({ state: 'locked', persistent: true }), session(), true],
    ['denied store', credential({ state: 'denied', persistent: true }), undefined, true],
    ['unavailable store', credential({ state: 'unavailable', persistent: false }), session(), false],
    ['stale key record', credential({ state: 'available', persistent: true }, 'pending'), session(), true],
    ['stale session record', null, session('pending'), true],
    ['no ports', null, undefined, false],
  ])('%s', (_, c, s, expected) => {
    expect(needsVaultRefresh(c, s)).toBe(expected);
  });

  it('refreshes at most once every two seconds', () => {
    const throttle = new RefreshThrottle();
    const run = vi.fn();
    expect(throttle.tryRun(1000, run)).toBe(true);
    expect(throttle.tryRun(1500, run)).toBe(false);
    expect(throttle.tryRun(2999, run)).toBe(false);
    expect(throttle.tryRun(3000, run)).toBe(true);
    expect(run).toHaveBeenCalledTimes(2);
  });

  it('asks both ports and ignores their failures', async () => {
    const ai = { refresh: vi.fn(() => Promise.reject(new Error('locked'))) };
    const cloud = { refresh: vi.fn(() => Promise.resolve(null)) };
    refreshPorts(ai, cloud);
    await Promise.resolve();
    expect(ai.refresh).toHaveBeenCalledTimes(1);
    expect(cloud.refresh).toHaveBeenCalledTimes(1);
  });

  it.each<[Pick<CredentialStatus['vault'], 'state' | 'persistent'>, string]>([
    [{ state: 'available', persistent: true }, 'available'],
    [{ state: 'available', persistent: false }, 'unavailable'],
    [{ state: 'locked', persistent: false }, 'locked'],
  ])('shows %j as %s', (vault, shown) => {
    expect(vaultStateForUi(vault)).toBe(shown);
  });
});

describe('StableValue', () => {
  it('returns the previous object for the same content and the new one for changed content', () => {
    const stable = new StableValue<{ a: number } | undefined>();
    const first = stable.take({ a: 1 });
    expect(stable.take({ a: 1 })).toBe(first);
    const changed = { a: 2 };
    expect(stable.take(changed)).toBe(changed);
    expect(stable.take(undefined)).toBeUndefined();
  });
});

describe('interface context', () => {
  const host = (over: Partial<PlatformCapabilities>): PlatformCapabilities => ({
    kind: 'desktop', nativeFiles: true, nativeRecovery: true, cloudBroker: true, aiBroker: true, vault: 'secret-service',
    hostClose: true, fileAssociation: true, singleInstance: true, pwa: false, updater: 'none', externalLinks: 'allow-list', ...over,
  });

  it('derives the interface flags', () => {
    expect(uiCapabilities(host({}))).toEqual({ pwaInstall: false, nativeFileDialogs: true, bundledManuals: true, externalAccountFlows: true });
    expect(uiCapabilities(host({ pwa: true, nativeFiles: false, cloudBroker: false }))).toEqual({
      pwaInstall: true, nativeFileDialogs: false, bundledManuals: false, externalAccountFlows: false,
    });
  });

  it('offers confirmLeave only when the host guards closing', () => {
    const shell = (hostClose: boolean) => ({ runtime: { kind: 'desktop', platform: 'linux' }, capabilities: host({ hostClose }), actions: {}, cloud: {}, ai: {} }) as unknown as ShellPorts;
    const confirm = () => Promise.resolve(true);
    expect(desktopUiValue(shell(true), () => {}, confirm).confirmLeave).toBe(confirm);
    expect('confirmLeave' in desktopUiValue(shell(false), () => {}, confirm)).toBe(false);
  });
});
