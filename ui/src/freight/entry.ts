// How the freight page decides what it shows: from the cloud session, an
// optional two-factor step, then its first data request. A newer run
// supersedes an older one; the older one's result is dropped.
import { CloudHttpError, isAbort, type CloudSessionState } from '../cloud';
import { msg } from '../i18n';
import type { LinkportClient, LinkportRequest } from './client';

export const LINKPORT_TEXT = {
  unconfigured: msg('Онлайн-сервис не настроен в этой установке. Локальный планировщик, PDF и файлы работают без сети.'),
  offline: msg('Нет связи с сервером. Повторите попытку позже.'),
  unavailable: msg('Сервис временно недоступен. Повторите попытку позже.'),
  wrongCode: msg('Код не подошёл. Проверьте время на устройстве и попробуйте снова.'),
} as const;

export type LinkportState =
  | { readonly kind: 'loading' }
  | { readonly kind: 'unconfigured' }
  | { readonly kind: 'signedOut' }
  /** `factorId` null: no verified authenticator, so no code can be sent. */
  | { readonly kind: 'twoFactor'; readonly factorId: string | null; readonly busy: boolean; readonly failure: string | null }
  | { readonly kind: 'error'; readonly message: string };

export interface LinkportEntryPorts {
  readonly session: () => CloudSessionState;
  /** A session check; resolves once the store holds its result. */
  readonly check: () => Promise<void>;
  readonly request: LinkportRequest;
  readonly client: LinkportClient;
}

const LOADING: LinkportState = Object.freeze({ kind: 'loading' });

/** The first verified authenticator-app factor of a GET "/mfa" answer, or null. */
export function firstVerifiedTotp(answer: unknown): string | null {
  const factors = answer !== null && typeof answer === 'object' ? (answer as { factors?: unknown }).factors : undefined;
  if (!Array.isArray(factors)) return null;
  for (const factor of factors) {
    if (factor === null || typeof factor !== 'object') continue;
    const { id, factorType, status } = factor as Record<string, unknown>;
    if (typeof id === 'string' && id.length > 0 && factorType === 'totp' && status === 'verified') return id;
  }
  return null;
}

const isWrongCode = (error: unknown) =>
  error instanceof CloudHttpError && (error.status === 400 || error.code === 'mfa_invalid_code' || error.code === 'invalid_code');

export class LinkportEntry {
  private current: LinkportState = LOADING;
  private run = 0;
  private readonly listeners = new Set<() => void>();

  constructor(private readonly ports: LinkportEntryPorts) {}

  get state(): LinkportState {
    return this.current;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  private set(state: LinkportState): void {
    this.current = state;
    for (const listener of [...this.listeners]) listener();
  }

  /** Runs the entry again from the start; "Retry" and every session change land here. */
  async enter(): Promise<void> {
    const run = ++this.run;
    this.ports.client.setLinkportActor(null);
    this.set(LOADING);
    const next = await this.decide(run);
    if (next !== null && run === this.run) this.set(next);
  }

  /** Stops every running entry: their results are dropped. */
  dispose(): void {
    this.run += 1;
  }

  private async decide(run: number): Promise<LinkportState | null> {
    let session = this.ports.session();
    if (session.status === 'checking') {
      await this.ports.check();
      if (run !== this.run) return null;
      session = this.ports.session();
    }
    if (session.status === 'unconfigured') return { kind: 'unconfigured' };
    if (session.status === 'offline' || session.status === 'checking') return { kind: 'error', message: LINKPORT_TEXT.offline };
    const user = session.user;
    if (session.status !== 'signedIn' || user === null) {
      this.ports.client.setLinkportActor(null);
      return { kind: 'signedOut' };
    }
    this.ports.client.setLinkportActor(user.id);
    try {
      if (session.session?.mfa?.required === true) {
        const factors = await this.ports.request('/mfa');
        return { kind: 'twoFactor', factorId: firstVerifiedTotp(factors), busy: false, failure: null };
      }
      await this.ports.client.linkportApi.me();
      // The network's own screens are not part of this program: even an
      // answer leaves the page on its failure state.
      return { kind: 'error', message: LINKPORT_TEXT.unavailable };
    } catch (error) {
      if (isAbort(error)) return null;
      return { kind: 'error', message: LINKPORT_TEXT.unavailable };
    }
  }

  /** Sends the six-digit code for the first verified authenticator; success runs the entry again. */
  async verify(code: string): Promise<void> {
    const state = this.current;
    if (state.kind !== 'twoFactor' || state.factorId === null || state.busy || !/^[0-9]{6}$/.test(code)) return;
    const user = this.ports.session().user;
    if (user === null) return;
    const run = this.run;
    this.set({ ...state, busy: true, failure: null });
    try {
      await this.ports.request('/mfa/verify', { method: 'POST', body: { expectedUserId: user.id, factorId: state.factorId, code } });
    } catch (error) {
      if (run !== this.run || isAbort(error)) return;
      this.set({ ...state, busy: false, failure: isWrongCode(error) ? LINKPORT_TEXT.wrongCode : LINKPORT_TEXT.unavailable });
      return;
    }
    if (run !== this.run) return;
    await this.ports.check();
    if (run === this.run) await this.enter();
  }
}
