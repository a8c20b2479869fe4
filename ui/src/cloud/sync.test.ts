import { beforeAll, describe, expect, it } from 'vitest';
import type { PlanningEngine } from '../engine';
import { planningEngine } from '../engine/wasm.fixture';
import { sampleSnapshot } from '../workspace/snapshot.fixture';
import { normalizeWorkspaceSnapshot, type WorkspaceSnapshot } from '../workspace';
import { buildCloudCopy, workspaceDigest, type CloudDocument } from './copies';
import { CloudHttpError } from './request';
import { CloudSyncEngine, parseStoredBinding, type CloudSyncAdapter, type CloudSyncBinding, type CloudSyncState } from './sync';

let engine: PlanningEngine;
let base: WorkspaceSnapshot;
beforeAll(async () => {
  engine = await planningEngine();
  base = normalizeWorkspaceSnapshot(sampleSnapshot(engine), engine);
});

const ORG = 'org-1';
const USER = 'user-1';

/** The snapshot with the second project renamed: a change of content. */
const renamed = (snapshot: WorkspaceSnapshot, name: string): WorkspaceSnapshot =>
  normalizeWorkspaceSnapshot(
    { ...snapshot, workspace: { ...snapshot.workspace, projects: snapshot.workspace.projects.map((p) => (p.id === 'p2' ? { ...p, name } : p)) } },
    engine,
  );

interface Fake {
  local: WorkspaceSnapshot;
  remote: { version: number; document: CloudDocument | null };
  calls: string[];
  states: CloudSyncState[];
  writes: { expectedVersion: number }[];
  restored: WorkspaceSnapshot[];
  now: number;
  /** Runs when the pass takes a snapshot, counting from 1. */
  onSnapshot?: (count: number) => void;
  writeFails?: CloudHttpError;
  restoreFails?: boolean;
  /** A personal AI answer is pending: the adapter is not ready. */
  aiPending?: boolean;
  /** Calls after which an AI answer starts pending. */
  aiStartsAfter?: 'status' | 'read';
}

function adapterOf(fake: Fake): CloudSyncAdapter {
  let taken = 0;
  return {
    ready: () => fake.aiPending !== true,
    snapshot: () => {
      taken += 1;
      fake.onSnapshot?.(taken);
      return fake.local;
    },
    maxBytes: 4_194_304,
    checks: engine,
    async status() {
      fake.calls.push('status');
      if (fake.aiStartsAfter === 'status') fake.aiPending = true;
      return { version: fake.remote.version };
    },
    async read() {
      fake.calls.push('read');
      if (fake.aiStartsAfter === 'read') fake.aiPending = true;
      return fake.remote;
    },
    async write(_org, body) {
      fake.calls.push('write');
      if (fake.writeFails) throw fake.writeFails;
      fake.writes.push({ expectedVersion: body.expectedVersion });
      fake.remote = { version: fake.remote.version + 1, document: body.document };
      return { version: fake.remote.version };
    },
    async restore(snapshot) {
      if (fake.restoreFails) throw new Error('refused');
      fake.restored.push(snapshot);
      fake.local = snapshot;
    },
    changed: (state) => fake.states.push(state),
    online: () => true,
    now: () => fake.now,
  };
}

/** An engine bound to version 1 of the base snapshot, the cloud holding the same. */
async function bound(over: Partial<Fake> = {}) {
  const document = await buildCloudCopy(base, null, engine);
  const digest = await workspaceDigest(document);
  const fake: Fake = { local: base, remote: { version: 1, document }, calls: [], states: [], writes: [], restored: [], now: 100_000, ...over };
  const sync = new CloudSyncEngine(adapterOf(fake));
  const binding: CloudSyncBinding = { userId: USER, organization: ORG, workspaceId: base.workspaceId, version: 1, digest };
  sync.resume(binding);
  return { fake, sync, binding };
}

const cloudOf = async (snapshot: WorkspaceSnapshot) => buildCloudCopy(snapshot, null, engine);

describe('a sync pass', () => {
  it('with no change and a status request 10 s ago makes no request', async () => {
    const { fake, sync } = await bound();
    await sync.tick();
    expect(fake.calls).toEqual(['status']);
    fake.now += 10_000;
    await sync.tick();
    expect(fake.calls).toEqual(['status']);
    expect(sync.state.status).toBe('synced');
  });

  it('moves only the binding when the remote equals the local content', async () => {
    const { fake, sync } = await bound();
    const edited = renamed(base, 'Both sides');
    fake.local = edited;
    fake.remote = { version: 5, document: await cloudOf(edited) };
    await sync.tick();
    expect(fake.calls).toEqual(['status', 'read']);
    expect(fake.restored).toEqual([]);
    expect(sync.state).toMatchObject({ status: 'synced', enabled: true, binding: { version: 5, digest: await workspaceDigest(fake.remote.document as CloudDocument) } });
  });

  it('stops with conflict and writes nothing when both sides changed', async () => {
    const { fake, sync } = await bound();
    fake.local = renamed(base, 'Local');
    fake.remote = { version: 2, document: await cloudOf(renamed(base, 'Remote')) };
    await sync.tick();
    expect(fake.calls).not.toContain('write');
    expect(fake.restored).toEqual([]);
    expect(sync.state).toMatchObject({ status: 'conflict', enabled: false });
  });

  it('uploads a local change with the bound version as expectedVersion; a PUT answered 409 is a conflict', async () => {
    const { fake, sync } = await bound();
    fake.local = renamed(base, 'Local');
    await sync.tick();
    expect(fake.writes).toEqual([{ expectedVersion: 1 }]);
    expect(sync.state).toMatchObject({ status: 'synced', binding: { version: 2 } });

    const second = await bound({ writeFails: new CloudHttpError(409, 'conflict') });
    second.fake.local = renamed(base, 'Local');
    await second.sync.tick();
    expect(second.sync.state).toMatchObject({ status: 'conflict', enabled: false });
  });

  it('restores a remote change, keeping the local active project', async () => {
    const { fake, sync } = await bound();
    fake.local = normalizeWorkspaceSnapshot({ ...base, workspace: { ...base.workspace, activeId: 'p2' } }, engine);
    fake.remote = { version: 3, document: await cloudOf(renamed(base, 'Remote')) };
    await sync.tick();
    expect(fake.restored).toHaveLength(1);
    expect(fake.restored[0]?.workspace.activeId).toBe('p2');
    expect(fake.restored[0]?.workspace.projects[1]?.name).toBe('Remote');
    expect(sync.state).toMatchObject({ status: 'synced', binding: { version: 3 } });
  });

  it('ends in workspace_changed when another workspace is open', async () => {
    const { fake, sync } = await bound();
    fake.local = normalizeWorkspaceSnapshot({ ...base, workspaceId: 'ws-other' }, engine);
    await sync.tick();
    expect(fake.calls).toEqual([]);
    expect(sync.state).toMatchObject({ status: 'workspace_changed', enabled: false });
  });

  it.each([
    ['an edit before the remote read is compared', 2, (s: WorkspaceSnapshot) => renamed(s, 'Edited early'), 'conflict'],
    ['an edit while the restore is built', 3, (s: WorkspaceSnapshot) => renamed(s, 'Edited meanwhile'), 'conflict'],
    ['an edit of the workspace at the last look', 4, (s: WorkspaceSnapshot) => renamed(s, 'Edited at last'), 'conflict'],
    ['a switch of the active project at the last look', 4, (s: WorkspaceSnapshot) => normalizeWorkspaceSnapshot({ ...s, workspace: { ...s.workspace, activeId: 'p2' } }, engine), 'waiting'],
  ] as const)('%s never restores over it: %s', async (_name, at, edit, expected) => {
    const { fake, sync } = await bound();
    fake.remote = { version: 2, document: await cloudOf(renamed(base, 'Remote')) };
    fake.onSnapshot = (count) => {
      if (count === at) fake.local = edit(fake.local);
    };
    await sync.tick();
    expect(fake.restored).toEqual([]);
    expect(sync.state.status).toBe(expected);
  });

  it.each([
    ['pending from the start: no request at all', undefined, 'remote', [], 'waiting'],
    ['starting during the status request, remote changed', 'status', 'remote', ['status'], 'waiting'],
    ['starting during the read of the remote copy', 'read', 'remote', ['status', 'read'], 'waiting'],
    ['starting during the status request, local changed', 'status', 'local', ['status'], 'waiting'],
  ] as const)('a personal AI answer %s: nothing restored or written', async (_name, startsAfter, side, calls, status) => {
    const { fake, sync } = await bound(startsAfter === undefined ? { aiPending: true } : { aiStartsAfter: startsAfter });
    if (side === 'remote') fake.remote = { version: 2, document: await cloudOf(renamed(base, 'Remote')) };
    else fake.local = renamed(base, 'Local');
    await sync.tick();
    expect(fake.calls).toEqual(calls);
    expect(fake.restored).toEqual([]);
    expect(fake.writes).toEqual([]);
    expect(sync.state).toMatchObject({ status, enabled: true });
  });

  it('a refused restore ends in conflict', async () => {
    const { fake, sync } = await bound({ restoreFails: true });
    fake.remote = { version: 2, document: await cloudOf(renamed(base, 'Remote')) };
    await sync.tick();
    expect(sync.state).toMatchObject({ status: 'conflict', enabled: false });
  });

  it('a stop during a pass drops its result', async () => {
    const { fake, sync } = await bound();
    fake.local = renamed(base, 'Local');
    const pass = sync.tick();
    sync.stop();
    await pass;
    expect(fake.writes).toEqual([]);
    expect(sync.state.status).toBe('off');
  });
});

describe('the stored binding', () => {
  const digest = 'a'.repeat(64);
  const good = { userId: USER, organization: ORG, workspaceId: 'ws-1', version: 3, digest };
  it.each([
    ['a valid binding', JSON.stringify(good), good],
    ['a digest in upper case', JSON.stringify({ ...good, digest: 'A'.repeat(64) }), null],
    ['version 0', JSON.stringify({ ...good, version: 0 }), null],
    ['an empty space', JSON.stringify({ ...good, organization: '' }), null],
    ['not JSON', '{', null],
  ])('%s', (_name, text, expected) => {
    expect(parseStoredBinding(text)).toEqual(expected);
  });

  it('resume refuses an invalid binding', () => {
    const sync = new CloudSyncEngine({} as CloudSyncAdapter);
    expect(() => sync.resume({ ...good, digest: 'A'.repeat(64) })).toThrow('Invalid sync binding');
  });
});
