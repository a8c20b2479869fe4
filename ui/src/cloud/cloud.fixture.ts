// A fake host for the cloud tests: scripted cloud answers, the calls it
// saw, its session snapshot and its event.
import type { CloudSession, DesktopBridge } from '../bridge';
import { CloudSessionCoordinator, type CoordinatorEnvironment } from './coordinator';
import { createCloudClient } from './request';
import { bootCloudPort } from './port';
import { CloudSessionStore } from './store';

export const USER = '0f8fad5b-d9cb-469f-a165-70867728950e';
export const OTHER_USER = '1c9b3a2e-5d4f-4a6b-8c7d-9e0f1a2b3c4d';

export const snapshot = (over: Partial<CloudSession> = {}): CloudSession => ({
  epoch: 1,
  state: 'signedOut',
  userId: null,
  expectedUserId: null,
  remembered: false,
  storage: 'none',
  jarExpiresAt: null,
  busy: false,
  ...over,
});

export const account = (userId: string | null, email = 'ada@example.test') => ({
  user: userId ? { id: userId, email } : null,
  organizations: [],
});

export interface CloudCall {
  readonly method: string;
  readonly path: string;
  readonly input: Record<string, unknown>;
}

/** What the fake host answers to one cloud_request: an HTTP answer, or a host error code. */
export type Script =
  | { status: number; body: unknown; retryAfterSeconds?: number; session?: CloudSession }
  | { error: string; retryAfterSeconds?: number }
  | { cancelled: true }
  | { throws: true };

export type Handler = (call: CloudCall) => Script | Promise<Script>;

export function fakeHost(initial: CloudSession = snapshot()) {
  let session = initial;
  const calls: CloudCall[] = [];
  const invoked: string[] = [];
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  let handler: Handler = () => ({ status: 200, body: { enabled: true } });
  const bridge: DesktopBridge = {
    async invoke(command, input) {
      invoked.push(command);
      if (command === 'cloud_session') return session;
      if (command === 'vault_status') return { backend: 'secret-service', state: 'available', persistent: true, detail: null };
      if (command === 'cloud_forget') {
        session = snapshot({ epoch: session.epoch + 1 });
        return session;
      }
      if (command === 'cloud_abort') return { ok: true, value: null };
      if (command !== 'cloud_request') throw new Error(`unexpected ${command}`);
      const request = input as Record<string, unknown>;
      const call = { method: String(request.method), path: String(request.path), input: request };
      calls.push(call);
      const script = await handler(call);
      if ('throws' in script) throw new Error('bridge down');
      if ('cancelled' in script) return { ok: false, cancelled: true };
      if ('error' in script) return { ok: false, error: { code: script.error, retryAfterSeconds: script.retryAfterSeconds } };
      if (script.session) session = script.session;
      const value: Record<string, unknown> = { status: script.status, body: script.body, epoch: session.epoch, session };
      if (script.retryAfterSeconds !== undefined) value.retryAfterSeconds = script.retryAfterSeconds;
      return { ok: true, value };
    },
    async listen(event, listener) {
      const set = listeners.get(event) ?? new Set();
      set.add(listener);
      listeners.set(event, set);
      return () => void set.delete(listener);
    },
  };
  return {
    bridge,
    calls,
    invoked,
    answer(next: Handler) {
      handler = next;
    },
    setSession(next: CloudSession) {
      session = next;
    },
    emit(event: string, payload: unknown) {
      for (const listener of [...(listeners.get(event) ?? [])]) listener(payload);
    },
  };
}

/** A lock manager, a broadcast channel and storage shared by the windows of one test. */
export function fakeBrowser() {
  const members = new Set<(data: unknown) => void>();
  let held: Promise<unknown> = Promise.resolve();
  const locks: NonNullable<CoordinatorEnvironment['locks']> = {
    request<T>(_name: string, _options: { mode: 'exclusive' }, run: () => Promise<T>) {
      const next = held.catch(() => {}).then(run);
      held = next;
      return next;
    },
  };
  const environment = (): CoordinatorEnvironment => {
    let own: ((data: unknown) => void) | null = null;
    return {
      locks,
      channel: {
        postMessage(message) {
          // A channel delivers to every other member, never to the sender.
          const copy = structuredClone(message);
          for (const member of members) if (member !== own) queueMicrotask(() => member(copy));
        },
        addEventListener(_type, listener) {
          own = (data) => listener({ data });
          members.add(own);
        },
      },
      storage: null,
      onStorage: null,
    };
  };
  return { environment };
}

/** One window: its coordinator, request function, store and port over the fake host. */
export async function cloudWindowOver(host: ReturnType<typeof fakeHost>, environment: CoordinatorEnvironment = { locks: null, channel: null, storage: null, onStorage: null }) {
  const coordinator = new CloudSessionCoordinator(environment);
  const client = createCloudClient(coordinator);
  const store = new CloudSessionStore(coordinator, client.request, { page: null });
  const port = await bootCloudPort(host.bridge, undefined, { coordinator, client, store });
  return { coordinator, client, store, port, request: client.request };
}

/** Lets queued promise work run. */
export const settle = async (rounds = 20) => {
  for (let i = 0; i < rounds; i += 1) await Promise.resolve();
};
