// What the planner uses of the workspace session: its state, the edit gate,
// the write of every change and the file operations. The session reads the
// saved parts when it takes a snapshot and is told of each change, never
// handed copies to compare; flows reach the latest session through the
// planner store, never a value an earlier render captured.
import type { FileActionOutcome, HostCloseRequest, CloseDecision } from '../shell';
import type { DesktopBridge, FileDescriptor, FileOpened, Unlisten } from '../bridge';
import type { PersonalAIConversations, PersonalAISettings } from '../ai';
import type { PlanningChecks } from '../engine';
import { msg } from '../i18n';
import type { StagedCommitResult, WorkspaceCodecPort } from './codec-port';
import type { Preferences, Workspace, WorkspaceSnapshot } from './snapshot';
import type { WorkspaceFileBinding } from './workspace-file';

/** The refusal of an edit while the workspace is being written. */
export const WAIT_FOR_SAVING = msg('Дождитесь окончания сохранения и повторите изменение.');

export type SessionBootstrap = 'pending' | 'absent' | 'existing' | 'unlock' | 'error';
export type SessionRecoveryState = 'ready' | 'locked' | 'corrupt' | 'unavailable' | 'conflict';
export type SessionRecoveryStatus = 'saving' | 'saved' | 'error';

export type SessionOperationResult =
  | { readonly status: 'opened' | 'locked' | 'saved' | 'cancelled' }
  | { readonly status: 'error'; readonly code: string };

export type RestoreSource = 'recovery' | 'file';
export type SessionDialog = 'none' | 'unlock' | 'manage' | 'save';

/** What became of a key an opened file carried: none when it carried none. */
export type CredentialOutcome = StagedCommitResult | null;

/** A file to open: its text, its name and, for a file the host holds, its binding. */
export interface ReceivedWorkspaceFile {
  readonly name: string;
  readonly text: string;
  readonly binding: WorkspaceFileBinding | null;
}

/** The options of the save dialog. */
export interface SaveRequest {
  readonly encrypt: boolean;
  readonly includeKey: boolean;
  readonly password: string;
  readonly confirmation: string;
}

/** The parts of the planner's state a snapshot keeps. */
export interface SavedState {
  readonly workspace: Workspace;
  readonly preferences: Preferences;
  readonly personalAISettings: PersonalAISettings;
  readonly conversations: PersonalAIConversations;
}

/** What the planner hands the session on every render; the session reads it fresh on every call. */
export interface WorkspaceSessionInputs {
  /** The saved parts as they stand now, read at the moment a snapshot is taken. */
  readonly saved: () => SavedState;
  /** The engine's checks, which every snapshot passes. */
  readonly checks: PlanningChecks;
  readonly onRestore: (snapshot: WorkspaceSnapshot, encrypted: boolean, source: RestoreSource) => Promise<void> | void;
  readonly onValidateStorage: () => void;
  readonly onProtectionChange: (encrypted: boolean) => void;
  /** A notice for the user; `tone` tells a success from a result that is only partly one. */
  readonly onNotice: (text: string, tone?: 'success' | 'warning') => void;
  readonly onWorkspaceOpened?: (source: RestoreSource, notice: string, credential: CredentialOutcome) => void;
  /** The codec of every open and save; the plain file codec when absent. */
  readonly codec?: WorkspaceCodecPort;
  /** A personal AI request is waiting: a snapshot restore stops then. */
  readonly personalAIPending?: () => boolean;
  /** Present only with the host's close capability; the session then answers close requests through it. */
  readonly onHostClose?: (request: HostCloseRequest) => Promise<CloseDecision>;
  readonly onHostCloseFailed?: (request: HostCloseRequest) => void;
  readonly onHostFileOpened?: (event: FileOpened) => void;
  /** The start loader's storage error, or null. */
  readonly storageError: string | null;
  readonly fromOlderLocalStore: boolean;
  /** The host's bridge and its queue of handed-over files; absent in a browser page. */
  readonly host?: SessionHostPorts;
}

export interface SessionHostPorts {
  readonly bridge: Pick<DesktopBridge, 'invoke' | 'listen'>;
  readonly subscribeFileOpened: (handler: (payload: FileOpened) => void) => Unlisten;
}

export interface WorkspaceSession {
  readonly bootstrap: SessionBootstrap;
  readonly loaded: boolean;
  readonly ready: boolean;
  readonly editReady: boolean;
  readonly busy: boolean;
  readonly dialog: SessionDialog;
  /** The name of the file or recovery copy waiting for its password, or null. */
  readonly pendingName: string | null;
  /** What waits for its password is the recovery copy, not a file. */
  readonly pendingIsRecovery: boolean;
  readonly fileName: string;
  readonly encrypted: boolean;
  readonly includeSecrets: boolean;
  readonly error: string;
  readonly recoveryState: SessionRecoveryState;
  readonly recoveryStatus: SessionRecoveryStatus;
  readonly recoveryBlocked: boolean;
  readonly recoveryError: string;
  readonly dirty: boolean;
  readonly hasFile: boolean;
  readonly hasBinding: boolean;
  readonly hasOriginalRecovery: boolean;
  setDialog(dialog: SessionDialog): void;
  setFileName(name: string): void;
  /** The gate of every edit, read at the moment of the edit. */
  canEdit(): boolean;
  /** Whether an action that replaces the workspace may go on; asks when work would be lost. */
  guard(): boolean;
  /**
   * Writes the workspace now, with the other saved parts as they stand;
   * throws the refusal's text. `written` runs once the copy holds it, right
   * after the session's own records of the write and in the same task, so
   * the page never draws one without the other (the first copy ends the
   * first run).
   */
  commitWorkspace(workspace: Workspace, written?: () => void): Promise<void>;
  /**
   * A saved part changed (a preference, the assistant's settings or
   * conversations, or the workspace the planner put in place): the autosave
   * writes it after its delay. Answers whether the copy then holds it.
   */
  changed(): Promise<boolean>;
  getSnapshot(): WorkspaceSnapshot;
  /** Replaces the workspace with a snapshot handed in (a cloud copy); throws the refusal's text. */
  restoreSnapshot(snapshot: unknown): Promise<void>;
  open(fallback: (() => void) | null, options?: { readonly confirmed?: boolean }): Promise<SessionOperationResult>;
  openDescriptor(descriptor: FileDescriptor): Promise<SessionOperationResult>;
  receiveFile(file: ReceivedWorkspaceFile): Promise<SessionOperationResult>;
  unlock(password: string): Promise<SessionOperationResult>;
  requestSave(saveAs: boolean): void;
  save(request: SaveRequest): Promise<SessionOperationResult>;
  saveForLeave(): Promise<FileActionOutcome>;
  lock(): Promise<void>;
  startFresh(options?: { readonly confirmed?: boolean }): Promise<SessionOperationResult>;
  exportOriginalRecovery(): Promise<SessionOperationResult>;
  downloadOriginalRecovery(): Promise<SessionOperationResult>;
  close(): void;
  show(): void;
}

/** The session as a hook of the app. */
export type UseWorkspaceSession = (inputs: WorkspaceSessionInputs) => WorkspaceSession;
