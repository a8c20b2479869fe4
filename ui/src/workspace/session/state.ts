// The session's state as React sees it, its start value and the values
// derived from it. Every part of the session reads and steps this one state.
import { DEFAULT_WORKSPACE_FILE_NAME, type RecoveryRecord } from '../recovery-port';
import type { RecoveryOriginal } from '../file-errors';
import type { SessionBootstrap, SessionDialog, SessionRecoveryState, SessionRecoveryStatus } from '../session-port';
import type { WorkspaceFileBinding } from '../workspace-file';

type AutosaveState = 'saving' | 'saved' | 'error';
export type Original = { readonly kind: 'text'; readonly text: string } | RecoveryOriginal;

export interface PendingCopy {
  readonly text: string;
  readonly name: string;
  readonly binding: WorkspaceFileBinding | null;
  /** Set when what waits is the recovery copy. */
  readonly record: RecoveryRecord | null;
}

/** What React sees; replaced, never changed, on every step. */
export interface SessionState {
  readonly bootstrap: SessionBootstrap;
  readonly loaded: boolean;
  readonly dialog: SessionDialog;
  readonly pending: PendingCopy | null;
  readonly fileName: string;
  readonly encrypted: boolean;
  readonly includeSecrets: boolean;
  readonly hasBinding: boolean;
  readonly savedDigest: string | null;
  readonly currentDigest: string | null;
  readonly digestedVersion: number;
  readonly confirmedVersion: number;
  readonly changeCounter: number;
  readonly autosave: AutosaveState;
  readonly recoveryState: SessionRecoveryState;
  readonly recoveryBlocked: boolean;
  /** Blocked after the start: work may exist that is neither in a confirmed copy nor in the file. */
  readonly blockedAfterStart: boolean;
  readonly original: Original | null;
  readonly busy: boolean;
  readonly restoring: boolean;
  readonly saving: boolean;
  readonly committing: boolean;
  readonly inFlight: number;
  readonly unconfirmed: boolean;
  readonly error: string;
  readonly recoveryError: string;
}

/** A step of the state: the fields it changes. */
export type SessionStep = { -readonly [K in keyof SessionState]?: SessionState[K] };

export const INITIAL: SessionState = Object.freeze({
  bootstrap: 'pending',
  loaded: false,
  dialog: 'none',
  pending: null,
  fileName: DEFAULT_WORKSPACE_FILE_NAME,
  encrypted: false,
  includeSecrets: false,
  hasBinding: false,
  savedDigest: null,
  currentDigest: null,
  digestedVersion: 0,
  confirmedVersion: 0,
  changeCounter: 0,
  autosave: 'saved',
  recoveryState: 'ready',
  recoveryBlocked: false,
  blockedAfterStart: false,
  original: null,
  busy: false,
  restoring: false,
  saving: false,
  committing: false,
  inFlight: 0,
  unconfirmed: false,
  error: '',
  recoveryError: '',
});

// ---- derived values ----------------------------------------------------------------------

export function isReady(s: SessionState): boolean {
  return s.loaded && !s.recoveryBlocked && s.pending === null && !s.restoring;
}

export function isDirty(s: SessionState): boolean {
  if (!isReady(s) || s.bootstrap === 'absent') return false;
  return s.digestedVersion !== s.changeCounter || (s.currentDigest !== null && (s.savedDigest === null || s.currentDigest !== s.savedDigest));
}

export function recoveryStatusOf(s: SessionState): SessionRecoveryStatus {
  if (s.bootstrap === 'absent') return 'saved';
  if (isReady(s) && s.autosave !== 'error' && s.confirmedVersion !== s.changeCounter) return 'saving';
  return s.autosave;
}

/**
 * Whether a close may discard without asking. A session blocked after it
 * had started is clean only when the file holds the current state: its
 * latest work is in no confirmed copy.
 */
export function isClean(s: SessionState): boolean {
  if (s.busy) return false;
  if (s.recoveryBlocked && s.blockedAfterStart) return s.currentDigest !== null && s.currentDigest === s.savedDigest;
  if (!isReady(s) || s.recoveryBlocked || s.bootstrap === 'absent') return true;
  return !isDirty(s) && recoveryStatusOf(s) === 'saved' && s.digestedVersion === s.confirmedVersion && s.confirmedVersion === s.changeCounter;
}

export function isEditReady(s: SessionState): boolean {
  return isReady(s) && !s.busy && !s.restoring && !s.committing;
}

export function canEditIn(s: SessionState): boolean {
  return !s.unconfirmed && isReady(s) && !s.busy && !s.saving && !s.restoring;
}
