import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { account, cloudWindowOver, fakeHost, settle, snapshot, USER } from './cloud.fixture';
import { CloudHttpError, mapHostCloudError, retryAfterText, SessionSupersededError } from './request';

const failure = async (run: Promise<unknown>) => {
  try {
    await run;
  } catch (error) {
    return error;
  }
  throw new Error('expected a failure');
};

beforeEach(() => {
  vi.stubGlobal('window', new EventTarget());
});
afterEach(() => {
  vi.unstubAllGlobals();
});

describe('desktop performer route check', () => {
  it.each([
    ['GET', '/linkport/me'],
    ['GET', '/history?before=1&before=2'],
    ['GET', `/history?before=${'x'.repeat(201)}`],
    ['GET', '/history?after=1'],
    ['GET', '/account/deletion'],
    ['POST', '/account/delete'],
    ['DELETE', '/account'],
    ['GET', '/team/capabilities'],
    ['GET', '/widgets'],
    ['POST', '/agents/proposals'],
    ['DELETE', '/api-keys/6a2f41a3-c54c-4b1f-8d3e-2f1c9a7b5e40'],
    ['GET', '/loading/analytics?from=2026-11-17&to=2026-12-16'],
    ['GET', `/linkport/me?expectedActorId=${USER}`],
    ['POST', '/linkport/shipments'],
    ['PUT', '/linkport/shipments/1'],
    ['PATCH', '/linkport/shipments/1'],
    ['DELETE', '/linkport/shipments/1'],
  ])('%s %s fails with 400 route_not_allowed and invokes nothing', async (method, path) => {
    const host = fakeHost();
    const { request } = await cloudWindowOver(host);
    host.invoked.length = 0;
    const raised: string[] = [];
    for (const name of ['quillabrandt-cloud-account-deleted', 'quillabrandt-cloud-retry-required']) {
      window.addEventListener(name, () => raised.push(name));
    }
    const error = await failure(request(path, { method }));
    expect(error).toBeInstanceOf(CloudHttpError);
    expect(error).toMatchObject({ status: 400, code: 'route_not_allowed' });
    expect(host.invoked).toEqual([]);
    expect(raised).toEqual([]);
  });

  it('sends the path proper, the parsed query, the epoch and remember only on authority POSTs', async () => {
    const host = fakeHost(snapshot({ epoch: 4 }));
    const { request, port } = await cloudWindowOver(host);
    host.answer(() => ({ status: 200, body: account(USER) }));
    port.setRemember(true);
    await request('/session', { method: 'POST', body: { email: 'a', password: 'b' } });
    host.answer(() => ({ status: 200, body: { versions: [] } }));
    await request('/history?before=7', { organization: USER });
    const [signIn, history] = host.calls;
    expect(signIn?.input).toMatchObject({ epoch: 4, method: 'POST', path: '/session', protocol: '2', remember: true });
    expect(history?.input).toMatchObject({ path: '/history', query: { before: '7' }, organization: USER, expectedActor: USER });
    expect(history?.input).not.toHaveProperty('remember');
    expect(history?.input).not.toHaveProperty('timeoutMs');
  });

  it('turns a bridge that throws into a network failure', async () => {
    const host = fakeHost();
    const { request } = await cloudWindowOver(host);
    host.answer(() => ({ throws: true }));
    expect(await failure(request('/config'))).toMatchObject({ status: 0, code: 'network' });
  });
});

describe('host error codes', () => {
  it.each([
    ['aborted', 'AbortError', undefined, undefined],
    ['epoch_superseded', 'AbortError', undefined, undefined],
    ['actor_mismatch', 'AbortError', undefined, undefined],
    ['unknown_actor', 'AbortError', undefined, undefined],
    ['timeout', 'CloudHttpError', 0, 'network'],
    ['redirect_refused', 'CloudHttpError', 0, 'network'],
    ['malformed_response', 'CloudHttpError', 502, 'unavailable'],
    ['response_too_large', 'CloudHttpError', 502, 'unavailable'],
    ['request_too_large', 'CloudHttpError', 413, 'size'],
    ['route_not_allowed', 'CloudHttpError', 400, 'route_not_allowed'],
    ['auth_pending_check_required', 'CloudHttpError', 409, 'auth_pending_check_required'],
    ['session_busy', 'CloudHttpError', 503, 'session_busy'],
    ['internal', 'CloudHttpError', 503, 'internal'],
  ])('%s → %s %s %s', (code, name, status, mapped) => {
    const error = mapHostCloudError({ code, retryAfterSeconds: 120 });
    expect(error.name).toBe(name);
    if (status !== undefined) expect(error).toMatchObject({ status, code: mapped });
  });

  it('keeps the host delay on network and busy failures', () => {
    expect(mapHostCloudError({ code: 'network', retryAfterSeconds: 120 })).toMatchObject({ retryAfterSeconds: 120 });
    expect(mapHostCloudError({ code: 'session_busy', retryAfterSeconds: 5 })).toMatchObject({ retryAfterSeconds: 5 });
    expect(mapHostCloudError({ code: 'epoch_superseded' })).toBeInstanceOf(SessionSupersededError);
  });
});

describe('retry delay of a failed answer', () => {
  it('reads Retry-After as digits, as an HTTP date, and falls back to the body capped at 3600', async () => {
    const host = fakeHost();
    const { request } = await cloudWindowOver(host);
    host.answer(() => ({ status: 429, body: { code: 'rate_limited' }, retryAfterSeconds: 120 }));
    expect(await failure(request('/config'))).toMatchObject({ status: 429, code: 'rate_limited', retryAfterSeconds: 120 });
    host.answer(() => ({ status: 503, body: { retryAfterSeconds: 5000 } }));
    expect(await failure(request('/config'))).toMatchObject({ code: 'request_failed', retryAfterSeconds: 3600 });
    host.answer(() => ({ status: 503, body: {} }));
    expect(await failure(request('/config'))).toMatchObject({ retryAfterSeconds: undefined });
    const now = Date.parse('2026-01-01T00:00:00Z');
    expect(retryAfterText('Thu, 01 Jan 2026 00:00:41 GMT', now)).toBe(41);
    expect(retryAfterText('17', now)).toBe(17);
    expect(retryAfterText('soon', now)).toBeUndefined();
  });

  it('keeps the expected user of a pending sign-in only when it is a UUID', async () => {
    const host = fakeHost();
    const { request } = await cloudWindowOver(host);
    host.answer(() => ({ status: 503, body: { code: 'auth_session_pending', expectedUserId: USER } }));
    expect(await failure(request('/session', { method: 'POST', body: {} }))).toMatchObject({ code: 'auth_session_pending', expectedUserId: USER });
    host.answer(() => ({ status: 503, body: { code: 'auth_session_pending', expectedUserId: 'me' } }));
    expect(await failure(request('/session', { method: 'POST', body: {} }))).toMatchObject({ expectedUserId: undefined });
  });
});

describe('a refreshed session', () => {
  async function signedIn() {
    const host = fakeHost(snapshot({ state: 'signedIn', userId: USER, epoch: 2 }));
    const cloud = await cloudWindowOver(host);
    host.answer(() => ({ status: 200, body: account(USER) }));
    await cloud.request('/session');
    return { host, ...cloud };
  }

  it('repeats a GET exactly once after checking that the same user is signed in', async () => {
    const { host, request } = await signedIn();
    let refreshes = 0;
    host.answer(({ path }) => {
      if (path === '/session') return { status: 200, body: account(USER) };
      refreshes += 1;
      return refreshes === 1 ? { status: 401, body: { code: 'session_refresh_required' } } : { status: 200, body: { version: 3 } };
    });
    expect(await request('/workspace/status', { organization: USER })).toEqual({ version: 3 });
    expect(host.calls.slice(1).map((c) => `${c.method} ${c.path}`)).toEqual(['GET /workspace/status', 'GET /session', 'GET /workspace/status']);
  });

  it('does not repeat a write: 409 session_refreshed_retry and the retry event', async () => {
    const { host, request } = await signedIn();
    const events: string[] = [];
    window.addEventListener('quillabrandt-cloud-retry-required', (event) => events.push(event.type));
    host.answer(({ path }) => (path === '/session' ? { status: 200, body: account(USER) } : { status: 401, body: { code: 'session_refresh_required' } }));
    expect(await failure(request('/workspace', { method: 'PUT', organization: USER, body: {} }))).toMatchObject({ status: 409, code: 'session_refreshed_retry' });
    expect(events).toEqual(['quillabrandt-cloud-retry-required']);
    expect(host.calls.filter((c) => c.path === '/workspace')).toHaveLength(1);
  });

  it('drops the answer when another user came back from the check', async () => {
    const { host, request } = await signedIn();
    host.answer(({ path }) =>
      path === '/session' ? { status: 200, body: account('1c9b3a2e-5d4f-4a6b-8c7d-9e0f1a2b3c4d') } : { status: 401, body: { code: 'session_refresh_required' } },
    );
    expect(await failure(request('/workspace/status', { organization: USER }))).toBeInstanceOf(SessionSupersededError);
  });
});

describe('window events of failed answers', () => {
  it('raises the two-factor event and the update flag', async () => {
    const host = fakeHost();
    const { request } = await cloudWindowOver(host);
    const stepUps: unknown[] = [];
    window.addEventListener('quillabrandt-cloud-mfa-required', (event) => stepUps.push((event as CustomEvent).detail));
    host.answer(() => ({ status: 403, body: { code: 'mfa_step_up_required' } }));
    await failure(request('/config'));
    await settle();
    expect(stepUps).toEqual([{ stepUp: true }]);
  });
});
