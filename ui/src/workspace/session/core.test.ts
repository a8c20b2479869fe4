import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { defaultAISettings } from '../../ai';
import { desktopEventNames } from '../../bridge';
import type { NativePorts, HostCloseRequest } from '../../shell';
import { box, project } from '../../engine/projects.fixture';
import { planningEngine } from '../../engine/wasm.fixture';
import type { PlanningEngine } from '../../engine';
import { decodeWorkspaceFile, encodeWorkspaceFile } from '../codec';
import type { WorkspaceCodecPort } from '../codec-port';
import { FakeHost } from '../fake-host.fixture';
import { RECOVERY_CONFLICT, RECOVERY_LOCKED, RECOVERY_UNCONFIRMED, RECOVERY_UNREADABLE } from '../file-errors';
import { WAIT_FOR_SAVING, type SavedState, type WorkspaceSessionInputs } from '../session-port';
import { createWorkspaceSnapshot, type Workspace, type WorkspaceSnapshot } from '../snapshot';
import { isClean, WorkspaceSessionCore, type SessionPorts } from './core';
import { desktopSessionPorts } from './useWorkspaceSession';

let engine: PlanningEngine;
let codec: WorkspaceCodecPort;
beforeAll(async () => {
  engine = await planningEngine();
  codec = {
    decode: async (text, password) => ({ ...(await decodeWorkspaceFile(text, password, { checks: engine })), credentialImported: false, credential: null }),
    encode: (snapshot, options) => encodeWorkspaceFile(snapshot, options, { checks: engine }),
  };
});

const workspaceOf = (boxes: number, id = 'p1'): Workspace => ({
  version: 1,
  projects: [project([box('a', boxes)], { id })],
  activeId: id,
  catalog: [],
  plans: {},
});
const noConversations = () => ({ version: 1 as const, conversations: Object.create(null) });

let host: FakeHost;
let native: NativePorts;
let answers: boolean[];
beforeEach(async () => {
  vi.useFakeTimers();
  host = new FakeHost();
  native = await host.ports();
  answers = [];
});
afterEach(() => {
  vi.useRealTimers();
});

type Extra = Partial<WorkspaceSessionInputs & SavedState>;

/** The planner's saved parts, which the session reads when it takes a snapshot. */
function savedParts(extra: Extra): SavedState {
  return {
    workspace: extra.workspace ?? workspaceOf(1),
    preferences: extra.preferences ?? { language: 'en' },
    personalAISettings: extra.personalAISettings ?? defaultAISettings,
    conversations: extra.conversations ?? noConversations(),
  };
}

function inputs(extra: Extra = {}, saved: () => SavedState = () => savedParts(extra)): WorkspaceSessionInputs {
  return {
    saved,
    checks: engine,
    onRestore: () => {},
    onValidateStorage: () => {},
    onProtectionChange: () => {},
    onNotice: () => {},
    storageError: null,
    fromOlderLocalStore: false,
    host: native,
    ...extra,
  };
}

function ports(): SessionPorts {
  return { ...desktopSessionPorts(codec, native), confirm: () => answers.shift() ?? false };
}

const timers = { setTimeout: (run: () => void, ms: number) => setTimeout(run, ms), clearTimeout: (id: unknown) => clearTimeout(id as number), now: () => new Date() };

async function started(extra: Extra = {}) {
  let saved = savedParts(extra);
  const core = new WorkspaceSessionCore(inputs(extra, () => saved), ports(), timers);
  await core.start();
  // The planner changes some saved parts and tells the session, as its watcher does.
  const change = (next: Partial<SavedState>) => {
    const before = saved;
    saved = { ...saved, ...next };
    const moved = (Object.keys(next) as (keyof SavedState)[]).some((part) => saved[part] !== before[part]);
    return moved ? core.changed() : Promise.resolve(true);
  };
  return { core, change };
}

/** A session that already wrote one copy, so autosave is on. */
async function existing(extra: Extra = {}) {
  const session = await started(extra);
  await session.core.commitWorkspace(workspaceOf(1));
  return session;
}

const commits = () => host.commands('recovery_commit').length;

async function plainRecord(workspace: Workspace, fileName = 'Depot.quillabrandt', savedDigest: string | null = null, password: string | null = null) {
  const snapshot = createWorkspaceSnapshot(workspace, { language: 'en' }, defaultAISettings, noConversations(), engine, { workspaceId: 'ws-9', createdAt: '2026-01-01T00:00:00.000Z' });
  const envelope = await codec.encode(snapshot, { password });
  host.current = { revision: 4, fileName, savedDigest, savedAt: '2026-01-01T00:00:00.000Z', envelope };
  return snapshot;
}

describe('autosave timing and the commit chain', () => {
  it('two changes within 450 ms give one commit; the write path is not repeated by the autosave after it', async () => {
    const session = await existing();
    expect(commits()).toBe(1);
    // The planner applies what the write path wrote: the same workspace, nothing new to write.
    session.change({ workspace: workspaceOf(1) });
    await vi.advanceTimersByTimeAsync(450);
    expect(commits()).toBe(1);
    expect(session.core.view(session.core.snapshotState()).recoveryStatus).toBe('saved');
    session.change({ workspace: workspaceOf(2) });
    await vi.advanceTimersByTimeAsync(300);
    session.change({ workspace: workspaceOf(3) });
    await vi.advanceTimersByTimeAsync(449);
    expect(commits()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    await vi.waitFor(() => expect(host.current?.revision).toBe(2));
    expect(commits()).toBe(2);
    expect(session.core.snapshotState()).toMatchObject({ autosave: 'saved', confirmedVersion: session.core.snapshotState().changeCounter });
  });

  it('ten changes during a slow commit give one further commit, holding the last state', async () => {
    const session = await existing();
    const release = host.hold('recovery_commit');
    session.change({ workspace: workspaceOf(2) });
    await vi.advanceTimersByTimeAsync(450);
    await vi.waitFor(() => expect(host.heldCalls('recovery_commit')).toBe(1));
    for (let n = 3; n <= 12; n += 1) {
      session.change({ workspace: workspaceOf(n) });
      await vi.advanceTimersByTimeAsync(500);
    }
    expect(host.heldCalls('recovery_commit')).toBe(1);
    release();
    await vi.waitFor(() => expect(host.current?.revision).toBe(3));
    await vi.advanceTimersByTimeAsync(1000);
    expect(commits()).toBe(3);
    const stored = await codec.decode(host.current!.envelope, null);
    expect(stored.snapshot.workspace.projects[0]!.cargo[0]).toMatchObject({ quantity: 12 });
  });

  it('an edit during a commit is refused with the wait text and changes nothing', async () => {
    const session = await existing();
    const release = host.hold('recovery_commit');
    const writing = session.core.commitWorkspace(workspaceOf(2));
    expect(session.core.canEdit()).toBe(false);
    const before = session.core.snapshotState();
    await expect(session.core.commitWorkspace(workspaceOf(3))).rejects.toThrow(WAIT_FOR_SAVING);
    expect(session.core.snapshotState()).toBe(before);
    release();
    await writing;
    expect(host.current?.revision).toBe(2);
    expect(session.core.canEdit()).toBe(true);
  });
});

describe('the session object the planner renders', () => {
  it('is replaced only when what it shows changes, not at each inner step of a commit', async () => {
    const session = await existing();
    const steps: unknown[] = [];
    session.core.subscribe(() => steps.push(session.core.currentView()));
    const before = session.core.currentView();
    expect(session.core.currentView()).toBe(before);
    session.change({ workspace: workspaceOf(4) });
    await vi.advanceTimersByTimeAsync(450);
    await vi.waitFor(() => expect(session.core.snapshotState()).toMatchObject({ autosave: 'saved', inFlight: 0 }));
    await vi.waitFor(() => expect(session.core.snapshotState().digestedVersion).toBe(session.core.snapshotState().changeCounter));
    const shown = new Set(steps);
    // Saving, then saved: the commit's counters and flags in between show nothing new.
    expect(steps.length).toBeGreaterThan(shown.size);
    expect([...shown].map((view) => (view as { recoveryStatus: string }).recoveryStatus)).toEqual(['saving', 'saved']);
    expect(session.core.currentView()).toMatchObject({ recoveryStatus: 'saved' });
  });

  it('ends its first run in the same task as the planner puts the written workspace in place', async () => {
    const session = await started();
    expect(session.core.snapshotState().bootstrap).toBe('absent');
    // Sampled as React renders a store's change: once, in a microtask after it.
    const rendered: string[] = [];
    let placed = false;
    let queued = false;
    session.core.subscribe(() => {
      if (queued) return;
      queued = true;
      queueMicrotask(() => {
        queued = false;
        const view = session.core.currentView();
        rendered.push(`${view.bootstrap} ${view.editReady ? 'ready' : 'writing'} ${placed ? 'placed' : 'before'}`);
      });
    });
    await session.core.commitWorkspace(workspaceOf(2), () => {
      placed = true;
      // Told after the session's step, the change finds the write ended and autosave on.
      void session.change({ workspace: workspaceOf(2) });
    });
    await Promise.resolve();
    expect(rendered).toEqual(['absent writing before', 'existing ready placed']);
    await vi.advanceTimersByTimeAsync(450);
    await vi.waitFor(() => expect(session.core.currentView()).toMatchObject({ recoveryStatus: 'saved' }));
  });

  it('a failed write leaves the first run and does not put the workspace in place', async () => {
    const session = await started();
    host.failNext('recovery_commit');
    const written = vi.fn();
    await expect(session.core.commitWorkspace(workspaceOf(2), written)).rejects.toBeTruthy();
    expect(written).not.toHaveBeenCalled();
    expect(session.core.snapshotState()).toMatchObject({ saving: false, committing: false });
    expect(session.core.snapshotState().bootstrap).not.toBe('existing');
  });
});

describe('lost reply', () => {
  it('applied: the read-back confirms the revision', async () => {
    const session = await existing();
    host.loseNextReply('recovery_commit', true);
    await session.core.commitWorkspace(workspaceOf(2));
    expect(session.core.snapshotState()).toMatchObject({ unconfirmed: false, recoveryBlocked: false, recoveryState: 'ready' });
    expect(session.core.canEdit()).toBe(true);
  });

  it('not applied: later commits are refused, editing stops, the session is blocked and the guard asks', async () => {
    const session = await existing();
    host.loseNextReply('recovery_commit', false);
    await expect(session.core.commitWorkspace(workspaceOf(2))).rejects.toMatchObject({ name: 'WorkspaceRecoveryUnconfirmed' });
    expect(session.core.snapshotState()).toMatchObject({
      unconfirmed: true,
      recoveryBlocked: true,
      recoveryState: 'unavailable',
      bootstrap: 'error',
      recoveryError: RECOVERY_UNCONFIRMED,
    });
    expect(session.core.canEdit()).toBe(false);
    await expect(session.core.recoveryCommit(session.core.getSnapshot())).rejects.toMatchObject({ name: 'WorkspaceRecoveryUnconfirmed' });
    expect(commits()).toBe(2);
    // The work is neither in a confirmed copy nor in a file: close and open ask.
    expect(isClean(session.core.snapshotState())).toBe(false);
    answers.push(false);
    expect(session.core.guard()).toBe(false);
    expect(await session.core.closeDecision({ requestId: 'c1', reason: 'close' })).toBe('cancel');
  });
});

describe('start', () => {
  it('missing: a first run', async () => {
    const { core } = await started();
    expect(core.snapshotState()).toMatchObject({ bootstrap: 'absent', loaded: true, recoveryBlocked: false });
    expect(core.view(core.snapshotState())).toMatchObject({ ready: true, dirty: false, recoveryStatus: 'saved' });
  });

  it('plain: restored, with the record name and digest, and nothing written again', async () => {
    const digest = 'a'.repeat(64);
    await plainRecord(workspaceOf(5), 'Depot.quillabrandt', digest);
    const onRestore = vi.fn();
    const { core } = await started({ onRestore });
    expect(onRestore).toHaveBeenCalledWith(expect.objectContaining({ workspaceId: 'ws-9' }), false, 'recovery');
    expect(onRestore.mock.calls[0]![0].workspace.projects[0].cargo[0].quantity).toBe(5);
    expect(core.snapshotState()).toMatchObject({ bootstrap: 'existing', fileName: 'Depot.quillabrandt', savedDigest: digest, recoveryBlocked: false });
    expect(core.getSnapshot().workspaceId).toBe('ws-9');
    expect(commits()).toBe(0);
  });

  it('encrypted: waits for the password', async () => {
    await plainRecord(workspaceOf(5), 'Locked.quillabrandt', null, 'correct horse');
    const { core } = await started();
    expect(core.snapshotState()).toMatchObject({ bootstrap: 'unlock', dialog: 'unlock', pending: { name: 'Locked.quillabrandt' } });
    expect(core.view(core.snapshotState()).ready).toBe(false);
  });

  const blocked = [
    { status: 'locked', originalBytes: null, state: 'locked', message: RECOVERY_LOCKED, original: null },
    { status: 'corrupt', originalBytes: 321, state: 'corrupt', message: RECOVERY_UNREADABLE, original: { kind: 'host', bytes: 321 } },
    { status: 'unavailable', originalBytes: null, state: 'unavailable', message: undefined, original: null },
  ] as const;
  it.each(blocked)('$status: blocked with its state and original; still clean', async ({ status, originalBytes, state, message, original }) => {
    host.recoveryStatus = status;
    host.originalBytes = originalBytes;
    const { core } = await started();
    const s = core.snapshotState();
    expect(s).toMatchObject({ bootstrap: 'error', recoveryBlocked: true, recoveryState: state, original, dialog: 'manage', autosave: 'error' });
    if (message) expect(s.recoveryError).toBe(message);
    expect(core.canEdit()).toBe(false);
    expect(isClean(s)).toBe(true);
  });

  it('a plain record wins over an older local workspace, which is then removed', async () => {
    await plainRecord(workspaceOf(5));
    const onRestore = vi.fn();
    const onProtectionChange = vi.fn();
    const { core } = await started({ onRestore, onProtectionChange, fromOlderLocalStore: true, workspace: workspaceOf(99) });
    expect(onRestore.mock.calls[0]![0].workspace.projects[0].cargo[0].quantity).toBe(5);
    expect(onProtectionChange).toHaveBeenCalledWith(false);
    expect(commits()).toBe(0);
    expect(core.snapshotState().bootstrap).toBe('existing');
  });

  // The host said before the planner's first render that there is no copy:
  // the first run is taken at once where the start would lead to it, and
  // the start then ends the same without writing.
  const missing = { status: 'missing', record: null, previous: null, original: null };
  const answered = (answer: unknown): SessionPorts => ({
    ...desktopSessionPorts(codec, { ...native, settledRecovery: () => answer as ReturnType<NonNullable<NativePorts['settledRecovery']>> }),
    confirm: () => false,
  });
  it.each([
    { name: 'no copy, nothing else', extra: {}, before: 'absent', after: 'absent' },
    { name: 'a storage error', extra: { storageError: 'The local store failed.' }, before: 'pending', after: 'error' },
    { name: 'an older local workspace to take over', extra: { fromOlderLocalStore: true }, before: 'pending', after: 'existing' },
  ] as const)('known missing before the start, $name: $before, then $after', async ({ extra, before, after }) => {
    const core = new WorkspaceSessionCore(inputs(extra), answered(missing), timers);
    expect(core.snapshotState().bootstrap).toBe(before);
    expect(core.view(core.snapshotState()).editReady).toBe(before === 'absent');
    await core.start();
    expect(core.snapshotState().bootstrap).toBe(after);
    if (after === 'absent') expect(commits()).toBe(0);
  });

  it.each([
    ['not come yet', undefined],
    ['a copy', { ...missing, status: 'ready', record: { revision: 1 } }],
    ['not a read answer', { status: 7 }],
  ])('an answer %s leaves the start to read the store', async (_name, answer) => {
    const core = new WorkspaceSessionCore(inputs(), answered(answer), timers);
    expect(core.snapshotState()).toMatchObject({ bootstrap: 'pending', loaded: false });
    await core.start();
    expect(core.snapshotState().bootstrap).toBe('absent');
  });

  it('no record and an older local workspace: it is taken over as the first copy', async () => {
    const { core } = await started({ fromOlderLocalStore: true, workspace: workspaceOf(7) });
    await vi.waitFor(() => expect(host.current?.revision).toBe(1));
    expect(core.snapshotState().bootstrap).toBe('existing');
  });
});

describe('recovery state after commits', () => {
  it('a conflict sets the state with its message; the next good commit sets it back to ready', async () => {
    const session = await existing();
    // Another writer moves the copy on.
    host.current = { ...host.current!, revision: 7 };
    await expect(session.core.commitWorkspace(workspaceOf(2))).rejects.toMatchObject({ name: 'WorkspaceRecoveryConflict' });
    expect(session.core.snapshotState()).toMatchObject({ recoveryState: 'conflict', recoveryError: RECOVERY_CONFLICT, autosave: 'error' });
    host.current = { ...host.current!, revision: 1 };
    await session.core.commitWorkspace(workspaceOf(3));
    expect(session.core.snapshotState()).toMatchObject({ recoveryState: 'ready' });
  });

  it('a new AI message alone starts an autosave', async () => {
    const session = await existing();
    const conversations = { version: 1 as const, conversations: Object.assign(Object.create(null), { p1: { turns: [{ id: 't1', command: 'Pack tighter', model: 'm', status: 'error', error: 'x', cost: null }], draft: null } }) };
    const withMessage = createWorkspaceSnapshot(workspaceOf(1), { language: 'en' }, defaultAISettings, conversations, engine);
    expect(withMessage.personalAI.conversations.conversations.p1?.turns).toHaveLength(1);
    session.change({ conversations: withMessage.personalAI.conversations });
    await vi.advanceTimersByTimeAsync(450);
    await vi.waitFor(() => expect(host.current?.revision).toBe(2));
    const stored = await codec.decode(host.current!.envelope, null);
    expect(stored.snapshot.personalAI.conversations.conversations.p1?.turns).toHaveLength(1);
  });
});

describe('the answer of a told change', () => {
  it('each change told within one delay is answered once the one commit holding them all is in the copy', async () => {
    const session = await existing();
    const answers: boolean[] = [];
    void session.change({ preferences: { language: 'de' } }).then((written) => answers.push(written));
    await vi.advanceTimersByTimeAsync(200);
    void session.change({ workspace: workspaceOf(4) }).then((written) => answers.push(written));
    const release = host.hold('recovery_commit');
    await vi.advanceTimersByTimeAsync(450);
    await vi.waitFor(() => expect(host.heldCalls('recovery_commit')).toBe(1));
    expect(answers).toEqual([]);
    release();
    await vi.waitFor(() => expect(answers).toEqual([true, true]));
    expect(commits()).toBe(2);
    const stored = await codec.decode(host.current!.envelope, null);
    expect(stored.snapshot).toMatchObject({ preferences: { language: 'de' }, workspace: { projects: [{ cargo: [{ quantity: 4 }] }] } });
  });

  it.each([
    ['a first run, which writes no copy before its first edit', () => started()],
    ['a copy whose commit fails', async () => {
      const session = await existing();
      host.failNext('recovery_commit');
      return session;
    }],
  ])('answers false for %s', async (_name, arrange) => {
    const session = await arrange();
    const answer = session.change({ workspace: workspaceOf(6) });
    await vi.advanceTimersByTimeAsync(450);
    await expect(answer).resolves.toBe(false);
  });
});

describe('the copy restored at start', () => {
  it.each([
    ['nothing', 'en', 0],
    ['the parts as the copy holds them', 'en', 0],
    ['a part other than the copy holds it', 'de', 1],
  ] as const)('is written again after the planner put in place %s', async (name, language, written) => {
    await plainRecord(workspaceOf(5));
    let saved = savedParts({});
    let core: WorkspaceSessionCore | null = null;
    const onRestore = (snapshot: WorkspaceSnapshot) => {
      if (name === 'nothing') return;
      // The planner applies the copy, its own way, and tells the session.
      saved = { ...saved, workspace: snapshot.workspace, preferences: { language } };
      void core!.changed();
    };
    core = new WorkspaceSessionCore(inputs({ onRestore }, () => saved), ports(), timers);
    await core.start();
    await vi.advanceTimersByTimeAsync(450);
    await vi.waitFor(() => expect(core!.snapshotState().autosave).toBe('saved'));
    expect(commits()).toBe(written);
  });
});

describe('leaving the page', () => {
  it('asks only while a change is not yet in the recovery copy, and never on a first run', async () => {
    const first = await started();
    expect(first.core.leaveNeedsConfirmation()).toBe(false);
    const session = await existing();
    await vi.waitFor(() => expect(session.core.snapshotState().digestedVersion).toBe(session.core.snapshotState().changeCounter));
    expect(session.core.leaveNeedsConfirmation()).toBe(false);
    session.change({ workspace: workspaceOf(2) });
    expect(session.core.leaveNeedsConfirmation()).toBe(true);
    await vi.advanceTimersByTimeAsync(450);
    await vi.waitFor(() => expect(session.core.snapshotState().autosave).toBe('saved'));
    await vi.waitFor(() => expect(session.core.leaveNeedsConfirmation()).toBe(false));
  });
});

describe('close requests', () => {
  const request = (requestId: string, reason = 'close') => ({ requestId, reason });
  async function attached(extra: Partial<WorkspaceSessionInputs> = {}) {
    const session = await started(extra);
    const stop = session.core.attachHost();
    await vi.waitFor(() => expect(host.listenerCount(desktopEventNames.closeRequested)).toBe(1));
    return { ...session, stop };
  }

  it('a clean session discards, once per id', async () => {
    await attached();
    host.emit(desktopEventNames.closeRequested, request('r1'));
    host.emit(desktopEventNames.closeRequested, request('r1'));
    await vi.waitFor(() => expect(host.closeAnswers).toHaveLength(1));
    await vi.advanceTimersByTimeAsync(10);
    expect(host.closeAnswers).toEqual([{ requestId: 'r1', decision: 'discard' }]);
  });

  it('a dirty session asks the planner; an exception answers cancel', async () => {
    let ask: (r: HostCloseRequest) => Promise<'save' | 'discard' | 'cancel'> = async () => 'save';
    const session = await attached({ onHostClose: (r) => ask(r) });
    await session.core.commitWorkspace(workspaceOf(1));
    session.change({ workspace: workspaceOf(4) });
    host.emit(desktopEventNames.closeRequested, request('r2'));
    await vi.waitFor(() => expect(host.closeAnswers).toEqual([{ requestId: 'r2', decision: 'save' }]));
    ask = () => Promise.reject(new Error('the dialog broke'));
    host.emit(desktopEventNames.closeRequested, request('r3'));
    await vi.waitFor(() => expect(host.closeAnswers).toContainEqual({ requestId: 'r3', decision: 'cancel' }));
  });

  it('a request beyond the 32 open ones is answered cancel at once', async () => {
    const session = await attached({ onHostClose: () => new Promise(() => {}) });
    await session.core.commitWorkspace(workspaceOf(1));
    session.change({ workspace: workspaceOf(4) });
    for (let n = 1; n <= 33; n += 1) host.emit(desktopEventNames.closeRequested, request(`q${n}`));
    await vi.waitFor(() => expect(host.closeAnswers).toEqual([{ requestId: 'q33', decision: 'cancel' }]));
    host.emit(desktopEventNames.closeRequested, request('q33'));
    await vi.advanceTimersByTimeAsync(10);
    expect(host.closeAnswers).toHaveLength(1);
  });

  it('a handed-over file goes to the planner once, through the session alone', async () => {
    const onHostFileOpened = vi.fn();
    const session = await attached({ onHostFileOpened });
    const descriptor = { ref: 'ref-9', displayName: 'Depot.quillabrandt', size: 2, digest: null, modifiedAt: null, kind: 'quillabrandt' };
    host.emit(desktopEventNames.fileOpened, { descriptor, source: 'association' });
    expect(onHostFileOpened).toHaveBeenCalledTimes(1);
    expect(onHostFileOpened).toHaveBeenCalledWith({ descriptor, source: 'association' });
    session.stop();
    host.emit(desktopEventNames.fileOpened, { descriptor, source: 'second-instance' });
    expect(onHostFileOpened).toHaveBeenCalledTimes(1);
    expect(host.listenerCount(desktopEventNames.closeRequested)).toBe(0);
  });
});
