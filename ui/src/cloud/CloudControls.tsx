// What the planner root mounts for the cloud: the Cloud button, the account
// menu, the panel and the sign-out dialog, with the window events that open
// them.
import { useEffect, useState, useSyncExternalStore } from 'react';
import type { ShellPorts } from '../app';
import { currentLocale, msg, translate } from '../i18n';
import { useCloudPortSession, useOnline } from '../ui';
import { AccountMenu } from './AccountMenu';
import { cloudWindow, useCloudSession } from './client';
import { CloudPanel } from './CloudPanel';
import { CloudPanelModel, type PanelTarget } from './panel-model';
import { MFA_REQUIRED_EVENT } from './request';
import { SignOutDialog } from './SignOutDialog';
import { CLOUD_WEBSITE, CLOUD_WEBSITE_HOST } from './website';

export const OPEN_CLOUD_EVENT = 'quillabrandt-open-cloud';
export const CLOUD_BUTTON_TEXT = msg('Облако');

const signOutRequests = new Set<() => void>();

/** Asks the mounted controls to show the sign-out dialog (menu command, account menu, card). */
export function requestCloudSignOut(): void {
  for (const request of [...signOutRequests]) request();
}

export const panelTargetOf = (detail: unknown): PanelTarget => (detail === 'team' || detail === 'share' || detail === 'linkport' ? detail : 'none');

type CloudShell = Pick<ShellPorts, 'cloud' | 'actions' | 'capabilities'>;

export interface CloudControlsProps {
  readonly shell: CloudShell;
  /** The workspace session is ready: until then the Cloud button is disabled. */
  readonly ready: boolean;
  /** The sync status the button carries. */
  readonly syncStatus?: string;
}

export function CloudControls({ shell, ready, syncStatus = 'off' }: CloudControlsProps) {
  const { store } = cloudWindow();
  const [model] = useState(
    () =>
      new CloudPanelModel({
        request: (path, options) => cloudWindow().client.request(path, options),
        store,
        port: shell.cloud,
        start: () => shell.cloud.start(),
        openExternal: (link) => shell.actions.openExternal(link),
        website: CLOUD_WEBSITE,
        language: () => currentLocale(),
      }),
  );
  useEffect(() => () => model.dispose(), [model]);
  const panel = useSyncExternalStore(model.subscribe, () => model.state, () => model.state);
  const account = useCloudSession(store);
  const host = useCloudPortSession(shell.cloud);
  useOnline();
  const vault = useSyncExternalStore(
    (changed) => (hasVaultFeed(shell.cloud) ? shell.cloud.subscribeVault(changed) : () => {}),
    () => shell.cloud.vault,
  );
  const [signingOut, setSigningOut] = useState(false);

  useEffect(() => {
    const open = (event: Event) => model.open(panelTargetOf((event as CustomEvent).detail));
    const mfa = (event: Event) => model.mfaRequired((event as CustomEvent<{ stepUp?: unknown }>).detail?.stepUp === true);
    const signOut = () => setSigningOut(true);
    window.addEventListener(OPEN_CLOUD_EVENT, open);
    window.addEventListener(MFA_REQUIRED_EVENT, mfa);
    signOutRequests.add(signOut);
    return () => {
      window.removeEventListener(OPEN_CLOUD_EVENT, open);
      window.removeEventListener(MFA_REQUIRED_EVENT, mfa);
      signOutRequests.delete(signOut);
    };
  }, [model]);

  // After the first check, a signed-in panel aimed at the freight pages has nothing more to do.
  useEffect(() => {
    if (panel.open && !panel.checking && panel.target === 'linkport' && account.user && !model.stepPending() && panel.operation === null) model.close();
  }, [panel, account, model]);

  return (
    <>
      <button
        type="button"
        className="cloud-button cloud-open"
        data-testid="cloud-button"
        data-sync-status={syncStatus}
        disabled={!ready}
        onClick={() => model.open('none')}
      >
        {translate(CLOUD_BUTTON_TEXT)}
      </button>
      <AccountMenu
        store={account}
        stepPending={model.stepPending()}
        organization={account.session?.organizations[0]?.name ?? null}
        onItem={(item) => {
          if (item === 'open') model.open('none');
          else if (item === 'check') model.check();
          else setSigningOut(true);
        }}
      />
      {panel.open ? (
        <CloudPanel
          model={model}
          store={account}
          hostBroker={shell.capabilities.cloudBroker}
          vault={vault}
          remember={shell.cloud.remember}
          staleVaultRecord={host?.staleVaultRecord}
          hostSignedOut={host?.state === 'signedOut'}
          websiteHost={CLOUD_WEBSITE_HOST}
          onSignOut={() => setSigningOut(true)}
          onRepeatForget={() => void shell.cloud.forgetDevice('user').catch(() => {})}
        />
      ) : null}
      {signingOut ? (
        <SignOutDialog
          ports={{ forgetDevice: (reason) => shell.cloud.forgetDevice(reason), signOut: () => store.signOut() }}
          onClose={() => setSigningOut(false)}
        />
      ) : null}
    </>
  );
}

function hasVaultFeed(port: CloudShell['cloud']): port is CloudShell['cloud'] & { subscribeVault(listener: () => void): () => void } {
  return typeof (port as { subscribeVault?: unknown }).subscribeVault === 'function';
}
