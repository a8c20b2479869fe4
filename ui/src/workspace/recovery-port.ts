// The recovery copy as the session sees it: one record or none, a commit
// that answers the new revision, and a read-back when a commit's reply is
// lost, so a copy that did arrive is not reported as failed.
import * as z from 'zod';
import { envelopeSchema } from '../bridge';
import { exportRecoveryOriginal, getNativePorts, platformLimits, type DeliveryResult, type NativePorts } from '../shell';
import {
  RECOVERY_LOCKED,
  RECOVERY_UNAVAILABLE,
  RECOVERY_UNREADABLE,
  RECOVERY_WRITE_FAILED,
  WorkspaceRecoveryConflict,
  WorkspaceRecoveryUnconfirmed,
  WorkspaceRecoveryUnreadable,
} from './file-errors';

export const DEFAULT_WORKSPACE_FILE_NAME = 'workspace.quillabrandt';
export const RECOVERY_CONFIRM_TIMEOUT_MS = 5_000;

export interface RecoveryRecord {
  readonly revision: number;
  readonly fileName: string;
  readonly savedDigest: string | null;
  readonly savedAt: string;
  /** The workspace file text. */
  readonly envelope: string;
}

export type RecoveryRecordDraft = Omit<RecoveryRecord, 'revision'>;

type RecoveryPorts = Pick<NativePorts, 'readRecovery' | 'commitRecovery'>;
const MISSING = 'missing';

const recordSchema = z.object({
  revision: z.number().int().positive(),
  fileName: z.string(),
  savedDigest: z.string().nullable(),
  savedAt: z.string(),
  envelope: z.string(),
});
const readSchema = z.object({ status: z.string(), record: recordSchema.nullable() });
const commitAnswerSchema = envelopeSchema(z.strictObject({ revision: z.number().int().positive() }));

function isControl(code: number): boolean {
  return code <= 0x1f || (code >= 0x7f && code <= 0x9f);
}

/**
 * The name the recovery store accepts: no control characters and no folder
 * separators, at most 160 characters. Names the file system allows (a line
 * feed, a backslash, a very long name) would otherwise make every commit of
 * that file's workspace refused.
 */
export function recoverySafeFileName(name: string): string {
  let out = '';
  let count = 0;
  for (const scalar of name) {
    if (count === platformLimits.fileNameMaxLength) break;
    const code = scalar.codePointAt(0)!;
    // A lone surrogate is sent as U+FFFD; naming it so keeps the read-back equal.
    if (code >= 0xd800 && code <= 0xdfff) out += '\uFFFD';
    else out += isControl(code) || scalar === '/' || scalar === '\\' ? '_' : scalar;
    count += 1;
  }
  return out === '' ? DEFAULT_WORKSPACE_FILE_NAME : out;
}

function parseRecord(record: unknown): RecoveryRecord | null {
  const parsed = recordSchema.safeParse(record);
  return parsed.success ? parsed.data : null;
}

/** The recovery copy, null when there is none; throws `WorkspaceRecoveryUnreadable` when it cannot be used. */
export async function readRecoveryRecord(ports: RecoveryPorts | null = getNativePorts()): Promise<RecoveryRecord | null> {
  if (!ports) throw new WorkspaceRecoveryUnreadable(RECOVERY_UNAVAILABLE, 'unavailable');
  let answer;
  try {
    answer = await ports.readRecovery();
  } catch (error) {
    throw new WorkspaceRecoveryUnreadable(RECOVERY_UNAVAILABLE, 'unavailable', null, { cause: error });
  }
  const read = readSchema.safeParse(answer);
  if (!read.success) throw new WorkspaceRecoveryUnreadable(RECOVERY_UNAVAILABLE, 'unavailable');
  const { status, record } = read.data;
  if (status === MISSING) return null;
  // A damaged slot beside a good one is reported by the host, not refused here.
  if (status === 'ready' && record) return record;
  if (status === 'locked') throw new WorkspaceRecoveryUnreadable(RECOVERY_LOCKED, 'locked');
  if (status === 'corrupt') {
    const bytes = answer.original?.bytes;
    const original = typeof bytes === 'number' ? ({ kind: 'host', bytes } as const) : null;
    throw new WorkspaceRecoveryUnreadable(RECOVERY_UNREADABLE, 'corrupt', original);
  }
  throw new WorkspaceRecoveryUnreadable(RECOVERY_UNAVAILABLE, 'unavailable');
}

/**
 * Whether the host has already said that there is no copy, in the answer
 * the next read takes: the session can then start before its first render.
 */
export function recoveryKnownMissing(ports: Pick<NativePorts, 'settledRecovery'> | null = getNativePorts()): boolean {
  const answer = ports?.settledRecovery?.();
  return answer !== undefined && readSchema.safeParse(answer).data?.status === MISSING;
}

/** Whether the copy read back is exactly the one sent, one revision on. */
async function confirmLostCommit(
  ports: RecoveryPorts,
  sent: RecoveryRecordDraft,
  expectedRevision: number | null,
  timeoutMs: number,
): Promise<number | null> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<'timeout'>((resolve) => {
    timer = setTimeout(() => resolve('timeout'), timeoutMs);
  });
  try {
    const answer = await Promise.race([ports.readRecovery(), timeout]);
    if (answer === 'timeout' || answer.status !== 'ready') return null;
    const record = parseRecord(answer.record);
    const revision = (expectedRevision ?? 0) + 1;
    const same =
      record !== null &&
      record.revision === revision &&
      record.fileName === sent.fileName &&
      record.envelope === sent.envelope &&
      record.savedDigest === sent.savedDigest &&
      record.savedAt === sent.savedAt;
    return same ? revision : null;
  } catch {
    return null;
  } finally {
    clearTimeout(timer);
  }
}

/**
 * Writes the copy over `expectedRevision` (null for the first) and answers
 * the new revision. A conflict throws `WorkspaceRecoveryConflict`; a lost
 * reply that the read-back cannot confirm throws `WorkspaceRecoveryUnconfirmed`.
 */
export async function commitRecoveryRecord(
  record: RecoveryRecordDraft,
  expectedRevision: number | null,
  ports: RecoveryPorts | null = getNativePorts(),
  timeoutMs: number = RECOVERY_CONFIRM_TIMEOUT_MS,
): Promise<number> {
  if (!ports) throw new Error(RECOVERY_WRITE_FAILED);
  const sent: RecoveryRecordDraft = {
    fileName: recoverySafeFileName(record.fileName),
    savedDigest: record.savedDigest,
    savedAt: record.savedAt,
    envelope: record.envelope,
  };
  let answer: unknown;
  let lost: unknown = null;
  try {
    answer = await ports.commitRecovery({ ...sent }, expectedRevision);
  } catch (error) {
    lost = error ?? new Error('lost reply');
  }
  // An answer that cannot be read says no more than a lost one: the copy may have arrived.
  const parsed = lost === null ? commitAnswerSchema.safeParse(answer) : null;
  if (lost !== null || !parsed?.success) {
    const revision = await confirmLostCommit(ports, sent, expectedRevision, timeoutMs);
    if (revision === null) throw new WorkspaceRecoveryUnconfirmed({ cause: lost ?? parsed?.error });
    return revision;
  }
  const envelope = parsed.data;
  if (envelope.ok) return envelope.value.revision;
  if ('error' in envelope && envelope.error.code === 'recovery_conflict') throw new WorkspaceRecoveryConflict();
  throw new Error(RECOVERY_WRITE_FAILED, { cause: 'error' in envelope ? envelope.error : 'cancelled' });
}

/** Saves the host's copy of a damaged recovery original where the user chooses. */
export function saveRecoveryOriginal(
  name: string,
  ports: Pick<NativePorts, 'exportRecoveryOriginal'> | null = getNativePorts(),
): Promise<DeliveryResult> {
  return exportRecoveryOriginal(name, ports);
}
