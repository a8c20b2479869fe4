import { describe, expect, it } from 'vitest';
import type { DesktopBridge } from '../../bridge/bridge';
import { createCredentialPort } from './services';

const credential = {
  provider: 'openrouter', configured: true, storage: 'session', label: null, updatedAt: null,
  vault: { backend: 'memory', state: 'available', persistent: false, detail: 'platform store disabled' },
};

function bridgeAnswering(answers: Record<string, unknown>) {
  const handlers = new Map<string, (payload: unknown) => void>();
  const bridge: DesktopBridge = {
    invoke: async (command) => {
      const answer = answers[command];
      if (answer instanceof Error) throw answer;
      return answer;
    },
    listen: async (event, handler) => {
      handlers.set(event, handler);
      return () => handlers.delete(event);
    },
  };
  return { bridge, emit: (event: string, payload: unknown) => handlers.get(event)?.(payload) };
}

describe('credential port', () => {
  it('starts from the host answer and follows valid updates of its provider only', async () => {
    const host = bridgeAnswering({ credential_status: credential });
    const ai = await createCredentialPort(host.bridge);
    expect(ai.availability).toBe('available');
    host.emit('desktop:credential-status', { ...credential, provider: 'other', configured: false });
    expect(ai.credential?.configured).toBe(true);
  });

  it('fails the start-up on a malformed first answer', async () => {
    await expect(createCredentialPort(bridgeAnswering({ credential_status: { configured: true } }).bridge)).rejects.toThrow();
  });

  it('treat a host without a credential service as no AI key service', async () => {
    const ai = await createCredentialPort(bridgeAnswering({ credential_status: { ok: false, error: { code: 'unsupported' } } }).bridge);
    expect(ai.credential).toBeNull();
    expect(ai.availability).toBe('unavailable');
  });
});
