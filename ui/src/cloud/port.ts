// The cloud port the shell carries: built at start-up from the host's
// session, it installs the desktop performer and follows the host's
// session announcements.
import {
  cloudSessionSchema,
  desktopEventNames,
  parseStrict,
  vaultStatusSchema,
  type CloudSession,
  type DesktopBridge,
  type Unlisten,
  type VaultStatus,
} from '../bridge';
import type { CloudPort } from '../shell';
import { cloudWindow } from './client';
import { createDesktopPerformer, SessionSupersededError } from './request';
import { DesktopCloudSession } from './session';

/** The stored sync binding's user, when one is stored. */
export type SyncBindingReader = () => { readonly userId: string } | null;

export interface CloudController extends CloudPort {
  subscribeVault(listener: (vault: VaultStatus | null) => void): () => void;
}

export async function bootCloudPort(bridge: DesktopBridge, readSyncBinding?: SyncBindingReader, cloud = cloudWindow()): Promise<CloudController> {
  const readSession = async () => parseStrict(cloudSessionSchema, await bridge.invoke('cloud_session'), 'cloud_session');
  const first = await readSession();
  const session = new DesktopCloudSession(first, { onRemoteChange: (signedOut) => cloud.coordinator.invalidate(true, signedOut) });
  cloud.client.setTransport(createDesktopPerformer({ bridge, session }));
  cloud.store.setAutomaticChecks(false);

  let vault: VaultStatus | null = null;
  const vaultListeners = new Set<(vault: VaultStatus | null) => void>();
  const takeVault = (value: unknown) => {
    const parsed = vaultStatusSchema.safeParse(value);
    if (!parsed.success) return;
    vault = parsed.data;
    for (const listener of [...vaultListeners]) listener(vault);
  };
  const readVault = async () => {
    try {
      takeVault(await bridge.invoke('vault_status'));
    } catch {
      // The remember box stays off until the store answers.
    }
  };
  const stops: Unlisten[] = [
    await bridge.listen(desktopEventNames.cloudSession, (payload) => {
      const parsed = cloudSessionSchema.safeParse(payload);
      if (parsed.success) session.adopt(parsed.data, 'event');
    }),
    await bridge.listen(desktopEventNames.vaultStatus, takeVault),
  ];

  // A remembered sign-in whose sync binding is this user's: check at once, so sync can resume.
  if (first.state === 'signedIn' && first.remembered && first.userId !== null && readSyncBinding?.()?.userId === first.userId) {
    void cloud.store.refresh();
  }

  return {
    get current() {
      return session.current;
    },
    get session() {
      return session.current;
    },
    get remember() {
      return session.remember;
    },
    get vault() {
      return vault;
    },
    subscribe: (listener) => session.subscribe(listener),
    subscribeVault(listener) {
      // Read when someone first shows it, so start-up asks the host nothing more.
      if (vaultListeners.size === 0 && vault === null) void readVault();
      vaultListeners.add(listener);
      return () => void vaultListeners.delete(listener);
    },
    setRemember(remember) {
      session.remember = remember;
    },
    async forgetDevice(reason = 'user') {
      session.beginAuthority();
      let answer: CloudSession;
      try {
        answer = parseStrict(cloudSessionSchema, await bridge.invoke('cloud_forget', { reason }), 'cloud_forget');
      } catch (error) {
        session.finishAuthority(null, 'event');
        throw error;
      }
      session.finishAuthority(answer, 'own');
      if (answer.epoch < session.current.epoch) throw new SessionSupersededError();
      cloud.store.accept({ user: null, organizations: [] });
      return answer;
    },
    async refresh() {
      await readVault();
      session.adopt(await readSession(), 'event');
      return session.current;
    },
    check: () => cloud.store.refresh(),
    dispose() {
      for (const stop of stops.splice(0)) stop();
      vaultListeners.clear();
      cloud.client.setTransport(null);
      cloud.store.setAutomaticChecks(true);
    },
  };
}
