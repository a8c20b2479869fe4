// The AI credential port as far as the start-up needs it, and the shape of
// the cloud port: the first question to the host (whose rejection ends the
// start-up), a listener for the host's updates, and subscriptions for the views.
import {
  type DesktopBridge,
  type Unlisten,
  desktopEventNames,
  credentialStatusSchema,
  parseStrict,
  type CloudSession,
  type CredentialStatus,
  type VaultStatus,
} from '../../bridge';
import { createAiPort, newRequestId, setPersonalAITransport } from './ai-transport';

interface Published<T> {
  readonly current: T;
  subscribe(listener: (value: T) => void): () => void;
  refresh(): Promise<T>;
  dispose(): void;
}

function publisher<T>(initial: T) {
  let current = initial;
  const listeners = new Set<(value: T) => void>();
  return {
    get current() {
      return current;
    },
    publish(value: T) {
      current = value;
      for (const listener of [...listeners]) listener(value);
    },
    subscribe(listener: (value: T) => void) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    clear() {
      listeners.clear();
    },
  };
}

/**
 * The cloud port: the host's session snapshot, the remember choice, the
 * forget-here sign-out and the session check. The cloud area builds it; the
 * main module hands its factory to the start-up.
 */
export interface CloudPort extends Published<CloudSession> {
  readonly session: CloudSession;
  readonly remember: boolean;
  /** The credential store as last read; null until it answered. */
  readonly vault: VaultStatus | null;
  setRemember(remember: boolean): void;
  forgetDevice(reason?: string): Promise<CloudSession>;
  /** Starts a session check of the account (one per account generation). */
  check(): Promise<void>;
}

export type CloudPortFactory = (bridge: DesktopBridge) => Promise<CloudPort>;

// null: the host has no credential service (it answers "unsupported").
export type CredentialView = CredentialStatus | null;

export interface KeyAvailability {
  readonly available: boolean;
  readonly source: 'session' | 'vault';
}

export interface AiPort extends Published<CredentialView> {
  readonly credential: CredentialView;
  /** Whether the host has a credential service at all. */
  readonly availability: 'available' | 'unavailable';
  /** Whether a key is configured, and where it lives. */
  keyAvailability(): KeyAvailability;
  // Each returns the host's result envelope unchanged; an ok one replaces the held status.
  setCredential(secret: string, remember: boolean): Promise<unknown>;
  removeCredential(): Promise<unknown>;
  checkCredential(): Promise<unknown>;
}

export const AI_PROVIDER = 'openrouter';

function readCredential(answer: unknown): CredentialView {
  const refusal = answer as { ok?: unknown; error?: { code?: unknown } } | null;
  if (refusal && refusal.ok === false && refusal.error?.code === 'unsupported') return null;
  return parseStrict(credentialStatusSchema, answer, 'credential_status');
}

export async function createCredentialPort(bridge: DesktopBridge, provider = AI_PROVIDER): Promise<AiPort> {
  const read = async () => readCredential(await bridge.invoke('credential_status', { provider }));
  const state = publisher<CredentialView>(await read());
  let unlisten: Unlisten | null = await bridge.listen(desktopEventNames.credentialStatus, (payload) => {
    const parsed = credentialStatusSchema.safeParse(payload);
    if (parsed.success && parsed.data.provider === provider) state.publish(parsed.data);
  });
  // An ok envelope carries the new status; it counts exactly like an event.
  const changed = async (command: 'credential_set' | 'credential_remove' | 'credential_check', input: object) => {
    const envelope = await bridge.invoke(command, input);
    const value = (envelope as { ok?: unknown; value?: unknown } | null)?.ok === true ? (envelope as { value: unknown }).value : undefined;
    const parsed = credentialStatusSchema.safeParse(value);
    if (parsed.success && parsed.data.provider === provider) state.publish(parsed.data);
    return envelope;
  };
  setPersonalAITransport(createAiPort(bridge, provider));
  return {
    get current() {
      return state.current;
    },
    get credential() {
      return state.current;
    },
    get availability() {
      return state.current ? 'available' : 'unavailable';
    },
    keyAvailability() {
      const held = state.current;
      return { available: held?.configured ?? false, source: held?.storage === 'session' ? 'session' : 'vault' };
    },
    setCredential: (secret, remember) => changed('credential_set', { provider, secret, remember }),
    removeCredential: () => changed('credential_remove', { provider }),
    checkCredential: () => changed('credential_check', { provider, requestId: newRequestId() }),
    subscribe: state.subscribe,
    async refresh() {
      state.publish(await read());
      return state.current;
    },
    dispose() {
      unlisten?.();
      unlisten = null;
      state.clear();
      setPersonalAITransport(null);
    },
  };
}
