import { afterEach, describe, expect, it, vi } from 'vitest';
import { createTeamClient, TeamApiError, type FetchLike } from './client';

type Sent = { url: string; init: RequestInit };

function answering(...responses: (() => Response)[]) {
  const sent: Sent[] = [];
  const fetch: FetchLike = (url, init) => {
    sent.push({ url, init });
    const next = responses.shift();
    if (!next) throw new Error('unexpected request');
    return Promise.resolve(next());
  };
  return { fetch, sent };
}

const json = (body: unknown, status = 200) => () =>
  new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json; charset=utf-8' } });
const raw = (text: string, type: string, status = 200) => () => new Response(text, { status, headers: { 'Content-Type': type } });
const headersOf = (s: Sent) => new Headers(s.init.headers);

async function failure(promise: Promise<unknown>): Promise<TeamApiError> {
  const error = await promise.then(
    () => undefined,
    (e: unknown) => e,
  );
  if (!(error instanceof TeamApiError)) throw new Error(`expected a TeamApiError, got ${String(error)}`);
  return error;
}

describe('teamApiRequest outcomes', () => {
  it.each<[string, () => Response, string, number, string]>([
    ['the host’s index page (HTML)', raw('<!doctype html><html></html>', 'text/html; charset=utf-8'), 'Сервер временно недоступен. Повторите попытку позже.', 200, 'invalid_response'],
    ['an answer without a content type', () => new Response('{}', { status: 200, headers: {} }), 'Сервер временно недоступен. Повторите попытку позже.', 200, 'invalid_response'],
    ['cut-off JSON', raw('{"user":', 'application/json'), 'Сервер вернул неполный ответ. Повторите попытку позже.', 200, 'invalid_response'],
    ['a 4xx with error and code', json({ error: 'Invitation expired', code: 'invite_expired' }, 410), 'Invitation expired', 410, 'invite_expired'],
    ['a 4xx with only a code', json({ code: 'forbidden' }, 403), 'Ошибка запроса', 403, 'forbidden'],
    ['a 5xx with a non-object body', json([1, 2], 500), 'Ошибка запроса', 500, 'request_error'],
    ['a 4xx whose members are not text', json({ error: 7, code: null }, 400), 'Ошибка запроса', 400, 'request_error'],
  ])('%s', async (_, response, message, status, code) => {
    const { fetch } = answering(response);
    const error = await failure(createTeamClient(fetch).teamApiRequest('/projects'));
    expect([error.message, error.status, error.code]).toEqual([message, status, code]);
  });

  it('answers the parsed body of a 2xx JSON answer, requested under /api on the same origin', async () => {
    const { fetch, sent } = answering(json({ items: [1] }, 201));
    await expect(createTeamClient(fetch).teamApiRequest('/projects')).resolves.toEqual({ items: [1] });
    expect(sent[0]?.url).toBe('/api/projects');
    expect(sent[0]?.init.credentials).toBe('same-origin');
  });

  it('lets a network failure through as it is', async () => {
    const fetch: FetchLike = () => Promise.reject(new TypeError('Failed to fetch'));
    await expect(createTeamClient(fetch).teamApiRequest('/x')).rejects.toThrow(new TypeError('Failed to fetch'));
  });
});

describe('request headers', () => {
  it('sets a JSON content type only for a non-form body without one', async () => {
    const { fetch, sent } = answering(json({}), json({}), json({}), json({}));
    const client = createTeamClient(fetch);
    await client.teamApiRequest('/a', { method: 'POST', body: '{}' });
    await client.teamApiRequest('/b', { method: 'POST', body: 'x', headers: { 'Content-Type': 'text/plain' } });
    await client.teamApiRequest('/c', { method: 'POST', body: new FormData() });
    await client.teamApiRequest('/d');
    expect(sent.map((s) => headersOf(s).get('Content-Type'))).toEqual(['application/json', 'text/plain', null, null]);
  });

  it('sends the session’s CSRF token only on non-GET, non-HEAD requests', async () => {
    const { fetch, sent } = answering(json({ user: 'u', csrf: 'tok-1' }), json({}), json({}), json({}), json({}), json({}));
    const client = createTeamClient(fetch);
    await client.loadTeamSession();
    for (const method of ['GET', 'HEAD', 'POST', 'delete', 'PATCH']) await client.teamApiRequest('/r', { method });
    expect(sent.map((s) => headersOf(s).get('X-CSRF-Token'))).toEqual([null, null, null, 'tok-1', 'tok-1', 'tok-1']);
  });

  it('sends no CSRF header before a session gave a token', async () => {
    const { fetch, sent } = answering(json({ user: 'u' }), json({}));
    const client = createTeamClient(fetch);
    await client.loadTeamSession();
    await client.teamApiRequest('/r', { method: 'POST', body: '{}' });
    expect(headersOf(sent[1]!).has('X-CSRF-Token')).toBe(false);
  });
});

describe('loadTeamSession', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it('is one GET of /api/auth/session with no body, token or content type', async () => {
    const { fetch, sent } = answering(raw('<html></html>', 'text/html'));
    const error = await failure(createTeamClient(fetch).loadTeamSession());
    expect(error.code).toBe('invalid_response');
    expect(sent).toHaveLength(1);
    const [only] = sent;
    expect([only!.url, only!.init.method, only!.init.body]).toEqual(['/api/auth/session', 'GET', undefined]);
    expect([...headersOf(only!).keys()]).toEqual([]);
  });

  it('answers the session record', async () => {
    const { fetch } = answering(json({ user: { id: 'a' }, csrf: 't' }));
    await expect(createTeamClient(fetch).loadTeamSession()).resolves.toEqual({ user: { id: 'a' }, csrf: 't' });
  });

  it('gives up after its time-out with the unavailable text, and not before', async () => {
    vi.useFakeTimers();
    let aborted = false;
    const fetch: FetchLike = (_url, init) =>
      new Promise((_resolve, reject) => {
        init.signal?.addEventListener('abort', () => {
          aborted = true;
          reject(new DOMException('aborted', 'AbortError'));
        });
      });
    const pending = failure(createTeamClient(fetch, 30_000).loadTeamSession());
    await vi.advanceTimersByTimeAsync(29_999);
    expect(aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    const error = await pending;
    expect([aborted, error.message, error.status, error.code]).toEqual([
      true,
      'Сервер временно недоступен. Повторите попытку позже.',
      0,
      'timeout',
    ]);
  });

  it('defaults to a 30 s time-out', async () => {
    vi.useFakeTimers();
    const fetch: FetchLike = (_url, init) =>
      new Promise((_resolve, reject) => init.signal?.addEventListener('abort', () => reject(new Error('aborted'))));
    const pending = failure(createTeamClient(fetch).loadTeamSession());
    await vi.advanceTimersByTimeAsync(30_000);
    expect((await pending).code).toBe('timeout');
  });
});
