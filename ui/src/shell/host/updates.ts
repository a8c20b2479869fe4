// The update port. The host ships with its updater off, which makes the
// port inert: it never calls the host and rests at "disabled".
import { type DesktopBridge, type Unlisten, type PlatformCapabilities, desktopEventNames } from '../../bridge';

export const updateStates = ['disabled', 'idle', 'checking', 'available', 'downloading', 'ready', 'error'] as const;
export type UpdateState = (typeof updateStates)[number];
export type UpdateStatus = { state: UpdateState; version: string | null; error: { code: string } | null };
export type UpdateInstallOutcome = { status: 'asked' } | { status: 'error'; code: string };

export interface UpdatesPort {
  readonly mode: string;
  readonly current: UpdateStatus;
  subscribe(listener: (status: UpdateStatus) => void): () => void;
  refresh(): Promise<UpdateStatus>;
  check(): Promise<UpdateStatus>;
  cancel(): Promise<UpdateStatus>;
  install(): Promise<UpdateInstallOutcome>;
  dispose(): void;
}

export const restingUpdateStatus = (): UpdateStatus => ({ state: 'disabled', version: null, error: null });

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

export function normalizeUpdateStatus(value: unknown): UpdateStatus {
  if (!isRecord(value) || !(updateStates as readonly unknown[]).includes(value.state)) {
    return { state: 'error', version: null, error: { code: 'internal' } };
  }
  const version = typeof value.version === 'string' && value.version.length <= 64 ? value.version : null;
  const error = isRecord(value.error) && typeof value.error.code === 'string' ? { code: value.error.code } : null;
  return { state: value.state as UpdateState, version, error };
}

const failed = (code: string): UpdateStatus => ({ state: 'error', version: null, error: { code } });

function envelopeError(answer: Record<string, unknown>): string {
  return isRecord(answer.error) && typeof answer.error.code === 'string' ? answer.error.code : 'internal';
}

export async function createUpdatesPort(bridge: DesktopBridge, capabilities: PlatformCapabilities): Promise<UpdatesPort> {
  const enabled = capabilities.updater !== 'off';
  let current = restingUpdateStatus();
  let disposed = false;
  let unlisten: Unlisten | null = null;
  const listeners = new Set<(status: UpdateStatus) => void>();
  const publish = (status: UpdateStatus) => {
    current = status;
    for (const listener of [...listeners]) listener(status);
    return status;
  };

  const command = async (name: 'update_check' | 'update_cancel'): Promise<UpdateStatus> => {
    if (!enabled) return publish(restingUpdateStatus());
    let answer: unknown;
    try {
      answer = await bridge.invoke(name);
    } catch {
      return publish(failed('internal'));
    }
    if (!isRecord(answer)) return publish(failed('internal'));
    if (answer.ok === true) return publish(normalizeUpdateStatus(answer.value));
    if (answer.cancelled === true) return publish(failed('aborted'));
    return publish(failed(envelopeError(answer)));
  };

  const port: UpdatesPort = {
    mode: capabilities.updater,
    get current() {
      return current;
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    async refresh() {
      if (!enabled) return publish(restingUpdateStatus());
      try {
        return publish(normalizeUpdateStatus(await bridge.invoke('update_status')));
      } catch {
        return current;
      }
    },
    check: () => command('update_check'),
    cancel: () => command('update_cancel'),
    async install() {
      if (!enabled) return { status: 'error', code: 'unsupported' };
      try {
        const answer = await bridge.invoke('update_install');
        if (!isRecord(answer)) return { status: 'error', code: 'internal' };
        if (answer.ok === true) return { status: 'asked' };
        if (answer.cancelled === true) return { status: 'error', code: 'aborted' };
        return { status: 'error', code: envelopeError(answer) };
      } catch {
        return { status: 'error', code: 'internal' };
      }
    },
    dispose() {
      disposed = true;
      unlisten?.();
      unlisten = null;
      listeners.clear();
    },
  };

  if (enabled) {
    const stop = await bridge.listen(desktopEventNames.updateStatus, (payload) => {
      if (!disposed) publish(normalizeUpdateStatus(payload));
    });
    if (disposed) stop();
    else unlisten = stop;
    try {
      publish(normalizeUpdateStatus(await bridge.invoke('update_status')));
    } catch {
      // The port keeps its resting value.
    }
  }
  return port;
}
