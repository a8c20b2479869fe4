import { beforeAll, describe, expect, it } from 'vitest';
import type { Plan, PlanningEngine, Project } from '../engine';
import { box, project } from '../engine/projects.fixture';
import { planningEngine } from '../engine/wasm.fixture';
import { encodeWorkspaceFile, normalizeWorkspaceSnapshot, plainWorkspaceCodec, type WorkspaceSnapshot } from '../workspace';
import { sampleSnapshot } from '../workspace/snapshot.fixture';
import { CloudHttpError, type CloudRequestOptions } from './request';
import { ShareDialogModel, shareDialogTexts, shareErrorText, type ShareDialogPorts } from './share-dialog-model';
import { sharedPlanTexts } from './shared-plan';
import { shareTexts } from './shares';

const SITE = 'https://quillabrandt.example';
const URL_OK = `${SITE}/view/#${'a'.repeat(43)}`;
const ORG = 'org-1';
const USER = '0f8fad5b-d9cb-469f-a165-70867728950e';
const id = (n: number) => `00000000-0000-4000-8000-${String(n).padStart(12, '0')}`;
const link = (n: number, extra: object = {}) => ({
  id: id(n),
  title: `Link ${n}`,
  expiresAt: '2999-01-01T00:00:00Z',
  revokedAt: null,
  viewCount: n,
  passwordProtected: false,
  ...extra,
});

let engine: PlanningEngine;
let source: Project;
let plan: Plan;
let snapshot: WorkspaceSnapshot;
beforeAll(async () => {
  engine = await planningEngine();
  source = project([box('a', 2, 100, { note: 'fragile' })], { name: 'Current' });
  plan = engine.packProject(source);
  snapshot = normalizeWorkspaceSnapshot(sampleSnapshot(engine), engine);
});

interface Call {
  readonly path: string;
  readonly options: CloudRequestOptions;
}

/** A service answering from a script per method and path; unscripted GET /share lists nothing. */
function service(script: Record<string, (call: Call) => unknown> = {}) {
  const calls: Call[] = [];
  const request = async (path: string, options: CloudRequestOptions = {}) => {
    const call = { path, options: JSON.parse(JSON.stringify(options)) as CloudRequestOptions };
    calls.push(call);
    const key = `${options.method ?? 'GET'} ${path.split('?')[0]?.replace(/\/[0-9a-f-]{36}$/, '/:id')}`;
    const answer = script[key];
    if (answer) return answer(call);
    if (key === 'GET /share') return { links: [], nextBefore: null };
    throw new Error(`unexpected ${key}`);
  };
  return { calls, request };
}

function dialog(request: ShareDialogPorts['request'], extra: Partial<ShareDialogPorts> = {}, given: { project: Project; plan: Plan | undefined } = { project: source, plan }) {
  return new ShareDialogModel(
    {
      request,
      checks: engine,
      organization: ORG,
      userId: USER,
      canCreate: true,
      website: SITE,
      language: () => 'de',
      branding: null,
      workspaceCodec: () => plainWorkspaceCodec(engine),
      ...extra,
    },
    given,
  );
}

const posts = (calls: readonly Call[]) => calls.filter((c) => c.options.method === 'POST');

describe('the link list', () => {
  it('loads the first page and merges the previous page by id, asked with beforeAt and beforeId', async () => {
    const cloud = service({
      'GET /share': (call) =>
        call.path === '/share'
          ? { links: [link(1), link(2)], nextBefore: { createdAt: '2026-01-01T00:00:00Z', id: id(2) } }
          : { links: [link(2, { viewCount: 9 }), link(3, { revokedAt: '2026-01-02T00:00:00Z' })], nextBefore: null },
    });
    const model = dialog(cloud.request);
    await model.load();
    await model.loadMore();
    expect(cloud.calls[1]?.path).toBe(`/share?beforeAt=2026-01-01T00%3A00%3A00Z&beforeId=${id(2)}`);
    expect(cloud.calls.every((c) => c.options.organization === ORG)).toBe(true);
    expect(model.state.list.links.map((l) => [l.id, l.viewCount, model.linkStateOf(l)])).toEqual([
      [id(1), 1, 'active'],
      [id(2), 9, 'active'],
      [id(3), 3, 'revoked'],
    ]);
    expect(model.state.list.nextBefore).toBeNull();
  });

  it('an answer of another shape is refused with the list failure text', async () => {
    const model = dialog(service({ 'GET /share': () => ({ links: [{ ...link(1), id: 'not-a-uuid' }], nextBefore: null }) }).request);
    await model.load();
    expect(model.state.error).toBe(shareDialogTexts.failed);
    expect(model.canCreate()).toBe(false);
  });
});

describe('publishing', () => {
  it('an unknown outcome keeps the request; the retry sends the very same body and then shows the link', async () => {
    let first = true;
    const cloud = service({
      'POST /share': () => {
        if (first) {
          first = false;
          throw new CloudHttpError(0, 'network');
        }
        return { url: URL_OK };
      },
    });
    const model = dialog(cloud.request);
    await model.load();
    model.setOption('includeNotes', true);
    await model.create();
    expect(model.state).toMatchObject({ unconfirmed: true, created: null });
    // A change of options after the unknown outcome does not change the request.
    model.setOption('includeNotes', false);
    await model.create();
    const [one, two] = posts(cloud.calls);
    expect(JSON.stringify(two?.options.body)).toBe(JSON.stringify(one?.options.body));
    expect(model.state).toMatchObject({ unconfirmed: false, created: { url: URL_OK, withPassword: false } });
    const body = one?.options.body as { expectedActorId: string; snapshot: { project: Project }; expiryDays: number; password?: unknown };
    expect(body).toMatchObject({ expectedActorId: USER, expiryDays: 30 });
    expect(body.password).toBeUndefined();
    expect(body.snapshot.project.documentLanguage).toBe('de');
    expect(body.snapshot.project.cargo[0]?.note).toBe('fragile');
    // The list is read again after the link.
    expect(cloud.calls.at(-1)?.path).toBe('/share');
  });

  it.each([
    ['a 4xx refusal', () => Promise.reject(new CloudHttpError(403, 'forbidden')), shareDialogTexts.failed],
    ['a link of another origin', async () => ({ url: `https://evil.example/view/#${'a'.repeat(43)}` }), shareTexts.invalidUrl],
  ])('%s drops the request: the next attempt is a new one', async (_name, answer, error) => {
    const cloud = service({ 'POST /share': answer });
    const model = dialog(cloud.request);
    await model.load();
    await model.create();
    expect(model.state).toMatchObject({ unconfirmed: false, error });
    await model.create();
    const [one, two] = posts(cloud.calls).map((c) => c.options.body as { clientKey: string; token: string });
    expect(two?.clientKey).not.toBe(one?.clientKey);
    expect(two?.token).not.toBe(one?.token);
  });

  it('a protected link sends the proof, never the password text', async () => {
    const cloud = service({ 'POST /share': async () => ({ url: URL_OK }) });
    const model = dialog(cloud.request);
    await model.load();
    model.setOption('protect', true);
    model.setPassword('short');
    expect(model.canCreate()).toBe(false);
    model.setPassword('a long enough password');
    await model.create();
    const text = JSON.stringify(posts(cloud.calls)[0]?.options.body);
    expect(text).not.toContain('a long enough password');
    expect(JSON.parse(text).password).toMatchObject({ algorithm: 'PBKDF2-SHA256', iterations: 600_000 });
    expect(model.state.created).toEqual({ url: URL_OK, withPassword: true });
  });

  it('an answer without a link says it exists and cannot be recovered', async () => {
    const model = dialog(service({ 'POST /share': async () => ({}) }).request);
    await model.load();
    await model.create();
    expect(model.state.created).toEqual({ url: null, withPassword: false });
  });

  it.each([
    ['a plan without floor-first for a project that needs it', () => ({ project: source, plan: { ...plan, floorFirst: false } })],
    ['no plan', () => ({ project: source, plan: undefined })],
  ])('%s: nothing is sent', async (_name, given) => {
    const cloud = service();
    const model = dialog(cloud.request, {}, given());
    await model.load();
    expect(model.sourceCurrent()).toBe(false);
    expect(model.canCreate()).toBe(false);
    await model.create();
    expect(posts(cloud.calls)).toEqual([]);
  });

  it.each([
    ['a viewer', { canCreate: false }, '30'],
    ['a validity of 0 days', {}, '0'],
    ['a validity of 366 days', {}, '366'],
    ['a validity of 1.5 days', {}, '1.5'],
  ])('%s cannot create', async (_name, extra, validity) => {
    const model = dialog(service().request, extra);
    await model.load();
    model.setValidity(validity);
    expect(model.canCreate()).toBe(false);
  });

  it('a new publication hides the link of the previous one', async () => {
    let answers = 0;
    const model = dialog(service({ 'POST /share': async () => (answers++ === 0 ? { url: URL_OK } : Promise.reject(new CloudHttpError(0, 'network'))) }).request);
    await model.load();
    await model.create();
    expect(model.state.created?.url).toBe(URL_OK);
    await model.create();
    expect(model.state).toMatchObject({ unconfirmed: true, created: null });
  });

  it('closing while unconfirmed asks first', async () => {
    const model = dialog(service({ 'POST /share': () => Promise.reject(new CloudHttpError(0, 'network')) }).request);
    await model.load();
    expect(model.requestClose()).toBe(true);
    await model.create();
    expect(model.requestClose()).toBe(false);
    expect(model.state.closeAsk).toBe(true);
  });
});

describe('extending and revoking', () => {
  it('sends the validity and the actor, then reads the list again', async () => {
    const cloud = service({ 'PATCH /share/:id': () => ({}), 'DELETE /share/:id': () => ({}), 'GET /share': () => ({ links: [link(1)], nextBefore: null }) });
    const model = dialog(cloud.request);
    await model.load();
    model.setValidity('90');
    await model.extend(id(1));
    expect(model.state.notice).toBe(shareDialogTexts.extended);
    model.askRevoke(id(1));
    await model.revoke();
    expect(model.state.notice).toBe(shareDialogTexts.linkRevoked);
    const changes = cloud.calls.filter((c) => c.options.method === 'PATCH' || c.options.method === 'DELETE');
    expect(changes.map((c) => [c.options.method, c.path, c.options.body])).toEqual([
      ['PATCH', `/share/${id(1)}`, { expectedActorId: USER, expiryDays: 90 }],
      ['DELETE', `/share/${id(1)}`, { expectedActorId: USER }],
    ]);
    expect(cloud.calls.filter((c) => c.path === '/share')).toHaveLength(3);
  });
});

describe('the error texts', () => {
  it.each([
    [new CloudHttpError(426, 'client_update_required'), shareDialogTexts.updateRequired],
    [new CloudHttpError(429, 'quota_daily'), shareDialogTexts.quota],
    [new CloudHttpError(409, 'share_password_unconfigured'), shareDialogTexts.passwordUnconfigured],
    [new CloudHttpError(503, 'share_password_unavailable'), shareDialogTexts.passwordUnconfigured],
    [new CloudHttpError(401, 'session_expired'), shareDialogTexts.signInAgain],
    [new CloudHttpError(500, 'internal'), shareDialogTexts.failed],
    [new Error(sharedPlanTexts.notCurrent), sharedPlanTexts.notCurrent],
  ])('%s', (error, text) => {
    expect(shareErrorText(error)).toBe(text);
  });
});

describe('a local JSON as the source', () => {
  const file = (text: string, size = new TextEncoder().encode(text).length) => ({
    name: 'local.json',
    size,
    arrayBuffer: async () => new TextEncoder().encode(text).buffer as ArrayBuffer,
  });
  const projectFile = (given: Project, givenPlan?: Plan) => JSON.stringify({ schemaVersion: 1, project: given, ...(givenPlan ? { plan: givenPlan } : {}) });

  it('a project file with its current plan becomes the source', async () => {
    const model = dialog(service().request);
    const other = project([box('z', 1)], { name: 'From file' });
    await model.openLocal(file(projectFile(other, engine.packProject(other))));
    expect(model.state).toMatchObject({ error: '', notice: shareDialogTexts.localRead, source: { local: true, project: { name: 'From file' } } });
    model.useCurrent();
    expect(model.state.source.project.name).toBe('Current');
  });

  it('an encrypted workspace asks for its password, which goes only to the local codec', async () => {
    const cloud = service({ 'POST /share': async () => ({ url: URL_OK }) });
    const passwords: (string | null | undefined)[] = [];
    const codec = plainWorkspaceCodec(engine);
    const model = dialog(cloud.request, { workspaceCodec: () => ({ ...codec, decode: (text, password) => (passwords.push(password), codec.decode(text, password)) }) });
    await model.load();
    const text = await encodeWorkspaceFile(snapshot, { password: 'file password 1' }, { checks: engine });
    await model.openLocal(file(text));
    expect(model.state.askFilePassword).toBe(true);
    expect(model.canCreate()).toBe(false);
    model.setFilePassword('file password 1');
    await model.submitFilePassword();
    expect(passwords).toEqual(['file password 1']);
    expect(model.state).toMatchObject({ askFilePassword: false, filePassword: '', source: { local: true, project: { id: 'p1' } } });
    await model.create();
    expect(JSON.stringify(cloud.calls)).not.toContain('file password 1');
    expect(model.state.created?.url).toBe(URL_OK);
  });

  it.each([
    ['a file over 25,000,000 bytes', () => file('{}', 25_000_001), 'Файл проекта с историей должен быть меньше 25 МБ'],
    ['not JSON', () => file('{"project":'), shareDialogTexts.invalidJson],
    ['a project file without a plan', () => file(projectFile(project([box('z', 1)]))), shareDialogTexts.noCurrentPlan],
  ])('%s is refused and the source stays', async (_name, given, error) => {
    const model = dialog(service().request);
    await model.openLocal(given());
    expect(model.state.error).toBe(error);
    expect(model.state.source.local).toBe(false);
  });
});
