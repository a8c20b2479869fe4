// The client of a separately hosted team server, reached under "/api" on the
// page's own origin. In the desktop program that origin is the host's asset
// service, which answers unknown paths with the index page, so the content
// type check below is what turns that HTML answer into a clear failure.
import { msg } from '../i18n';

export const TEAM_UNAVAILABLE = msg('Сервер временно недоступен. Повторите попытку позже.');
export const TEAM_INCOMPLETE = msg('Сервер вернул неполный ответ. Повторите попытку позже.');
export const TEAM_REQUEST_ERROR = msg('Ошибка запроса');
export const TEAM_SERVER_UNAVAILABLE = msg('Сервер недоступен');

/** The session check gives up after this long, so the page never waits forever. */
export const TEAM_SESSION_TIMEOUT_MS = 30_000;

/** A failed team server request; `message` is a catalogue key or the server's own text. */
export class TeamApiError extends Error {
  readonly status: number;
  readonly code: string;

  constructor(message: string, status: number, code: string) {
    super(message);
    this.name = 'TeamApiError';
    this.status = status;
    this.code = code;
  }
}

export type TeamRequestOptions = RequestInit;

/** What the server answers to the session check; only `csrf` is read here. */
export type TeamSession = Record<string, unknown>;

export type FetchLike = (input: string, init: RequestInit) => Promise<Response>;

export interface TeamClient {
  teamApiRequest(path: string, options?: TeamRequestOptions): Promise<unknown>;
  loadTeamSession(): Promise<TeamSession>;
}

function textMember(body: unknown, name: string): string | undefined {
  if (body === null || typeof body !== 'object' || Array.isArray(body)) return undefined;
  const value: unknown = Object.hasOwn(body, name) ? (body as Record<string, unknown>)[name] : undefined;
  return typeof value === 'string' && value !== '' ? value : undefined;
}

/** A client with its own CSRF token holder (empty at start, memory only). */
export function createTeamClient(
  fetchImpl: FetchLike = (input, init) => globalThis.fetch(input, init),
  sessionTimeoutMs: number = TEAM_SESSION_TIMEOUT_MS,
): TeamClient {
  let csrfToken = '';

  async function teamApiRequest(path: string, options: TeamRequestOptions = {}): Promise<unknown> {
    const headers = new Headers(options.headers);
    const body = options.body;
    if (body !== undefined && body !== null && !(body instanceof FormData) && !headers.has('Content-Type')) {
      headers.set('Content-Type', 'application/json');
    }
    const method = (options.method ?? 'GET').toUpperCase();
    if (method !== 'GET' && method !== 'HEAD' && csrfToken !== '') headers.set('X-CSRF-Token', csrfToken);
    const response = await fetchImpl(`/api${path}`, { ...options, headers, credentials: 'same-origin' });
    const type = response.headers.get('Content-Type') ?? '';
    if (!type.toLowerCase().includes('application/json')) {
      throw new TeamApiError(TEAM_UNAVAILABLE, response.status, 'invalid_response');
    }
    let parsed: unknown;
    try {
      parsed = JSON.parse(await response.text());
    } catch {
      throw new TeamApiError(TEAM_INCOMPLETE, response.status, 'invalid_response');
    }
    if (response.status < 200 || response.status > 299) {
      throw new TeamApiError(
        textMember(parsed, 'error') ?? TEAM_REQUEST_ERROR,
        response.status,
        textMember(parsed, 'code') ?? 'request_error',
      );
    }
    return parsed;
  }

  async function loadTeamSession(): Promise<TeamSession> {
    const controller = new AbortController();
    let timedOut = false;
    const timer = setTimeout(() => {
      timedOut = true;
      controller.abort();
    }, sessionTimeoutMs);
    try {
      const answer = await teamApiRequest('/auth/session', { method: 'GET', signal: controller.signal });
      if (answer === null || typeof answer !== 'object' || Array.isArray(answer)) {
        throw new TeamApiError(TEAM_INCOMPLETE, 200, 'invalid_response');
      }
      const csrf = textMember(answer, 'csrf');
      if (csrf !== undefined) csrfToken = csrf;
      return answer as TeamSession;
    } catch (error) {
      // A request cut off by our own time-out reads as an unavailable server.
      if (timedOut) throw new TeamApiError(TEAM_UNAVAILABLE, 0, 'timeout');
      throw error;
    } finally {
      clearTimeout(timer);
    }
  }

  return { teamApiRequest, loadTeamSession };
}

const pageClient = createTeamClient();

/** The page's client: requests to "/api" on the page's origin. */
export const teamApiRequest = pageClient.teamApiRequest;
export const loadTeamSession = pageClient.loadTeamSession;
