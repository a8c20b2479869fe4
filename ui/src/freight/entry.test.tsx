import { describe, expect, it } from 'vitest';
import { renderToStaticMarkup } from 'react-dom/server';
import { account, cloudWindowOver, fakeHost, settle, snapshot, USER, type Handler } from '../cloud/cloud.fixture';
import type { CloudSessionState } from '../cloud';
import { createLinkportClient } from './client';
import { LinkportEntry, LINKPORT_TEXT, type LinkportEntryPorts } from './entry';
import { LinkportView } from './LinkportWorkspace';

const FACTOR = '6a2f41a3-c54c-4b1f-8d3e-2f1c9a7b5e40';

/** The real request function over a fake host that answers the session check from a script. */
async function entryOver(handler: Handler) {
  const host = fakeHost(snapshot({ state: 'signedIn', userId: USER, epoch: 2 }));
  host.answer(handler);
  const cloud = await cloudWindowOver(host);
  const client = createLinkportClient(cloud.request);
  const ports: LinkportEntryPorts = { session: () => cloud.store.get(), check: () => cloud.store.refresh(), request: cloud.request, client };
  await cloud.store.refresh();
  host.calls.length = 0;
  host.invoked.length = 0;
  return { host, client, entry: new LinkportEntry(ports) };
}

const session = (record: unknown): Handler => ({ path }) =>
  path === '/config' ? { status: 200, body: { enabled: true } } : path === '/session' ? { status: 200, body: record } : { status: 500, body: {} };
const signedIn = session(account(USER));
const pendingStep = (mfa: Handler): Handler => (call) =>
  call.path === '/mfa' || call.path === '/mfa/verify' ? mfa(call) : session({ ...account(USER), mfa: { required: true } })(call);
const factors = (list: unknown[]): Handler => ({ path }) => (path === '/mfa' ? { status: 200, body: { factors: list } } : { status: 400, body: { code: 'mfa_invalid_code' } });

describe('the freight entry', () => {
  it.each<[string, Handler, unknown]>([
    ['an installation without the service', () => ({ status: 200, body: { enabled: false } }), { kind: 'unconfigured' }],
    ['no connection', () => ({ error: 'network' }), { kind: 'error', message: LINKPORT_TEXT.offline }],
    ['nobody signed in', session(account(null)), { kind: 'signedOut' }],
    ['a pending step without a verified authenticator', pendingStep(factors([{ id: FACTOR, factorType: 'totp', status: 'unverified' }])), { kind: 'twoFactor', factorId: null, busy: false, failure: null }],
    ['a pending step with one', pendingStep(factors([{ id: 'phone', factorType: 'phone', status: 'verified' }, { id: FACTOR, factorType: 'totp', status: 'verified' }])), { kind: 'twoFactor', factorId: FACTOR, busy: false, failure: null }],
    ['a signed-in user', signedIn, { kind: 'error', message: LINKPORT_TEXT.unavailable }],
  ])('%s', async (_, handler, expected) => {
    const { entry } = await entryOver(handler);
    await entry.enter();
    expect(entry.state).toEqual(expected);
  });

  it('refuses the first data request and every retry before the host, with the user as the expected actor', async () => {
    const { host, client, entry } = await entryOver(signedIn);
    const shown: string[] = [];
    entry.subscribe(() => shown.push(entry.state.kind));
    await entry.enter();
    await entry.enter();
    expect(shown).toEqual(['loading', 'error', 'loading', 'error']);
    expect(client.actor()).toBe(USER);
    expect(host.invoked.filter((command) => command === 'cloud_request')).toEqual([]);
  });

  it('asks the two-factor routes only, sends the code for the first verified authenticator and reads a wrong code', async () => {
    const { host, entry } = await entryOver(pendingStep(factors([{ id: FACTOR, factorType: 'totp', status: 'verified' }])));
    await entry.enter();
    await entry.verify('12345');
    expect(host.calls.map((c) => c.path)).toEqual(['/mfa']);
    await entry.verify('123456');
    expect(entry.state).toMatchObject({ kind: 'twoFactor', busy: false, failure: LINKPORT_TEXT.wrongCode });
    expect(host.calls.map((c) => [c.method, c.path])).toEqual([['GET', '/mfa'], ['POST', '/mfa/verify']]);
    expect(host.calls[1]?.input.body).toEqual({ expectedUserId: USER, factorId: FACTOR, code: '123456' });
  });

  it('runs the entry again after a verified code', async () => {
    let verified = false;
    const { entry } = await entryOver((call) => {
      if (call.path === '/mfa/verify') {
        verified = true;
        return { status: 200, body: {} };
      }
      if (call.path === '/mfa') return factors([{ id: FACTOR, factorType: 'totp', status: 'verified' }])(call);
      return session({ ...account(USER), mfa: { required: !verified } })(call);
    });
    await entry.enter();
    await entry.verify('123456');
    await settle();
    expect(entry.state).toEqual({ kind: 'error', message: LINKPORT_TEXT.unavailable });
  });

  it('drops the result of an older run', async () => {
    const state = (over: Partial<CloudSessionState>): CloudSessionState => ({ status: 'checking', user: null, session: null, config: null, error: '', ...over });
    let current = state({});
    let finishCheck = () => {};
    const client = createLinkportClient(async () => {
      throw new Error('no request expected');
    });
    const entry = new LinkportEntry({
      session: () => current,
      check: () => new Promise<void>((resolve) => (finishCheck = resolve)),
      request: async () => null,
      client,
    });
    const older = entry.enter();
    current = state({ status: 'signedOut' });
    await entry.enter();
    expect(entry.state).toEqual({ kind: 'signedOut' });
    current = state({ status: 'unconfigured' });
    finishCheck();
    await older;
    expect(entry.state).toEqual({ kind: 'signedOut' });
  });
});

describe('the freight page', () => {
  const html = (state: Parameters<typeof LinkportView>[0]['state']) => renderToStaticMarkup(<LinkportView state={state} onRetry={() => {}} onVerify={() => {}} />);

  it.each<[string, Parameters<typeof LinkportView>[0]['state'], string[], string[]]>([
    ['loading', { kind: 'loading' }, ['Loading Linkport…'], ['<button']],
    ['signed out', { kind: 'signedOut' }, ['Sign in to work in Linkport', 'Sign in or create a free account'], ['<form']],
    ['no authenticator', { kind: 'twoFactor', factorId: null, busy: false, failure: null }, ['To act as an operator, enable two-factor protection in the cloud account menu.'], ['<form', '<input']],
    ['a code form', { kind: 'twoFactor', factorId: FACTOR, busy: false, failure: LINKPORT_TEXT.wrongCode }, ['Enter the authenticator code to continue', 'Six-digit code', 'The code did not match. Check the device time and try again.', 'Confirm'], []],
    ['the failure', { kind: 'error', message: LINKPORT_TEXT.unavailable }, ['The service is temporarily unavailable. Try again later.', '>Retry<'], []],
  ])('%s: the hero above the state', (_, state, shown, absent) => {
    const text = html(state);
    for (const part of ['QUILLABRANDT LINKPORT · TEST', 'Container transport network', 'Freight is paid to the forwarder directly.', ...shown]) expect(text).toContain(part);
    for (const part of absent) expect(text).not.toContain(part);
  });
});
