import { describe, expect, it, vi } from 'vitest';
import golden from './frame-golden.json';
import { createDesktopBridge, requestFrame } from './bridge';
import type { HostPageApi } from './contract';
import { decodeFrame, encodeFrame, FRAME_TOO_LARGE, MALFORMED_RESPONSE } from './frame';
import { isContractCompatible, releaseChannel } from './version';

type FramePart = string | { hex: string; times: number };
type Golden = {
  name: string;
  command: string;
  frame: string | FramePart[];
  header?: Record<string, unknown>;
  payload?: string;
  encodes?: boolean;
  error?: string;
  fault?: string;
};
const cases = golden as Golden[];
const fromHex = (text: string) => Uint8Array.from(text.match(/../g) ?? [], (pair) => parseInt(pair, 16));
// Long golden frames are written as parts, a repeated part as {hex, times}.
const bytes = (frame: string | FramePart[]) =>
  typeof frame === 'string'
    ? fromHex(frame)
    : fromHex(frame.map((part) => (typeof part === 'string' ? part : part.hex.repeat(part.times))).join(''));
const hex = (data: Uint8Array) => Array.from(data, (b) => b.toString(16).padStart(2, '0')).join('');

describe('contract and release checks', () => {
  it.each([
    ['1.6.0', true],
    ['1.6.7', true],
    ['1.9.0', true],
    ['1.7.0', true],
    ['1.5.9', false],
    ['2.0.0', false],
    ['0.6.0', false],
    ['1.6', false],
    ['v1.6.0', false],
    ['1.6.0-rc.1', false],
    ['1.6.99999999999999999', false],
  ])('host contract %s compatible with 1.6.0: %s', (version, expected) => {
    expect(isContractCompatible(version)).toBe(expected);
  });

  it('refuses a malformed required version', () => {
    expect(isContractCompatible('1.6.0', '1.6')).toBe(false);
    expect(isContractCompatible('1.6.3', '1.6.4')).toBe(false);
  });

  it.each([
    ['0.22.0', 'stable'],
    ['0.0.0', 'stable'],
    ['10.2.30', 'stable'],
    ['0.22.0-rc.1', 'preview'],
    ['01.2.3', 'preview'],
    ['1.02.3', 'preview'],
    ['1.2', 'preview'],
    ['', 'preview'],
  ])('release channel of %s is %s', (version, channel) => {
    expect(releaseChannel(version)).toBe(channel);
  });
});

describe('frame codec against the host golden frames', () => {
  const encodable = cases.filter((c) => c.encodes);
  it.each(encodable.map((c) => [c.name, c] as const))('encodes %s byte for byte', (_name, c) => {
    expect(hex(encodeFrame(c.header!, bytes(c.payload!)))).toBe(hex(bytes(c.frame)));
  });

  const decodable = cases.filter((c) => c.header !== undefined);
  it.each(decodable.map((c) => [c.name, c] as const))('decodes %s', (_name, c) => {
    const { header, payload } = decodeFrame(bytes(c.frame));
    expect(header).toEqual(c.header);
    expect(hex(payload)).toBe(c.payload);
  });

  const malformed = cases.filter((c) => c.fault === 'layout' || c.fault === 'json');
  it.each(malformed.map((c) => [c.name, c] as const))('refuses %s', (_name, c) => {
    expect(() => decodeFrame(bytes(c.frame))).toThrow(MALFORMED_RESPONSE);
  });

  it('builds the request frames of the byte-carrying commands as the host expects them', () => {
    const save = cases.find((c) => c.name === 'file_save over the bound file, text payload')!;
    const text = new TextDecoder().decode(bytes(save.payload!));
    const frame = requestFrame('file_save', { target: save.header!.target, content: { kind: 'text', mediaType: 'application/json', text } });
    expect(hex(frame)).toBe(hex(bytes(save.frame)));

    const exported = cases.find((c) => c.command === 'file_export' && c.encodes)!;
    const content = { kind: 'bytes', mediaType: 'application/pdf', bytes: bytes(exported.payload!) };
    expect(hex(requestFrame('file_export', { suggestedName: 'plan.pdf', content }))).toBe(hex(bytes(exported.frame)));

    const commit = cases.find((c) => c.name === 'recovery_commit with a digest and a revision')!;
    const record = { ...(commit.header!.record as object), envelope: new TextDecoder().decode(bytes(commit.payload!)) };
    expect(hex(requestFrame('recovery_commit', { record, expectedRevision: 41 }))).toBe(hex(bytes(commit.frame)));
  });

  it('refuses a header larger than the host accepts', () => {
    expect(() => encodeFrame({ name: 'x'.repeat(65536) }, new Uint8Array())).toThrow(FRAME_TOO_LARGE);
  });
});

function fakeHost(answers: Record<string, unknown>) {
  const calls: { command: string; args: unknown }[] = [];
  const listeners = new Map<number, { event: string; handler: (m: { event: string; payload: unknown }) => void }>();
  let next = 0;
  const host: HostPageApi = {
    invoke: vi.fn(async (command: string, args?: unknown) => {
      calls.push({ command, args });
      return answers[command];
    }),
    listen: (event, handler) => {
      listeners.set(++next, { event, handler });
      return next;
    },
    unlisten: (_event, id) => {
      listeners.delete(id);
    },
  };
  const emit = (event: string, payload: unknown) => {
    for (const l of [...listeners.values()]) if (l.event === event) l.handler({ event, payload });
  };
  return { host, calls, listeners, emit };
}

describe('desktop bridge', () => {
  it('sends the input under `input`, or an empty record without one', async () => {
    const { host, calls } = fakeHost({ bridge_version: {}, host_open_external: { ok: true } });
    const bridge = createDesktopBridge(host);
    await bridge.invoke('bridge_version');
    await bridge.invoke('host_open_external', { url: 'https://x' });
    expect(calls).toEqual([
      { command: 'bridge_version', args: {} },
      { command: 'host_open_external', args: { input: { url: 'https://x' } } },
    ]);
  });

  it('reads framed answers: file_read text and bytes, envelopes of failure unchanged', async () => {
    const byName = (name: string) => bytes(cases.find((c) => c.name === name)!.frame);
    const { host } = fakeHost({});
    const bridge = createDesktopBridge(host);
    const answer = (frame: Uint8Array) => vi.mocked(host.invoke).mockResolvedValueOnce(frame);

    answer(byName('file_read success: the envelope, then the file\'s bytes'));
    const text = (await bridge.invoke('file_read', { ref: 'r', maxBytes: 10 })) as { value: { text: string } };
    expect(text.value.text).toBe('{"format":"quillabrandt-workspace","version":1}');

    answer(byName('file_read of bytes'));
    const raw = (await bridge.invoke('file_read', { ref: 'r', maxBytes: 10 })) as { value: { bytes: Uint8Array } };
    expect(raw.value.bytes).toBeInstanceOf(Uint8Array);
    expect(raw.value.bytes.length).toBe(4);

    answer(byName('file_read failure: the envelope and no payload'));
    expect(await bridge.invoke('file_read', { ref: 'r', maxBytes: 10 })).toEqual({
      ok: false,
      error: { code: 'file_too_large', detail: { limitBytes: 78643200 } },
    });

    answer(byName('recovery_read with a record and its text'));
    const recovery = (await bridge.invoke('recovery_read')) as { record: { envelope: string; revision: number } };
    expect(recovery.record.revision).toBe(3);
    expect(recovery.record.envelope).toContain('quillabrandt-workspace');

    answer(new Uint8Array([1, 0, 0]));
    await expect(bridge.invoke('recovery_read')).rejects.toThrow(MALFORMED_RESPONSE);
    vi.mocked(host.invoke).mockResolvedValueOnce({ ok: true });
    await expect(bridge.invoke('file_read', { ref: 'r', maxBytes: 1 })).rejects.toThrow(MALFORMED_RESPONSE);
  });

  it('refuses a framed answer whose header has an undeclared member', async () => {
    const { host } = fakeHost({});
    vi.mocked(host.invoke).mockResolvedValueOnce(encodeFrame({ ok: true, value: { descriptor: {}, encoding: 'utf-8' }, extra: 1 }, new Uint8Array()));
    await expect(createDesktopBridge(host).invoke('file_read', { ref: 'r', maxBytes: 1 })).rejects.toThrow(MALFORMED_RESPONSE);
  });

  it('listens with payload-only handlers and unlistens once', async () => {
    const { host, emit, listeners } = fakeHost({});
    const seen: unknown[] = [];
    const stop = await createDesktopBridge(host).listen('desktop:menu', (payload) => seen.push(payload));
    emit('desktop:menu', { action: 'save' });
    stop();
    stop();
    emit('desktop:menu', { action: 'open' });
    expect(seen).toEqual([{ action: 'save' }]);
    expect(listeners.size).toBe(0);
  });

  it('hands calls to the host in call order, framed or not, so its call numbers follow the calls', () => {
    const { host, calls } = fakeHost({});
    const bridge = createDesktopBridge(host);
    const content = { kind: 'text', mediaType: 'application/json', text: '{}' };
    void bridge.invoke('file_save', { target: { kind: 'existing', ref: 'r' }, content });
    void bridge.invoke('host_menu_state', { save: true });
    void bridge.invoke('recovery_commit', { record: { fileName: 'a', savedAt: 't', envelope: 'e' } });
    void bridge.invoke('host_menu_labels', { file: 'File' });
    expect(calls.map((c) => c.command)).toEqual(['file_save', 'host_menu_state', 'recovery_commit', 'host_menu_labels']);
    expect(calls[0]!.args).toBeInstanceOf(Uint8Array);
  });

  it('fails without the host', () => {
    expect(() => createDesktopBridge(null)).toThrow();
  });
});
