// The state of a workspace session that is ready with nothing pending: the
// session doubles of the tests and test pages start from it and change
// only what their case is about.
import type { WorkspaceSession } from './session-port';

export type SessionStateFields = {
  readonly [K in keyof WorkspaceSession as WorkspaceSession[K] extends (...args: never[]) => unknown ? never : K]: WorkspaceSession[K];
};

export const READY_SESSION_STATE: SessionStateFields = {
  bootstrap: 'existing',
  loaded: true,
  ready: true,
  editReady: true,
  busy: false,
  dialog: 'none',
  pendingName: null,
  pendingIsRecovery: false,
  fileName: 'workspace.quillabrandt',
  encrypted: false,
  includeSecrets: false,
  error: '',
  recoveryState: 'ready',
  recoveryStatus: 'saved',
  recoveryBlocked: false,
  recoveryError: '',
  dirty: false,
  hasFile: false,
  hasBinding: false,
  hasOriginalRecovery: false,
};

/** The state of a ready session with a file bound, its manage view open. */
export const BOUND_FILE_STATE: SessionStateFields = {
  ...READY_SESSION_STATE,
  dialog: 'manage',
  fileName: 'Depot.quillabrandt',
  hasFile: true,
  hasBinding: true,
};
