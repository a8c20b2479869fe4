// The codec port: what the workspace session calls for every file and
// recovery copy it opens and every save. It decides who does the work: the
// interface's own codec for files without the AI key; files that carry the
// key are opened and written by the host, which keeps the key.
import type { PlanningChecks } from '../ai';
import type { CredentialStatus } from '../bridge';
import { msg } from '../i18n';
import { decodeWorkspaceFile, encodeWorkspaceFile, inspectWorkspaceFile, type EncodeOptions } from './codec';
import type { WorkspaceSnapshot } from './snapshot';

export interface StagedCommitResult {
  readonly credentialImported: boolean;
  readonly credential: CredentialStatus | null;
  readonly credentialError?: string;
}

/** A key the host holds from an opened file until it is committed or aborted; usable once. */
export interface StagedCredentialHandle {
  readonly stageId: string;
  readonly decision: 'session' | 'vault';
  readonly keyLabel: string | null;
  commit(): Promise<StagedCommitResult>;
  abort(): Promise<void>;
}

export interface CodecDecodeResult {
  readonly snapshot: WorkspaceSnapshot;
  readonly encrypted: boolean;
  readonly includesSecrets: boolean;
  readonly credentialImported: boolean;
  readonly credential: CredentialStatus | null;
  readonly stagedCredential?: StagedCredentialHandle;
}

export interface WorkspaceCodecPort {
  decode(text: string, password?: string | null): Promise<CodecDecodeResult>;
  encode(snapshot: WorkspaceSnapshot, options: EncodeOptions): Promise<string>;
}

/** A refusal of the codec port, with the host's error code (or "internal") and a source text. */
export class DesktopCodecError extends Error {
  constructor(
    readonly code: string,
    message: string,
  ) {
    super(message);
    this.name = 'DesktopCodecError';
  }
}

const NOT_AVAILABLE = msg('Эта функция недоступна в вашей версии приложения.');

/**
 * The port over the interface's own codec alone: a file that carries the AI
 * key, or a save that asks to include it, is refused as unsupported and
 * nothing changes, since only the host may open or write such a file.
 */
export function createLocalWorkspaceCodec(checks: () => Promise<PlanningChecks>): WorkspaceCodecPort {
  return {
    async decode(text, password) {
      if (inspectWorkspaceFile(text).includesSecrets) throw new DesktopCodecError('unsupported', NOT_AVAILABLE);
      const decoded = await decodeWorkspaceFile(text, password, { checks: await checks() });
      return { ...decoded, credentialImported: false, credential: null };
    },
    async encode(snapshot, options) {
      if (options.includeSecrets === true) throw new DesktopCodecError('unsupported', NOT_AVAILABLE);
      return encodeWorkspaceFile(snapshot, options, { checks: await checks() });
    },
  };
}
