// What the planner uses of the workspace session: its state, the edit gate,
// the write of every change and the file operations. The root calls the
// session hook once per render; flows reach the latest session through the
// planner store, never a value an earlier render captured.
import type { FileActionOutcome } from '../app';
import type { DesktopBridge, FileDescriptor, FileOpened, Unlisten } from '../bridge';
import type { PersonalAIConversations, PersonalAISettings, PlanningChecks } from '../ai';
import { msg } from '../i18n';
import type { HostCloseRequest, CloseDecision } from '../shell';
import type { Preferences, Workspace, WorkspaceSnapshot } from './snapshot';

/** The refusal of an edit while the workspace is being written. */
export const WAIT_FOR_SAVING = msg('Дождитесь окончания сохранения и повторите изменение.');

export type SessionBootstrap = 'pending' | 'absent' | 'existing' | 'unlock' | 'error';
export type SessionRecoveryState = 'ready' | 'locked' | 'corrupt' | 'unavailable' | 'conflict';
export type SessionRecoveryStatus = 'saving' | 'saved' | 'error';

export type SessionOperationResult =
  | { readonly status: 'opened' | 'locked' | 'saved' | 'cancelled' }
  | { readonly status: 'error'; readonly code: string };

export type RestoreSource = 'recovery' | 'file';

/** What the planner hands the session on every render; the session reads it fresh on every call. */
export interface WorkspaceSessionInputs {
  readonly workspace: Workspace;
  readonly preferences: Preferences;
  readonly personalAISettings: PersonalAISettings;
  readonly conversations: PersonalAIConversations;
  /** The engine's checks, which every snapshot passes. */
  readonly checks: PlanningChecks;
  readonly onRestore: (snapshot: WorkspaceSnapshot, encrypted: boolean, source: RestoreSource) => Promise<void> | void;
  readonly onValidateStorage: () => void;
  readonly onProtectionChange: (encrypted: boolean) => void;
  readonly onNotice: (text: string) => void;
  readonly onWorkspaceOpened?: (source: RestoreSource, notice: string) => void;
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
  readonly ready: boolean;
  readonly editReady: boolean;
  readonly busy: boolean;
  readonly recoveryState: SessionRecoveryState;
  readonly recoveryStatus: SessionRecoveryStatus;
  readonly recoveryBlocked: boolean;
  readonly recoveryError: string;
  readonly dirty: boolean;
  readonly fileName: string;
  /** Files the host handed over that this session could not open, in order (the memory session only). */
  readonly handedOverFiles?: readonly { readonly name: string; readonly ref: string }[];
  /** The gate of every edit, read at the moment of the edit. */
  canEdit(): boolean;
  /** Writes the workspace with the current preferences; throws the refusal's text. */
  commitWorkspace(workspace: Workspace): Promise<void>;
  getSnapshot(): WorkspaceSnapshot;
  open(fallback: (() => void) | null, options?: { readonly confirmed?: boolean }): Promise<SessionOperationResult>;
  openDescriptor(descriptor: FileDescriptor): Promise<SessionOperationResult>;
  requestSave(saveAs: boolean): void;
  saveForLeave(): Promise<FileActionOutcome>;
}

/** The session as a hook of the planner root. */
export type UseWorkspaceSession = (inputs: WorkspaceSessionInputs) => WorkspaceSession;
