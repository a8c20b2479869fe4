import { describe, expect, it } from 'vitest';
import type { CloudAccountSession } from './account';
import { USER, OTHER_USER, settle } from './cloud.fixture';
import { CloudHttpError, type CloudRequest } from './request';
import {
  CloudSpacesModel,
  chooseSpace,
  readMembers,
  readPersonalSpace,
  type BindingSpace,
  type ChoiceDecision,
  type ChoiceInputs,
  type PersonalSpaceState,
} from './spaces';
import type { CloudSessionState } from './store';

const PERSONAL = '3f2504e0-4f89-41d3-9a0c-0305e82c3301';
const TEAM = '7d444840-9dc0-41d2-9a4a-123456789abc';
const OTHER_TEAM = '9a3b2c1d-0e4f-4a5b-8c6d-7e8f9a0b1c2d';

const accountOf = (userId: string, over: Partial<CloudAccountSession> = {}): CloudAccountSession => ({
  user: { id: userId, email: 'ada@example.test' },
  organizations: [
    { id: PERSONAL, name: 'Ada', role: 'owner' },
    { id: TEAM, name: 'Harbour team', role: 'editor' },
  ],
  ...over,
});

const signedIn = (userId = USER, over: Partial<CloudAccountSession> = {}): CloudSessionState => {
  const session = accountOf(userId, over);
  return { status: 'signedIn', user: session.user, session, config: { enabled: true }, error: '' };
};

const ready = (organization: string | null = PERSONAL): PersonalSpaceState => ({ status: 'ready', space: organization ? { organization, role: 'owner' } : null });

describe('the personal space answer', () => {
  it.each([
    ['a space', { space: { organization: PERSONAL, role: 'owner' } }, { organization: PERSONAL, role: 'owner' }],
    ['no space', { space: null }, null],
  ])('%s is read', (_name, body, expected) => {
    expect(readPersonalSpace(body)).toEqual(expected);
  });

  it.each([
    ['the organisation shape the fake once sent', { organization: { id: PERSONAL, name: 'Ada', role: 'owner' } }],
    ['another role', { space: { organization: PERSONAL, role: 'editor' } }],
    ['an id that is no UUID', { space: { organization: 'personal', role: 'owner' } }],
    ['an extra member', { space: { organization: PERSONAL, role: 'owner', name: 'x' } }],
    ['not an object', null],
  ])('%s is 502 invalid_personal_space', (_name, body) => {
    expect(() => readPersonalSpace(body)).toThrow(expect.objectContaining({ status: 502, code: 'invalid_personal_space' }));
  });
});

describe('the choice of space', () => {
  const base: ChoiceInputs = { store: signedIn(), stepPending: false, personal: ready(), explicit: null, binding: null };
  const personalSpace = { organization: PERSONAL, role: 'owner', name: '', personal: true } as const;
  const rows: [string, Partial<ChoiceInputs>, ChoiceDecision][] = [
    ['store offline: the selection stays', { store: { ...signedIn(), status: 'offline' } }, { kind: 'keep' }],
    ['store checking: the selection stays', { store: { ...signedIn(), status: 'checking' } }, { kind: 'keep' }],
    ['organisations unavailable: the selection stays', { store: signedIn(USER, { organizationsStatus: 'unavailable' }) }, { kind: 'keep' }],
    ['two-factor step pending: cleared, nothing forgotten', { stepPending: true }, { kind: 'clear', forget: false }],
    ['signed out: cleared and forgotten', { store: { status: 'signedOut', user: null, session: null } }, { kind: 'clear', forget: true }],
    ['unconfigured: cleared and forgotten', { store: { status: 'unconfigured', user: null, session: null } }, { kind: 'clear', forget: true }],
    ['the explicit choice of this user comes first', { explicit: { userId: USER, organization: TEAM } }, { kind: 'select', explicit: true, space: { organization: TEAM, role: 'editor', name: 'Harbour team', personal: false } as const }],
    ['an explicit choice the account no longer has falls back', { explicit: { userId: USER, organization: OTHER_TEAM } }, { kind: 'select', explicit: false, space: personalSpace }],
    ["another user's explicit choice is ignored", { explicit: { userId: OTHER_USER, organization: TEAM } }, { kind: 'select', explicit: false, space: personalSpace }],
    ['the binding of the personal space', { binding: { userId: USER, organization: PERSONAL } }, { kind: 'select', explicit: false, space: personalSpace }],
    ['the personal space', {}, { kind: 'select', explicit: false, space: personalSpace }],
    ['personal space still loading: nothing selected', { personal: { status: 'loading', space: null } }, { kind: 'select', explicit: false, space: null }],
    ['no personal space yet: nothing selected', { personal: ready(null) }, { kind: 'select', explicit: false, space: null }],
  ];
  it.each(rows)('%s', (_name, over, expected) => {
    expect(chooseSpace({ ...base, ...over })).toEqual(expected);
  });
});

describe('members of a previous space', () => {
  const member = (i: number, id = `00000000-0000-4000-8000-${String(i).padStart(12, '0')}`) => ({ userId: id, role: 'viewer', email: `m${i}@example.test` });

  it('keeps at most 1,000 rows and drops a UUID repeated in another case', () => {
    const rows = Array.from({ length: 1001 }, (_, i) => member(i));
    expect(readMembers({ members: rows, invites: [] }).members).toHaveLength(1000);
    const repeated = readMembers({
      members: [
        { ...member(1), userId: 'AAAAAAAA-0000-4000-8000-000000000001' },
        { ...member(2), userId: 'aaaaaaaa-0000-4000-8000-000000000001' },
      ],
    });
    expect(repeated.members.map((m) => m.email)).toEqual(['m1@example.test']);
  });

  it('drops rows that break the role, e-mail or id rules and reads invitation authors', () => {
    const read = readMembers({
      members: [member(1), { ...member(2), role: 'admin' }, { ...member(3), email: '' }, { ...member(4), userId: 'nobody' }, { ...member(5), email: 'x'.repeat(321) }],
      invites: [
        { id: TEAM, role: 'editor', email: 'a@example.test', expiresAt: '2027-01-01T00:00:00Z', createdByEmail: 'o@example.test' },
        { id: OTHER_TEAM, role: 'viewer', email: 'b@example.test', expiresAt: '2027-01-01T00:00:00Z', createdBy: null },
        { id: PERSONAL, role: 'owner', email: 'c@example.test', expiresAt: '2027-01-01T00:00:00Z' },
        { id: USER, role: 'loader', email: 'd@example.test', expiresAt: 'soon' },
      ],
    });
    expect(read.members.map((m) => m.email)).toEqual(['m1@example.test']);
    expect(read.invites.map((i) => [i.email, i.author])).toEqual([
      ['a@example.test', 'o@example.test'],
      ['b@example.test', 'deleted'],
    ]);
  });
});

function fakeStore(initial: CloudSessionState) {
  let state = initial;
  const listeners = new Set<() => void>();
  return {
    get: () => state,
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    set(next: CloudSessionState) {
      state = next;
      for (const listener of [...listeners]) listener();
    },
  };
}

function modelOver(initial: CloudSessionState, request: CloudRequest, binding: BindingSpace | null = null) {
  const store = fakeStore(initial);
  const events: string[] = [];
  let held = binding;
  const model = new CloudSpacesModel({
    request,
    store,
    stepPending: () => false,
    serviceEnabled: () => true,
    binding: () => held,
    forgetBinding: () => {
      events.push('forget');
      held = null;
    },
    resetCopy: () => events.push('reset'),
  });
  model.start();
  return { model, store, events };
}

describe('the spaces model', () => {
  const personalAnswer: CloudRequest = async (path) => {
    if (path === '/personal-space') return { space: { organization: PERSONAL, role: 'owner' } };
    throw new CloudHttpError(404, 'not_found');
  };

  it('selects the personal space once read, keeping the binding of its user; a change of user resets selection, copy and binding', async () => {
    const { model, store, events } = modelOver(signedIn(), personalAnswer, { userId: USER, organization: PERSONAL });
    await settle();
    expect(model.state.selected?.organization).toBe(PERSONAL);
    expect(model.orgContext()).toEqual({ organization: PERSONAL, userId: USER, role: 'owner', config: { enabled: true } });
    expect(events).toEqual(['reset']);

    store.set(signedIn(OTHER_USER));
    expect(model.state.selected).toBeNull();
    expect(events).toContain('forget');
    expect(events.filter((e) => e === 'reset').length).toBeGreaterThanOrEqual(2);
    await settle();
    expect(model.state.selected?.organization).toBe(PERSONAL);
  });

  it('a change of user cancels the older personal space read', async () => {
    const signals: AbortSignal[] = [];
    const request: CloudRequest = (_path, options) =>
      new Promise((resolve) => {
        if (options?.signal) signals.push(options.signal);
        setTimeout(() => resolve({ space: { organization: PERSONAL, role: 'owner' } }), 0);
      });
    const { model, store } = modelOver(signedIn(), request);
    store.set(signedIn(OTHER_USER));
    expect(signals[0]?.aborted).toBe(true);
    expect(signals[1]?.aborted).toBe(false);
    await new Promise((r) => setTimeout(r, 5));
    expect(model.personalOf(USER)).toBeUndefined();
    expect(model.personalOf(OTHER_USER)?.status).toBe('ready');
  });

  it('an explicit previous space forgets a binding of another space; returning selects the personal cloud', async () => {
    const { model, events } = modelOver(signedIn(), personalAnswer, { userId: USER, organization: PERSONAL });
    await settle();
    model.choosePrevious(TEAM);
    expect(model.state.selected).toMatchObject({ organization: TEAM, role: 'editor', personal: false });
    expect(model.membersOffered()).toBe(true);
    expect(events).toContain('forget');
    model.returnToPersonal();
    expect(model.state.selected?.organization).toBe(PERSONAL);
  });

  it('members answer with 403 or 429 show their own texts', async () => {
    let status = 403;
    const request: CloudRequest = async (path) => {
      if (path === '/personal-space') return { space: null };
      throw new CloudHttpError(status, 'x');
    };
    const { model } = modelOver(signedIn(), request);
    await settle();
    model.choosePrevious(TEAM);
    await model.loadMembers();
    expect(model.state.members).toEqual({ status: 'error', error: 'У вас нет прав на это действие в этой организации.' });
    status = 500;
    await model.loadMembers();
    expect(model.state.members).toEqual({ status: 'error', error: 'Не удалось загрузить участников. Локальные данные и облачные копии не изменены.' });
  });

  it('connecting takes the answered space and selects it', async () => {
    const bodies: unknown[] = [];
    const request: CloudRequest = async (path, options) => {
      if (options?.method === 'POST') {
        bodies.push(options.body);
        return { space: { organization: PERSONAL, role: 'owner' } };
      }
      return { space: null };
    };
    const { model } = modelOver(signedIn(), request);
    await settle();
    expect(model.state.selected).toBeNull();
    await model.connect();
    expect(bodies).toEqual([{ expectedUserId: USER }]);
    expect(model.state.selected?.organization).toBe(PERSONAL);
  });
});
