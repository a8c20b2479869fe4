import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { NativePorts } from '../shell';
import { FakeHost, sha256Hex } from './fake-host.fixture';
import {
  DesktopFileError,
  OPEN_WORKSPACE_FAILED,
  RECOVERY_CONFLICT,
  RECOVERY_LOCKED,
  RECOVERY_UNAVAILABLE,
  RECOVERY_UNREADABLE,
  RECOVERY_WRITE_FAILED,
  SAVE_WORKSPACE_FAILED,
  WorkspaceRecoveryUnconfirmed,
  WorkspaceRecoveryUnreadable,
} from './file-errors';
import { commitRecoveryRecord, readRecoveryRecord, recoverySafeFileName, saveRecoveryOriginal } from './recovery-port';
import {
  newWorkspaceTarget,
  openWorkspaceFile,
  readWorkspaceDescriptor,
  saveWorkspaceFile,
  workspaceFileName,
  WORKSPACE_FILE_NAME_REFUSED,
} from './workspace-file';

const draft = (n: number, savedAt = '2026-01-31T08:15:00.000Z') => ({
  fileName: 'Depot.quillabrandt',
  savedDigest: null,
  savedAt,
  envelope: `{"format":"quillabrandt-workspace-file","n":${n}}`,
});

let host: FakeHost;
let ports: NativePorts;
beforeEach(async () => {
  host = new FakeHost();
  ports = await host.ports();
});

describe('commit with a lost reply', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  type Row = {
    name: string;
    expected: number | null;
    /** Whether the host carried out the commit whose reply was lost. */
    applied: boolean;
    /** Another writer's revision 2, already in the store, with the sent text. */
    other?: { savedAt: string };
    read?: 'fails' | 'hangs';
    result: number | 'unconfirmed';
  };
  const sentAt = draft(9).savedAt;
  const rows: Row[] = [
    { name: 'the reply is lost but the copy arrived', expected: 1, applied: true, result: 2 },
    { name: 'the reply is lost and the copy did not arrive', expected: 1, applied: false, result: 'unconfirmed' },
    { name: 'the same revision with another savedAt', expected: 1, applied: false, other: { savedAt: '2026-01-31T09:00:00.000Z' }, result: 'unconfirmed' },
    { name: 'expected null accepts revision 1', expected: null, applied: true, result: 1 },
    { name: 'expected null does not accept revision 2', expected: null, applied: false, other: { savedAt: sentAt }, result: 'unconfirmed' },
    { name: 'the read fails', expected: 1, applied: true, read: 'fails', result: 'unconfirmed' },
    { name: 'the timer fires first', expected: 1, applied: true, read: 'hangs', result: 'unconfirmed' },
  ];

  it.each(rows)('$name', async ({ expected, applied, other, read, result }) => {
    if (expected !== null) await commitRecoveryRecord(draft(1), null, ports);
    const sent = draft(9);
    if (other) host.current = { ...sent, revision: 2, savedAt: other.savedAt };
    if (read === 'fails') host.failNext('recovery_read');
    if (read === 'hangs') host.hold('recovery_read');
    host.loseNextReply('recovery_commit', applied);
    const answer = commitRecoveryRecord(sent, expected, ports).then(
      (revision) => revision,
      (error: unknown) => error,
    );
    // Only the hanging read needs the clock: every other row settles on its own, so a
    // timer left behind shows in the count.
    if (read === 'hangs') await vi.advanceTimersByTimeAsync(5_000);
    const settled = await answer;
    if (result === 'unconfirmed') expect(settled).toBeInstanceOf(WorkspaceRecoveryUnconfirmed);
    else expect(settled).toBe(result);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('clears its timer on a plain answer and on a conflict too', async () => {
    expect(await commitRecoveryRecord(draft(1), null, ports)).toBe(1);
    await expect(commitRecoveryRecord(draft(2), null, ports)).rejects.toMatchObject({ name: 'WorkspaceRecoveryConflict', message: RECOVERY_CONFLICT });
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('recovery read', () => {
  it('answers null when there is no copy, and the copy when there is one', async () => {
    expect(await readRecoveryRecord(ports)).toBeNull();
    await commitRecoveryRecord(draft(1), null, ports);
    await commitRecoveryRecord(draft(2), 1, ports);
    expect(await readRecoveryRecord(ports)).toEqual({ ...draft(2), revision: 2 });
  });

  it('a ready copy beside a damaged slot is still used', async () => {
    await commitRecoveryRecord(draft(1), null, ports);
    const notice = { ...(await ports.readRecovery()), error: { code: 'recovery_corrupt' } };
    expect(await readRecoveryRecord({ ...ports, readRecovery: async () => notice })).toEqual({ ...draft(1), revision: 1 });
  });

  const statuses = [
    { status: 'locked', original: null, message: RECOVERY_LOCKED, expected: { status: 'locked', original: null } },
    { status: 'corrupt', original: 1234, message: RECOVERY_UNREADABLE, expected: { status: 'corrupt', original: { kind: 'host', bytes: 1234 } } },
    { status: 'corrupt', original: null, message: RECOVERY_UNREADABLE, expected: { status: 'corrupt', original: null } },
    { status: 'unavailable', original: null, message: RECOVERY_UNAVAILABLE, expected: { status: 'unavailable', original: null } },
  ] as const;
  it.each(statuses)('status $status (original $original) throws WorkspaceRecoveryUnreadable', async ({ status, original, message, expected }) => {
    host.recoveryStatus = status;
    host.originalBytes = original;
    const error = await readRecoveryRecord(ports).catch((thrown: unknown) => thrown);
    expect(error).toBeInstanceOf(WorkspaceRecoveryUnreadable);
    expect(error).toMatchObject({ name: 'WorkspaceRecoveryUnreadable', message, ...expected });
  });

  it('a status it does not know, a failed read and a malformed frame are unavailable', async () => {
    const unknown = { ...(await ports.readRecovery()), status: 'sleeping' };
    const broken: Pick<NativePorts, 'readRecovery' | 'commitRecovery'>[] = [
      { ...ports, readRecovery: async () => unknown },
      { ...ports, readRecovery: () => Promise.reject(new Error('gone')) },
      { ...ports, readRecovery: async () => ({ ...unknown, status: 'ready', record: { revision: 'one' } }) as never },
    ];
    for (const each of broken) {
      await expect(readRecoveryRecord(each)).rejects.toMatchObject({ name: 'WorkspaceRecoveryUnreadable', status: 'unavailable', message: RECOVERY_UNAVAILABLE });
    }
  });
});

describe('recovery commit answers', () => {
  it('an error or a cancellation other than a conflict asks for a file save', async () => {
    host.recoveryStatus = 'locked';
    await expect(commitRecoveryRecord(draft(1), null, ports)).rejects.toMatchObject({ name: 'Error', message: RECOVERY_WRITE_FAILED });
    const cancelled = { ...ports, commitRecovery: async () => ({ ok: false, cancelled: true }) };
    await expect(commitRecoveryRecord(draft(1), null, cancelled)).rejects.toMatchObject({ name: 'Error', message: RECOVERY_WRITE_FAILED });
  });

  const names: [string, string][] = [
    ['Depot.quillabrandt', 'Depot.quillabrandt'],
    ['a\\b.quillabrandt', 'a_b.quillabrandt'],
    ['dir/plan.quillabrandt', 'dir_plan.quillabrandt'],
    ['line\nfeed\u0000.quillabrandt', 'line_feed_.quillabrandt'],
    ['c1\u0085del\u007f.quillabrandt', 'c1_del_.quillabrandt'],
    ['', 'workspace.quillabrandt'],
    ['лист-🚚.quillabrandt', 'лист-🚚.quillabrandt'],
    ['lone\ud800.quillabrandt', 'lone\ufffd.quillabrandt'],
    ['🚚'.repeat(170), '🚚'.repeat(160)],
  ];
  it.each(names)('the recovery-safe name of %j is %j', (name, safe) => {
    expect(recoverySafeFileName(name)).toBe(safe);
  });

  it('a name the store refuses is sent safe, and the lost reply is confirmed against the safe name', async () => {
    const record = { ...draft(1), fileName: 'a\\b.quillabrandt' };
    expect(await commitRecoveryRecord(record, null, ports)).toBe(1);
    expect(host.current?.fileName).toBe('a_b.quillabrandt');
    vi.useFakeTimers();
    try {
      host.loseNextReply('recovery_commit', true);
      expect(await commitRecoveryRecord({ ...record, envelope: 'second' }, 1, ports)).toBe(2);
    } finally {
      vi.useRealTimers();
    }
  });

  it('the damaged original is saved where the user chooses; without the host it is unsupported', async () => {
    host.originalBytes = 40;
    host.dialogs.push({ choose: '/home/u/copy.qvlr' });
    expect(await saveRecoveryOriginal('copy', ports)).toEqual({ status: 'saved', displayName: 'copy.qvlr' });
    expect(await saveRecoveryOriginal('copy', ports)).toEqual({ status: 'cancelled' });
    expect(await saveRecoveryOriginal('copy', null)).toEqual({ status: 'error', error: { code: 'unsupported' } });
  });
});

describe('workspace file name', () => {
  const accepted: [string, string][] = [
    ['  Depot plan  ', 'Depot plan.quillabrandt'],
    ['plan.JSON', 'plan.quillabrandt'],
    ['plan.quillabrandt', 'plan.quillabrandt'],
    ['plan.quillabrandt.json', 'plan.quillabrandt'],
    ['plan.json.quillabrandt', 'plan.json.quillabrandt'],
    ['x'.repeat(147), `${'x'.repeat(147)}.quillabrandt`],
  ];
  it.each(accepted)('%j becomes %j', (name, result) => {
    expect(workspaceFileName(name)).toBe(result);
    expect(newWorkspaceTarget(name)).toEqual({ kind: 'desktop-new', name: result });
  });

  const refusedNames = ['.json', '  .quillabrandt ', '', 'plans/depot', 'plans\\depot.quillabrandt', 'x'.repeat(148)];
  it.each(refusedNames)('%j is refused', (name) => {
    expect(() => workspaceFileName(name)).toThrow(WORKSPACE_FILE_NAME_REFUSED);
  });
});

describe('workspace files', () => {
  const text = '{"format":"quillabrandt-workspace-file","data":"Склад"}';

  it('a .json file opens unbound; a .quillabrandt one binds with the host digest', async () => {
    host.writeFile('/home/u/old.json', text);
    host.writeFile('/home/u/Depot.quillabrandt', text);
    host.dialogs.push({ choose: '/home/u/old.json' }, { choose: '/home/u/Depot.quillabrandt' });
    expect(await openWorkspaceFile(ports)).toEqual({ name: 'old.json', mediaType: 'application/json', text, binding: null });
    const opened = await openWorkspaceFile(ports);
    expect(opened).toMatchObject({ name: 'Depot.quillabrandt', text });
    expect(opened.binding).toEqual({
      kind: 'desktop',
      ref: expect.any(String),
      name: 'Depot.quillabrandt',
      contentDigest: await sha256Hex(new TextEncoder().encode(text)),
    });
    expect(host.commands('file_open')[0]!.input).toEqual({
      purpose: 'workspace',
      accept: [{ description: 'Quillabrandt workspace', extensions: ['.quillabrandt', '.json'] }],
      maxBytes: 78_643_200,
    });
  });

  it('a workspace file that is not UTF-8 is damaged; bytes of another kind are read with replacement; a handed-over descriptor is read with its digest', async () => {
    host.writeFile('/home/u/torn.quillabrandt', new Uint8Array([0x7b, 0xff, 0x7d]));
    const descriptor = await host.descriptorOf('/home/u/torn.quillabrandt');
    await expect(readWorkspaceDescriptor(descriptor, ports)).rejects.toMatchObject({
      name: 'DesktopFileError',
      code: 'invalid_request',
      message: 'Файл рабочей области Quillabrandt повреждён. Ваши данные не изменены.',
    });
    expect(host.commands('file_read')[0]!.input).toEqual({ ref: descriptor.ref, maxBytes: 78_643_200, expectedDigest: descriptor.digest });
    host.writeFile('/home/u/torn.data', new Uint8Array([0x7b, 0xff, 0x7d]));
    const other = await host.descriptorOf('/home/u/torn.data');
    expect(await readWorkspaceDescriptor(other, ports)).toMatchObject({ text: '{\ufffd}', binding: null });
    host.writeFile('/home/u/torn.quillabrandt', 'changed');
    await expect(readWorkspaceDescriptor(descriptor, ports)).rejects.toMatchObject({ name: 'DesktopFileError', code: 'file_changed' });
  });

  it('a new save binds; a save in place moves the digest; a file changed behind it is refused', async () => {
    host.dialogs.push({ choose: '/home/u/depot' });
    const first = await saveWorkspaceFile(newWorkspaceTarget('Depot'), text, ports);
    expect(first).toMatchObject({ kind: 'desktop', name: 'depot.quillabrandt' });
    expect(host.commands('file_save')[0]!.input).toMatchObject({
      header: { target: { kind: 'new', suggestedName: 'Depot.quillabrandt', accept: { description: 'Quillabrandt workspace', extensions: ['.quillabrandt'] } } },
    });
    const second = await saveWorkspaceFile(first, `${text} `, ports);
    expect(second.ref).toBe(first.ref);
    expect(second.contentDigest).toBe(await sha256Hex(new TextEncoder().encode(`${text} `)));
    host.writeFile('/home/u/depot.quillabrandt', 'someone else');
    const refusal = await saveWorkspaceFile(second, text, ports).catch((error: unknown) => error);
    expect(refusal).toBeInstanceOf(DesktopFileError);
    expect(refusal).toMatchObject({ code: 'file_changed', message: 'Другая программа изменила этот файл. Используйте «Сохранить как», чтобы сохранить обе копии.' });
    expect(host.text('/home/u/depot.quillabrandt')).toBe('someone else');
  });

  it('a cancelled chooser is an AbortError, never a failure', async () => {
    for (const call of [() => openWorkspaceFile(ports), () => saveWorkspaceFile(newWorkspaceTarget('x'), text, ports)]) {
      await expect(call()).rejects.toMatchObject({ name: 'AbortError', message: 'Пользователь закрыл диалог выбора файла.' });
    }
  });

  const messages: [string, string, string][] = [
    ['file_changed', SAVE_WORKSPACE_FAILED, 'Другая программа изменила этот файл. Используйте «Сохранить как», чтобы сохранить обе копии.'],
    ['file_too_large', OPEN_WORKSPACE_FAILED, 'Файл рабочей области должен быть меньше 75 МиБ.'],
    ['disk_full', SAVE_WORKSPACE_FAILED, SAVE_WORKSPACE_FAILED],
    ['unsupported', OPEN_WORKSPACE_FAILED, OPEN_WORKSPACE_FAILED],
  ];
  it.each(messages)('DesktopFileError %s says %s', (code, operation, message) => {
    expect(new DesktopFileError(code, operation)).toMatchObject({ name: 'DesktopFileError', code, message });
  });

  it('without the host every file function throws "unsupported"; a malformed answer is an error', async () => {
    const calls = [
      () => openWorkspaceFile(null),
      () => readWorkspaceDescriptor({ ref: 'r', displayName: 'a', size: 0, digest: null, modifiedAt: null, kind: 'quillabrandt' }, null),
      () => saveWorkspaceFile(newWorkspaceTarget('x'), text, null),
    ];
    for (const call of calls) await expect(call()).rejects.toMatchObject({ name: 'DesktopFileError', code: 'unsupported' });
    const odd = { ...ports, bridge: { ...ports.bridge, invoke: async () => ({ ok: true, value: { ref: 7 } }) } };
    await expect(openWorkspaceFile(odd)).rejects.toMatchObject({ name: 'DesktopFileError', code: 'malformed_response', message: OPEN_WORKSPACE_FAILED });
  });
});
