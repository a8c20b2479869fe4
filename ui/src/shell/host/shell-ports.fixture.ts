// Shell ports for tests of the planner and its pieces: every port answers in
// memory, records what it was sent, and lets the test raise menu commands
// and update states as the host would.
import type { CloudSession, PlatformCapabilities } from '../../bridge';
import type { FileActionOutcome } from './outcomes';
import type { AiPort, CloudPort, CredentialView } from './services';
import type { MenuFlags, ShellPorts } from './shell-ports';
import { restingUpdateStatus, type UpdatesPort, type UpdateStatus } from './updates';

export interface FakeShell extends ShellPorts {
  readonly sent: { readonly menuStates: MenuFlags[]; readonly menuLabels: Record<string, string>[] };
  /** Delivers a `desktop:menu` action to every menu handler. */
  menu(action: string): void;
  /** Publishes an update state to the updates port's listeners. */
  update(status: UpdateStatus): void;
}

function published<T>(initial: T) {
  let current = initial;
  const listeners = new Set<(value: T) => void>();
  return {
    get current() {
      return current;
    },
    subscribe(listener: (value: T) => void) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    refresh: async () => current,
    dispose: () => listeners.clear(),
    publish(value: T) {
      current = value;
      for (const listener of [...listeners]) listener(value);
    },
  };
}

const signedOut: CloudSession = {
  epoch: 0,
  state: 'signedOut',
  userId: null,
  expectedUserId: null,
  remembered: false,
  storage: 'none',
  jarExpiresAt: null,
  busy: false,
};

export function fakeShellPorts(capabilities: Partial<PlatformCapabilities> = {}): FakeShell {
  const menuHandlers = new Set<(action: string) => void>();
  const sent = { menuStates: [] as MenuFlags[], menuLabels: [] as Record<string, string>[] };
  const cloud = published(signedOut);
  const ai = published<CredentialView>(null);
  const updates = published(restingUpdateStatus());
  const ok = async (): Promise<FileActionOutcome> => ({ status: 'ok', delivery: 'durable' });
  const cloudPort = Object.assign(cloud, { session: signedOut, start: () => {} }) as unknown as CloudPort & { start(): void };
  const aiPort = Object.assign(ai, { credential: null, availability: 'unavailable' as const }) as unknown as AiPort;
  const updatesPort: UpdatesPort = {
    mode: 'off',
    get current() {
      return updates.current;
    },
    subscribe: updates.subscribe,
    refresh: async () => updates.current,
    check: async () => updates.current,
    cancel: async () => updates.current,
    install: async () => ({ status: 'error', code: 'unsupported' }),
    dispose: updates.dispose,
  };
  return {
    runtime: { kind: 'desktop', platform: 'linux' },
    capabilities: {
      kind: 'desktop',
      nativeFiles: true,
      nativeRecovery: true,
      cloudBroker: false,
      aiBroker: false,
      vault: 'none',
      hostClose: true,
      fileAssociation: true,
      singleInstance: true,
      pwa: false,
      updater: 'off',
      externalLinks: 'system-browser',
      ...capabilities,
    } as PlatformCapabilities,
    app: { version: '0.0.0-test', channel: 'stable', signing: 'unsigned', sandbox: 'on' },
    onMenuCommand(handler) {
      menuHandlers.add(handler);
      return () => void menuHandlers.delete(handler);
    },
    publishMenuState: (flags) => void sent.menuStates.push(flags),
    publishMenuLabels: (labels) => void sent.menuLabels.push(labels),
    codec: {
      decode: () => Promise.reject(new Error('no codec in this test')),
      encode: () => Promise.reject(new Error('no codec in this test')),
    },
    actions: { saveManualPdf: ok, openExternal: ok },
    cloud: cloudPort,
    ai: aiPort,
    updates: updatesPort,
    sent,
    menu: (action) => menuHandlers.forEach((handler) => handler(action)),
    update: (status) => updates.publish(status),
  };
}
