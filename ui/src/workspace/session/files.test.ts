// The session's file operations over the fake host: opening (plain,
// encrypted, handed over, refused), restore with rollback, saving in place
// and as, detached saves, lock, fresh start, snapshot restore and the kept
// original.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { defaultAISettings } from '../../ai';
import { desktopEventNames, type CredentialStatus } from '../../bridge';
import type { NativePorts } from '../../shell';
import { box, project } from '../../engine/projects.fixture';
import { planningEngine } from '../../engine/wasm.fixture';
import type { PlanningEngine } from '../../engine';
import { FILE_TOO_LARGE, plainWorkspaceCodec, WRONG_PASSWORD } from '../codec';
import type { StagedCredentialHandle, WorkspaceCodecPort } from '../codec-port';
import { FakeHost } from '../fake-host.fixture';
import { RECOVERY_UNCONFIRMED } from '../file-errors';
import { WAIT_FOR_SAVING, type SavedState, type WorkspaceSessionInputs } from '../session-port';
import { createWorkspaceSnapshot, type Workspace, type WorkspaceSnapshot } from '../snapshot';
import {
  isClean,
  KEY_NEEDS_ENCRYPTION,
  LOCK_RACED,
  PASSWORDS_MISMATCH,
  RECOVERY_UPDATE_FAILED,
  WORKSPACE_CHANGED,
  WorkspaceSessionCore,
  type SessionPorts,
} from './core';
import { desktopSessionPorts } from './useWorkspaceSession';

const CHANGED_ON_DISK = 'Другая программа изменила этот файл. Используйте «Сохранить как», чтобы сохранить обе копии.';
const PASSWORD = 'correct horse';

let engine: PlanningEngine;
let codec: WorkspaceCodecPort;
beforeAll(async () => {
  engine = await planningEngine();
  codec = plainWorkspaceCodec(engine);
});

const workspaceOf = (boxes: number, id = 'p1'): Workspace => ({
  version: 1,
  projects: [project([box('a', boxes)], { id })],
  activeId: id,
  catalog: [],
  plans: {},
});
const noConversations = () => ({ version: 1 as const, conversations: Object.create(null) });
const quantity = (snapshot: WorkspaceSnapshot) => snapshot.workspace.projects[0]!.cargo[0]!.quantity;

let host: FakeHost;
let native: NativePorts;
let answers: boolean[];
let reload: ReturnType<typeof vi.fn<() => void>>;
beforeEach(async () => {
  host = new FakeHost();
  native = await host.ports();
  answers = [];
  reload = vi.fn<() => void>();
});
afterEach(() => {
  vi.useRealTimers();
});

const timers = { setTimeout: (run: () => void, ms: number) => setTimeout(run, ms), clearTimeout: (id: unknown) => clearTimeout(id as number), now: () => new Date() };

/**
 * A started session whose planner applies every restore to its saved parts
 * and tells the session, as the app does; `change` is a planner edit outside
 * the session.
 */
async function session(extra: Partial<WorkspaceSessionInputs & SavedState> = {}, portsExtra: Partial<SessionPorts> = {}) {
  const notices: string[] = [];
  const restores: { snapshot: WorkspaceSnapshot; source: string }[] = [];
  let saved: SavedState = {
    workspace: extra.workspace ?? workspaceOf(1),
    preferences: { language: 'en' },
    personalAISettings: defaultAISettings,
    conversations: noConversations(),
  };
  let core: WorkspaceSessionCore;
  // The planner changes some saved parts and tells the session, as its watcher does.
  const change = (next: Partial<SavedState>) => {
    const before = saved;
    saved = { ...saved, ...next };
    const moved = (Object.keys(next) as (keyof SavedState)[]).some((part) => saved[part] !== before[part]);
    if (moved) void core.changed();
  };
  const current: WorkspaceSessionInputs = {
    saved: () => saved,
    checks: engine,
    codec,
    onRestore: (snapshot, _encrypted, source) => {
      restores.push({ snapshot, source });
      change({ workspace: snapshot.workspace });
    },
    onValidateStorage: () => {},
    onProtectionChange: () => {},
    onNotice: (text) => notices.push(text),
    storageError: null,
    fromOlderLocalStore: false,
    host: native,
    ...extra,
  };
  const ports: SessionPorts = { ...desktopSessionPorts(codec, native), confirm: () => answers.shift() ?? false, reload, ...portsExtra };
  core = new WorkspaceSessionCore(current, ports, timers);
  await core.start();
  return { core, change, notices, restores, state: () => core.snapshotState(), view: () => core.view(core.snapshotState()) };
}

type Session = Awaited<ReturnType<typeof session>>;

/** A session that already wrote its first copy. */
async function existing(extra: Partial<WorkspaceSessionInputs & SavedState> = {}, portsExtra: Partial<SessionPorts> = {}) {
  const s = await session(extra, portsExtra);
  await s.core.commitWorkspace(workspaceOf(1));
  return s;
}

async function fileText(boxes: number, password: string | null = null) {
  const snapshot = createWorkspaceSnapshot(workspaceOf(boxes), { language: 'en' }, defaultAISettings, noConversations(), engine);
  return codec.encode(snapshot, { password });
}

/** Opens `/files/<name>` through the chooser. */
async function openFile(s: Session, name: string, boxes: number, password: string | null = null) {
  host.writeFile(`/files/${name}`, await fileText(boxes, password));
  host.dialogs.push({ choose: `/files/${name}` });
  return s.core.open(null, { confirmed: true });
}

const saves = () => host.commands('file_save');
const commits = () => host.commands('recovery_commit').length;
const plainSave = { encrypt: false, includeKey: false, password: '', confirmation: '' };

describe('opening', () => {
  it('a plain file opens: committed to the copy first, bound, named and not dirty', async () => {
    const s = await existing();
    expect(await openFile(s, 'Depot.quillabrandt', 6)).toEqual({ status: 'opened' });
    expect(quantity(s.restores.at(-1)!.snapshot)).toBe(6);
    expect(s.restores.at(-1)!.source).toBe('file');
    expect(quantity((await codec.decode(host.current!.envelope, null)).snapshot)).toBe(6);
    await vi.waitFor(() => expect(s.state().currentDigest).toBe(s.state().savedDigest));
    expect(s.view()).toMatchObject({ fileName: 'Depot.quillabrandt', hasBinding: true, hasFile: true, dirty: false, dialog: 'none' });
    expect(s.notices).toContain('Рабочая область открыта.');
  });

  it('an encrypted file waits for its password; a wrong one keeps the dialog with the reason and changes nothing', async () => {
    const s = await existing();
    expect(await openFile(s, 'Locked.quillabrandt', 4, PASSWORD)).toEqual({ status: 'locked' });
    expect(s.view()).toMatchObject({ dialog: 'unlock', pendingName: 'Locked.quillabrandt' });
    const before = commits();
    expect(await s.core.unlock('wrong password')).toMatchObject({ status: 'error', code: 'wrong_password' });
    expect(s.view()).toMatchObject({ dialog: 'unlock', error: WRONG_PASSWORD, pendingName: 'Locked.quillabrandt' });
    expect(commits()).toBe(before);
    expect(s.restores).toHaveLength(0);
    expect(await s.core.unlock(PASSWORD)).toEqual({ status: 'opened' });
    expect(s.view()).toMatchObject({ encrypted: true, dialog: 'none', pendingName: null, fileName: 'Locked.quillabrandt' });
    // The copy is sealed with the password too.
    expect((await codec.decode(host.current!.envelope, PASSWORD)).encrypted).toBe(true);
  });

  it('an encrypted file can be let go: after a wrong password, close ends the open and the workspace before is shown', async () => {
    const s = await existing();
    s.change({ workspace: workspaceOf(3) });
    await s.core.commitWorkspace(workspaceOf(3));
    expect(await openFile(s, 'Locked.quillabrandt', 4, PASSWORD)).toEqual({ status: 'locked' });
    expect(s.view().ready).toBe(false);
    await s.core.unlock('wrong password');
    // "Another file" whose chooser is cancelled leaves the file waiting; close lets it go.
    host.dialogs.push('cancel');
    expect(await s.core.open(null, { confirmed: true })).toEqual({ status: 'cancelled' });
    expect(s.view()).toMatchObject({ dialog: 'unlock', pendingName: 'Locked.quillabrandt' });
    s.core.close();
    expect(s.view()).toMatchObject({ dialog: 'none', pendingName: null, error: '', ready: true, fileName: 'workspace.quillabrandt' });
    expect(s.restores).toHaveLength(0);
    expect(quantity((await codec.decode(host.current!.envelope, null)).snapshot)).toBe(3);
    // A change after it is written as ever.
    s.change({ workspace: workspaceOf(5) });
    await vi.waitFor(() => expect(s.view().recoveryStatus).toBe('saved'), { timeout: 5000 });
    expect(quantity((await codec.decode(host.current!.envelope, null)).snapshot)).toBe(5);
  }, 30_000);

  it('a recovery copy that waits for its password stays when the view is closed', async () => {
    const sealed = await fileText(2, PASSWORD);
    host.current = { revision: 1, fileName: 'Sealed.quillabrandt', savedDigest: null, savedAt: '2026-01-01T00:00:00.000Z', envelope: sealed };
    const s = await session();
    expect(s.view()).toMatchObject({ dialog: 'unlock', pendingIsRecovery: true });
    s.core.close();
    expect(s.view()).toMatchObject({ dialog: 'unlock', pendingIsRecovery: true, bootstrap: 'unlock' });
  }, 30_000);

  it('a file over 75 MiB is refused before it is read', async () => {
    const s = await existing();
    const result = await s.core.receiveFile({ name: 'Huge.quillabrandt', text: 'a'.repeat(78_643_201), binding: null });
    expect(result).toEqual({ status: 'error', code: 'file_too_large' });
    expect(s.view().error).toBe(FILE_TOO_LARGE);
    expect(s.restores).toHaveLength(0);
  });

  it('a handed-over file opens through its handle when the guard agrees', async () => {
    const s = await existing();
    const stop = s.core.attachHost();
    host.writeFile('/files/Handed.quillabrandt', await fileText(8));
    const descriptor = await host.descriptorOf('/files/Handed.quillabrandt');
    host.emit(desktopEventNames.fileOpened, { descriptor, source: 'association' });
    await vi.waitFor(() => expect(s.view().fileName).toBe('Handed.quillabrandt'));
    expect(quantity(s.restores.at(-1)!.snapshot)).toBe(8);
    stop();
  });

  it('a failed restore after the copy moved is rolled back in memory and in the copy', async () => {
    let fail = true;
    const s = await existing({
      onRestore: (snapshot) => {
        if (quantity(snapshot) === 6 && fail) throw new Error('the planner refused');
        s.change({ workspace: snapshot.workspace });
      },
    });
    s.change({ workspace: workspaceOf(3) });
    await s.core.commitWorkspace(workspaceOf(3));
    const revision = host.current!.revision;
    expect(await openFile(s, 'Bad.quillabrandt', 6)).toMatchObject({ status: 'error' });
    // Written, then written back.
    expect(host.current!.revision).toBe(revision + 2);
    expect(quantity((await codec.decode(host.current!.envelope, null)).snapshot)).toBe(3);
    expect(s.view()).toMatchObject({ recoveryBlocked: false, fileName: 'workspace.quillabrandt', hasBinding: false });
    fail = false;
  });

  it('a failed rollback leaves the session blocked and not clean: close asks, save for leave saves to a new file', async () => {
    const s = await existing({
      onRestore: () => {
        throw new Error('the planner refused');
      },
    });
    s.change({ workspace: workspaceOf(3) });
    expect(await openFile(s, 'Bad.quillabrandt', 6)).toMatchObject({ status: 'error' });
    expect(s.state()).toMatchObject({ recoveryBlocked: true, recoveryState: 'unavailable', bootstrap: 'error' });
    expect(isClean(s.state())).toBe(false);
    answers.push(false);
    expect(await s.core.closeDecision({ requestId: 'c1', reason: 'window' })).toBe('cancel');
    const before = commits();
    host.dialogs.push({ choose: '/files/Kept' });
    expect(await s.core.saveForLeave()).toEqual({ status: 'ok', delivery: 'durable' });
    expect(host.text('/files/Kept.quillabrandt')).toBeDefined();
    expect(commits()).toBe(before);
  });
});

/** A plain envelope around a snapshot that the test bends after it was made. */
function envelopeText(bend: (snapshot: Record<string, any>) => unknown = (snapshot) => snapshot): string {
  const snapshot = structuredClone(createWorkspaceSnapshot(workspaceOf(1), { language: 'en' }, defaultAISettings, noConversations(), engine)) as Record<string, any>;
  return JSON.stringify({ format: 'tessmorvelle-workspace-file', schemaVersion: 1, includesSecrets: false, encryption: null, data: bend(snapshot) });
}
const withCargo = (rows: unknown[]) => (snapshot: Record<string, any>) => ((snapshot.workspace.projects[0].cargo = rows), snapshot);
const nested = (depth: number) => envelopeText().replace('"data":', `"deep":${'['.repeat(depth)}${']'.repeat(depth)},"data":`);

describe('refusals on opening: the sentence for what is wrong, never a parser\'s or the engine\'s words', () => {
  const DAMAGED = 'Файл рабочей области Quillabrandt повреждён. Ваши данные не изменены.';
  const NEWER = 'Эта версия файла рабочей области не поддерживается. Обновите Quillabrandt.';
  const ROWS = 'В проекте допускается до 500 позиций груза.';
  const UNITS = 'В проекте допускается до 2500 исходных грузовых мест с учётом содержимого поддонов.';
  const FAILED = 'Не удалось открыть рабочую область.';
  it.each<[string, () => string | Uint8Array, string, Partial<WorkspaceSessionInputs>?]>([
    ['nesting 100,000 levels deep', () => nested(100_000), DAMAGED],
    ['nesting 257 levels deep', () => nested(257), DAMAGED],
    ['text that is not JSON', () => '{"format":', DAMAGED],
    ['a NaN in the snapshot', () => envelopeText().replace('"updatedAt":"', '"updatedAt":NaN,"x":"'), DAMAGED],
    ['bytes that are not UTF-8', () => new Uint8Array([0x7b, 0xff, 0xfe, 0x7d]), DAMAGED],
    ['a newer version', () => envelopeText().replace('"schemaVersion":1', '"schemaVersion":2'), NEWER],
    ['a project with 2,000 cargo rows', () => envelopeText(withCargo(Array.from({ length: 2000 }, (_, i) => box(`r${i}`, 1, 20)))), ROWS],
    ['a project over the unit limit', () => envelopeText(withCargo([box('a', 1000, 20), box('b', 1000, 20), box('c', 1000, 20)])), UNITS],
    ['a project over both limits', () => envelopeText(withCargo(Array.from({ length: 600 }, (_, i) => box(`r${i}`, 5, 20)))), `${ROWS}\n${UNITS}`],
    ['a restore that fails in the engine\'s words', () => envelopeText(), FAILED, {
      onRestore: () => {
        throw new RangeError('Maximum call stack size exceeded.');
      },
    }],
  ])('%s', async (_, content, text, extra) => {
    const s = await existing(extra);
    const revision = host.current!.revision;
    host.writeFile('/files/Bad.quillabrandt', content());
    host.dialogs.push({ choose: '/files/Bad.quillabrandt' });
    expect(await s.core.open(null, { confirmed: true })).toMatchObject({ status: 'error' });
    expect(s.view()).toMatchObject({ error: text, dialog: 'manage', fileName: 'workspace.quillabrandt' });
    expect(s.restores.filter((restore) => restore.source === 'file' && quantity(restore.snapshot) !== 1)).toHaveLength(0);
    expect(quantity((await codec.decode(host.current!.envelope, null)).snapshot)).toBe(1);
    if (extra === undefined) expect(host.current!.revision).toBe(revision);
  });
});

describe('staged credential of an opened file', () => {
  function stagingCodec(handle: StagedCredentialHandle): WorkspaceCodecPort {
    return { ...codec, decode: async (text, password) => ({ ...(await codec.decode(text, password)), stagedCredential: handle }) };
  }
  const handle = (commit: () => Promise<never> | Promise<{ credentialImported: true; credential: null }>) => ({
    stageId: '00000000-0000-4000-8000-000000000000',
    decision: 'vault' as const,
    keyLabel: null,
    commit: vi.fn(commit),
    abort: vi.fn(async () => {}),
  });

  it('is committed once the workspace is in place, and the outcome reported', async () => {
    const staged = handle(async () => ({ credentialImported: true, credential: null }));
    const onWorkspaceOpened = vi.fn();
    const s = await existing({ codec: stagingCodec(staged), onWorkspaceOpened });
    await openFile(s, 'Key.quillabrandt', 2);
    expect(staged.commit).toHaveBeenCalledTimes(1);
    expect(staged.abort).not.toHaveBeenCalled();
    expect(onWorkspaceOpened).toHaveBeenCalledWith('file', 'Рабочая область открыта.', { credentialImported: true, credential: null });
  });

  it('is aborted when the restore fails, and a failed commit is aborted and reported with its code', async () => {
    const refused = handle(async () => ({ credentialImported: true, credential: null }));
    const s = await existing({
      codec: stagingCodec(refused),
      onRestore: () => {
        throw new Error('the planner refused');
      },
    });
    await openFile(s, 'Key.quillabrandt', 2);
    expect(refused.abort).toHaveBeenCalledTimes(1);
    expect(refused.commit).not.toHaveBeenCalled();

    const failing = handle(() => Promise.reject(Object.assign(new Error('vault'), { code: 'vault_locked' })));
    const onWorkspaceOpened = vi.fn();
    const t = await existing({ codec: stagingCodec(failing), onWorkspaceOpened });
    await openFile(t, 'Key.quillabrandt', 2);
    expect(failing.abort).toHaveBeenCalledTimes(1);
    expect(onWorkspaceOpened.mock.calls[0]![2]).toMatchObject({ credentialImported: false, credentialError: 'vault_locked' });
  });

  it('a key the user chose not to use is reported as not imported, with the store status', async () => {
    const status: CredentialStatus = {
      provider: 'openrouter',
      configured: false,
      storage: 'none',
      label: null,
      updatedAt: null,
      vault: { backend: 'secret-service', state: 'available', persistent: true, detail: null },
    };
    const discarded: WorkspaceCodecPort = {
      ...codec,
      decode: async (text, password) => ({ ...(await codec.decode(text, password)), includesSecrets: true, credential: status }),
    };
    const onWorkspaceOpened = vi.fn();
    const s = await existing({ codec: discarded, onWorkspaceOpened });
    await openFile(s, 'Key.quillabrandt', 2);
    expect(onWorkspaceOpened).toHaveBeenCalledWith('file', 'Рабочая область открыта.', { credentialImported: false, credential: status });
  });
});

describe('saving', () => {
  it('a bound plain file without changes saves in place with no dialog', async () => {
    const s = await existing();
    await openFile(s, 'Depot.quillabrandt', 2);
    s.core.requestSave(false);
    await vi.waitFor(() => expect(saves()).toHaveLength(1));
    await vi.waitFor(() => expect(s.state().saving).toBe(false));
    expect(saves()[0]!.input).toMatchObject({ header: { target: { kind: 'existing' } } });
    expect(s.view().dialog).toBe('none');
    expect(s.notices.at(-1)).toBe('Рабочая область сохранена в ваш файл.');
  });

  it('a change and the save after it digest their content once: for the autosave, the file, its recovery copy and the digest noted after it', async () => {
    const digested: string[] = [];
    const digest = desktopSessionPorts(codec, native).digest;
    const s = await existing({}, { digest: (text) => (digested.push(text), digest(text)) });
    await openFile(s, 'Depot.quillabrandt', 2);
    await vi.waitFor(() => expect(s.state().digestedVersion).toBe(s.state().changeCounter));
    digested.length = 0;
    // The change is digested by its autosave; the save that follows digests nothing new.
    s.change({ workspace: workspaceOf(5) });
    await vi.waitFor(() => expect(s.state().digestedVersion).toBe(s.state().changeCounter));
    s.core.requestSave(false);
    await vi.waitFor(() => expect(s.view().hasFile && s.state().saving === false && s.state().currentDigest === s.state().savedDigest).toBe(true));
    await vi.waitFor(() => expect(s.state().digestedVersion).toBe(s.state().changeCounter));
    expect(digested).toHaveLength(1);
    expect(JSON.parse(digested[0]!).workspace.projects[0].cargo[0].quantity).toBe(5);
  });

  it('save as opens the dialog, then rebinds and records the new digest', async () => {
    const s = await existing();
    await openFile(s, 'Depot.quillabrandt', 2);
    s.core.requestSave(true);
    expect(s.view().dialog).toBe('save');
    s.core.setFileName('Copy');
    host.dialogs.push({ choose: '/files/Copy.quillabrandt' });
    expect(await s.core.save(plainSave)).toEqual({ status: 'saved' });
    expect(saves()[0]!.input).toMatchObject({ header: { target: { kind: 'new', suggestedName: 'Copy.quillabrandt' } } });
    expect(s.view()).toMatchObject({ fileName: 'Copy.quillabrandt', dialog: 'none', hasBinding: true });
    await vi.waitFor(() => expect(s.state().currentDigest).toBe(s.state().savedDigest));
    // The next Save goes to the new file.
    s.core.requestSave(false);
    await vi.waitFor(() => expect(saves()).toHaveLength(2));
    await vi.waitFor(() => expect(s.state().saving).toBe(false));
    expect(saves()[1]!.input).toMatchObject({ header: { target: { kind: 'existing' } } });
  });

  it('a file changed on disk is refused with its sentence and the binding kept; save as still works', async () => {
    const s = await existing();
    await openFile(s, 'Depot.quillabrandt', 2);
    host.writeFile('/files/Depot.quillabrandt', 'changed by another program');
    s.core.requestSave(false);
    await vi.waitFor(() => expect(s.view().error).toBe(CHANGED_ON_DISK));
    expect(s.view()).toMatchObject({ fileName: 'Depot.quillabrandt', hasBinding: true, dialog: 'save' });
    expect(host.text('/files/Depot.quillabrandt')).toBe('changed by another program');
    s.core.requestSave(true);
    host.dialogs.push({ choose: '/files/Both.quillabrandt' });
    expect(await s.core.save(plainSave)).toEqual({ status: 'saved' });
    expect(host.text('/files/Both.quillabrandt')).toContain('tessmorvelle-workspace-file');
  });

  const refusals = [
    { what: 'short password', request: { encrypt: true, includeKey: false, password: 'short', confirmation: 'short' }, text: PASSWORDS_MISMATCH },
    { what: 'mismatched passwords', request: { encrypt: true, includeKey: false, password: PASSWORD, confirmation: 'correct horsE' }, text: PASSWORDS_MISMATCH },
    { what: 'key without encryption', request: { encrypt: false, includeKey: true, password: '', confirmation: '' }, text: KEY_NEEDS_ENCRYPTION },
  ];
  it.each(refusals)('$what: refused with its text, nothing written', async ({ request, text }) => {
    const s = await existing();
    s.core.requestSave(true);
    expect(await s.core.save(request)).toEqual({ status: 'error', code: 'invalid_request' });
    expect(s.view().error).toBe(text);
    expect(saves()).toHaveLength(0);
  });

  it('a cancelled dialog answers cancelled and changes nothing', async () => {
    const s = await existing();
    s.core.requestSave(true);
    const before = s.view();
    expect(await s.core.save(plainSave)).toEqual({ status: 'cancelled' });
    expect(s.view()).toMatchObject({ fileName: before.fileName, hasBinding: false, hasFile: false });
  });

  it('after an unconfirmed commit a save goes to a new file, detached from the copy', async () => {
    const s = await existing();
    host.loseNextReply('recovery_commit', false);
    await expect(s.core.commitWorkspace(workspaceOf(2))).rejects.toMatchObject({ name: 'WorkspaceRecoveryUnconfirmed' });
    const before = commits();
    s.core.requestSave(false);
    expect(s.view().dialog).toBe('save');
    host.dialogs.push({ choose: '/files/Rescue.quillabrandt' });
    expect(await s.core.save(plainSave)).toEqual({ status: 'saved' });
    expect(host.text('/files/Rescue.quillabrandt')).toBeDefined();
    expect(commits()).toBe(before);
    expect(s.view()).toMatchObject({ fileName: 'workspace.quillabrandt', dialog: 'manage', error: RECOVERY_UNCONFIRMED });
    expect(s.notices.at(-1)).toBe('File saved. The connection was interrupted. The request result is not yet confirmed.');
  });

  it('a recovery failure after the file was written keeps the new binding, and the next save through it succeeds', async () => {
    const s = await existing();
    s.core.requestSave(true);
    host.dialogs.push({ choose: '/files/New.quillabrandt' });
    host.recoveryStatus = 'unavailable';
    expect(await s.core.save(plainSave)).toEqual({ status: 'saved' });
    expect(s.view()).toMatchObject({ fileName: 'New.quillabrandt', hasBinding: true, error: RECOVERY_UPDATE_FAILED });
    host.recoveryStatus = 'ready';
    s.change({ workspace: workspaceOf(5) });
    s.core.requestSave(false);
    await vi.waitFor(() => expect(saves()).toHaveLength(2));
    await vi.waitFor(() => expect(s.state().saving).toBe(false));
    expect(s.view().error).toBe('');
    expect(quantity((await codec.decode(host.text('/files/New.quillabrandt')!, null)).snapshot)).toBe(5);
  });
});

describe('save for leave', () => {
  it('an unbound workspace waits on the save view: a second caller replaces the first, the save answers it, close answers cancelled', async () => {
    const s = await existing();
    const first = s.core.saveForLeave();
    expect(s.view().dialog).toBe('save');
    const second = s.core.saveForLeave();
    await expect(first).resolves.toEqual({ status: 'cancelled' });
    s.core.close();
    await expect(second).resolves.toEqual({ status: 'cancelled' });
    expect(s.view().dialog).toBe('none');

    const third = s.core.saveForLeave();
    host.dialogs.push({ choose: '/files/Leave.quillabrandt' });
    expect(await s.core.save(plainSave)).toEqual({ status: 'saved' });
    await expect(third).resolves.toEqual({ status: 'ok', delivery: 'durable' });
    // Bound now: the next one saves in place at once.
    await expect(s.core.saveForLeave()).resolves.toEqual({ status: 'ok', delivery: 'durable' });
    expect(saves().at(-1)!.input).toMatchObject({ header: { target: { kind: 'existing' } } });
  });

  it('blocked at the start answers recovery_unavailable; busy answers file_locked', async () => {
    host.recoveryStatus = 'locked';
    const blocked = await session();
    await expect(blocked.core.saveForLeave()).resolves.toEqual({ status: 'error', code: 'recovery_unavailable' });
    host.recoveryStatus = 'ready';
    const s = await existing();
    await openFile(s, 'Depot.quillabrandt', 2);
    const release = host.hold('file_save');
    s.core.requestSave(false);
    await vi.waitFor(() => expect(host.heldCalls('file_save')).toBe(1));
    await expect(s.core.saveForLeave()).resolves.toEqual({ status: 'error', code: 'file_locked' });
    release();
    await vi.waitFor(() => expect(s.state().busy).toBe(false));
  });
});

describe('lock, fresh start and snapshot restore', () => {
  async function encryptedSession() {
    const s = await existing();
    s.core.requestSave(true);
    host.dialogs.push({ choose: '/files/Sealed.quillabrandt' });
    expect(await s.core.save({ encrypt: true, includeKey: false, password: PASSWORD, confirmation: PASSWORD })).toEqual({ status: 'saved' });
    return s;
  }

  it('lock writes the copy and reloads; the next start asks for the password and it restores the workspace', async () => {
    const s = await encryptedSession();
    s.change({ workspace: workspaceOf(7) });
    await s.core.lock();
    expect(reload).toHaveBeenCalledTimes(1);
    expect(s.core.leaveNeedsConfirmation()).toBe(false);
    const next = await session({ workspace: workspaceOf(1) });
    expect(next.view()).toMatchObject({ bootstrap: 'unlock', dialog: 'unlock', pendingName: 'Sealed.quillabrandt' });
    expect(await next.core.unlock(PASSWORD)).toEqual({ status: 'opened' });
    expect(quantity(next.restores.at(-1)!.snapshot)).toBe(7);
    expect(next.restores.at(-1)!.source).toBe('recovery');
    expect(next.view()).toMatchObject({ ready: true, encrypted: true, fileName: 'Sealed.quillabrandt' });
  });

  it('a change during the lock stops it with its text and no reload', async () => {
    const s = await encryptedSession();
    const release = host.hold('recovery_commit');
    const locking = s.core.lock();
    // The copy is sealed with the password first, which takes a while.
    await vi.waitFor(() => expect(host.heldCalls('recovery_commit')).toBe(1), { timeout: 60_000 });
    s.change({ workspace: workspaceOf(9) });
    release();
    await locking;
    expect(reload).not.toHaveBeenCalled();
    expect(s.view()).toMatchObject({ error: LOCK_RACED, dialog: 'manage' });
  });

  it('start fresh replaces the waiting recovery copy and resets identity and binding', async () => {
    const first = await encryptedSession();
    const oldId = first.core.getSnapshot().workspaceId;
    const s = await session({ workspace: workspaceOf(3) });
    expect(s.view().bootstrap).toBe('unlock');
    answers.push(true);
    expect(await s.core.startFresh()).toEqual({ status: 'opened' });
    expect(host.current!.fileName).toBe('workspace.quillabrandt');
    const stored = await codec.decode(host.current!.envelope, null);
    expect(stored.encrypted).toBe(false);
    expect(quantity(stored.snapshot)).toBe(3);
    expect(s.view()).toMatchObject({ bootstrap: 'existing', ready: true, hasBinding: false, hasFile: false, encrypted: false, pendingName: null });
    expect(s.core.getSnapshot().workspaceId).not.toBe(oldId);
  });

  it('restoreSnapshot is refused while saving and stopped when the content changes midway', async () => {
    const s = await existing();
    const cloud = createWorkspaceSnapshot(workspaceOf(11), { language: 'en' }, defaultAISettings, noConversations(), engine);
    const release = host.hold('recovery_commit');
    const writing = s.core.commitWorkspace(workspaceOf(2));
    await expect(s.core.restoreSnapshot(cloud)).rejects.toThrow(WAIT_FOR_SAVING);
    release();
    await writing;

    const holdAgain = host.hold('recovery_commit');
    s.change({ workspace: workspaceOf(4) });
    const autosave = s.core.recoveryCommit(s.core.getSnapshot());
    const restoring = s.core.restoreSnapshot(cloud);
    s.change({ workspace: workspaceOf(5) });
    holdAgain();
    await expect(restoring).rejects.toThrow(WORKSPACE_CHANGED);
    // The restore moved the generation: the waiting commit wrote nothing.
    await expect(autosave).rejects.toThrow(WORKSPACE_CHANGED);
    expect(s.restores).toHaveLength(0);

    await s.core.restoreSnapshot(cloud);
    expect(quantity(s.restores.at(-1)!.snapshot)).toBe(11);
    expect(s.view()).toMatchObject({ fileName: 'workspace.quillabrandt', hasFile: false, hasBinding: false });
  });
});

describe('the kept original', () => {
  it('a host copy is saved through the recovery store, a text copy as a file', async () => {
    host.recoveryStatus = 'corrupt';
    host.originalBytes = 64;
    const damaged = await session();
    host.dialogs.push({ choose: '/files/original.qvlr' });
    expect(await damaged.core.exportOriginalRecovery()).toEqual({ status: 'saved' });
    expect(host.commands('recovery_export_original')[0]!.input).toEqual({ suggestedName: 'Quillabrandt-recovery-original.qvlr' });

    host.recoveryStatus = 'ready';
    host.originalBytes = null;
    host.current = { revision: 2, fileName: 'Sealed.quillabrandt', savedDigest: null, savedAt: '2026-01-01T00:00:00.000Z', envelope: await fileText(1, PASSWORD) };
    const waiting = await session();
    host.dialogs.push({ choose: '/files/original.quillabrandt' });
    expect(await waiting.core.exportOriginalRecovery()).toEqual({ status: 'saved' });
    expect(host.commands('file_export')[0]!.input).toMatchObject({ header: { suggestedName: 'Quillabrandt-recovery-original.quillabrandt', content: { mediaType: 'application/json' } } });
    expect(host.text('/files/original.quillabrandt')).toBe(host.current.envelope);

    host.current = null;
    const none = await session();
    expect(await none.core.exportOriginalRecovery()).toMatchObject({ status: 'error' });
  });
});
