// The sync engine bound to the panel: the stored binding, the timers of the
// passes and the account key that ends a binding of another user or space.
import { useEffect, useRef, useState } from 'react';
import type { PlanningChecks } from '../engine';
import { platformLimits } from '../shell';
import { browserStorage } from '../browser-storage';
import { msg } from '../i18n';
import type { WorkspaceSnapshot } from '../workspace';
import type { CloudDocument } from './copies';
import { CloudHttpError, type CloudRequest } from './request';
import { CloudSyncEngine, parseStoredBinding, SYNC_STORAGE_KEY, type CloudSyncBinding, type CloudSyncState } from './sync';

export const SYNC_TICK_MS = 15_000;
export const SYNC_CHANGE_DELAY_MS = 1_500;
export const SYNC_PREFERENCE_ERROR = msg('Синхронизация включена только для этого сеанса: настройку не удалось сохранить на этом устройстве.');

type SyncStorage = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

/** The stored binding, read once at start; none where storage cannot be read. */
export function readStartupBinding(storage: SyncStorage | null = browserStorage()): CloudSyncBinding | null {
  try {
    return parseStoredBinding(storage?.getItem(SYNC_STORAGE_KEY) ?? null);
  } catch {
    return null;
  }
}

/** Writes the binding while sync is on, removes it otherwise; false when storage refused. */
export function persistBinding(storage: SyncStorage | null, state: CloudSyncState): boolean {
  try {
    if (!storage) return false;
    if (state.enabled && state.binding) storage.setItem(SYNC_STORAGE_KEY, JSON.stringify(state.binding));
    else storage.removeItem(SYNC_STORAGE_KEY);
    return true;
  } catch {
    return false;
  }
}

export interface CloudSyncInputs {
  readonly userId: string | null;
  readonly organization: string | null;
  /** The panel is ready. */
  readonly ready: boolean;
  /** The workspace may be snapshotted now and no personal AI answer is pending; asked afresh at every step of a pass. */
  readonly canSnapshot: () => boolean;
  readonly revision: unknown;
  readonly getSnapshot: () => WorkspaceSnapshot;
  readonly restore: (snapshot: WorkspaceSnapshot) => Promise<void>;
  readonly checks: PlanningChecks;
  readonly request: CloudRequest;
  /** The binding's space is the selected one: the panel's copy version follows it. */
  readonly onVersion?: (version: number) => void;
  readonly storage?: SyncStorage | null;
}

export interface CloudSync {
  readonly state: CloudSyncState;
  readonly startupBinding: CloudSyncBinding | null;
  readonly preferenceError: string;
  checkpoint(snapshot: WorkspaceSnapshot, version: number): Promise<void>;
  enable(): void;
  disable(): void;
  forget(): void;
  /** The binding's user and space as the choice of space sees it. */
  binding(): { readonly userId: string; readonly organization: string } | null;
}

const visible = () => typeof document === 'undefined' || document.visibilityState !== 'hidden';
const online = () => typeof navigator === 'undefined' || navigator.onLine;

export function useCloudSync(inputs: CloudSyncInputs): CloudSync {
  const latest = useRef(inputs);
  latest.current = inputs;
  const storage = inputs.storage === undefined ? browserStorage() : inputs.storage;
  const [startup, setStartup] = useState<CloudSyncBinding | null>(() => readStartupBinding(storage));
  const startupRef = useRef(startup);
  startupRef.current = startup;
  const [preferenceError, setPreferenceError] = useState('');
  const [engine] = useState(
    () =>
      new CloudSyncEngine({
        ready: () => latest.current.ready && latest.current.userId !== null && latest.current.canSnapshot(),
        snapshot: () => latest.current.getSnapshot(),
        maxBytes: platformLimits.cloudCopyBytes,
        get checks() {
          return latest.current.checks;
        },
        status: async (organization, signal) => versionOf(await latest.current.request('/workspace/status', { organization, signal })),
        read: async (organization, signal) => {
          const body = (await latest.current.request('/workspace', { organization, signal })) as { version?: unknown; document?: unknown } | null;
          return { version: versionOf(body).version, document: body?.document ?? null };
        },
        write: async (organization, body: { expectedVersion: number; document: CloudDocument }, signal) =>
          versionOf(await latest.current.request('/workspace', { method: 'PUT', organization, body, signal })),
        restore: (snapshot) => latest.current.restore(snapshot),
        changed: (next) => {
          setState(next);
          const ok = persistBinding(storage, next);
          setPreferenceError(ok || !(next.enabled && next.binding) ? '' : SYNC_PREFERENCE_ERROR);
          if (next.binding && next.binding.organization === latest.current.organization) latest.current.onVersion?.(next.binding.version);
        },
      }),
  );
  const [state, setState] = useState<CloudSyncState>(engine.state);

  // Leaving the interface stops the engine.
  useEffect(() => () => engine.stop(), [engine]);

  // A new account key ends the binding; a startup binding resumes only for its own user and space.
  const key = inputs.userId && inputs.organization ? `${inputs.userId}:${inputs.organization}` : '';
  const lastKey = useRef('');
  useEffect(() => {
    if (key !== '' && lastKey.current !== '' && key !== lastKey.current) {
      engine.forget();
      setStartup(null);
    }
    if (key !== '') lastKey.current = key;
  }, [key, engine]);
  useEffect(() => {
    const binding = startupRef.current;
    if (!binding || key === '' || !inputs.ready) return;
    if (binding.userId !== inputs.userId) {
      engine.forget();
      setStartup(null);
    } else if (binding.organization === inputs.organization) {
      engine.resume(binding);
      setStartup(null);
      void engine.tick();
    }
  }, [key, inputs.ready, inputs.userId, inputs.organization, engine, startup]);

  // Passes: every 15 s, on the online event and on visibility changes, while sync is on.
  useEffect(() => {
    if (!state.enabled) return;
    const tick = () => {
      if (visible() && online()) void engine.tick();
    };
    const timer = setInterval(tick, SYNC_TICK_MS);
    window.addEventListener('online', tick);
    document.addEventListener('visibilitychange', tick);
    return () => {
      clearInterval(timer);
      window.removeEventListener('online', tick);
      document.removeEventListener('visibilitychange', tick);
    };
  }, [state.enabled, engine]);

  // 1.5 s after the last change.
  useEffect(() => {
    if (!state.enabled || !inputs.ready) return;
    const timer = setTimeout(() => {
      if (online()) void engine.tick();
    }, SYNC_CHANGE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [inputs.revision, state.enabled, inputs.ready, engine]);

  return {
    state,
    startupBinding: startup,
    preferenceError,
    async checkpoint(snapshot, version) {
      const { userId, organization } = latest.current;
      if (!userId || !organization) return;
      await engine.checkpoint(userId, organization, snapshot, version);
    },
    enable() {
      const { userId, organization } = latest.current;
      const binding = engine.state.binding;
      if (!binding || binding.userId !== userId || binding.organization !== organization) return;
      engine.resume(binding);
      void engine.tick();
    },
    disable() {
      engine.stop('off');
      setStartup(null);
    },
    forget() {
      engine.forget();
      setStartup(null);
    },
    binding() {
      return engine.state.binding ?? startupRef.current;
    },
  };
}

function versionOf(value: unknown): { version: number } {
  const version = (value as { version?: unknown } | null)?.version;
  if (typeof version !== 'number' || !Number.isSafeInteger(version) || version < 0) throw new CloudHttpError(502, 'invalid_workspace');
  return { version };
}
