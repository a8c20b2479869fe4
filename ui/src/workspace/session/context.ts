// What the parts of the session share: the ports and timers handed in, the
// one state and its step, the planner's latest inputs, the file the
// workspace is bound to, and the snapshot of it all. The core builds one
// context and hands each part the fields it uses; a part that needs
// another's work calls its methods, never its fields.
import type { FileDescriptor } from '../../bridge';
import type { DeliveryResult } from '../../shell';
import type { WorkspaceCodecPort } from '../codec-port';
import { shownMessage } from '../errors';
import type { RecoveryRecord, RecoveryRecordDraft } from '../recovery-port';
import type { SessionOperationResult, WorkspaceSessionInputs } from '../session-port';
import type { NewWorkspaceTarget, OpenedWorkspaceFile, WorkspaceFileBinding } from '../workspace-file';
import type { SessionSnapshots } from './snapshots';
import type { SessionState } from './state';

export interface SessionTimers {
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(id: unknown): void;
  now(): Date;
}

export interface SessionPorts {
  readRecoveryRecord(): Promise<RecoveryRecord | null>;
  /** True when the read the start will take is known to find no copy. */
  recoveryKnownMissing?(): boolean;
  commitRecoveryRecord(record: RecoveryRecordDraft, expectedRevision: number | null): Promise<number>;
  /** Lowercase hex SHA-256 of the text's UTF-8 bytes. */
  digest(text: string): Promise<string>;
  /** The user's yes or no to a question; the browser's confirmation by default. */
  confirm(text: string): boolean;
  /** The codec when the planner hands in none; the plain file codec otherwise. */
  readonly codec?: WorkspaceCodecPort;
  openWorkspaceFile(): Promise<OpenedWorkspaceFile>;
  readWorkspaceDescriptor(descriptor: FileDescriptor): Promise<OpenedWorkspaceFile>;
  saveWorkspaceFile(target: WorkspaceFileBinding | NewWorkspaceTarget, text: string): Promise<WorkspaceFileBinding>;
  saveRecoveryOriginal(suggestedName: string): Promise<DeliveryResult>;
  /** A file the user saves where they choose: the one export of text and bytes. */
  exportFile(name: string, mediaType: string, data: string | Uint8Array | Blob): Promise<DeliveryResult>;
  /** Reloads the page (after a lock). */
  reload(): void;
}

/** The file the workspace is bound to and how the next save treats it; kept apart from what React sees. */
export interface FileBinding {
  binding: WorkspaceFileBinding | null;
  /** The file's password, which seals the recovery copy too. */
  password: string;
  /** The next save goes to a new file. */
  saveAs: boolean;
  /** The name to show again after a save that had to go to a new file. */
  rememberedName: string | null;
}

export interface SessionContext {
  /** The state as it stands now. */
  readonly state: SessionState;
  /** Replaces the state with these fields changed and tells the listeners. */
  set(next: Partial<SessionState>): void;
  /** The planner's latest inputs. */
  readonly inputs: WorkspaceSessionInputs;
  readonly ports: SessionPorts;
  readonly timers: SessionTimers;
  readonly file: FileBinding;
  readonly snapshots: SessionSnapshots;
  /** Settles when the start has finished; file operations wait for it. */
  readonly started: Promise<void>;
}

/** How a recovery commit seals and names the copy; the session's current ones when absent. */
export interface CommitOptions {
  readonly encrypted: boolean;
  readonly password: string;
  readonly name: string;
  readonly baseline: string | null;
  readonly preWrite?: (() => void) | undefined;
}

export const CANCELLED: SessionOperationResult = Object.freeze({ status: 'cancelled' });

export function errorName(error: unknown): string {
  return typeof error === 'object' && error !== null ? String((error as { name?: unknown }).name) : '';
}

/** The failure's own sentence when it is one of ours; a parser's or the engine's words give the fallback. */
export const messageOf = shownMessage;

export function codeOf(error: unknown, fallback: string): string {
  const code = typeof error === 'object' && error !== null ? (error as { code?: unknown }).code : undefined;
  return typeof code === 'string' && code !== '' ? code : fallback;
}

export function errorResult(error: unknown, fallbackCode: string): SessionOperationResult {
  return { status: 'error', code: codeOf(error, fallbackCode) };
}
