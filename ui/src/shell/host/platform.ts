// The handshake with the desktop host and the native ports that must exist
// before the host releases the documents it queued at launch.
import {
  bridgeVersionSchema,
  desktopEventNames,
  fileOpenedSchema,
  isContractCompatible,
  loadBridgeTransport,
  parseStrict,
  platformCapabilitiesSchema,
  REQUIRED_CONTRACT,
  type BridgeVersion,
  type DesktopBridge,
  type Envelope,
  type FileOpened,
  type PlatformCapabilities,
  type Unlisten,
} from '../../bridge';

export class PlatformInstallError extends Error {
  constructor(
    readonly code: 'incompatible_bridge' | 'unsupported',
    message: string,
  ) {
    super(message);
    this.name = 'PlatformInstallError';
  }
}

export const FILE_OPENED_QUEUE_MAX = 8;

export type RecoveryRead = {
  status: string;
  record: (Record<string, unknown> & { envelope: string }) | null;
  previous: { revision: number; savedAt: string } | null;
  error?: { code: string };
  original: { bytes: number } | null;
};

export interface NativePorts {
  bridge: DesktopBridge;
  version: BridgeVersion;
  readRecovery(): Promise<RecoveryRead>;
  /** The answer to the read asked at the start-up, once it has come and while no one has taken it. */
  settledRecovery?(): RecoveryRead | undefined;
  commitRecovery(record: Record<string, unknown> & { envelope: string }, expectedRevision?: number | null): Promise<unknown>;
  exportRecoveryOriginal(suggestedName: string): Promise<Envelope<unknown>>;
  subscribeFileOpened(handler: (payload: FileOpened) => void): Unlisten;
}

export async function createNativePorts(bridge: DesktopBridge, version: BridgeVersion): Promise<NativePorts> {
  return (await buildNativePorts(bridge, version)).ports;
}

// The ports, and a way to ask for the recovery copy before anyone reads it.
async function buildNativePorts(bridge: DesktopBridge, version: BridgeVersion): Promise<{ ports: NativePorts; readRecoveryEarly: () => void }> {
  const queue: FileOpened[] = [];
  const subscribers = new Set<(payload: FileOpened) => void>();
  await bridge.listen(desktopEventNames.fileOpened, (received) => {
    // A payload that is not exactly a FileOpened record is never used.
    const parsed = fileOpenedSchema.safeParse(received);
    if (!parsed.success) return;
    const payload = parsed.data;
    if (subscribers.size === 0) {
      if (queue.length < FILE_OPENED_QUEUE_MAX) queue.push(payload);
      return;
    }
    for (const subscriber of [...subscribers]) subscriber(payload);
  });
  const askRecovery = async (): Promise<RecoveryRead> => {
    const answer = (await bridge.invoke('recovery_read')) as Omit<RecoveryRead, 'original'> & {
      originalInfo: { original: boolean; originalBytes?: number };
    };
    const { originalInfo, ...rest } = answer;
    const original =
      originalInfo.original && typeof originalInfo.originalBytes === 'number' ? { bytes: originalInfo.originalBytes } : null;
    return { ...rest, original };
  };
  // The answer to a read asked before anyone read: the first reader takes
  // it, unless a commit went out since, which would make it stale.
  let early: { answer: Promise<RecoveryRead>; settled?: RecoveryRead } | null = null;
  const ports: NativePorts = {
    bridge,
    version,
    readRecovery() {
      const answer = early?.answer ?? askRecovery();
      early = null;
      return answer;
    },
    settledRecovery: () => early?.settled,
    commitRecovery(record, expectedRevision) {
      early = null;
      return bridge.invoke('recovery_commit', { record, expectedRevision });
    },
    async exportRecoveryOriginal(suggestedName) {
      return (await bridge.invoke('recovery_export_original', { suggestedName })) as Envelope<unknown>;
    },
    subscribeFileOpened(handler) {
      const own = (payload: FileOpened) => handler(payload);
      subscribers.add(own);
      for (const payload of queue.splice(0)) own(payload);
      return () => {
        subscribers.delete(own);
      };
    },
  };
  const readRecoveryEarly = () => {
    const asked: NonNullable<typeof early> = { answer: askRecovery() };
    // Its failure belongs to the reader that takes it.
    asked.answer.then(
      (answer) => {
        asked.settled = answer;
      },
      () => {},
    );
    early = asked;
  };
  return { ports, readRecoveryEarly };
}

let installed: { ports: NativePorts; capabilities: PlatformCapabilities } | null = null;
let installing: Promise<PlatformCapabilities> | null = null;
type RecoveryConsumer = (ports: NativePorts) => void;
let recoveryConsumer: RecoveryConsumer | null = null;

// The recovery store takes the ports once the handshake has built them.
export function setRecoveryPortsConsumer(consumer: RecoveryConsumer | null): void {
  recoveryConsumer = consumer;
}

async function install(): Promise<PlatformCapabilities> {
  const bridge = (await loadBridgeTransport()).createDesktopBridge();
  const version = parseStrict(bridgeVersionSchema, await bridge.invoke('bridge_version'), 'bridge_version');
  if (!isContractCompatible(version.contract, REQUIRED_CONTRACT)) {
    throw new PlatformInstallError(
      'incompatible_bridge',
      `Desktop host contract ${version.contract} is not compatible with this app.`,
    );
  }
  const { ports, readRecoveryEarly } = await buildNativePorts(bridge, version);
  const capabilities = parseStrict(platformCapabilitiesSchema, await bridge.invoke('platform_capabilities'), 'platform_capabilities');
  if (capabilities.kind !== 'desktop') {
    throw new PlatformInstallError('unsupported', 'Desktop host did not report a desktop runtime.');
  }
  // The workspace session's first step: asked now, it is answered while the
  // rest of the start-up runs instead of after the planner is up.
  if (capabilities.nativeRecovery) readRecoveryEarly();
  installed = { ports, capabilities };
  recoveryConsumer?.(ports);
  return capabilities;
}

export function installDesktopPlatform(): Promise<PlatformCapabilities> {
  installing ??= install();
  return installing;
}

export function getNativePorts(): NativePorts | null {
  return installed?.ports ?? null;
}
