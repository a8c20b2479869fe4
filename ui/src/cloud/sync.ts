// Automatic project sync: keeps the local workspace and the cloud copy of the
// selected space equal from a binding (the cloud version and digest the
// local workspace was last known to equal). Every step of a pass re-reads
// the local snapshot and stops rather than guess when both sides moved.
import type { PlanningChecks } from '../engine';
import type { WorkspaceSnapshot } from '../workspace';
import { buildCloudCopy, losesConversations, restoreCloudCopy, viewText, workspaceDigest, workspaceText, type CloudDocument } from './copies';
import { CloudHttpError } from './request';

export const SYNC_STORAGE_KEY = 'tessmorvelle.cloud-sync.v1';
export const SYNC_PASS_TIMEOUT_MS = 45_000;
export const SYNC_POLL_FRESH_MS = 15_000;

export type CloudSyncStatus = 'off' | 'waiting' | 'syncing' | 'synced' | 'conflict' | 'workspace_changed' | 'error' | 'offline';

export interface CloudSyncBinding {
  readonly userId: string;
  readonly organization: string;
  readonly workspaceId: string;
  readonly version: number;
  readonly digest: string;
}

export interface CloudSyncState {
  readonly enabled: boolean;
  readonly status: CloudSyncStatus;
  readonly binding: CloudSyncBinding | null;
}

const text200 = (value: unknown): value is string => typeof value === 'string' && value.length >= 1 && value.length <= 200;

/** The binding when every rule holds, else null. */
export function readSyncBinding(value: unknown): CloudSyncBinding | null {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return null;
  const r = value as Record<string, unknown>;
  if (!text200(r.userId) || !text200(r.organization) || !text200(r.workspaceId)) return null;
  if (typeof r.version !== 'number' || !Number.isSafeInteger(r.version) || r.version <= 0) return null;
  if (typeof r.digest !== 'string' || !/^[0-9a-f]{64}$/.test(r.digest)) return null;
  return { userId: r.userId, organization: r.organization, workspaceId: r.workspaceId, version: r.version, digest: r.digest };
}

/** The stored binding: a value that is not JSON or breaks a rule is no binding. */
export function parseStoredBinding(text: string | null): CloudSyncBinding | null {
  if (text === null) return null;
  try {
    return readSyncBinding(JSON.parse(text));
  } catch {
    return null;
  }
}

export interface CloudSyncAdapter {
  ready(): boolean;
  snapshot(): WorkspaceSnapshot;
  readonly maxBytes: number;
  readonly checks: PlanningChecks;
  status(organization: string, signal: AbortSignal): Promise<{ readonly version: number }>;
  read(organization: string, signal: AbortSignal): Promise<{ readonly version: number; readonly document: unknown }>;
  write(organization: string, body: { readonly expectedVersion: number; readonly document: CloudDocument }, signal: AbortSignal): Promise<{ readonly version: number }>;
  /** Asks the planner to replace the local workspace; a refusal throws. */
  restore(snapshot: WorkspaceSnapshot): Promise<void>;
  changed(state: CloudSyncState): void;
  online?(): boolean;
  now?(): number;
}

/** Ends a pass silently: the pass was superseded or timed out. */
class PassEnded extends Error {}

export class CloudSyncEngine {
  private enabled = false;
  private status: CloudSyncStatus = 'off';
  private binding: CloudSyncBinding | null = null;
  private generation = 0;
  private running = false;
  private abort: AbortController | null = null;
  private lastPoll = Number.NEGATIVE_INFINITY;

  constructor(private readonly adapter: CloudSyncAdapter) {}

  get state(): CloudSyncState {
    return { enabled: this.enabled, status: this.status, binding: this.binding };
  }

  private now(): number {
    return this.adapter.now?.() ?? Date.now();
  }

  private publish(status: CloudSyncStatus): void {
    this.status = status;
    this.adapter.changed(this.state);
  }

  stop(status: CloudSyncStatus = 'off'): void {
    this.generation += 1;
    this.abort?.abort();
    this.enabled = false;
    this.publish(status);
  }

  forget(): void {
    this.stop();
    this.binding = null;
    this.publish('off');
  }

  resume(binding: CloudSyncBinding): void {
    const valid = readSyncBinding(binding);
    if (!valid) throw new Error('Invalid sync binding');
    this.stop();
    this.binding = valid;
    this.enabled = true;
    this.publish('waiting');
  }

  async checkpoint(userId: string, organization: string, snapshot: WorkspaceSnapshot, version: number): Promise<void> {
    const generation = this.generation;
    const document = await buildCloudCopy(snapshot, this.adapter.maxBytes, this.adapter.checks);
    const digest = await workspaceDigest(document);
    if (generation !== this.generation) return;
    this.binding = { userId, organization, workspaceId: snapshot.workspaceId, version, digest };
    this.publish(this.enabled ? 'synced' : 'off');
  }

  async tick(): Promise<void> {
    if (!this.enabled || this.running || !this.binding || !this.adapter.ready()) return;
    this.running = true;
    const generation = this.generation;
    const bound = this.binding;
    const abort = new AbortController();
    this.abort = abort;
    const timer = setTimeout(() => abort.abort(), SYNC_PASS_TIMEOUT_MS);
    const valid = () => this.enabled && this.generation === generation && !abort.signal.aborted;
    const step = async <T>(work: Promise<T>): Promise<T> => {
      const value = await work;
      if (!valid()) throw new PassEnded();
      return value;
    };
    const documentOf = async (snapshot: WorkspaceSnapshot) => {
      const document = await step(buildCloudCopy(snapshot, this.adapter.maxBytes, this.adapter.checks));
      return { document, digest: await step(workspaceDigest(document)) };
    };
    const org = bound.organization;
    try {
      const local = this.adapter.snapshot();
      if (local.workspaceId !== bound.workspaceId) return this.stop('workspace_changed');
      const mine = await documentOf(local);
      if (mine.digest === bound.digest && this.now() - this.lastPoll < SYNC_POLL_FRESH_MS) return this.publish('synced');
      this.publish('syncing');
      const remote = await step(this.adapter.status(org, abort.signal));
      if (!this.adapter.ready()) return this.publish('waiting');
      this.lastPoll = this.now();
      if (remote.version !== bound.version) {
        const copy = await step(this.adapter.read(org, abort.signal));
        if (copy.document === null || copy.document === undefined) return this.stop('conflict');
        const theirs = await step(workspaceDigest(copy.document as CloudDocument));
        const second = this.adapter.snapshot();
        const secondView = viewText(second);
        if (second.workspaceId !== bound.workspaceId) return this.stop('workspace_changed');
        const secondDigest = (await documentOf(second)).digest;
        if (secondDigest === theirs) {
          this.binding = { ...bound, version: copy.version, digest: theirs };
          return this.publish('synced');
        }
        if (secondDigest !== bound.digest) return this.stop('conflict');
        const restored = await step(restoreCloudCopy(copy.document, second, this.adapter.checks));
        // Not ready (an AI answer started, say): the pass ends and the next one looks again.
        if (!this.adapter.ready()) return this.publish('waiting');
        if (losesConversations(second, restored)) return this.stop('conflict');
        const third = this.adapter.snapshot();
        if (third.workspaceId !== bound.workspaceId || (await documentOf(third)).digest !== bound.digest) return this.stop('conflict');
        const fourth = this.adapter.snapshot();
        if (fourth.workspaceId !== bound.workspaceId) return this.stop('workspace_changed');
        if (workspaceText(fourth.workspace) !== workspaceText(third.workspace)) return this.stop('conflict');
        if (viewText(fourth) !== secondView || !this.adapter.ready()) return this.publish('waiting');
        try {
          await this.adapter.restore(restored);
        } catch (error) {
          throw error instanceof CloudHttpError ? error : new CloudHttpError(409, 'local_restore_refused');
        }
        if (!valid()) return;
        this.binding = { ...bound, workspaceId: restored.workspaceId, version: copy.version, digest: theirs };
        return this.publish('synced');
      }
      if (mine.digest !== bound.digest) {
        if (this.adapter.snapshot().workspaceId !== bound.workspaceId) return this.stop('workspace_changed');
        if (!this.adapter.ready()) return this.publish('waiting');
        const answer = await step(this.adapter.write(org, { expectedVersion: bound.version, document: mine.document }, abort.signal));
        this.binding = { ...bound, version: answer.version, digest: mine.digest };
        return this.publish('synced');
      }
      this.publish('synced');
    } catch (error) {
      if (error instanceof PassEnded || this.generation !== generation || !this.enabled) return;
      if (error instanceof CloudHttpError && error.status === 409) return this.stop('conflict');
      if (error instanceof CloudHttpError && (error.status === 401 || error.status === 403)) return this.stop('error');
      if (abort.signal.aborted && !(error instanceof CloudHttpError)) return;
      // Switched off without raising the generation: the binding and its pass stay as they were.
      this.enabled = false;
      const online = this.adapter.online?.() ?? (typeof navigator === 'undefined' ? true : navigator.onLine);
      this.publish(online ? 'error' : 'offline');
    } finally {
      clearTimeout(timer);
      if (this.abort === abort) this.abort = null;
      this.running = false;
    }
  }
}
