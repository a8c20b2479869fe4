// The host ports: the desktop platform and its native ports, the shell's
// ports built over them, the updates, credentials and model service ports,
// file delivery and its outcomes, limits and the links the page may open.
// First, before any schema is made: the page's policy forbids generated code.
import './schema-mode';
export {
  installDesktopPlatform,
  getNativePorts,
  createNativePorts,
  setRecoveryPortsConsumer,
  PlatformInstallError,
  FILE_OPENED_QUEUE_MAX,
  type NativePorts,
  type RecoveryRead,
} from './platform';
export {
  createUpdatesPort,
  normalizeUpdateStatus,
  restingUpdateStatus,
  type UpdatesPort,
  type UpdateStatus,
  type UpdateState,
  type UpdateInstallOutcome,
} from './updates';
export { buildShellPorts, openExternal, type ShellPorts, type MenuFlags, type WorkspaceCodec, type WorkspaceCodecFactory, type WorkspaceCodecDecoded, type StagedCredentialHandle, type StagedCommitResult } from './shell-ports';
export { createCredentialPort, type CloudPort, type CloudPortFactory, type AiPort } from './services';
export { exportFile, savePdfDocument, saveManualPdf, normalizeMediaType, exportRecoveryOriginal } from './delivery';
export { envelopeOutcome, deliveryOutcome, resultOutcome, type FileActionOutcome, type DeliveryResult } from './outcomes';
export { platformLimits, workspaceOpenFilter, workspaceSaveFilter } from './limits';
export { desktopEventNames } from '../../bridge';
export { isAllowedExternalUrl, allowedExternalHosts, EXTERNAL_URL_MAX_LENGTH } from './links';
export {
  KEPT_TRANSPORT_CODES,
  PersonalAITransportError,
  createAiPort,
  isRecord,
  newRequestId,
  personalAITransport,
  setPersonalAITransport,
  type ChatKind,
  type PersonalAITransport,
  type TransportAnswer,
  type TransportCode,
} from './ai-transport';
