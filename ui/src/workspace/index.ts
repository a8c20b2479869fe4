// The workspace area: the snapshot format, its normaliser and its redaction.
export {
  createWorkspaceSnapshot,
  normalizeWorkspaceSnapshot,
  redactWorkspaceSecrets,
  type CatalogIdentity,
  type Preferences,
  type SnapshotIdentity,
  type Workspace,
  type WorkspaceSnapshot,
} from './snapshot';
export { CORRUPT_WORKSPACE, UNSUPPORTED_WORKSPACE, WorkspaceCorruptError, WorkspaceUnsupportedError } from './errors';
export { WORKSPACE_FORMAT } from './schema';
export { isDateTime } from './values';
export type {
  RestoreSource,
  SessionBootstrap,
  SessionHostPorts,
  SessionOperationResult,
  SessionRecoveryState,
  SessionRecoveryStatus,
  UseWorkspaceSession,
  WorkspaceSession,
  WorkspaceSessionInputs,
} from './session-port';
export { WAIT_FOR_SAVING } from './session-port';
export { DEFAULT_FILE_NAME, MemorySessionCore, useMemoryWorkspaceSession } from './memory-session';
