// What the app mounts for the cloud: the Cloud button, the account
// menu, the panel and the sign-out dialog, with the window events that open
// them.
import { lazy, Suspense, useEffect, useState, useSyncExternalStore, type ReactNode } from 'react';
import type { PlanningChecks } from '../engine';
import { type ShellPorts, useCloudPortSession, useOnline } from '../shell';
import type { WorkspaceSnapshot } from '../workspace';
import { currentLocale, msg, translate } from '../i18n';
import { AccountMenu } from './AccountMenu';
import { CloudCopyModel } from './copy-model';
import { CloudSpacesModel, type CloudOrgContext } from './spaces';
import { useCloudSync } from './useCloudSync';
import { cloudWindow, useCloudSession } from './client';
import { CloudPanelModel, type PanelTarget } from './panel-model';
import { MFA_REQUIRED_EVENT } from './request';
import { SignOutDialog } from './SignOutDialog';
// The button, the account menu and the sign-out dialog are styled here too.
import './cloud.css';
import { canCreateLinks } from './shares';
import { CLOUD_WEBSITE, CLOUD_WEBSITE_HOST } from './website';

// The panel's views load when it first opens; its model lives here from the start.
const CloudPanel = lazy(() => import('./CloudPanel').then((module) => ({ default: module.CloudPanel })));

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
  /** The workspace the copy and sync work on; without it the panel offers no copy. */
  readonly workspace?: CloudWorkspacePorts;
  /** The root application's side of the selected space. */
  readonly root?: CloudRootPorts;
  /** What the top bar shows between the Cloud button and the account button, which comes last. */
  readonly children?: ReactNode;
}

/** What the root application offers the panel for the selected space. */
export interface CloudRootPorts {
  /** Receives the selected space's context, or null while there is none. */
  readonly setOrgContext: (context: CloudOrgContext | null) => void;
  /** Opens the team window of the selected space. */
  readonly openTeam: () => void;
  /** Opens the share dialog ("Plan links") for the selected space. */
  readonly openShare?: () => void;
}

/** What the cloud copy and sync need of the planner. */
export interface CloudWorkspacePorts {
  readonly checks: PlanningChecks;
  /** Changes with every change of the workspace. */
  readonly revision: unknown;
  /** The session is ready, not busy, and may be snapshotted now. */
  readonly canSnapshot: () => boolean;
  readonly snapshot: () => WorkspaceSnapshot;
  /** Replaces the workspace with a cloud copy; throws the refusal. */
  readonly restore: (snapshot: WorkspaceSnapshot) => Promise<void>;
  readonly aiPending: () => boolean;
  /** The root's leave confirmation. */
  readonly confirmLeave: () => Promise<boolean>;
}

const request = (path: string, options?: Parameters<ReturnType<typeof cloudWindow>['client']['request']>[1]) => cloudWindow().client.request(path, options);

export function CloudControls({ shell, ready, workspace, root, children }: CloudControlsProps) {
  const { store } = cloudWindow();
  const [held] = useState<{ workspace: CloudWorkspacePorts | undefined; sync: ReturnType<typeof useCloudSync> | undefined }>({ workspace: undefined, sync: undefined });
  held.workspace = workspace;
  const [model] = useState(
    () =>
      new CloudPanelModel({
        request,
        store,
        port: shell.cloud,
        start: () => shell.cloud.start(),
        openExternal: (link) => shell.actions.openExternal(link),
        website: CLOUD_WEBSITE,
        language: () => currentLocale(),
        onMfaChanged: () => spaces.resetAfterMfa(),
      }),
  );
  const [copy] = useState(
    () =>
      new CloudCopyModel({
        request,
        checks: () => (held.workspace as CloudWorkspacePorts).checks,
        snapshot: () => (held.workspace as CloudWorkspacePorts).snapshot(),
        canSnapshot: () => held.workspace?.canSnapshot() === true,
        aiPending: () => held.workspace?.aiPending() === true,
        confirmLeave: () => held.workspace?.confirmLeave() ?? Promise.resolve(false),
        restore: async (snapshot) => {
          await (held.workspace as CloudWorkspacePorts).restore(snapshot);
          return true;
        },
        checkpoint: (snapshot, version) => held.sync?.checkpoint(snapshot, version) ?? Promise.resolve(),
        syncOff: () => held.sync?.disable(),
        maxBytes: () => {
          const bytes = store.get().config?.maxWorkspaceBytes;
          return typeof bytes === 'number' && Number.isSafeInteger(bytes) && bytes > 0 ? bytes : null;
        },
      }),
  );
  const [spaces] = useState(
    () =>
      new CloudSpacesModel({
        request,
        store,
        stepPending: () => model.stepPending(),
        serviceEnabled: () => model.serviceEnabled(),
        binding: () => held.sync?.binding() ?? null,
        forgetBinding: () => held.sync?.forget(),
        resetCopy: () => copy.reset(),
      }),
  );
  useEffect(() => spaces.start(), [spaces]);
  useEffect(
    () => () => {
      model.dispose();
      copy.reset();
    },
    [model, copy],
  );
  const spacesState = useSyncExternalStore(spaces.subscribe, () => spaces.state, () => spaces.state);
  const copyState = useSyncExternalStore(copy.subscribe, () => copy.state, () => copy.state);
  const selected = spacesState.selected;
  const sessionReady = ready && workspace?.canSnapshot() === true;
  const panelReady = sessionReady && model.state.operation === null && copyState.operation === null && !model.stepPending() && spaces.orgContext() !== null;
  const sync = useCloudSync({
    userId: store.get().user?.id ?? null,
    organization: selected?.organization ?? null,
    ready: panelReady,
    // Asked live: an AI answer can start pending without a render of these controls.
    canSnapshot: () => held.workspace?.canSnapshot() === true && held.workspace.aiPending() !== true,
    revision: workspace?.revision,
    getSnapshot: () => (held.workspace as CloudWorkspacePorts).snapshot(),
    restore: (snapshot) => (held.workspace as CloudWorkspacePorts).restore(snapshot),
    checks: workspace?.checks as PlanningChecks,
    request,
    onVersion: (version) => copy.followVersion(version),
  });
  held.sync = sync;
  useEffect(() => {
    if (sync.state.status === 'conflict') copy.markConflict();
  }, [sync.state.status, copy]);
  const panel = useSyncExternalStore(model.subscribe, () => model.state, () => model.state);
  const account = useCloudSession(store);
  useOrgContextHandOff(spaces.orgContext(), root);
  // The copy is read whenever the panel is open after its first check, or a binding exists, for a selected space other than a loader's.
  const readDue = (panel.open && !panel.checking) || sync.state.binding !== null;
  const copyOrg = selected && selected.role !== 'loader' && account.user && !model.stepPending() && workspace ? selected.organization : null;
  useEffect(() => {
    if (copyOrg && readDue) void copy.read(copyOrg);
    else if (!panel.open) copy.cancelRead();
  }, [copyOrg, readDue, copy, panel.open]);
  const host = useCloudPortSession(shell.cloud);
  useOnline();
  const vault = useSyncExternalStore(
    (changed) => (hasVaultFeed(shell.cloud) ? shell.cloud.subscribeVault(changed) : () => {}),
    () => shell.cloud.vault,
  );
  const [signingOut, setSigningOut] = useState(false);

  useEffect(() => {
    const open = (event: Event) => model.open(panelTargetOf((event as CustomEvent).detail));
    const mfa = (event: Event) => {
      held.sync?.forget();
      model.mfaRequired((event as CustomEvent<{ stepUp?: unknown }>).detail?.stepUp === true);
    };
    const signOut = () => setSigningOut(true);
    window.addEventListener(OPEN_CLOUD_EVENT, open);
    window.addEventListener(MFA_REQUIRED_EVENT, mfa);
    signOutRequests.add(signOut);
    return () => {
      window.removeEventListener(OPEN_CLOUD_EVENT, open);
      window.removeEventListener(MFA_REQUIRED_EVENT, mfa);
      signOutRequests.delete(signOut);
    };
  }, [model, held]);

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
        data-sync-status={sync.state.status}
        disabled={!ready}
        onClick={() => model.open('none')}
      >
        {translate(CLOUD_BUTTON_TEXT)}
      </button>
      {children}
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
        <Suspense fallback={null}>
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
            spaces={spaces}
            {...(root
              ? {
                  onOpenPrevious: () => {
                    model.close();
                    root.openTeam();
                  },
                }
              : {})}
            {...(root?.openShare && canCreateLinks(spaces.orgContext()?.role ?? '')
              ? {
                  onPublishLocal: () => {
                    model.close();
                    root.openShare?.();
                  },
                }
              : {})}
            {...(workspace && selected && selected.role !== 'loader'
              ? { copy: { copy, sync, role: selected.role, organization: selected.organization, busy: panel.operation !== null, sessionReady } }
              : {})}
            onRepeatForget={() => void shell.cloud.forgetDevice('user').catch(() => {})}
          />
        </Suspense>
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

const contextKey = (context: CloudOrgContext | null) => (context ? `${context.userId}:${context.organization}:${context.role}` : '');

/** Hands the selected space to the root whenever its user, space, role or configuration change; null once the controls are gone. */
function useOrgContextHandOff(context: CloudOrgContext | null, root: CloudRootPorts | undefined): void {
  const [latest] = useState<{ context: CloudOrgContext | null }>({ context: null });
  latest.context = context;
  const key = contextKey(context);
  const config = context?.config ?? null;
  useEffect(() => {
    root?.setOrgContext(latest.context);
  }, [root, latest, key, config]);
  useEffect(() => (root ? () => root.setOrgContext(null) : undefined), [root]);
}

function hasVaultFeed(port: CloudShell['cloud']): port is CloudShell['cloud'] & { subscribeVault(listener: () => void): () => void } {
  return typeof (port as { subscribeVault?: unknown }).subscribeVault === 'function';
}
