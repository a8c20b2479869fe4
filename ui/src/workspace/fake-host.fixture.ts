// A host for Vitest behind the real bridge and native ports: files with
// handles and digests, scripted choosers, the two recovery slots with their
// revisions, lost replies (the command applied or not), held calls and host
// events. It answers in the host's own shapes, frames included.
import { createDesktopBridge, type DesktopBridge } from '../bridge/bridge';
import { decodeFrame, encodeFrame } from '../bridge/frame';
import type { FileDescriptor, HostEventMessage, HostPageApi } from '../bridge';
import { createNativePorts, type NativePorts } from '../shell';

export type ScriptedDialog = { readonly choose: string } | 'cancel';
export type RecoveryStatus = 'ready' | 'locked' | 'unavailable' | 'corrupt';

export interface FakeRecoveryRecord {
  readonly revision: number;
  readonly fileName: string;
  readonly savedDigest: string | null;
  readonly savedAt: string;
  readonly envelope: string;
}

interface Handle {
  readonly path: string;
}

export interface HostCall {
  readonly command: string;
  readonly input: unknown;
}

const encoder = new TextEncoder();
const strict = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });

export async function sha256Hex(bytes: Uint8Array): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', bytes as Uint8Array<ArrayBuffer>);
  return [...new Uint8Array(digest)].map((byte) => byte.toString(16).padStart(2, '0')).join('');
}

function kindOf(name: string): string {
  const lower = name.toLowerCase();
  if (lower.endsWith('.quillabrandt')) return 'quillabrandt';
  if (lower.endsWith('.json')) return 'json';
  return 'other';
}

function isUtf8(bytes: Uint8Array): boolean {
  try {
    strict.decode(bytes);
    return true;
  } catch {
    return false;
  }
}

// The recovery store's own rule for names.
function validRecoveryName(name: string): boolean {
  const scalars = [...name];
  if (scalars.length === 0 || scalars.length > 160) return false;
  return scalars.every((s) => {
    const code = s.codePointAt(0)!;
    return !(code <= 0x1f || (code >= 0x7f && code <= 0x9f) || s === '/' || s === '\\');
  });
}

const refused = (code: string, detail?: Record<string, unknown>) => ({ ok: false, error: detail ? { code, detail } : { code } });
const cancelled = { ok: false, cancelled: true } as const;

export class FakeHost {
  /** Files by path; the tests may change them behind the host's back. */
  readonly files = new Map<string, Uint8Array>();
  /** Answers for the next choosers, in order; an unscripted chooser cancels. */
  readonly dialogs: ScriptedDialog[] = [];
  readonly calls: HostCall[] = [];
  /** What the page answered to close requests. */
  readonly closeAnswers: unknown[] = [];
  recoveryStatus: RecoveryStatus = 'ready';
  /** The current and the previous recovery record. */
  current: FakeRecoveryRecord | null = null;
  previous: FakeRecoveryRecord | null = null;
  /** The size of the damaged original the store kept, when it holds one. */
  originalBytes: number | null = null;

  private readonly handles = new Map<string, Handle>();
  private nextRef = 1;
  private readonly lostReplies = new Map<string, boolean[]>();
  private readonly failures = new Map<string, number>();
  private readonly holds = new Map<string, { count: number; waiting: (() => void)[] }>();
  private readonly listeners = new Map<string, Map<number, (message: HostEventMessage) => void>>();
  private nextListener = 1;

  readonly api: HostPageApi = {
    invoke: (command, args) => this.invoke(command, args),
    listen: (event, handler) => {
      const id = this.nextListener++;
      if (!this.listeners.has(event)) this.listeners.set(event, new Map());
      this.listeners.get(event)!.set(id, handler);
      return id;
    },
    unlisten: (event, id) => {
      this.listeners.get(event)?.delete(id);
    },
  };

  /** The interface's bridge over this host. */
  bridge(): DesktopBridge {
    return createDesktopBridge(this.api);
  }

  /** The native ports the start-up would build over this host. */
  ports(): Promise<NativePorts> {
    return createNativePorts(this.bridge(), { contract: '1.6.0', app: 'test', platform: 'linux', arch: 'x64', webview: null, sandbox: 'on' });
  }

  /** A file the user could choose, or the host could hand over. */
  writeFile(path: string, content: string | Uint8Array): void {
    this.files.set(path, typeof content === 'string' ? encoder.encode(content) : content);
  }

  text(path: string): string | undefined {
    const bytes = this.files.get(path);
    return bytes && new TextDecoder().decode(bytes);
  }

  /** A handle on `path`, as the host gives for a file named on the command line. */
  async descriptorOf(path: string): Promise<FileDescriptor> {
    const ref = `ref-${this.nextRef++}`;
    this.handles.set(ref, { path });
    return this.describe(ref);
  }

  /** The next reply of `command` is lost; `applied` says whether the host carried the command out first. */
  loseNextReply(command: string, applied: boolean): void {
    if (!this.lostReplies.has(command)) this.lostReplies.set(command, []);
    this.lostReplies.get(command)!.push(applied);
  }

  /** The next `times` calls of `command` fail in transport, doing nothing. */
  failNext(command: string, times = 1): void {
    this.failures.set(command, (this.failures.get(command) ?? 0) + times);
  }

  /** Calls of `command` wait until the returned release runs. */
  hold(command: string): () => void {
    const held = { count: 0, waiting: [] as (() => void)[] };
    this.holds.set(command, held);
    return () => {
      this.holds.delete(command);
      for (const go of held.waiting.splice(0)) go();
    };
  }

  /** How many calls of `command` are waiting in a hold. */
  heldCalls(command: string): number {
    return this.holds.get(command)?.waiting.length ?? 0;
  }

  emit(event: string, payload: unknown): void {
    for (const handler of [...(this.listeners.get(event)?.values() ?? [])]) handler({ event, payload });
  }

  listenerCount(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  commands(command: string): HostCall[] {
    return this.calls.filter((call) => call.command === command);
  }

  private async describe(ref: string): Promise<FileDescriptor> {
    const { path } = this.handles.get(ref)!;
    const bytes = this.files.get(path) ?? new Uint8Array();
    const displayName = path.split('/').at(-1)!;
    return { ref, displayName, size: bytes.length, digest: await sha256Hex(bytes), modifiedAt: null, kind: kindOf(displayName) };
  }

  private async invoke(command: string, args?: Record<string, unknown> | Uint8Array): Promise<unknown> {
    const input = args instanceof Uint8Array ? decodeFrame(args) : args?.input;
    this.calls.push({ command, input });
    const held = this.holds.get(command);
    if (held) await new Promise<void>((resolve) => held.waiting.push(resolve));
    const failing = this.failures.get(command) ?? 0;
    if (failing > 0) {
      this.failures.set(command, failing - 1);
      throw new Error('The desktop host did not answer.');
    }
    const lost = this.lostReplies.get(command)?.shift();
    if (lost === false) throw new Error('The desktop host did not answer.');
    const answer = await this.answer(command, input);
    if (lost === true) throw new Error('The desktop host did not answer.');
    return answer;
  }

  private async answer(command: string, input: unknown): Promise<unknown> {
    const record = (input ?? {}) as Record<string, unknown>;
    switch (command) {
      case 'file_open':
        return this.open();
      case 'file_read':
        return this.read(record as { ref: string; maxBytes: number; expectedDigest?: string | null });
      case 'file_save':
      case 'file_export':
        return this.save(command, input as { header: Record<string, unknown>; payload: Uint8Array });
      case 'recovery_read':
        return this.recoveryRead();
      case 'recovery_commit':
        return this.recoveryCommit(input as { header: Record<string, unknown>; payload: Uint8Array });
      case 'recovery_export_original': {
        if (this.originalBytes === null) return refused('not_found');
        const dialog = this.dialogs.shift() ?? 'cancel';
        if (dialog === 'cancel') return cancelled;
        this.writeFile(dialog.choose, new Uint8Array(this.originalBytes));
        return { ok: true, value: { descriptor: await this.describe(this.handleFor(dialog.choose)), delivery: 'durable' } };
      }
      case 'host_respond_close':
        this.closeAnswers.push(record);
        return { ok: true };
      default:
        throw new Error(`the fake host does not know ${command}`);
    }
  }

  private handleFor(path: string): string {
    const ref = `ref-${this.nextRef++}`;
    this.handles.set(ref, { path });
    return ref;
  }

  private async open(): Promise<unknown> {
    const dialog = this.dialogs.shift() ?? 'cancel';
    if (dialog === 'cancel') return cancelled;
    if (!this.files.has(dialog.choose)) return refused('not_found');
    return { ok: true, value: await this.describe(this.handleFor(dialog.choose)) };
  }

  private async read(input: { ref: string; maxBytes: number; expectedDigest?: string | null }): Promise<Uint8Array> {
    const handle = this.handles.get(input.ref);
    const bytes = handle && this.files.get(handle.path);
    const frame = (envelope: unknown, payload: Uint8Array = new Uint8Array()) => encodeFrame(envelope as Record<string, unknown>, payload);
    if (!handle || !bytes) return frame(refused('not_found'));
    if (bytes.length > input.maxBytes) return frame(refused('file_too_large'));
    const descriptor = await this.describe(input.ref);
    if (input.expectedDigest && input.expectedDigest !== descriptor.digest) return frame(refused('file_changed'));
    // Workspace and JSON files are text, as the host reads them.
    const text = descriptor.kind === 'quillabrandt' || descriptor.kind === 'json';
    if (text && !isUtf8(bytes)) return frame({ ok: false, error: { code: 'invalid_request', message: 'file is not UTF-8 text' } });
    return frame({ ok: true, value: { descriptor, encoding: text ? 'utf-8' : 'bytes' } }, bytes);
  }

  private async save(command: string, frame: { header: Record<string, unknown>; payload: Uint8Array }): Promise<unknown> {
    const { header, payload } = frame;
    const target = header.target as { kind: string; ref?: string; expectedDigest?: string | null; suggestedName?: string } | undefined;
    if (command === 'file_save' && target?.kind === 'existing') {
      const handle = target.ref ? this.handles.get(target.ref) : undefined;
      if (!handle || !this.files.has(handle.path)) return refused('not_found');
      const now = await sha256Hex(this.files.get(handle.path)!);
      if (target.expectedDigest && target.expectedDigest !== now) return refused('file_changed');
      this.files.set(handle.path, payload.slice());
      return { ok: true, value: { descriptor: await this.describe(target.ref!), replaced: true, delivery: 'durable' } };
    }
    const dialog = this.dialogs.shift() ?? 'cancel';
    if (dialog === 'cancel') return cancelled;
    let path = dialog.choose;
    if (command === 'file_save' && !path.toLowerCase().endsWith('.quillabrandt')) path += '.quillabrandt';
    const replaced = this.files.has(path);
    this.files.set(path, payload.slice());
    const value = { descriptor: await this.describe(this.handleFor(path)), delivery: 'durable' };
    return { ok: true, value: command === 'file_save' ? { ...value, replaced } : value };
  }

  private recoveryRead(): Uint8Array {
    const head = (record: FakeRecoveryRecord | null) =>
      record && { revision: record.revision, fileName: record.fileName, savedDigest: record.savedDigest, savedAt: record.savedAt };
    const original = this.originalBytes === null ? { original: false } : { original: true, originalBytes: this.originalBytes };
    const error = { locked: 'recovery_locked', unavailable: 'recovery_unavailable', corrupt: 'recovery_corrupt' } as const;
    if (this.recoveryStatus !== 'ready') {
      return encodeFrame({ status: this.recoveryStatus, record: null, previous: null, error: { code: error[this.recoveryStatus] }, ...original }, new Uint8Array());
    }
    if (!this.current) return encodeFrame({ status: 'missing', record: null, previous: null, ...original }, new Uint8Array());
    const previous = this.previous && { revision: this.previous.revision, savedAt: this.previous.savedAt };
    return encodeFrame({ status: 'ready', record: head(this.current), previous, ...original }, encoder.encode(this.current.envelope));
  }

  private recoveryCommit(frame: { header: Record<string, unknown>; payload: Uint8Array }): unknown {
    if (this.recoveryStatus === 'locked') return refused('recovery_locked');
    if (this.recoveryStatus !== 'ready') return refused('recovery_unavailable');
    const record = frame.header.record as { fileName: string; savedDigest?: string | null; savedAt: string };
    if (!validRecoveryName(record.fileName)) return refused('invalid_request');
    const expected = (frame.header.expectedRevision as number | null | undefined) ?? null;
    const currentRevision = this.current?.revision ?? null;
    if (expected !== currentRevision) return refused('recovery_conflict', { currentRevision });
    const revision = (currentRevision ?? 0) + 1;
    this.previous = this.current;
    this.current = {
      revision,
      fileName: record.fileName,
      savedDigest: record.savedDigest ?? null,
      savedAt: record.savedAt,
      envelope: strict.decode(frame.payload),
    };
    return { ok: true, value: { revision } };
  }
}
