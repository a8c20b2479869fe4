import { afterEach, describe, expect, it } from 'vitest';
import type { DesktopBridge } from '../bridge';
import { createCredentialPort } from '../shell/host/services';
import {
  AI_CANCELLED_MESSAGE,
  AI_FAILED_MESSAGE,
  AI_FUNDS_MESSAGE,
  AI_NETWORK_MESSAGE,
  AI_RATE_MESSAGE,
  AI_REJECTED_MESSAGE,
  AI_UNSUPPORTED_MESSAGE,
  PersonalAITransportError,
  createAiPort,
  personalAITransport,
  requestProvider,
  setPersonalAITransport,
} from './port';

interface Call {
  command: string;
  input: Record<string, unknown>;
}

/** A bridge that records every call and answers each command from a table (an Error rejects). */
function fakeBridge(answers: Record<string, unknown | ((input: Record<string, unknown>) => unknown)>) {
  const calls: Call[] = [];
  const handlers = new Map<string, (payload: unknown) => void>();
  const bridge: DesktopBridge = {
    async invoke(command, input) {
      calls.push({ command, input: input as Record<string, unknown> });
      const answer = answers[command];
      const value = typeof answer === 'function' ? await answer(input as Record<string, unknown>) : answer;
      if (value instanceof Error) throw value;
      return value;
    },
    async listen(event, handler) {
      handlers.set(event, handler);
      return () => handlers.delete(event);
    },
  };
  return { bridge, calls, emit: (event: string, payload: unknown) => handlers.get(event)?.(payload) };
}

const credential = {
  provider: 'openrouter', configured: false, storage: 'none', label: null, updatedAt: null,
  vault: { backend: 'memory', state: 'available', persistent: false, detail: null },
};
const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

afterEach(() => setPersonalAITransport(null));

describe('the AI transport over the host commands', () => {
  it.each([
    ['an ok answer', { ok: true, value: { status: 200, body: { data: [] }, cost: null } }, null],
    ['a cancelled answer', { ok: false, cancelled: true }, 'aborted'],
    ['a kept code', { ok: false, error: { code: 'ai_limit' } }, 'ai_limit'],
    ['a code that is not kept', { ok: false, error: { code: 'vault_locked' } }, 'internal'],
    ['a rejected invocation', new Error('bridge gone'), 'internal'],
  ])('%s', async (_name, answer, code) => {
    const host = fakeBridge({ ai_chat: answer });
    const chat = createAiPort(host.bridge).chat({ model: 'm' }, 'ignored', 'dialogue');
    if (code === null) await expect(chat).resolves.toEqual({ status: 200, body: { data: [] } });
    else await expect(chat).rejects.toMatchObject({ name: 'PersonalAITransportError', code });
    expect(host.calls[0]).toMatchObject({ command: 'ai_chat', input: { provider: 'openrouter', kind: 'dialogue', body: { model: 'm' } } });
    expect(host.calls[0]!.input.requestId).toMatch(UUID_V4);
    expect(host.calls[0]!.input).not.toHaveProperty('key');
  });

  it('gives every call its own id and aborts exactly the call whose signal fired', async () => {
    let release!: (value: unknown) => void;
    let pending = true;
    const host = fakeBridge({
      ai_models: () => (pending ? new Promise((resolve) => (release = resolve)) : { ok: false, error: { code: 'network' } }),
      ai_abort: { ok: true, value: null },
    });
    const port = createAiPort(host.bridge);
    const controller = new AbortController();
    const models = port.models(controller.signal);
    controller.abort();
    release({ ok: false, cancelled: true });
    await expect(models).rejects.toMatchObject({ code: 'aborted' });
    const [first, abort] = host.calls;
    expect(abort).toEqual({ command: 'ai_abort', input: { provider: 'openrouter', requestId: first!.input.requestId } });
    const done = new AbortController();
    host.calls.length = 0;
    pending = false;
    await expect(port.models(done.signal)).rejects.toMatchObject({ code: 'network' });
    done.abort();
    expect(host.calls.map((call) => call.command)).toEqual(['ai_models']);
  });

  it('sends nothing for a signal that already fired or for an explicit key', async () => {
    const host = fakeBridge({ credential_check: { ok: true, value: credential } });
    const port = createAiPort(host.bridge);
    await expect(port.models(AbortSignal.abort())).rejects.toMatchObject({ code: 'aborted' });
    await expect(port.key('sk-or-v1-typedtypedtyped')).rejects.toMatchObject({ code: 'unsupported' });
    expect(host.calls).toEqual([]);
    await expect(port.key('')).resolves.toEqual({
      status: 200,
      body: { data: { is_management_key: false, is_provisioning_key: false } },
    });
    expect(host.calls[0]!.input.requestId).toMatch(UUID_V4);
  });
});

describe('provider requests', () => {
  const answering = (answer: () => Promise<{ status: number; body: unknown }>) =>
    setPersonalAITransport({ models: answer, key: answer, chat: answer });
  const key = 'sk-or-v1-abcdefghijklmnop';

  it.each([
    ['401 with a body that is not an object', 401, 'gone', AI_REJECTED_MESSAGE],
    ['403', 403, {}, AI_REJECTED_MESSAGE],
    ['402', 402, { error: { message: 'pay' } }, AI_FUNDS_MESSAGE],
    ['429', 429, {}, AI_RATE_MESSAGE],
    ['500 without a message', 500, { error: 'x' }, AI_FAILED_MESSAGE],
    ['200 with an error member', 200, { error: { message: `bad ${key} and sk-or-v1-other12345 ${'y'.repeat(600)}` } }, null],
  ])('%s', async (_name, status, body, message) => {
    answering(async () => ({ status, body }));
    const failure: Promise<string> = requestProvider('/chat/completions', key).then(() => '', (error: Error) => error.message);
    const text = await failure;
    if (message !== null) expect(text).toBe(message);
    else {
      expect(text).toHaveLength(500);
      expect(text.startsWith('bad [redacted] and [redacted] yyy')).toBe(true);
    }
  });

  // The desktop page holds no key: only the key forms can be found.
  it.each([
    ['a 500 quoting a cloud test token', 500, `token qbk_test_${'t'.repeat(43)} refused`, 'token [redacted] refused'],
    ['a 400 quoting a key by its form', 400, 'key sk-or-v1-Zz09_-Zz09 is unknown', 'key [redacted] is unknown'],
    ['a key cut by the limit', 400, `${'m'.repeat(495)}sk-or-v1-${'k'.repeat(40)}`, `${'m'.repeat(495)}[reda`],
    ['a message of 501 characters', 502, 'w'.repeat(501), 'w'.repeat(500)],
  ])('%s is redacted and at most 500 characters', async (_name, status, message, shown) => {
    answering(async () => ({ status, body: { error: { message } } }));
    const text = await requestProvider('/chat/completions', '').then(() => '', (error: Error) => error.message);
    expect(text).toBe(shown);
  });

  it('maps transport codes to their messages and keeps a good body', async () => {
    const fails = (code: ConstructorParameters<typeof PersonalAITransportError>[0]) => async () => {
      throw new PersonalAITransportError(code);
    };
    const cases: [() => Promise<{ status: number; body: unknown }>, string][] = [
      [fails('internal'), AI_NETWORK_MESSAGE],
      [fails('ai_limit'), AI_NETWORK_MESSAGE],
      [fails('timeout'), AI_CANCELLED_MESSAGE],
      [fails('unsupported'), AI_UNSUPPORTED_MESSAGE],
      [async () => Promise.reject(new TypeError('other')), AI_NETWORK_MESSAGE],
    ];
    for (const [answer, message] of cases) {
      answering(answer);
      await expect(requestProvider('/models', '')).rejects.toThrow(message);
    }
    answering(async () => ({ status: 200, body: { data: [1] } }));
    await expect(requestProvider('/models', '')).resolves.toEqual({ data: [1] });
  });

  it('turns a vault_locked chat answer into the network message', async () => {
    setPersonalAITransport(createAiPort(fakeBridge({ ai_chat: { ok: false, error: { code: 'vault_locked' } } }).bridge));
    await expect(requestProvider('/chat/completions', '', { json: {} })).rejects.toThrow(AI_NETWORK_MESSAGE);
  });
});

describe('the key port', () => {
  it('holds its provider status from events and ok envelopes, and installs the transport until disposed', async () => {
    const configured = { ...credential, configured: true, storage: 'session', label: 'sk-or-v1-…wxyz' };
    const host = fakeBridge({
      credential_status: credential,
      credential_set: { ok: true, value: configured },
      credential_remove: { ok: false, error: { code: 'vault_locked' } },
      credential_check: { ok: true, value: { ...configured, label: 'checked' } },
    });
    const port = await createCredentialPort(host.bridge);
    const seen: unknown[] = [];
    port.subscribe((status) => seen.push(status));
    expect(personalAITransport()).not.toBeNull();
    expect(port.keyAvailability()).toEqual({ available: false, source: 'vault' });

    host.emit('desktop:credential-status', { ...configured, provider: 'other' });
    expect(seen).toEqual([]);
    await expect(port.setCredential('sk-or-v1-abcdefgh', false)).resolves.toEqual({ ok: true, value: configured });
    expect(host.calls.at(-1)).toEqual({ command: 'credential_set', input: { provider: 'openrouter', secret: 'sk-or-v1-abcdefgh', remember: false } });
    expect(port.keyAvailability()).toEqual({ available: true, source: 'session' });
    await expect(port.removeCredential()).resolves.toEqual({ ok: false, error: { code: 'vault_locked' } });
    expect(port.credential?.configured).toBe(true);
    await port.checkCredential();
    expect(host.calls.at(-1)!.input.requestId).toMatch(UUID_V4);
    expect(port.credential?.label).toBe('checked');
    expect(seen).toHaveLength(2);

    port.dispose();
    expect(personalAITransport()).toBeNull();
  });
});
