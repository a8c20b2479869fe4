import { describe, expect, it } from 'vitest';
import type { DesktopBridge } from '../bridge/bridge';
import { bootCloudPort, createCredentialPort } from './services';

const session = {
  epoch: 1, state: 'signedOut', userId: null, expectedUserId: null, remembered: false, storage: 'none',
  jarExpiresAt: null, busy: false,
};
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

describe('cloud and credential ports', () => {
  it('start from the host answer and follow valid updates only', async () => {
    const host = bridgeAnswering({ cloud_session: session, credential_status: credential });
    const cloud = await bootCloudPort(host.bridge);
    const ai = await createCredentialPort(host.bridge);
    expect(cloud.session.state).toBe('signedOut');
    expect(ai.availability).toBe('available');
    host.emit('desktop:cloud-session', { ...session, state: 'signedIn', userId: 'u' });
    host.emit('desktop:cloud-session', { ...session, state: 'dreaming' });
    expect(cloud.session.state).toBe('signedIn');
    host.emit('desktop:credential-status', { ...credential, provider: 'other', configured: false });
    expect(ai.credential?.configured).toBe(true);
  });

  it('fail the start-up on a rejected or malformed first answer', async () => {
    await expect(bootCloudPort(bridgeAnswering({ cloud_session: new Error('down') }).bridge)).rejects.toThrow('down');
    await expect(bootCloudPort(bridgeAnswering({ cloud_session: { ...session, secret: 'x' } }).bridge)).rejects.toThrow();
    await expect(createCredentialPort(bridgeAnswering({ credential_status: { configured: true } }).bridge)).rejects.toThrow();
  });

  it('treat a host without a credential service as no AI key service', async () => {
    const ai = await createCredentialPort(bridgeAnswering({ credential_status: { ok: false, error: { code: 'unsupported' } } }).bridge);
    expect(ai.credential).toBeNull();
    expect(ai.availability).toBe('unavailable');
  });
});
