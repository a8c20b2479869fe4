// The workspace area: the snapshot format and its one record schema, its
// normaliser and redaction; the file envelope around it and the codec port;
// the session port and the session in parts; the host's file and recovery
// ports; the file panel; project files, cargo tables and the older local
// workspace.
export {
  createWorkspaceSnapshot,
  normalizeWorkspaceSnapshot,
  type CatalogIdentity,
  type Preferences,
  type SnapshotIdentity,
  type Workspace,
  type WorkspaceSnapshot,
} from './snapshot';
export { redactWorkspaceSecrets } from './snapshot-secrets';
export { CORRUPT_WORKSPACE, UNSUPPORTED_WORKSPACE, WorkspaceCorruptError, WorkspaceLimitError, WorkspaceUnsupportedError, shownMessage } from './errors';
// The project and plan records, for the formats that carry them too.
export { WORKSPACE_FORMAT, planSchema, planningNote, projectSchema } from './schema';
export { engineRecord, isDateTime, text as workspaceText } from './values';
export type {
  CredentialOutcome,
  ReceivedWorkspaceFile,
  RestoreSource,
  SaveRequest,
  SessionDialog,
  SessionBootstrap,
  SessionHostPorts,
  SessionOperationResult,
  SessionRecoveryState,
  SessionRecoveryStatus,
  SavedState,
  UseWorkspaceSession,
  WorkspaceSession,
  WorkspaceSessionInputs,
} from './session-port';
export { WAIT_FOR_SAVING } from './session-port';
export { parseCsvTable, CSV_UNCLOSED_QUOTE } from './csv-table';
export {
  cargoRowsFromTable,
  importCargoTable,
  CARGO_NAME_MAX_LENGTH,
  CARGO_NOTE_MAX_LENGTH,
  CARGO_TABLE_MAX_BYTES,
  CARGO_TABLE_MAX_ROWS,
  type CargoRowSeed,
  type PickedFile,
} from './cargo-table';
export { readXlsxRows } from './xlsx-rows';
export { FileRefusal } from './file-refusal';
export { deliverFile } from './file-delivery';
export { downloadCargoTemplate, exportCargoCsv, CARGO_CSV_NAME, CARGO_TEMPLATE_NAME } from './cargo-csv';
export {
  exportProjectFile,
  importProjectFile,
  PROJECT_FILE_MAX_BYTES,
  PROJECT_FILE_TOO_BIG,
  type ProjectFileChecks,
  type ProjectFileContent,
  type ProjectImportOptions,
} from './project-file';
export {
  loadLocalWorkspace,
  LEGACY_WORKSPACE_KEY,
  LEGACY_WORKSPACE_UNREADABLE,
  type LegacyWorkspaceChecks,
  type LocalWorkspaceLoad,
} from './legacy-workspace';
export {
  decodeWorkspaceBlob,
  decodeWorkspaceFile,
  encodePlainWorkspaceFile,
  encodeWorkspaceFile,
  inspectWorkspaceFile,
  meetsPasswordRule,
  plainWorkspaceCodec,
  utf8Length,
  WorkspaceCodecError,
  WORKSPACE_FILE_FORMAT,
  type DecodedWorkspaceFile,
  type EncodeOptions,
  type PlainWorkspaceFile,
  type WorkspaceBlob,
  type WorkspaceCodecContext,
  type WorkspaceCodecErrorCode,
  type WorkspaceFileState,
} from './codec';
export {
  DesktopCodecError,
  type CodecDecodeResult,
  type StagedCommitResult,
  type StagedCredentialHandle,
  type WorkspaceCodecPort,
} from './codec-port';
export { createDesktopWorkspaceCodec, desktopCodecError, COMMIT_STATUS_WAIT_MS, type DesktopCodecOptions, type KeyDecision } from './desktop-codec';
export {
  DesktopFileError,
  RECOVERY_WRITE_FAILED,
  WorkspaceRecoveryConflict,
  WorkspaceRecoveryUnconfirmed,
  WorkspaceRecoveryUnreadable,
  dialogCancelled,
  isAbortError,
  type RecoveryOriginal,
  type UnreadableStatus,
} from './file-errors';
export {
  commitRecoveryRecord,
  readRecoveryRecord,
  recoverySafeFileName,
  saveRecoveryOriginal,
  DEFAULT_WORKSPACE_FILE_NAME,
  RECOVERY_CONFIRM_TIMEOUT_MS,
  type RecoveryRecord,
  type RecoveryRecordDraft,
} from './recovery-port';
export {
  newWorkspaceTarget,
  openWorkspaceFile,
  readWorkspaceDescriptor,
  saveWorkspaceFile,
  workspaceFileName,
  WORKSPACE_EXTENSION,
  WORKSPACE_FILE_NAME_REFUSED,
  type NewWorkspaceTarget,
  type OpenedWorkspaceFile,
  type WorkspaceFileBinding,
} from './workspace-file';
export {
  WorkspaceSessionCore,
  AUTOSAVE_DELAY_MS,
  RECOVERY_ORIGINAL_STEM,
  type SessionPorts,
  type SessionState,
  type SessionTimers,
} from './session/core';
export { RecoveryNotice, recoveryNoticeActions, type RecoveryNoticeProps } from './panel/RecoveryNotice';
export { WorkspaceFilePanel, WorkspaceFilePanelButton, type WorkspaceFilePanelProps } from './panel/WorkspaceFilePanel';
export { createWorkspaceSessionHook, desktopSessionPorts, saveShortcut, useWorkspaceSession } from './session/useWorkspaceSession';
