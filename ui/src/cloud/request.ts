// Every call the interface makes to the cloud service passes `cloudRequest`.
// The desktop performer checks each call against the route table copy and
// only then hands it to the host as one `cloud_request`; the host adds the
// session cookies, which the page never sees.
import { cloudSessionSchema, type CloudSession, type DesktopBridge } from '../bridge';
import { checkRoute, isUuid } from './routes';
import type { DesktopCloudSession } from './session';
import type { CloudSessionCoordinator } from './coordinator';

export class CloudHttpError extends Error {
  readonly status: number;
  readonly code: string;
  readonly retryAfterSeconds: number | undefined;
  readonly expectedUserId: string | undefined;

  constructor(status: number, code: string, retryAfterSeconds?: number, expectedUserId?: string) {
    super(code);
    this.name = 'CloudHttpError';
    this.status = status;
    this.code = code;
    this.retryAfterSeconds = retryAfterSeconds;
    this.expectedUserId = expectedUserId;
  }
}

/** The plain abort: the caller's signal fired or the host answered cancelled. */
export function abortError(): Error {
  const error = new Error('The operation was aborted.');
  error.name = 'AbortError';
  return error;
}

/** An answer of an account generation or host session epoch that is no longer current. */
export class SessionSupersededError extends Error {
  constructor() {
    super('session_superseded');
    this.name = 'AbortError';
  }
}

/** Both abort forms; pages drop them silently. */
export const isAbort = (error: unknown): boolean => error instanceof Error && error.name === 'AbortError';

const RETRY_CAP_SECONDS = 3600;

function retryOf(value: unknown): number | undefined {
  return typeof value === 'number' && Number.isInteger(value) && value > 0 ? Math.min(RETRY_CAP_SECONDS, value) : undefined;
}

/** A host error code as the error a page sees. */
export function mapHostCloudError(error: { readonly code: string; readonly retryAfterSeconds?: number | undefined }): Error {
  const retry = retryOf(error.retryAfterSeconds);
  switch (error.code) {
    case 'aborted':
      return abortError();
    case 'epoch_superseded':
    case 'actor_mismatch':
    case 'unknown_actor':
      return new SessionSupersededError();
    case 'network':
    case 'timeout':
    case 'insecure_transport':
    case 'redirect_refused':
      return new CloudHttpError(0, 'network', retry);
    case 'response_too_large':
    case 'malformed_response':
      return new CloudHttpError(502, 'unavailable');
    case 'request_too_large':
      return new CloudHttpError(413, 'size');
    case 'route_not_allowed':
      return new CloudHttpError(400, 'route_not_allowed');
    case 'auth_pending_check_required':
      return new CloudHttpError(409, 'auth_pending_check_required');
    default:
      return new CloudHttpError(503, error.code, retry);
  }
}

export interface PerformerCall {
  readonly method: string;
  readonly path: string;
  readonly body?: unknown;
  readonly organization?: string | undefined;
  readonly signal?: AbortSignal | undefined;
  readonly expectedActor: string | null;
}

export interface PerformerAnswer {
  readonly status: number;
  readonly ok: boolean;
  readonly data: unknown;
  readonly retryAfter: string | null;
}

export type CloudPerformer = (call: PerformerCall) => Promise<PerformerAnswer>;

const refused = () => new CloudHttpError(400, 'route_not_allowed');

function signalReason(signal: AbortSignal | undefined): Error {
  const reason: unknown = signal?.reason;
  return reason instanceof Error ? reason : abortError();
}

interface HostEnvelope {
  readonly ok?: unknown;
  readonly cancelled?: unknown;
  readonly value?: { status?: unknown; body?: unknown; retryAfterSeconds?: unknown; session?: unknown };
  readonly error?: { code?: unknown; retryAfterSeconds?: unknown };
}

export interface DesktopPerformerPorts {
  readonly bridge: Pick<DesktopBridge, 'invoke'>;
  readonly session: DesktopCloudSession;
  readonly newId?: () => string;
}

/** The performer that sends checked calls to the host. */
export function createDesktopPerformer({ bridge, session, newId = () => crypto.randomUUID() }: DesktopPerformerPorts): CloudPerformer {
  const readSession = async (): Promise<CloudSession | null> => {
    try {
      const parsed = cloudSessionSchema.safeParse(await bridge.invoke('cloud_session'));
      return parsed.success ? parsed.data : null;
    } catch {
      return null;
    }
  };
  return async (call) => {
    const { signal } = call;
    if (signal?.aborted) throw signalReason(signal);
    const checked = checkRoute(call.method, call.path);
    if (!checked) throw refused();
    const authority = checked.rule.cookieAuthority;
    const requestId = newId();
    const input: Record<string, unknown> = {
      requestId,
      epoch: session.current.epoch,
      method: call.method,
      path: checked.path,
      protocol: '2',
    };
    // The host reads an absent actor and null alike; absent keeps the record minimal.
    if (call.expectedActor !== null) input.expectedActor = call.expectedActor;
    if (checked.query) input.query = { ...checked.query };
    if (call.organization !== undefined) input.organization = call.organization;
    if (call.body !== undefined) input.body = call.body;
    if (authority && call.method === 'POST') input.remember = session.remember;
    const onAbort = () => {
      bridge.invoke('cloud_abort', { requestId }).catch(() => {});
    };
    signal?.addEventListener('abort', onAbort, { once: true });
    if (authority) session.beginAuthority();
    let envelope: HostEnvelope | null = null;
    try {
      envelope = ((await bridge.invoke('cloud_request', input)) ?? {}) as HostEnvelope;
    } catch {
      // The bridge itself failed: no HTTP answer was obtained.
    } finally {
      signal?.removeEventListener('abort', onAbort);
    }
    if (authority) {
      const own = cloudSessionSchema.safeParse(envelope?.ok === true ? envelope.value?.session : undefined);
      if (own.success) session.finishAuthority(own.data, 'own');
      else session.finishAuthority(await readSession(), 'event');
    }
    if (envelope === null) throw new CloudHttpError(0, 'network');
    if (envelope.ok !== true) {
      if (envelope.cancelled === true) throw signalReason(signal);
      const code = typeof envelope.error?.code === 'string' ? envelope.error.code : 'internal';
      const retry = typeof envelope.error?.retryAfterSeconds === 'number' ? envelope.error.retryAfterSeconds : undefined;
      throw mapHostCloudError({ code, retryAfterSeconds: retry });
    }
    const value = envelope.value ?? {};
    const status = typeof value.status === 'number' ? value.status : 0;
    const answered = cloudSessionSchema.safeParse(value.session);
    if (answered.success) {
      if (!authority) session.adopt(answered.data, 'event');
      if (answered.data.epoch < session.current.epoch) throw new SessionSupersededError();
    }
    return {
      status,
      ok: status >= 200 && status <= 299,
      data: value.body,
      retryAfter: typeof value.retryAfterSeconds === 'number' ? String(value.retryAfterSeconds) : null,
    };
  };
}

// ---------------------------------------------------------------- the request function

/** Set once when the service asks for a newer interface; never cleared while it runs. */
export const clientUpdateRequired = (() => {
  let set = false;
  const listeners = new Set<() => void>();
  return {
    get: () => set,
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    raise() {
      if (set) return;
      set = true;
      for (const listener of [...listeners]) listener();
    },
  };
})();

/** Raises a window event; there is no window in tests that do not set one. */
export function raiseWindowEvent(event: Event): void {
  if (typeof window !== 'undefined') window.dispatchEvent(event);
}

export const MFA_REQUIRED_EVENT = 'quillabrandt-cloud-mfa-required';
export const RETRY_REQUIRED_EVENT = 'quillabrandt-cloud-retry-required';
export const ACCOUNT_DELETED_EVENT = 'quillabrandt-cloud-account-deleted';

/** Whole seconds from a Retry-After text: digits, or an HTTP date (rounded up). */
export function retryAfterText(text: string | null, now = Date.now()): number | undefined {
  if (text === null) return undefined;
  const trimmed = text.trim();
  if (/^[0-9]+$/.test(trimmed)) return Number(trimmed);
  const at = Date.parse(trimmed);
  return Number.isFinite(at) ? Math.ceil((at - now) / 1000) : undefined;
}

function failureOf(answer: PerformerAnswer, now: number): CloudHttpError {
  const body = answer.data !== null && typeof answer.data === 'object' ? (answer.data as Record<string, unknown>) : {};
  const code = typeof body.code === 'string' ? body.code : 'request_failed';
  if (code === 'client_update_required') clientUpdateRequired.raise();
  if (code === 'mfa_required' || code === 'mfa_step_up_required') {
    raiseWindowEvent(new CustomEvent(MFA_REQUIRED_EVENT, { detail: { stepUp: code === 'mfa_step_up_required' } }));
  }
  let delay = retryAfterText(answer.retryAfter, now);
  if (delay === undefined || !(delay > 0)) delay = typeof body.retryAfterSeconds === 'number' ? body.retryAfterSeconds : undefined;
  const retry = delay !== undefined && delay > 0 ? Math.min(RETRY_CAP_SECONDS, Math.ceil(delay)) : undefined;
  const expected = code === 'auth_session_pending' && isUuid(body.expectedUserId) ? body.expectedUserId : undefined;
  return new CloudHttpError(answer.status, code, retry, expected);
}

const ACCOUNT_WRITES = new Set(['/register', '/verify', '/password/update', '/account/delete']);

/** Calls that may change who is signed in run one at a time through the coordinator. */
export function isAccountChanging(method: string, path: string): boolean {
  if (path === '/session') return true;
  return method !== 'GET' && (ACCOUNT_WRITES.has(path) || path.startsWith('/mfa/'));
}

export interface CloudRequestOptions {
  readonly method?: string;
  readonly body?: unknown;
  readonly organization?: string;
  readonly signal?: AbortSignal;
}

export type CloudRequest = (path: string, options?: CloudRequestOptions) => Promise<unknown>;

export interface CloudClient {
  readonly request: CloudRequest;
  setTransport(performer: CloudPerformer | null): void;
}

/** The request function over one coordinator; a window has one. */
export function createCloudClient(coordinator: CloudSessionCoordinator, now: () => number = Date.now): CloudClient {
  let performer: CloudPerformer | null = null;
  const request: CloudRequest = async (path, options = {}) => {
    const method = options.method ?? 'GET';
    const generation = coordinator.generation;
    const actor = coordinator.userId;
    const pathProper = path.split('?', 1)[0] as string;
    const attempt = async (signal: AbortSignal | undefined): Promise<unknown> => {
      if (!performer) throw new CloudHttpError(0, 'network');
      const answer = await performer({
        method,
        path,
        body: options.body,
        organization: options.organization,
        signal,
        expectedActor: typeof actor === 'string' ? actor : null,
      });
      if (!answer.ok) throw failureOf(answer, now());
      return answer.data;
    };
    if (isAccountChanging(method, pathProper)) return coordinator.run(method, pathProper, options.signal, attempt);
    if (method === 'GET' && (pathProper === '/config' || pathProper === '/capabilities')) return attempt(options.signal);
    try {
      const data = await attempt(options.signal);
      if (coordinator.generation !== generation) throw new SessionSupersededError();
      return data;
    } catch (error) {
      if (!(error instanceof CloudHttpError)) throw error;
      if (error.code !== 'session_refresh_required') {
        coordinator.reportFailure(generation, error);
        throw error;
      }
      if (coordinator.generation !== generation) throw new SessionSupersededError();
      const record = (await request('/session')) as { user?: { id?: unknown } | null } | null;
      if (coordinator.generation !== generation || typeof actor !== 'string' || record?.user?.id !== actor) {
        throw new SessionSupersededError();
      }
      if (method !== 'GET') {
        raiseWindowEvent(new Event(RETRY_REQUIRED_EVENT));
        throw new CloudHttpError(409, 'session_refreshed_retry');
      }
      try {
        return await attempt(options.signal);
      } catch (again) {
        if (again instanceof CloudHttpError && again.code !== 'session_refresh_required') coordinator.reportFailure(generation, again);
        throw again;
      }
    }
  };
  return {
    request,
    setTransport(next) {
      performer = next;
    },
  };
}
