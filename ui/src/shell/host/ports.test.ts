import { describe, expect, it, vi } from 'vitest';
import type { DesktopBridge } from '../../bridge/bridge';
import type { BridgeVersion, PlatformCapabilities } from '../../bridge/schemas';
import { isAllowedExternalUrl } from './links';
import { exportFile, exportRecoveryOriginal, normalizeMediaType, saveManualPdf } from './delivery';
import { createNativePorts } from './platform';
import { onMenuCommand, openExternal } from './shell-ports';
import { createUpdatesPort, normalizeUpdateStatus } from './updates';

const version: BridgeVersion = { contract: '1.6.0', app: '0.22.0', platform: 'linux', arch: 'x64', webview: null, sandbox: 'on' };
const capabilities: PlatformCapabilities = {
  kind: 'desktop',
  nativeFiles: true,
  nativeRecovery: true,
  cloudBroker: true,
  aiBroker: true,
  vault: 'none',
  hostClose: true,
  fileAssociation: true,
  singleInstance: true,
  pwa: false,
  updater: 'off',
  externalLinks: 'system-browser',
};

// A scripted bridge: answers by command, records calls, lets the test
// emit events and delay the resolution of a listen.
function scriptedBridge(answers: Record<string, unknown> = {}) {
  const calls: { command: string; input: unknown }[] = [];
  const handlers = new Map<string, Set<(payload: unknown) => void>>();
  let holdListen: Promise<void> | null = null;
  const bridge: DesktopBridge = {
    invoke: vi.fn(async (command: string, input?: unknown) => {
      calls.push({ command, input });
      if (!(command in answers)) throw new Error(`no answer for ${command}`);
      return answers[command];
    }),
    async listen(event, handler) {
      if (holdListen) await holdListen;
      const set = handlers.get(event) ?? new Set();
      handlers.set(event, set);
      set.add(handler);
      return () => set.delete(handler);
    },
  };
  return {
    bridge,
    calls,
    emit: (event: string, payload: unknown) => [...(handlers.get(event) ?? [])].forEach((h) => h(payload)),
    listenerCount: (event: string) => handlers.get(event)?.size ?? 0,
    hold(until: Promise<void>) {
      holdListen = until;
    },
  };
}

const opened = (n: number) => ({
  descriptor: { ref: `r${n}`, displayName: `${n}.quillabrandt`, size: 1, digest: null, modifiedAt: null, kind: 'quillabrandt' },
  source: 'association',
});
const numbers = (payloads: { descriptor: { ref: string } }[]) => payloads.map((p) => Number(p.descriptor.ref.slice(1)));

describe('documents opened before the planner subscribes', () => {
  it('keeps the first eight of nine, in order, then delivers directly', async () => {
    const host = scriptedBridge();
    const ports = await createNativePorts(host.bridge, version);
    for (let i = 1; i <= 9; i += 1) host.emit('desktop:file-opened', opened(i));
    const seen: { descriptor: { ref: string } }[] = [];
    const stop = ports.subscribeFileOpened((payload) => seen.push(payload));
    expect(numbers(seen)).toEqual([1, 2, 3, 4, 5, 6, 7, 8]);
    host.emit('desktop:file-opened', opened(10));
    expect(numbers(seen).at(-1)).toBe(10);

    const second: { descriptor: { ref: string } }[] = [];
    ports.subscribeFileOpened((payload) => second.push(payload));
    expect(second).toEqual([]);
    stop();
    host.emit('desktop:file-opened', opened(11));
    expect(seen).toHaveLength(9);
    expect(numbers(second)).toEqual([11]);
  });

  it('drops payloads that are not FileOpened records, without taking a queue place', async () => {
    const host = scriptedBridge();
    const ports = await createNativePorts(host.bridge, version);
    host.emit('desktop:file-opened', { ...opened(1), extra: true });
    host.emit('desktop:file-opened', { ...opened(2), source: 'drag' });
    for (let i = 3; i <= 10; i += 1) host.emit('desktop:file-opened', opened(i));
    const seen: { descriptor: { ref: string } }[] = [];
    ports.subscribeFileOpened((payload) => seen.push(payload));
    expect(numbers(seen)).toEqual([3, 4, 5, 6, 7, 8, 9, 10]);
  });

  it('subscribes before it answers, and exports the recovery original with its name', async () => {
    const host = scriptedBridge({ recovery_export_original: { ok: false, cancelled: true } });
    const ports = await createNativePorts(host.bridge, version);
    expect(host.listenerCount('desktop:file-opened')).toBe(1);
    expect(await ports.exportRecoveryOriginal('copy.quillabrandt')).toEqual({ ok: false, cancelled: true });
    expect(host.calls).toEqual([{ command: 'recovery_export_original', input: { suggestedName: 'copy.quillabrandt' } }]);
  });
});

describe('external links', () => {
  it.each([
    'http://quillabrandt.example/',
    'https://user@quillabrandt.example/',
    'https://user:pw@quillabrandt.example/',
    'https://docs.quillabrandt.example/',
    'https://quillabrandt.example.evil.test/',
    'ftp://quillabrandt.example/',
    'not a url',
    `https://quillabrandt.example/${'a'.repeat(2049 - 'https://quillabrandt.example/'.length)}`,
  ])('refuses %s without calling the host', async (link) => {
    const host = scriptedBridge({ host_open_external: { ok: true } });
    expect(isAllowedExternalUrl(link)).toBe(false);
    expect(await openExternal(host.bridge, link)).toEqual({ status: 'error', code: 'route_not_allowed' });
    expect(host.calls).toEqual([]);
  });

  it.each(['https://quillabrandt.example/', 'https://www.quillabrandt.example/manual', 'https://openrouter.ai/keys'])(
    'opens %s through the host',
    async (link) => {
      const host = scriptedBridge({ host_open_external: { ok: true } });
      expect(await openExternal(host.bridge, link)).toEqual({ status: 'ok', delivery: 'durable' });
      expect(host.calls).toEqual([{ command: 'host_open_external', input: { url: link } }]);
    },
  );

  it('accepts a link of exactly 2048 units and answers unsupported when the host call rejects', async () => {
    const link = `https://quillabrandt.example/${'a'.repeat(2048 - 'https://quillabrandt.example/'.length)}`;
    expect(isAllowedExternalUrl(link)).toBe(true);
    expect(await openExternal(scriptedBridge().bridge, link)).toEqual({ status: 'error', code: 'unsupported' });
  });
});

describe('menu commands', () => {
  it('passes actions on and leaves no listener when unsubscribed before the listen resolved', async () => {
    const host = scriptedBridge();
    let release!: () => void;
    host.hold(new Promise<void>((resolve) => (release = resolve)));
    const seen: string[] = [];
    const stop = onMenuCommand(host.bridge, (action) => seen.push(action));
    stop();
    release();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(host.listenerCount('desktop:menu')).toBe(0);

    const live = scriptedBridge();
    onMenuCommand(live.bridge, (action) => seen.push(action));
    await new Promise((resolve) => setTimeout(resolve, 0));
    live.emit('desktop:menu', { action: 'save' });
    live.emit('desktop:menu', { action: 3 });
    expect(seen).toEqual(['save']);
  });
});

describe('update port', () => {
  it('is inert when the updater is off', async () => {
    const host = scriptedBridge();
    const port = await createUpdatesPort(host.bridge, capabilities);
    const seen: unknown[] = [];
    port.subscribe((status) => seen.push(status));
    const resting = { state: 'disabled', version: null, error: null };
    expect(port.current).toEqual(resting);
    expect(await port.check()).toEqual(resting);
    expect(await port.cancel()).toEqual(resting);
    expect(await port.refresh()).toEqual(resting);
    expect(await port.install()).toEqual({ status: 'error', code: 'unsupported' });
    expect(seen).toHaveLength(3);
    expect(host.calls).toEqual([]);
    expect(host.listenerCount('desktop:update-status')).toBe(0);
  });

  it('listens, asks and maps answers when enabled', async () => {
    const host = scriptedBridge({
      update_status: { state: 'idle', version: null, error: null },
      update_check: { ok: false, cancelled: true },
      update_cancel: { ok: false, error: { code: 'network_error' } },
      update_install: { ok: true },
    });
    const port = await createUpdatesPort(host.bridge, { ...capabilities, updater: 'manual' });
    expect(port.current.state).toBe('idle');
    expect(await port.check()).toEqual({ state: 'error', version: null, error: { code: 'aborted' } });
    expect(await port.cancel()).toEqual({ state: 'error', version: null, error: { code: 'network_error' } });
    expect(await port.install()).toEqual({ status: 'asked' });
    host.emit('desktop:update-status', { state: 'available', version: '0.23.0', error: null });
    expect(port.current).toEqual({ state: 'available', version: '0.23.0', error: null });
    port.dispose();
    host.emit('desktop:update-status', { state: 'ready', version: '0.23.0', error: null });
    expect(port.current.state).toBe('available');
    expect(host.listenerCount('desktop:update-status')).toBe(0);
  });

  it.each([
    [{ state: 'paused', version: '1', error: null }, { state: 'error', version: null, error: { code: 'internal' } }],
    [null, { state: 'error', version: null, error: { code: 'internal' } }],
    [{ state: 'available', version: 'v'.repeat(65), error: null }, { state: 'available', version: null, error: null }],
    [{ state: 'available', version: 'v'.repeat(64), error: 7 }, { state: 'available', version: 'v'.repeat(64), error: null }],
    [{ state: 'error', version: null, error: { code: 'x', message: 'm' } }, { state: 'error', version: null, error: { code: 'x' } }],
  ])('normalises %j', (input, expected) => {
    expect(normalizeUpdateStatus(input)).toEqual(expected);
  });
});

describe('file delivery', () => {
  it.each([
    ['application/pdf', 'application/pdf'],
    [' Text/CSV ; charset=utf-8', 'text/csv'],
    ['application/vnd.openxmlformats-officedocument.spreadsheetml.sheet', 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet'],
    ['application/json;x=1', 'application/json'],
    ['text/html', null],
    ['', null],
  ])('media type %j is %j', (input, expected) => {
    expect(normalizeMediaType(input)).toBe(expected);
  });

  const descriptor = { ref: 'r', displayName: 'plan.pdf', size: 3, digest: null, modifiedAt: null, kind: 'pdf' };
  const exported = { descriptor, delivery: 'durable' };

  it('exports text as UTF-8 bytes and maps the envelope', async () => {
    const host = scriptedBridge({ file_export: { ok: true, value: exported } });
    expect(await exportFile('plan.csv', 'text/csv', 'ä', host.bridge)).toEqual({ status: 'saved', displayName: 'plan.pdf' });
    expect(host.calls[0]).toEqual({
      command: 'file_export',
      input: { suggestedName: 'plan.csv', content: { kind: 'bytes', bytes: new Uint8Array([0xc3, 0xa4]), mediaType: 'text/csv' } },
    });
    const failing = scriptedBridge({ file_export: { ok: false, error: { code: 'io_error' } } });
    expect(await exportFile('a', 'text/csv', new Uint8Array(), failing.bridge)).toEqual({ status: 'error', error: { code: 'io_error' } });
    expect(await exportFile('a', 'text/csv', 'x', null)).toEqual({ status: 'error', error: { code: 'unsupported' } });
  });

  it('takes a bare descriptor for a malformed answer, not for a saved file', async () => {
    const bare = scriptedBridge({ file_export: { ok: true, value: descriptor } });
    expect(await exportFile('a', 'text/csv', 'x', bare.bridge)).toEqual({ status: 'error', error: { code: 'internal' } });
  });

  it('saves a manual under its locale name, refuses unknown locales and missing assets', async () => {
    const host = scriptedBridge({ file_export: { ok: false, cancelled: true } });
    const fetcher = vi.fn(async () => new Response(new Uint8Array([37, 80, 68]), { status: 200 }));
    expect(await saveManualPdf('pt', fetcher, host.bridge)).toEqual({ status: 'error', error: { code: 'invalid_request' } });
    expect(fetcher).not.toHaveBeenCalled();
    expect(await saveManualPdf('zh-CN', fetcher, host.bridge)).toEqual({ status: 'cancelled' });
    expect(fetcher).toHaveBeenCalledWith('/manuals/Tessmorvelle-manual-zh-CN.pdf');
    expect((host.calls[0]!.input as { suggestedName: string }).suggestedName).toBe('Quillabrandt-manual-zh-CN.pdf');
    const missing = async () => new Response('', { status: 404 });
    expect(await saveManualPdf('de', missing, host.bridge)).toEqual({ status: 'error', error: { code: 'not_found' } });
  });

  it('exports the recovery original through the ports, and answers unsupported without them', async () => {
    const answers = [
      { ok: true, value: exported },
      { ok: false, cancelled: true },
      { ok: false, error: { code: 'recovery_corrupt' } },
    ];
    const ports = { exportRecoveryOriginal: vi.fn(async () => answers.shift() as never) };
    expect(await exportRecoveryOriginal('copy', ports)).toEqual({ status: 'saved', displayName: 'plan.pdf' });
    expect(await exportRecoveryOriginal('copy', ports)).toEqual({ status: 'cancelled' });
    expect(await exportRecoveryOriginal('copy', ports)).toEqual({ status: 'error', error: { code: 'recovery_corrupt' } });
    expect(ports.exportRecoveryOriginal).toHaveBeenCalledWith('copy');
    expect(await exportRecoveryOriginal('copy', null)).toEqual({ status: 'error', error: { code: 'unsupported' } });
  });
});
