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
