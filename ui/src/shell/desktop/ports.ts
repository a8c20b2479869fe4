// Hooks that turn the host ports into values components can render.
import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import type { CloudSession, CredentialStatus } from '../../bridge';

interface Subscribable<T> {
  readonly current: T;
  subscribe(listener: (value: T) => void): () => void;
}

interface Refreshable {
  refresh(): Promise<unknown>;
}

export function useOnline(): boolean {
  return useSyncExternalStore(
    (changed) => {
      window.addEventListener('online', changed);
      window.addEventListener('offline', changed);
      return () => {
        window.removeEventListener('online', changed);
        window.removeEventListener('offline', changed);
      };
    },
    () => navigator.onLine,
    () => true,
  );
}

/** Keeps the previous object while a new value serialises to the same JSON, so nothing re-renders. */
export class StableValue<T> {
  private text: string | undefined;
  private value: T | undefined;

  take(next: T): T {
    const text = JSON.stringify(next) ?? 'undefined';
    if (this.text === text) return this.value as T;
    this.text = text;
    this.value = next;
    return next;
  }
}

function usePortValue<T>(port: Subscribable<T> | null | undefined): T | undefined {
  const stable = useRef(new StableValue<T | undefined>());
  const [value, setValue] = useState<T | undefined>(() => stable.current.take(port?.current));
  useEffect(() => {
    setValue(stable.current.take(port?.current));
    if (!port) return;
    return port.subscribe((next) => setValue(stable.current.take(next)));
  }, [port]);
  return port ? value : undefined;
}

export function useCloudPortSession(port: Subscribable<CloudSession> | null | undefined): CloudSession | undefined {
  return usePortValue(port);
}

export function useCredentialStatus(port: Subscribable<CredentialStatus | null> | null | undefined): CredentialStatus | null | undefined {
  return usePortValue(port);
}

export type VaultState = CredentialStatus['vault']['state'];

/** A store that is available but keeps nothing across restarts counts as unavailable. */
export function vaultStateForUi(vault: { state: VaultState; persistent: boolean }): VaultState {
  return vault.state === 'available' && !vault.persistent ? 'unavailable' : vault.state;
}

export function needsVaultRefresh(credential: CredentialStatus | null | undefined, session: CloudSession | null | undefined): boolean {
  if (credential) {
    if (credential.staleVaultRecord !== undefined) return true;
    if (credential.vault.state === 'locked' || credential.vault.state === 'denied') return true;
  }
  return session?.staleVaultRecord !== undefined;
}

export const VAULT_REFRESH_INTERVAL_MS = 2000;

/** Spaces refreshes at least the interval apart; `now` is injected for tests. */
export class RefreshThrottle {
  private last = Number.NEGATIVE_INFINITY;
  constructor(private readonly interval = VAULT_REFRESH_INTERVAL_MS) {}

  tryRun(now: number, run: () => void): boolean {
    if (now - this.last < this.interval) return false;
    this.last = now;
    run();
    return true;
  }
}

export function refreshPorts(ai: Refreshable | null | undefined, cloud: Refreshable | null | undefined): void {
  // Each failure leaves that port's previous status.
  ai?.refresh().catch(() => {});
  cloud?.refresh().catch(() => {});
}

type CredentialPort = Subscribable<CredentialStatus | null> & Refreshable;
type SessionPort = Subscribable<CloudSession> & Refreshable;

export function useVaultRefresh(ai: CredentialPort | null | undefined, cloud: SessionPort | null | undefined): void {
  const credential = useCredentialStatus(ai);
  const session = useCloudPortSession(cloud);
  const needed = needsVaultRefresh(credential, session);
  const throttle = useRef(new RefreshThrottle());
  useEffect(() => {
    if (!needed) return;
    const run = () => throttle.current.tryRun(performance.now(), () => refreshPorts(ai, cloud));
    run();
    const onVisible = () => {
      if (document.visibilityState === 'visible') run();
    };
    window.addEventListener('focus', run);
    document.addEventListener('visibilitychange', onVisible);
    return () => {
      window.removeEventListener('focus', run);
      document.removeEventListener('visibilitychange', onVisible);
    };
  }, [needed, ai, cloud]);
}
