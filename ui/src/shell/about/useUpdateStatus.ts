// The user's update actions over the update port, and what they leave
// behind: whether a check just found nothing, and the last install error.
import { useEffect, useMemo, useState, useSyncExternalStore } from 'react';
import type { UpdateState, UpdateStatus, UpdatesPort } from '../host';
import { installErrorCode, type UpdateActionId } from './update-view';

export interface UpdateActionState {
  readonly status: UpdateStatus;
  /** A check has just completed without finding anything. */
  readonly checked: boolean;
  readonly installError: string | null;
  readonly installing: boolean;
}

type Port = Pick<UpdatesPort, 'current' | 'subscribe' | 'check' | 'cancel' | 'install'>;

const clearsChecked: ReadonlySet<UpdateState> = new Set(['checking', 'downloading', 'ready', 'error']);

/** The action state after the port published a status. */
export function afterStatus(previous: UpdateActionState, status: UpdateStatus): UpdateActionState {
  if (status.state === previous.status.state) return { ...previous, status };
  const checked = previous.status.state === 'checking' && status.state === 'idle' ? true : clearsChecked.has(status.state) ? false : previous.checked;
  return { ...previous, status, checked, installError: null };
}

/** Holds the action state of one component's life; answers after `dispose` are dropped. */
export class UpdateActions {
  private state: UpdateActionState;
  private readonly listeners = new Set<() => void>();
  private readonly stop: () => void;
  private disposed = false;

  constructor(private readonly port: Port) {
    this.state = { status: port.current, checked: false, installError: null, installing: false };
    this.stop = port.subscribe((status) => this.set(afterStatus(this.state, status)));
  }

  get current(): UpdateActionState {
    return this.state;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  act = async (id: UpdateActionId): Promise<void> => {
    if (this.disposed) return;
    this.set({ ...this.state, installError: null, installing: id === 'install' ? true : this.state.installing });
    if (id !== 'install') {
      try {
        await (id === 'check' ? this.port.check() : this.port.cancel());
      } catch {
        // The port publishes the resulting state itself.
      }
      return;
    }
    let code: string | null;
    try {
      code = installErrorCode(await this.port.install());
    } catch {
      code = 'internal';
    }
    this.set({ ...this.state, installError: code, installing: false });
  };

  dispose(): void {
    this.disposed = true;
    this.stop();
    this.listeners.clear();
  }

  private set(next: UpdateActionState): void {
    if (this.disposed) return;
    this.state = next;
    for (const listener of [...this.listeners]) listener();
  }
}

export interface UpdateStatusHook extends UpdateActionState {
  act(id: UpdateActionId): void;
}

const ignore = () => () => {};

export function useUpdateStatus(port: Port): UpdateStatusHook {
  // Created in the effect, so every mount (and every new port) has one live
  // holder that its cleanup disposes.
  const [actions, setActions] = useState<UpdateActions | null>(null);
  useEffect(() => {
    const live = new UpdateActions(port);
    setActions(live);
    return () => live.dispose();
  }, [port]);
  const resting = useMemo<UpdateActionState>(() => ({ status: port.current, checked: false, installError: null, installing: false }), [port]);
  const state = useSyncExternalStore(actions?.subscribe ?? ignore, () => actions?.current ?? resting, () => actions?.current ?? resting);
  return { ...state, act: (id) => void actions?.act(id) };
}
