import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CloudSession } from '../bridge';
import { type CloudAccountState, isAllowedExternalUrl } from '../shell';
import { account, cloudWindowOver, fakeHost, settle, snapshot, USER, OTHER_USER } from './cloud.fixture';
import { CloudPanelModel, codeOf, panelTexts, type PanelPorts, type PanelStore } from './panel-model';
import type { CloudSessionState } from './store';
import { cloudErrorTexts } from './errors';
import { CLOUD_WEBSITE } from './website';

beforeEach(() => {
  vi.stubGlobal('window', new EventTarget());
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const config = { enabled: true };

async function panelOver(host = fakeHost(), over: Partial<PanelPorts> = {}) {
  const cloud = await cloudWindowOver(host);
  const opened: string[] = [];
  const model = new CloudPanelModel({
    request: cloud.request,
    store: cloud.store,
    port: cloud.port,
    openExternal: async (link) => {
      opened.push(link);
      return { status: 'ok' };
    },
    website: 'https://quillabrandt.example',
    language: () => 'de',
    online: () => true,
    ...over,
  });
  return { host, model, opened, ...cloud };
}

/** Answers the session check with a configuration and an account. */
const checking = (record: unknown) => ({ path }: { path: string }) =>
  path === '/config' ? { status: 200, body: config } : { status: 200, body: record };

describe('state card', () => {
  const storeOf = (state: Partial<CloudSessionState>): PanelStore => ({
    get: () => ({ status: 'signedOut', user: null, session: null, config, error: '', ...state }),
    refresh: async () => {},
    accept: () => ({ user: null, organizations: [] }),
  });
  const user = { id: USER, email: 'ada@example.test' };
  const rows: [string, Partial<CloudSessionState>, Partial<CloudSession>, boolean, CloudAccountState][] = [
    ['unconfigured store', { status: 'unconfigured', config: null }, {}, true, 'disabled'],
    ['service turned off', { config: { enabled: false } }, {}, true, 'disabled'],
    ['provisional host session, no network', {}, { state: 'provisional', expectedUserId: USER }, false, 'verifying'],
    ['no network', {}, {}, false, 'offline'],
    ['signed in', { status: 'signedIn', user, session: { user, organizations: [] } }, {}, true, 'active'],
    ['signed in, second factor required', { status: 'signedIn', user, session: { user, organizations: [], mfa: { required: true } } }, {}, true, 'totpRequired'],
    ['signed out with an error', { error: 'unauthorized' }, {}, true, 'expired'],
    ['store offline, network up', { status: 'offline' }, {}, true, 'unavailable'],
    ['signed out', {}, {}, true, 'guest'],
  ];
  it.each(rows)('%s → %s', (_name, store, session, online, expected) => {
    const model = new CloudPanelModel({
      request: async () => null,
      store: storeOf(store),
      port: { session: snapshot(session), remember: false, setRemember: () => {} },
      openExternal: async () => ({ status: 'ok' }),
      website: 'https://quillabrandt.example',
      language: () => 'en',
      online: () => online,
    });
    expect(model.cardState()).toBe(expected);
  });
});

describe('signing in', () => {
  it('sends the trimmed e-mail, clears the password after every attempt and accepts the account', async () => {
    const { host, model, store } = await panelOver();
    host.answer(({ path }) => (path === '/session' ? { status: 401, body: { code: 'invalid_credentials' } } : { status: 200, body: config }));
    model.setEmail('  ada@example.test ');
    model.setPassword('wrong horse');
    await model.signIn();
    expect(host.calls.at(-1)?.input.body).toEqual({ email: 'ada@example.test', password: 'wrong horse' });
    expect(model.state).toMatchObject({ password: '', error: cloudErrorTexts.credentials });
    host.answer(() => ({ status: 200, body: account(USER), session: snapshot({ epoch: 2, state: 'signedIn', userId: USER }) }));
    model.setPassword('correct horse');
    await model.signIn();
    expect(model.state.password).toBe('');
    expect(store.get()).toMatchObject({ status: 'signedIn', user: { id: USER } });
    expect(model.cardState()).toBe('active');
  });

  it('after a 429 without a delay keeps the form disabled for 60 s, counting down', async () => {
    vi.useFakeTimers({ now: Date.parse('2026-03-01T10:00:00Z') });
    const { host, model } = await panelOver();
    await model.refreshPending(); // nothing pending: no call
    host.answer(checking(account(null)));
    model.check();
    await vi.advanceTimersByTimeAsync(0);
    host.answer(() => ({ status: 429, body: { code: 'rate_limited' } }));
    model.setEmail('ada@example.test');
    model.setPassword('x');
    await model.signIn();
    expect(model.state.error).toBe(cloudErrorTexts.limit);
    expect([model.formDisabled(), model.retrySeconds()]).toEqual([true, 60]);
    await vi.advanceTimersByTimeAsync(59_250);
    expect([model.formDisabled(), model.retrySeconds()]).toEqual([true, 1]);
    await vi.advanceTimersByTimeAsync(750);
    expect(model.retrySeconds()).toBe(0);
    const calls = host.calls.length;
    await vi.advanceTimersByTimeAsync(5_000);
    expect(host.calls).toHaveLength(calls); // nothing is repeated by itself
    // The failure left the store offline; a check brings the form back.
    host.answer(checking(account(null)));
    model.check();
    await vi.advanceTimersByTimeAsync(0);
    expect(model.formDisabled()).toBe(false);
  });

  it('keeps a pending sign-in, and a check that finds another user keeps it pending', async () => {
    const { host, model } = await panelOver();
    host.answer(() => ({ status: 503, body: { code: 'auth_session_pending', expectedUserId: USER } }));
    model.setEmail('ada@example.test');
    model.setPassword('correct horse');
    await model.signIn();
    expect(model.state).toMatchObject({ pendingUserId: USER, password: '', message: panelTexts.pendingAccepted });
    expect(model.cardState()).toBe('verifying');
    expect(model.formDisabled()).toBe(true);
    host.answer(() => ({ status: 200, body: account(OTHER_USER) }));
    await model.refreshPending();
    expect(model.state).toMatchObject({ pendingUserId: USER, error: panelTexts.differentAccount });
    // The real host refuses an answer for another user than the pending one.
    model.setMode('signin');
    host.answer(() => ({ status: 503, body: { code: 'auth_session_pending', expectedUserId: USER } }));
    await model.signIn();
    host.answer(() => ({ error: 'actor_mismatch' }));
    await model.refreshPending();
    expect(model.state).toMatchObject({ pendingUserId: USER, error: panelTexts.differentAccount });
    host.answer(() => ({ status: 200, body: account(USER) }));
    await model.refreshPending();
    expect(model.state.pendingUserId).toBeNull();
    expect(model.cardState()).toBe('active');
  });

  it('creates accounts on the website only: never POST /register', async () => {
    const { host, model, opened } = await panelOver();
    model.setMode('signup');
    await model.signIn(); // the form is not shown in this mode; a stray submit still signs in nowhere
    await model.openWebsite();
    expect(opened).toEqual(['https://quillabrandt.example/app/?lang=de']);
    expect(isAllowedExternalUrl(new CloudPanelModel({ ...({} as PanelPorts), website: CLOUD_WEBSITE, language: () => 'fr' }).websiteLink())).toBe(true);
    expect(model.state.website).toBe('opened');
    expect(host.calls.some((c) => c.path === '/register')).toBe(false);
  });

  it('starts the resend countdown after a resend', async () => {
    vi.useFakeTimers({ now: 0 });
    const { host, model } = await panelOver();
    host.answer(() => ({ status: 200, body: { ok: true } }));
    model.setEmail('ada@example.test');
    await model.resend();
    expect(model.state.message).toBe(panelTexts.resendSent);
    expect(model.resendSeconds()).toBe(60);
    await model.resend();
    expect(host.calls.filter((c) => c.path === '/email/resend')).toHaveLength(1);
  });
});

describe('two-factor protection', () => {
  const withFactors = (factors: { id: string; factorType: string; status: 'verified' | 'unverified' }[], required = false) => ({
    ...account(USER),
    mfa: { required, factors },
  });
  const F1 = '2b1f6c3e-4d5a-4b6c-8d7e-9f0a1b2c3d4e';
  const F2 = '3c2a7d4f-5e6b-4c7d-9e8f-0a1b2c3d4e5f';

  async function signedInWith(record: unknown) {
    const host = fakeHost(snapshot({ epoch: 2, state: 'signedIn', userId: USER }));
    const panel = await panelOver(host);
    host.answer(checking(record));
    await panel.store.refresh();
    return panel;
  }

  it('keeps at most six digits in the code field', () => {
    expect(codeOf('12 a3-4567')).toBe('123456');
    expect(codeOf('٣x')).toBe('');
  });

  it('shows the step while required, and verifies with the chosen factor', async () => {
    const { host, model } = await signedInWith(withFactors([{ id: F1, factorType: 'totp', status: 'verified' }], true));
    expect(model.stepPending()).toBe(true);
    expect(model.cardState()).toBe('totpRequired');
    model.setCode('12345');
    await model.verifyStep();
    expect(host.calls.some((c) => c.path === '/mfa/verify')).toBe(false);
    host.answer(({ path }) => (path === '/mfa/verify' ? { status: 400, body: { code: 'invalid_code' } } : checking(withFactors([]))({ path })));
    model.setCode('123456');
    await model.verifyStep();
    expect(host.calls.find((c) => c.path === '/mfa/verify')?.input.body).toEqual({ factorId: F1, code: '123456', expectedUserId: USER });
    expect(model.state).toMatchObject({ mfaError: panelTexts.mfaInvalidCode, code: '' });
  });

  it('enrols with the answer kept in the panel only, and forgets it when the section closes', async () => {
    const { host, model } = await signedInWith(withFactors([]));
    model.toggleSettings();
    host.answer(({ path }) =>
      path === '/mfa/enroll' ? { status: 200, body: { id: F2, uri: 'otpauth://totp/x?secret=S', secret: 'S' } } : checking(withFactors([]))({ path }),
    );
    await model.enroll('My authenticator');
    expect(host.calls.find((c) => c.path === '/mfa/enroll')?.input.body).toEqual({ name: 'My authenticator', expectedUserId: USER });
    expect(model.state.enrolled).toEqual({ id: F2, uri: 'otpauth://totp/x?secret=S', secret: 'S' });
    model.toggleSettings();
    expect(model.state.enrolled).toBeNull();
  });

  it('removes the last verified factor only with a fresh code and the confirmation box', async () => {
    const { host, model } = await signedInWith(withFactors([{ id: F1, factorType: 'totp', status: 'verified' }]));
    host.answer(({ path }) => (path.startsWith('/mfa/') ? { status: 200, body: { reauthenticationRequired: true } } : checking(withFactors([]))({ path })));
    model.startRemoving(F1);
    model.setCode('123456');
    expect(model.isLastVerified(F1)).toBe(true);
    expect(model.canRemove()).toBe(false);
    await model.remove();
    expect(host.calls.some((c) => c.path === '/mfa/unenroll')).toBe(false);
    model.confirmLastRemoval(true);
    expect(model.canRemove()).toBe(true);
    await model.remove();
    expect(host.calls.filter((c) => c.path.startsWith('/mfa/')).map((c) => c.path)).toEqual(['/mfa/verify', '/mfa/unenroll']);
    expect(model.state.notice).toBe(panelTexts.mfaRemovedSignIn);
  });

  it('opens on the step when the service asks for a second factor', async () => {
    const { model, store } = await signedInWith(account(USER));
    model.mfaRequired(true);
    expect(model.state).toMatchObject({ open: true, stepUp: true });
    expect(store.get().session?.organizations).toEqual([]);
    expect(model.stepPending()).toBe(true);
  });
});

describe('account deletion', () => {
  it('runs only its check, which the route table refuses without a host call', async () => {
    const { host, model } = await panelOver();
    host.invoked.length = 0;
    await model.checkDeletion();
    await settle();
    expect(model.state.deletion).toBe('failed');
    expect(host.invoked).toEqual([]);
  });
});
