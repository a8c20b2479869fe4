// The personal AI's transport over the host's AI commands and the one
// module-wide slot that holds it. It lives here, below the AI area, because
// the credential port installs it when it is created.
import type { DesktopBridge } from '../../bridge';

export const KEPT_TRANSPORT_CODES = [
  'aborted',
  'timeout',
  'network',
  'credential_missing',
  'credential_invalid',
  'request_too_large',
  'response_too_large',
  'malformed_response',
  'ai_busy',
  'ai_limit',
  'unsupported',
] as const;

export type TransportCode = (typeof KEPT_TRANSPORT_CODES)[number] | 'internal';

export class PersonalAITransportError extends Error {
  constructor(readonly code: TransportCode) {
    super(code);
    this.name = 'PersonalAITransportError';
  }
}

export interface TransportAnswer {
  readonly status: number;
  readonly body: unknown;
}

export type ChatKind = 'dialogue' | 'document';

export interface PersonalAITransport {
  models(signal?: AbortSignal): Promise<TransportAnswer>;
  key(explicitKey: string, signal?: AbortSignal): Promise<TransportAnswer>;
  chat(body: object, key: string, kind: ChatKind, signal?: AbortSignal): Promise<TransportAnswer>;
}

let installed: PersonalAITransport | null = null;

export function setPersonalAITransport(transport: PersonalAITransport | null): void {
  installed = transport;
}

export function personalAITransport(): PersonalAITransport | null {
  return installed;
}

const kept = new Set<string>(KEPT_TRANSPORT_CODES);

function codeOf(code: unknown): TransportCode {
  return typeof code === 'string' && kept.has(code) ? (code as TransportCode) : 'internal';
}

export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The answer of an envelope, or the transport error it stands for. */
function answerOf(envelope: unknown): TransportAnswer {
  if (!isRecord(envelope)) throw new PersonalAITransportError('internal');
  if (envelope.ok === true) {
    const value = envelope.value;
    if (!isRecord(value) || typeof value.status !== 'number') throw new PersonalAITransportError('internal');
    return { status: value.status, body: value.body };
  }
  if (envelope.cancelled === true) throw new PersonalAITransportError('aborted');
  throw new PersonalAITransportError(codeOf(isRecord(envelope.error) ? envelope.error.code : undefined));
}

export function newRequestId(): string {
  return crypto.randomUUID();
}

export function createAiPort(bridge: DesktopBridge, provider = 'openrouter'): PersonalAITransport {
  async function call(command: 'ai_models' | 'ai_chat', extra: object, signal?: AbortSignal): Promise<TransportAnswer> {
    if (signal?.aborted) throw new PersonalAITransportError('aborted');
    const requestId = newRequestId();
    const onAbort = () => {
      bridge.invoke('ai_abort', { provider, requestId }).catch(() => undefined);
    };
    signal?.addEventListener('abort', onAbort, { once: true });
    let envelope: unknown;
    try {
      envelope = await bridge.invoke(command, { provider, requestId, ...extra });
    } catch {
      throw new PersonalAITransportError('internal');
    } finally {
      signal?.removeEventListener('abort', onAbort);
    }
    return answerOf(envelope);
  }
  return {
    models: (signal) => call('ai_models', {}, signal),
    // The host adds the stored key; the page never passes one.
    chat: (body, _key, kind, signal) => call('ai_chat', { kind, body }, signal),
    async key(explicitKey, signal) {
      // The desktop build checks only the stored key: a typed key never leaves the page.
      if (explicitKey !== '') throw new PersonalAITransportError('unsupported');
      if (signal?.aborted) throw new PersonalAITransportError('aborted');
      let envelope: unknown;
      try {
        envelope = await bridge.invoke('credential_check', { provider, requestId: newRequestId() });
      } catch {
        throw new PersonalAITransportError('internal');
      }
      if (isRecord(envelope) && envelope.ok === true) {
        return { status: 200, body: { data: { is_management_key: false, is_provisioning_key: false } } };
      }
      return answerOf(envelope);
    },
  };
}
