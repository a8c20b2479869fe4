// The generation of the signed-in account. Calls that may change who is
// signed in run one at a time across every window of the program (the
// browser's named lock), each window tells the others through a broadcast
// channel and a storage key, and an answer of a superseded generation never
// reaches a page.
import { browserStorage } from '../browser-storage';
import { isCloudAccountSession, readCloudAccountSession, type CloudAccountSession } from './account';
import { abortError, ACCOUNT_DELETED_EVENT, CloudHttpError, SessionSupersededError, isAbort, raiseWindowEvent } from './request';

export const CLOUD_SESSION_LOCK = 'quillabrandt-cloud-session-v1';
export const CLOUD_SESSION_CHANNEL = 'quillabrandt-cloud-session-v1';
export const CLOUD_SESSION_CHANGE_KEY = 'quillabrandt.cloud-session-change.v1';
export const SEEN_MESSAGES_MAX = 64;
export const COORDINATED_READ_TIMEOUT_MS = 20_000;

export type Announcement =
  | { readonly kind: 'session'; readonly generation: number; readonly record: CloudAccountSession }
  | { readonly kind: 'signingOut'; readonly generation: number }
  | { readonly kind: 'signedOut'; readonly generation: number }
  | { readonly kind: 'failure'; readonly generation: number; readonly error: unknown }
  | { readonly kind: 'invalidated'; readonly generation: number; readonly remote: boolean; readonly signedOut: boolean };

interface ChangeMessage {
  readonly version: 1;
  readonly id: string;
  readonly kind: 'changed' | 'signedOut';
}

/** What the coordinator needs of the browser; tests hand in fakes. */
export interface CoordinatorEnvironment {
  readonly locks?: { request<T>(name: string, options: { mode: 'exclusive' }, run: () => Promise<T>): Promise<T> } | null;
  readonly channel?: { postMessage(message: unknown): void; addEventListener(type: 'message', listener: (event: { data: unknown }) => void): void; close?(): void } | null;
  readonly storage?: Pick<Storage, 'setItem'> | null;
  /** Subscribes to other windows' storage writes. */
  readonly onStorage?: ((listener: (key: string | null, value: string | null) => void) => () => void) | null;
  readonly newId?: () => string;
}

const MESSAGE_ID = /^[A-Za-z0-9_-]{8,100}$/;

function newMessageId(): string {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  return `${Date.now().toString(36)}${Math.random().toString(36).slice(2)}`;
}

function browserEnvironment(): CoordinatorEnvironment {
  const nav = typeof navigator === 'undefined' ? undefined : (navigator as Navigator & { locks?: LockManager });
  return {
    locks: nav?.locks
      ? { request: <T,>(name: string, options: { mode: 'exclusive' }, run: () => Promise<T>) => nav.locks!.request(name, options, run) as unknown as Promise<T> }
      : null,
    channel: typeof BroadcastChannel === 'undefined' ? null : new BroadcastChannel(CLOUD_SESSION_CHANNEL),
    storage: browserStorage(),
    onStorage:
      typeof window === 'undefined'
        ? null
        : (listener) => {
            const handler = (event: StorageEvent) => listener(event.key, event.newValue);
            window.addEventListener('storage', handler);
            return () => window.removeEventListener('storage', handler);
          },
  };
}

/** Waits for a promise, unless the signal fires first. */
function raced<T>(promise: Promise<T>, signal: AbortSignal | undefined): Promise<T> {
  if (!signal) return promise;
  if (signal.aborted) return Promise.reject(abortError());
  return new Promise<T>((resolve, reject) => {
    const stop = () => reject(abortError());
    signal.addEventListener('abort', stop, { once: true });
    promise.then(
      (value) => {
        signal.removeEventListener('abort', stop);
        resolve(value);
      },
      (error: unknown) => {
        signal.removeEventListener('abort', stop);
        reject(error);
      },
    );
  });
}

export type Attempt = (signal: AbortSignal | undefined) => Promise<unknown>;

export class CloudSessionCoordinator {
  private current = 0;
  private confirmed: string | null | undefined = undefined;
  private queue: Promise<unknown> = Promise.resolve();
  private readonly reads = new Map<number, Promise<unknown>>();
  private readonly results = new WeakMap<object, number>();
  private readonly seen: string[] = [];
  private readonly listeners = new Set<(announcement: Announcement) => void>();
  private readonly env: CoordinatorEnvironment;
  private readonly stopStorage: (() => void) | null;

  constructor(env: CoordinatorEnvironment = browserEnvironment()) {
    this.env = env;
    env.channel?.addEventListener('message', (event) => this.receive(event.data));
    this.stopStorage =
      env.onStorage?.((key, value) => {
        if (key !== CLOUD_SESSION_CHANGE_KEY || value === null) return;
        try {
          this.receive(JSON.parse(value));
        } catch {
          // Not a message of ours.
        }
      }) ?? null;
  }

  get generation(): number {
    return this.current;
  }

  /** The confirmed user id: text, null (signed out) or undefined (unknown). */
  get userId(): string | null | undefined {
    return this.confirmed;
  }

  subscribe(listener: (announcement: Announcement) => void): () => void {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  }

  dispose(): void {
    this.stopStorage?.();
    this.env.channel?.close?.();
    this.listeners.clear();
  }

  private announce(announcement: Announcement): void {
    switch (announcement.kind) {
      case 'session':
        this.confirmed = announcement.record.user?.id ?? null;
        break;
      case 'signingOut':
      case 'signedOut':
        this.confirmed = null;
        break;
      case 'failure':
        if (announcement.error instanceof CloudHttpError && announcement.error.status === 401) this.confirmed = null;
        break;
      case 'invalidated':
        if (announcement.remote) this.confirmed = undefined;
        break;
    }
    for (const listener of [...this.listeners]) listener(announcement);
  }

  private broadcast(kind: ChangeMessage['kind']): void {
    const message: ChangeMessage = { version: 1, id: (this.env.newId ?? newMessageId)(), kind };
    this.remember(message.id);
    try {
      this.env.channel?.postMessage(message);
    } catch {
      // A closed channel leaves the storage key.
    }
    try {
      this.env.storage?.setItem(CLOUD_SESSION_CHANGE_KEY, JSON.stringify(message));
    } catch {
      // Storage full or refused: the channel has told the others.
    }
  }

  private remember(id: string): void {
    this.seen.push(id);
    if (this.seen.length > SEEN_MESSAGES_MAX) this.seen.splice(0, this.seen.length - SEEN_MESSAGES_MAX);
  }

  /** A message from another window. */
  receive(data: unknown): void {
    if (data === null || typeof data !== 'object') return;
    const message = data as Partial<ChangeMessage>;
    if (message.version !== 1 || typeof message.id !== 'string' || !MESSAGE_ID.test(message.id)) return;
    if (message.kind !== 'changed' && message.kind !== 'signedOut') return;
    if (this.seen.includes(message.id)) return;
    this.remember(message.id);
    this.invalidate(true, message.kind === 'signedOut');
  }

  /** The sign-in changed outside this window or interface. */
  invalidate(remote: boolean, signedOut: boolean): void {
    this.current += 1;
    this.announce({ kind: 'invalidated', generation: this.current, remote, signedOut });
  }

  /** A failure of an uncoordinated call: a 401 of the current generation ends the account's generation. */
  reportFailure(generation: number, error: unknown): void {
    if (generation !== this.current || !(error instanceof CloudHttpError) || error.status !== 401) return;
    this.current += 1;
    this.announce({ kind: 'failure', generation: this.current, error });
  }

  /** A sign-in answer handed over by a page. */
  accept(value: unknown): CloudAccountSession {
    const record = readCloudAccountSession(value);
    const noted = typeof value === 'object' && value !== null ? this.results.get(value) : undefined;
    if (noted !== undefined && noted !== this.current) throw new SessionSupersededError();
    if (noted === this.current) return record;
    this.current += 1;
    if (typeof value === 'object' && value !== null) this.results.set(value, this.current);
    this.announce({ kind: 'session', generation: this.current, record });
    return record;
  }

  private locked<T>(run: () => Promise<T>): Promise<T> {
    const locks = this.env.locks;
    return locks ? locks.request(CLOUD_SESSION_LOCK, { mode: 'exclusive' }, run) : run();
  }

  /** One account-changing or coordinated call. */
  run(method: string, path: string, signal: AbortSignal | undefined, attempt: Attempt): Promise<unknown> {
    if (signal?.aborted) return Promise.reject(abortError());
    const write = method !== 'GET' && method !== 'HEAD';
    if (write) this.current += 1;
    const generation = this.current;
    const signingOut = method === 'DELETE' && path === '/session';
    const deleting = method === 'POST' && path === '/account/delete';
    if (signingOut) this.announce({ kind: 'signingOut', generation });
    if (!write) {
      const shared = this.reads.get(generation);
      if (shared) return raced(shared, signal);
    }
    const call = async (): Promise<unknown> => {
      if (this.current !== generation) throw new SessionSupersededError();
      if (write && signal?.aborted) throw abortError();
      const own = write ? signal : AbortSignal.timeout(COORDINATED_READ_TIMEOUT_MS);
      let data: unknown;
      try {
        data = await attempt(own);
      } catch (error) {
        if (error instanceof SessionSupersededError) throw error;
        if (write) this.broadcast('changed');
        if (this.current === generation && !isAbort(error)) {
          if (error instanceof CloudHttpError && error.status === 401) {
            this.current += 1;
            this.announce({ kind: 'failure', generation: this.current, error });
          } else {
            this.announce({ kind: 'failure', generation, error });
          }
        }
        throw error;
      }
      const record = isCloudAccountSession(data) ? readCloudAccountSession(data) : null;
      if (record && typeof data === 'object' && data !== null) this.results.set(data, generation);
      if (write) this.broadcast(signingOut || deleting ? 'signedOut' : 'changed');
      if (this.current !== generation) throw new SessionSupersededError();
      if (signingOut || deleting) {
        this.announce({ kind: 'signedOut', generation });
        if (deleting) raiseWindowEvent(new Event(ACCOUNT_DELETED_EVENT));
      } else if (record) {
        this.announce({ kind: 'session', generation, record });
      } else if (write) {
        this.announce({ kind: 'invalidated', generation, remote: false, signedOut: false });
      }
      return data;
    };
    const queued = this.queue.catch(() => {}).then(() => this.locked(call));
    this.queue = queued;
    if (!write) {
      this.reads.set(generation, queued);
      const clear = () => {
        if (this.reads.get(generation) === queued) this.reads.delete(generation);
      };
      queued.then(clear, clear);
    }
    return write ? queued : raced(queued, signal);
  }
}
