// The codec port over this area's snapshot: what the workspace session
// calls for every file and recovery copy it opens and every save
// (desktop-codec.ts builds it).
import type { StagedCommitResult, StagedCredentialHandle, WorkspaceCodec, WorkspaceCodecDecoded } from '../shell';
import type { WorkspaceSnapshot } from './snapshot';

export type { StagedCommitResult, StagedCredentialHandle };
export type CodecDecodeResult = WorkspaceCodecDecoded<WorkspaceSnapshot>;
export type WorkspaceCodecPort = WorkspaceCodec<WorkspaceSnapshot>;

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
