// Host commands as promise calls and host events as subscriptions, over the
// page script the host injects into app-origin top frames. That script
// numbers every call, so latest-wins commands reach the host in call order.
import { HOST_GLOBAL, commandShape, type CommandName, type HostPageApi } from './contract';
import { decodeFrame, decodeUtf8Strict, encodeFrame, MALFORMED_RESPONSE } from './frame';
import { fileReadHeaderSchema, recoveryReadHeaderSchema } from './schemas';

export type Unlisten = () => void;

export interface DesktopBridge {
  invoke(command: CommandName, input?: unknown): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten>;
}

const encoder = new TextEncoder();

type Content = { kind: 'text'; mediaType: string; text: string } | { kind: 'bytes'; mediaType: string; bytes: Uint8Array };

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function contentParts(content: unknown): { head: { kind: string; mediaType: string }; payload: Uint8Array } {
  if (!isRecord(content) || typeof content.mediaType !== 'string') throw new TypeError('content must be a record');
  const typed = content as Content;
  if (typed.kind === 'text' && typeof typed.text === 'string') {
    return { head: { kind: 'text', mediaType: typed.mediaType }, payload: encoder.encode(typed.text) };
  }
  if (typed.kind === 'bytes' && typed.bytes instanceof Uint8Array) {
    return { head: { kind: 'bytes', mediaType: typed.mediaType }, payload: typed.bytes };
  }
  throw new TypeError('content must hold text or bytes');
}

// The request frame of a byte-carrying command.
export function requestFrame(command: 'file_save' | 'file_export' | 'recovery_commit', input: unknown): Uint8Array {
  if (!isRecord(input)) throw new TypeError(`${command} needs an input record`);
  if (command === 'recovery_commit') {
    const record = input.record;
    if (!isRecord(record) || typeof record.envelope !== 'string') throw new TypeError('record.envelope must be text');
    const { envelope, ...head } = record;
    return encodeFrame({ record: head, expectedRevision: input.expectedRevision }, encoder.encode(envelope as string));
  }
  const { head, payload } = contentParts(input.content);
  const header =
    command === 'file_save'
      ? { target: input.target, content: head }
      : { suggestedName: input.suggestedName, content: head };
  return encodeFrame(header, payload);
}

function asFrame(answer: unknown): Uint8Array {
  if (!(answer instanceof Uint8Array)) throw new Error(MALFORMED_RESPONSE);
  return answer;
}

function readFileAnswer(answer: unknown): unknown {
  const { header, payload } = decodeFrame(asFrame(answer));
  const parsed = fileReadHeaderSchema.safeParse(header);
  if (!parsed.success) throw new Error(MALFORMED_RESPONSE);
  const envelope = parsed.data;
  if (!envelope.ok) return envelope;
  const { descriptor, encoding } = envelope.value;
  return encoding === 'utf-8'
    ? { ok: true, value: { descriptor, encoding, text: decodeUtf8Strict(payload) } }
    : { ok: true, value: { descriptor, encoding, bytes: payload.slice() } };
}

function readRecoveryAnswer(answer: unknown): unknown {
  const { header, payload } = decodeFrame(asFrame(answer));
  const parsed = recoveryReadHeaderSchema.safeParse(header);
  if (!parsed.success) throw new Error(MALFORMED_RESPONSE);
  const { original, originalBytes, record, ...rest } = parsed.data;
  return {
    ...rest,
    record: record ? { ...record, envelope: decodeUtf8Strict(payload) } : null,
    // Kept for the recovery port, which reports the damaged original.
    originalInfo: { original, originalBytes },
  };
}

export function hostPageApi(scope: object = globalThis): HostPageApi | null {
  const api = (scope as Record<string, unknown>)[HOST_GLOBAL];
  if (!isRecord(api)) return null;
  const { invoke, listen, unlisten } = api;
  if (typeof invoke !== 'function' || typeof listen !== 'function' || typeof unlisten !== 'function') return null;
  return api as unknown as HostPageApi;
}

export function createDesktopBridge(host: HostPageApi | null = hostPageApi()): DesktopBridge {
  if (!host) throw new Error('The desktop host is not available.');
  return {
    async invoke(command, input) {
      const shape = commandShape(command);
      if (!shape) throw new Error(`Unknown desktop command ${command}`);
      if (shape.argument === 'frame') {
        return host.invoke(command, requestFrame(command as 'file_save', input));
      }
      const answer = await host.invoke(command, input === undefined ? {} : { input });
      if (command === 'file_read') return readFileAnswer(answer);
      if (command === 'recovery_read') return readRecoveryAnswer(answer);
      return answer;
    },
    async listen(event, handler) {
      const id = host.listen(event, (message) => handler(message.payload));
      let done = false;
      return () => {
        if (done) return;
        done = true;
        host.unlisten(event, id);
      };
    },
  };
}
