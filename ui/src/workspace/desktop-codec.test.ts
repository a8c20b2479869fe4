import { readFileSync } from 'node:fs';
import path from 'node:path';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import type { CredentialStatus, DesktopBridge } from '../bridge';
import type { PlanningEngine } from '../engine';
import { planningEngine } from '../engine/wasm.fixture';
import { COMMIT_STATUS_WAIT_MS, createDesktopWorkspaceCodec, DesktopCodecError, inspectWorkspaceFile, normalizeWorkspaceSnapshot, type KeyDecision } from '.';

const goldenDir = path.join(__dirname, 'envelope-golden');
const golden = (name: string) => readFileSync(path.join(goldenDir, name), 'utf8');
const { password: PASSWORD, key: KEY } = JSON.parse(golden('secrets.json')) as { password: string; key: string };
const STAGE_ID = '0f8e6c3a-1b2d-4e5f-9a7b-112233445566';

const credential: CredentialStatus = {
  provider: 'openrouter',
  configured: true,
  storage: 'vault',
  label: 'sk-or-v1-…cdef',
  updatedAt: '2026-01-01T00:00:00Z',
  vault: { backend: 'secret-service', state: 'available', persistent: true, detail: null },
};

let engine: PlanningEngine;
let snapshot: any;

beforeAll(async () => {
  engine = await planningEngine();
  snapshot = normalizeWorkspaceSnapshot(JSON.parse(golden('snapshot.json')), engine);
});

afterEach(() => {
  vi.useRealTimers();
});

type Answer = unknown | ((input: any) => unknown);

function fakeBridge(answers: Partial<Record<string, Answer>>) {
  const calls: [string, any][] = [];
  const bridge: DesktopBridge = {
    async invoke(command, input) {
      calls.push([command, input]);
      const answer = answers[command];
      if (answer === undefined) throw new Error(`unexpected ${command}`);
      return typeof answer === 'function' ? (answer as (input: unknown) => unknown)(input) : answer;
    },
    listen: async () => () => {},
  } as DesktopBridge;
  return { bridge, calls };
}

const staged = (overrides: Record<string, unknown> = {}) => ({
  ok: true,
  value: {
    stageId: STAGE_ID,
    snapshot: JSON.parse(golden('snapshot.json')),
    includesSecrets: true,
    keyLabel: 'sk-or-v1-…cdef',
    credential,
    expiresAt: '2026-01-01T00:02:00Z',
    ...overrides,
  },
});

function codec(
  bridge: DesktopBridge,
  choice: KeyDecision | null = 'vault',
  readCredentialStatus: () => Promise<CredentialStatus | null> = async () => credential,
) {
  const chooseKey = vi.fn(async () => choice);
  return { chooseKey, port: createDesktopWorkspaceCodec(bridge, { chooseKey, readCredentialStatus, checks: async () => engine }) };
}

const failure = async (promise: Promise<unknown>) =>
  promise.then(
    () => {
      throw new Error('expected a refusal');
    },
    (error: unknown) => error as { name: string; code?: string; message: string },
  );

describe('decode', () => {
  it.each(['plain.json', 'encrypted.json'])('%s, without the key, never reaches the host', async (file) => {
    const { bridge, calls } = fakeBridge({});
    const { port, chooseKey } = codec(bridge);
    const decoded = await port.decode(golden(file), PASSWORD);
    expect(decoded).toMatchObject({ snapshot, includesSecrets: false, credentialImported: false, credential: null });
    expect(calls).toEqual([]);
    expect(chooseKey).not.toHaveBeenCalled();
  });

  it.each([
    ['7 units', 'x'.repeat(7)],
    ['1,025 units', 'x'.repeat(1025)],
    ['none', null],
  ])('a password of %s is refused before the question', async (_name, password) => {
    const { bridge, calls } = fakeBridge({});
    const { port, chooseKey } = codec(bridge);
    expect(await failure(port.decode(golden('encrypted-key.json'), password))).toMatchObject({
      code: 'file_password',
      message: 'Введите пароль длиной от 8 до 1024 символов.',
    });
    expect(chooseKey).not.toHaveBeenCalled();
    expect(calls).toEqual([]);
  });

  it('a cancelled choice is an AbortError and asks the host nothing', async () => {
    const { bridge, calls } = fakeBridge({});
    const error = await failure(codec(bridge, null).port.decode(golden('encrypted-key.json'), PASSWORD));
    expect(error).toMatchObject({ name: 'AbortError', message: 'The operation was aborted.' });
    expect(calls).toEqual([]);
  });

  it('stages the key with the chosen decision and hands out a one-shot handle', async () => {
    const { bridge, calls } = fakeBridge({
      secret_stage: staged(),
      secret_commit: { ok: true, value: { credentialImported: true, credential } },
    });
    const decoded = await codec(bridge).port.decode(golden('encrypted-key.json'), PASSWORD);
    expect(calls).toEqual([['secret_stage', { envelope: golden('encrypted-key.json'), password: PASSWORD, rememberKey: 'vault' }]]);
    expect(decoded).toMatchObject({ snapshot, encrypted: true, includesSecrets: true, credentialImported: false, credential });
    const handle = decoded.stagedCredential!;
    expect(handle).toMatchObject({ stageId: STAGE_ID, decision: 'vault', keyLabel: 'sk-or-v1-…cdef' });
    expect(await handle.commit()).toEqual({ credentialImported: true, credential });
    expect(await failure(handle.commit())).toMatchObject({ code: 'not_found', message: 'Время импорта ключа истекло. Откройте файл снова.' });
    await handle.abort();
    expect(calls.map(([command]) => command)).toEqual(['secret_stage', 'secret_commit']);
  });

  it('"discard" stages nothing and gives no handle', async () => {
    const { bridge } = fakeBridge({ secret_stage: staged({ stageId: null, keyLabel: null, expiresAt: null }) });
    const decoded = await codec(bridge, 'discard').port.decode(golden('encrypted-key.json'), PASSWORD);
    expect(decoded.stagedCredential).toBeUndefined();
    expect(decoded.snapshot).toEqual(snapshot);
  });

  it.each([
    ['file_password', 'Неверный пароль или повреждённый файл рабочей области. Ваши данные не изменились.'],
    ['credential_invalid', 'Ключ OpenRouter в файле имеет неверный формат. Файл не открыт.'],
    ['recovery_locked', 'Не удалось обработать зашифрованный файл. Ваши данные не изменились.'],
  ])('a host failure %s carries its sentence', async (code, message) => {
    const { bridge } = fakeBridge({ secret_stage: { ok: false, error: { code } } });
    expect(await failure(codec(bridge).port.decode(golden('encrypted-key.json'), PASSWORD))).toEqual(new DesktopCodecError(code, message));
  });

  it('a snapshot that comes back with a key is refused, after the handle is aborted', async () => {
    const withKey = JSON.parse(golden('snapshot.json'));
    withKey.personalAI.settings.apiKey = KEY;
    const { bridge, calls } = fakeBridge({ secret_stage: staged({ snapshot: withKey }), secret_abort: { ok: true, value: null } });
    const error = await failure(codec(bridge).port.decode(golden('encrypted-key.json'), PASSWORD));
    expect(error).toMatchObject({ code: 'internal', message: 'Нативная часть приложения вернула ключ в снимке. Файл не открыт.' });
    expect(calls.map(([command, input]) => [command, input.stageId ?? null])).toEqual([
      ['secret_stage', null],
      ['secret_abort', STAGE_ID],
    ]);
  });
});

describe('a staged answer that carries a key', () => {
  const TOKEN = `qbk_test_${'T'.repeat(43)}`;
  const withSnapshot = (change: (snapshot: any) => void) => {
    const changed = JSON.parse(golden('snapshot.json'));
    change(changed);
    return { snapshot: changed };
  };
  it.each<[string, Record<string, unknown>]>([
    ['the whole key as its label', { keyLabel: KEY }],
    ['the key as the credential label', { credential: { ...credential, label: KEY } }],
    ['the key in a project name', withSnapshot((s) => (s.workspace.projects[0].name = `First ${KEY}`))],
    ['the key as a member name', withSnapshot((s) => (s.workspace.projects[0].cargo[0][KEY] = 1))],
    ['a cloud test token in a cargo note', withSnapshot((s) => (s.workspace.projects[0].cargo[0].note = TOKEN))],
  ])('%s is refused, after the handle is aborted', async (_name, overrides) => {
    const { bridge, calls } = fakeBridge({ secret_stage: staged(overrides), secret_abort: { ok: true, value: null } });
    const error = await failure(codec(bridge).port.decode(golden('encrypted-key.json'), PASSWORD));
    expect(error).toMatchObject({ code: 'internal', message: 'Нативная часть приложения вернула ключ в снимке. Файл не открыт.' });
    expect(JSON.stringify(error)).not.toContain(KEY);
    expect(calls.map(([command]) => command)).toEqual(['secret_stage', 'secret_abort']);
  });
});

describe('the staged handle', () => {
  async function handleFor(commit: Answer, readCredentialStatus?: () => Promise<CredentialStatus | null>) {
    const { bridge, calls } = fakeBridge({ secret_stage: staged(), secret_commit: commit, secret_abort: { ok: true, value: null } });
    const decoded = await codec(bridge, 'session', readCredentialStatus).port.decode(golden('encrypted-key.json'), PASSWORD);
    return { handle: decoded.stagedCredential!, calls };
  }

  it('a commit whose invoke throws answers without the key within the wait, even if the status never comes', async () => {
    const { handle } = await handleFor(
      () => {
        throw new Error('bridge gone');
      },
      () => new Promise<never>(() => {}),
    );
    vi.useFakeTimers();
    const result = handle.commit();
    await vi.advanceTimersByTimeAsync(COMMIT_STATUS_WAIT_MS);
    expect(await result).toEqual({ credentialImported: false, credential: null, credentialError: 'internal' });
  });

  it('a commit whose invoke throws reports the status that did come', async () => {
    const { handle } = await handleFor(() => {
      throw new Error('bridge gone');
    });
    expect(await handle.commit()).toEqual({ credentialImported: false, credential, credentialError: 'internal' });
  });

  it('after an abort, commit is not_found without asking the host', async () => {
    const { handle, calls } = await handleFor({ ok: true, value: { credentialImported: true, credential } });
    await handle.abort();
    expect(await failure(handle.commit())).toMatchObject({ code: 'not_found' });
    expect(calls.map(([command]) => command)).toEqual(['secret_stage', 'secret_abort']);
  });

  it('a refused commit carries the host code; a cancelled one is an AbortError', async () => {
    const locked = await handleFor({ ok: false, error: { code: 'vault_locked' } });
    expect(await failure(locked.handle.commit())).toMatchObject({ code: 'vault_locked' });
    const cancelled = await handleFor({ ok: false, cancelled: true });
    expect(await failure(cancelled.handle.commit())).toMatchObject({ name: 'AbortError' });
  });
});

describe('encode', () => {
  it('without secrets the interface seals by itself', async () => {
    const { bridge, calls } = fakeBridge({});
    const text = await codec(bridge).port.encode(snapshot, { password: PASSWORD });
    expect(inspectWorkspaceFile(text)).toEqual({ encrypted: true, includesSecrets: false });
    expect(calls).toEqual([]);
  });

  it('with secrets the host seals a redacted snapshot under the password', async () => {
    const withKey = normalizeWorkspaceSnapshot({ ...JSON.parse(golden('snapshot.json')), personalAI: { ...snapshot.personalAI, settings: { ...snapshot.personalAI.settings, apiKey: KEY } } }, engine);
    const { bridge, calls } = fakeBridge({ secret_encode: { ok: true, value: { envelope: golden('encrypted-key.json'), includesSecrets: true } } });
    expect(await codec(bridge).port.encode(withKey, { password: PASSWORD, includeSecrets: true })).toBe(golden('encrypted-key.json'));
    expect(calls).toEqual([['secret_encode', { snapshot, password: PASSWORD }]]);
    expect(JSON.stringify(calls)).not.toContain(KEY);
  });

  it('with secrets and no password: a plain error, nothing sent', async () => {
    const { bridge, calls } = fakeBridge({});
    const error = await failure(codec(bridge).port.encode(snapshot, { includeSecrets: true }));
    expect(error).toBeInstanceOf(Error);
    expect(error).not.toBeInstanceOf(DesktopCodecError);
    expect(error.message).toBe('Задайте пароль рабочей области, чтобы сохранять API-ключи.');
    expect(calls).toEqual([]);
  });

  it('no stored key on the host reads as its sentence', async () => {
    const { bridge } = fakeBridge({ secret_encode: { ok: false, error: { code: 'credential_missing' } } });
    expect(await failure(codec(bridge).port.encode(snapshot, { password: PASSWORD, includeSecrets: true }))).toMatchObject({
      code: 'credential_missing',
      message: 'Прежде чем сохранять ключ в файле, сохраните ключ OpenRouter в приложении.',
    });
  });
});
