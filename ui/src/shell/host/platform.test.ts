import { afterEach, describe, expect, it, vi } from 'vitest';
import type { HostPageApi } from '../../bridge/contract';
import { encodeFrame } from '../../bridge/frame';

const capabilities = {
  kind: 'desktop', nativeFiles: true, nativeRecovery: true, cloudBroker: true, aiBroker: true, vault: 'none',
  hostClose: true, fileAssociation: true, singleInstance: true, pwa: false, updater: 'off', externalLinks: 'system-browser',
};
const version = (contract: string) => ({ contract, app: '0.22.0', platform: 'linux', arch: 'x64', webview: null, sandbox: 'on' });

// The page global the host's script installs, answering from a table.
function installHost(answers: Record<string, unknown>) {
  const calls: string[] = [];
  const listened: string[] = [];
  const host: HostPageApi = {
    invoke: async (command) => {
      calls.push(command);
      return answers[command];
    },
    listen: (event) => {
      listened.push(event);
      calls.push(`listen ${event}`);
      return listened.length;
    },
    unlisten: () => {},
  };
  (globalThis as Record<string, unknown>).__QUILLABRANDT__ = host;
  return { calls };
}

async function freshPlatform() {
  vi.resetModules();
  return import('./platform');
}

afterEach(() => {
  delete (globalThis as Record<string, unknown>).__QUILLABRANDT__;
});

describe('installDesktopPlatform', () => {
  it('subscribes to opened documents before asking for the capabilities, and installs the ports', async () => {
    const { calls } = installHost({ bridge_version: version('1.7.0'), platform_capabilities: capabilities });
    const platform = await freshPlatform();
    expect(platform.getNativePorts()).toBeNull();
    expect(await platform.installDesktopPlatform()).toEqual(capabilities);
    expect(calls).toEqual(['bridge_version', 'listen desktop:file-opened', 'platform_capabilities', 'recovery_read']);
    expect(platform.getNativePorts()?.version.contract).toBe('1.7.0');
  });

  // The read asked during the handshake is the first reader's; later reads,
  // and a read after a commit, ask the host again.
  it.each([
    ['the first read takes the answer asked at the handshake', [] as string[], ['read', 'read'], 2],
    ['a commit before the first read makes that answer stale', ['commit'], ['read'], 2],
  ])('%s', async (_name, before, reads, asked) => {
    const recovery = encodeFrame({ status: 'missing', record: null, previous: null, original: false }, new Uint8Array());
    const { calls } = installHost({ bridge_version: version('1.6.0'), platform_capabilities: capabilities, recovery_read: recovery, recovery_commit: { revision: 1 } });
    const platform = await freshPlatform();
    await platform.installDesktopPlatform();
    const ports = platform.getNativePorts()!;
    for (const step of before) if (step === 'commit') await ports.commitRecovery({ envelope: '{}' }, null);
    for (const _read of reads) expect(await ports.readRecovery()).toMatchObject({ status: 'missing', record: null, previous: null, original: null });
    expect(calls.filter((c) => c === 'recovery_read')).toHaveLength(asked);
  });

  // What the session may start on before its first render: only an answer
  // that has come and that the next read would still take.
  it.each([
    ['seen once it has come', [] as string[], true],
    ['gone once a read took it', ['read'], false],
    ['gone once a commit made it stale', ['commit'], false],
  ])('the answer asked at the handshake: %s', async (_name, steps, seen) => {
    const recovery = encodeFrame({ status: 'missing', record: null, previous: null, original: false }, new Uint8Array());
    installHost({ bridge_version: version('1.6.0'), platform_capabilities: capabilities, recovery_read: recovery, recovery_commit: { revision: 1 } });
    const platform = await freshPlatform();
    await platform.installDesktopPlatform();
    const ports = platform.getNativePorts()!;
    for (const step of steps) {
      if (step === 'read') await ports.readRecovery();
      else await ports.commitRecovery({ envelope: '{}' }, null);
    }
    await vi.waitFor(() => expect(seen ? ports.settledRecovery?.() : 'none').toBeDefined());
    if (seen) expect(ports.settledRecovery?.()).toMatchObject({ status: 'missing', record: null });
    else expect(ports.settledRecovery?.()).toBeUndefined();
  });

  it('asks nothing of the recovery store at the handshake when the host keeps none', async () => {
    const { calls } = installHost({ bridge_version: version('1.6.0'), platform_capabilities: { ...capabilities, nativeRecovery: false } });
    await (await freshPlatform()).installDesktopPlatform();
    expect(calls).not.toContain('recovery_read');
  });

  it.each([
    ['1.5.9', capabilities, 'incompatible_bridge', 'Desktop host contract 1.5.9 is not compatible with this app.'],
    ['1.6.0', { ...capabilities, kind: 'web' }, 'unsupported', 'Desktop host did not report a desktop runtime.'],
  ])('contract %s with %j fails with its code, once for every caller', async (contract, caps, code, message) => {
    const { calls } = installHost({ bridge_version: version(contract), platform_capabilities: caps });
    const platform = await freshPlatform();
    const first = platform.installDesktopPlatform();
    await expect(first).rejects.toMatchObject({ name: 'PlatformInstallError', code, message });
    expect(platform.installDesktopPlatform()).toBe(first);
    await first.catch(() => {});
    expect(calls.filter((c) => c === 'bridge_version')).toHaveLength(1);
    expect(platform.getNativePorts()).toBeNull();
  });

  it('refuses answers that are not exactly the declared records', async () => {
    installHost({ bridge_version: { ...version('1.6.0'), extra: 1 }, platform_capabilities: capabilities });
    await expect((await freshPlatform()).installDesktopPlatform()).rejects.toThrow(/Malformed desktop answer/);
    installHost({ bridge_version: version('1.6.0'), platform_capabilities: { ...capabilities, pwa: 'no' } });
    await expect((await freshPlatform()).installDesktopPlatform()).rejects.toThrow(/Malformed desktop answer/);
  });

  it('fails outside the host', async () => {
    await expect((await freshPlatform()).installDesktopPlatform()).rejects.toThrow();
  });
});
