// The cloud session store every cloud page reads: checking, signed in,
// signed out, offline or unconfigured, with the account record and the
// service configuration. It follows the coordinator's announcements.
import { readCloudAccountSession, type CloudAccountSession, type CloudUser } from './account';
import type { Announcement, CloudSessionCoordinator } from './coordinator';
import { CloudHttpError, SessionSupersededError, isAbort, type CloudRequest } from './request';

export type CloudSessionStatus = 'checking' | 'signedIn' | 'signedOut' | 'offline' | 'unconfigured';

export interface CloudConfig {
  readonly enabled: boolean;
  readonly [key: string]: unknown;
}

export interface CloudSessionState {
  readonly status: CloudSessionStatus;
  readonly user: CloudUser | null;
  readonly session: CloudAccountSession | null;
  readonly config: CloudConfig | null;
  readonly error: string;
}

export const INITIAL_CLOUD_SESSION: CloudSessionState = Object.freeze({ status: 'checking', user: null, session: null, config: null, error: '' });

export const RECHECK_INTERVAL_MS = 30_000;

export interface CloudSessionStoreOptions {
  readonly now?: () => number;
  /** Window focus and visibility; null where there is no window. */
  readonly page?: {
    onReturn(listener: () => void): () => void;
    visible(): boolean;
  } | null;
}

function browserPage(): CloudSessionStoreOptions['page'] {
  if (typeof window === 'undefined' || typeof document === 'undefined') return null;
  return {
    onReturn(listener) {
      const visible = () => {
        if (document.visibilityState === 'visible') listener();
      };
      window.addEventListener('focus', listener);
      document.addEventListener('visibilitychange', visible);
      return () => {
        window.removeEventListener('focus', listener);
        document.removeEventListener('visibilitychange', visible);
      };
    },
    visible: () => document.visibilityState !== 'hidden',
  };
}

function readConfig(value: unknown): CloudConfig {
  if (value === null || typeof value !== 'object' || typeof (value as { enabled?: unknown }).enabled !== 'boolean') {
    throw new CloudHttpError(502, 'invalid_cloud_config');
  }
  return value as CloudConfig;
}

export class CloudSessionStore {
  private state: CloudSessionState = INITIAL_CLOUD_SESSION;
  private readonly listeners = new Set<() => void>();
  private readonly checks = new Map<number, Promise<void>>();
  private automatic = true;
  private checkRan = false;
  private configLoaded = false;
  private lastCheckAt = Number.NEGATIVE_INFINITY;
  private signOutGeneration: number | null = null;
  private beforeSignOut: Pick<CloudSessionState, 'user' | 'session'> = { user: null, session: null };
  private stopReturn: (() => void) | null = null;
  private readonly now: () => number;
  private readonly page: CloudSessionStoreOptions['page'];
  private readonly stopCoordinator: () => void;

  constructor(
    private readonly coordinator: CloudSessionCoordinator,
    private readonly request: CloudRequest,
    options: CloudSessionStoreOptions = {},
  ) {
    this.now = options.now ?? Date.now;
    this.page = options.page === undefined ? browserPage() : options.page;
    this.stopCoordinator = coordinator.subscribe((announcement) => this.announced(announcement));
  }

  get(): CloudSessionState {
    return this.state;
  }

  subscribe = (listener: () => void): (() => void) => {
    const first = this.listeners.size === 0;
    this.listeners.add(listener);
    if (first) {
      this.stopReturn = this.page?.onReturn(() => this.returned()) ?? null;
      if (this.automatic) void this.refresh();
    }
    return () => {
      this.listeners.delete(listener);
      if (this.listeners.size === 0) {
        this.stopReturn?.();
        this.stopReturn = null;
      }
    };
  };

  dispose(): void {
    this.stopCoordinator();
    this.stopReturn?.();
    this.listeners.clear();
  }

  /** The desktop port checks on its own terms; without a check yet, nobody is signed in. */
  setAutomaticChecks(on: boolean): void {
    this.automatic = on;
    if (!on && !this.checkRan && this.state.status === 'checking') this.set({ status: 'signedOut' });
  }

  private set(patch: Partial<CloudSessionState>): void {
    this.state = { ...this.state, ...patch };
    for (const listener of [...this.listeners]) listener();
  }

  private returned(): void {
    if (!(this.automatic || this.checkRan)) return;
    if (this.page && !this.page.visible()) return;
    if (this.now() - this.lastCheckAt < RECHECK_INTERVAL_MS) return;
    void this.refresh();
  }

  /** One session check per coordinator generation; a second request shares it. */
  refresh(): Promise<void> {
    const generation = this.coordinator.generation;
    const running = this.checks.get(generation);
    if (running) return running;
    const check = this.check(generation).finally(() => {
      this.checks.delete(generation);
      if (this.coordinator.generation !== generation && !this.configLoaded && this.listeners.size > 0) void this.refresh();
    });
    this.checks.set(generation, check);
    return check;
  }

  private async check(generation: number): Promise<void> {
    this.lastCheckAt = this.now();
    this.checkRan = true;
    try {
      let config: CloudConfig;
      try {
        config = readConfig(await this.request('/config'));
      } catch (error) {
        if (error instanceof CloudHttpError && (error.status === 401 || error.status === 403)) {
          throw new CloudHttpError(503, 'cloud_config_unavailable', error.retryAfterSeconds);
        }
        throw error;
      }
      if (this.coordinator.generation !== generation) return;
      this.configLoaded = true;
      if (!config.enabled) {
        this.set({ status: 'unconfigured', config, user: null, session: null });
        return;
      }
      this.set({ config });
      const record = readCloudAccountSession(await this.request('/session'));
      if (this.coordinator.generation !== generation) return;
      this.applyRecord(record);
    } catch (error) {
      this.failed(generation, error);
    }
  }

  private applyRecord(record: CloudAccountSession): void {
    this.set({ status: record.user ? 'signedIn' : 'signedOut', user: record.user, session: record, error: '' });
  }

  private failed(generation: number, error: unknown): void {
    if (generation !== this.coordinator.generation || error instanceof SessionSupersededError) return;
    const code = error instanceof CloudHttpError ? error.code : isAbort(error) ? 'aborted' : 'network';
    const status = error instanceof CloudHttpError ? error.status : undefined;
    if (status === 401) {
      this.set({ status: 'signedOut', error: code, user: null, session: null });
      return;
    }
    const duringSignOut = this.signOutGeneration === generation;
    if (status === undefined || status === 0 || status >= 500 || status === 429 || this.state.status === 'checking' || duringSignOut) {
      const known = duringSignOut ? this.beforeSignOut : { user: this.state.user, session: this.state.session };
      this.set({ status: 'offline', error: code, ...known });
      return;
    }
    this.set({ error: code });
  }

  private announced(announcement: Announcement): void {
    switch (announcement.kind) {
      case 'session':
        this.applyRecord(announcement.record);
        return;
      case 'signingOut':
        this.signOutGeneration = announcement.generation;
        this.beforeSignOut = { user: this.state.user, session: this.state.session };
        this.set({ status: 'checking', user: null, session: null });
        return;
      case 'signedOut':
        this.set({ status: 'signedOut', user: null, session: null, error: '' });
        return;
      case 'failure':
        this.failed(announcement.generation, announcement.error);
        return;
      case 'invalidated': {
        if (announcement.remote) this.set({ status: announcement.signedOut ? 'signedOut' : 'checking', user: null, session: null });
        else this.set({ status: 'checking' });
        if (this.automatic || this.checkRan) void this.refresh();
        else if (announcement.remote && !announcement.signedOut) this.set({ status: 'signedOut' });
        return;
      }
    }
  }

  /** A sign-in answer: validated, then handed to the coordinator. */
  accept(value: unknown): CloudAccountSession {
    return this.coordinator.accept(value);
  }

  signOut(): Promise<unknown> {
    return this.request('/session', { method: 'DELETE' });
  }
}
