// The one object the app receives from the start-up.
import { type DesktopBridge, desktopEventNames, menuActionSchema, type BridgeVersion, type PlatformCapabilities } from '../../bridge';
import { isAllowedExternalUrl } from './links';
import { saveManualPdf } from './delivery';
import { deliveryOutcome, envelopeOutcome, type FileActionOutcome } from './outcomes';
import type { AiPort, CloudPort } from './services';
import type { UpdatesPort } from './updates';
import type { CredentialStatus } from '../../bridge';
import type { LoadedEngine, PlanningEngine } from '../../engine';

export type MenuFlags = Record<
  'new' | 'open' | 'save' | 'saveAs' | 'exportPdf' | 'undo' | 'redo' | 'settings' | 'help' | 'about' | 'signIn' | 'signOut',
  boolean
>;

export interface StagedCommitResult {
  readonly credentialImported: boolean;
  readonly credential: CredentialStatus | null;
  readonly credentialError?: string;
}

/** A key the host holds from an opened file until it is committed or aborted; usable once. */
export interface StagedCredentialHandle {
  readonly stageId: string;
  readonly decision: 'session' | 'vault';
  readonly keyLabel: string | null;
  commit(): Promise<StagedCommitResult>;
  abort(): Promise<void>;
}

export interface WorkspaceCodecDecoded<Snapshot = object> {
  readonly snapshot: Snapshot;
  readonly encrypted: boolean;
  readonly includesSecrets: boolean;
  readonly credentialImported: boolean;
  readonly credential: CredentialStatus | null;
  readonly stagedCredential?: StagedCredentialHandle;
}

/**
 * The workspace file codec the shell carries: every open and save of a
 * workspace file or recovery copy passes it. The workspace area builds it
 * over its snapshot type.
 */
export interface WorkspaceCodec<Snapshot = object> {
  decode(text: string, password?: string | null): Promise<WorkspaceCodecDecoded<Snapshot>>;
  encode(snapshot: Snapshot, options: { readonly password?: string | null; readonly includeSecrets?: boolean }): Promise<string>;
}

/**
 * Builds the workspace file codec from the host ports. The main module
 * hands it in (the workspace area sits above the start-up); the engine's
 * checks come once the engine has loaded.
 */
export type WorkspaceCodecFactory = (ports: {
  bridge: DesktopBridge;
  ai: AiPort;
  checks: () => Promise<PlanningEngine>;
  /** The loaded engine with its compiled module, for the codec's workers. */
  engine: () => Promise<LoadedEngine>;
}) => WorkspaceCodec;

export interface ShellPorts {
  runtime: { kind: 'desktop'; platform: string };
  capabilities: PlatformCapabilities;
  app: { version: string; channel: 'stable' | 'preview'; signing: 'adhoc' | 'unsigned'; sandbox: 'on' | 'off' };
  onMenuCommand(handler: (action: string) => void): () => void;
  publishMenuState(flags: MenuFlags): void;
  publishMenuLabels(labels: Record<string, string>): void;
  codec: WorkspaceCodec;
  actions: {
    saveManualPdf(locale: string): Promise<FileActionOutcome>;
    openExternal(link: string): Promise<FileActionOutcome>;
  };
  cloud: CloudPort & { start(): void };
  ai: AiPort;
  updates: UpdatesPort;
}

export async function openExternal(bridge: DesktopBridge, link: string): Promise<FileActionOutcome> {
  if (!isAllowedExternalUrl(link)) return { status: 'error', code: 'route_not_allowed' };
  try {
    return envelopeOutcome(await bridge.invoke('host_open_external', { url: link }));
  } catch {
    return { status: 'error', code: 'unsupported' };
  }
}

export function onMenuCommand(bridge: DesktopBridge, handler: (action: string) => void): () => void {
  let stopped = false;
  let unlisten: (() => void) | null = null;
  bridge
    .listen(desktopEventNames.menu, (payload) => {
      const parsed = menuActionSchema.safeParse(payload);
      if (!stopped && parsed.success) handler(parsed.data.action);
    })
    .then(
      (stop) => {
        if (stopped) stop();
        else unlisten = stop;
      },
      () => {},
    );
  return () => {
    stopped = true;
    unlisten?.();
    unlisten = null;
  };
}

export function buildShellPorts(
  bridge: DesktopBridge,
  version: BridgeVersion,
  capabilities: PlatformCapabilities,
  cloud: CloudPort,
  ai: AiPort,
  updates: UpdatesPort,
  channel: 'stable' | 'preview',
  signing: 'adhoc' | 'unsigned',
  codec: WorkspaceCodec,
): ShellPorts {
  const fireAndForget = (command: 'host_menu_state' | 'host_menu_labels', input: unknown) => {
    bridge.invoke(command, input).catch(() => {});
  };
  return {
    runtime: { kind: 'desktop', platform: version.platform },
    capabilities,
    app: { version: version.app, channel, signing, sandbox: version.sandbox },
    onMenuCommand: (handler) => onMenuCommand(bridge, handler),
    publishMenuState: (flags) => fireAndForget('host_menu_state', flags),
    publishMenuLabels: (labels) => fireAndForget('host_menu_labels', labels),
    codec,
    actions: {
      saveManualPdf: async (locale) => deliveryOutcome(await saveManualPdf(locale, undefined, bridge)),
      openExternal: (link) => openExternal(bridge, link),
    },
    cloud: Object.assign(Object.create(cloud) as CloudPort, {
      start() {
        cloud.check().catch(() => {});
      },
    }),
    ai,
    updates,
  };
}
