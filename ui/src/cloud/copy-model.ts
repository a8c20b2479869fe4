// The workspace copy of the selected space in the panel: the last read of
// GET /workspace, save, load, the cloud JSON downloads and the history.
// Every copy operation checks the local workspace before and after the
// request and never restores over edits made in between.
import type { PlanningChecks } from '../engine';
import { deliveryOutcome, exportFile, type DeliveryResult } from '../shell';
import { msg } from '../i18n';
import type { WorkspaceSnapshot } from '../workspace';
import { buildCloudCopy, restoreCloudCopy } from './copies';
import { cloudErrorText, type OperationKind } from './errors';
import { CloudHttpError, isAbort, type CloudRequest } from './request';

export const copyTexts = Object.freeze({
  saved: msg('Облачная копия сохранена: версия {p0}.'),
  opened: msg('Облачная копия открыта. Ваш личный ключ остался на этом устройстве.'),
});

export const CLOUD_EXPORT_NAME = 'Quillabrandt-cloud-export.json';
export const historyFileName = (version: number) => `Quillabrandt-cloud-v${version}.json`;

export interface CopyState {
  readonly version: number;
  readonly document: unknown;
}

export interface CopyModelState {
  readonly organization: string | null;
  readonly copy: CopyState | null;
  readonly reading: boolean;
  readonly conflict: boolean;
  readonly operation: OperationKind | null;
  readonly error: string;
  /** Catalogue key and its parameters. */
  readonly notice: { readonly text: string; readonly params?: Record<string, string | number> } | null;
  readonly history: { readonly open: boolean; readonly versions: readonly { readonly version: number; readonly createdAt: string }[] };
}

export const INITIAL_COPY: CopyModelState = Object.freeze({
  organization: null,
  copy: null,
  reading: false,
  conflict: false,
  operation: null,
  error: '',
  notice: null,
  history: { open: false, versions: [] },
});

export interface CopyPorts {
  readonly request: CloudRequest;
  readonly checks: () => PlanningChecks;
  readonly snapshot: () => WorkspaceSnapshot;
  /** The session is ready and may be snapshotted now. */
  readonly canSnapshot: () => boolean;
  readonly aiPending: () => boolean;
  /** The root's leave confirmation, or the session's own guard. */
  readonly confirmLeave: () => Promise<boolean>;
  /** Asks the planner to replace the workspace; resolves false when it declined. */
  readonly restore: (snapshot: WorkspaceSnapshot) => Promise<boolean>;
  readonly checkpoint: (snapshot: WorkspaceSnapshot, version: number) => Promise<void>;
  readonly syncOff: () => void;
  /** The service configuration's `maxWorkspaceBytes`, or null. */
  readonly maxBytes: () => number | null;
  readonly exportFile?: (name: string, text: string) => Promise<DeliveryResult>;
  readonly onExported?: (result: DeliveryResult) => void;
}

/** The part of a snapshot a leave compares. */
const localText = (s: WorkspaceSnapshot) => JSON.stringify({ workspace: s.workspace, preferences: s.preferences, personalAI: s.personalAI });

const versionOf = (value: unknown): number => {
  const version = (value as { version?: unknown } | null)?.version;
  if (typeof version !== 'number' || !Number.isSafeInteger(version) || version < 0) throw new CloudHttpError(502, 'invalid_workspace');
  return version;
};

export class CloudCopyModel {
  private current: CopyModelState = INITIAL_COPY;
  private readonly listeners = new Set<() => void>();
  private readAbort: AbortController | null = null;

  constructor(private readonly ports: CopyPorts) {}

  get state(): CopyModelState {
    return this.current;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  private set(patch: Partial<CopyModelState>): void {
    this.current = { ...this.current, ...patch };
    for (const listener of [...this.listeners]) listener();
  }

  /** A change of user, space or role: the copy state starts over. */
  reset(organization: string | null = null): void {
    this.readAbort?.abort();
    this.readAbort = null;
    this.set({ ...INITIAL_COPY, organization });
  }

  cancelRead(): void {
    this.readAbort?.abort();
    this.readAbort = null;
    if (this.current.reading) this.set({ reading: false });
  }

  /** The version the binding moved to, when it belongs to this space. */
  followVersion(version: number): void {
    const copy = this.current.copy;
    if (copy && copy.version !== version) this.set({ copy: { ...copy, version } });
  }

  /** GET /workspace for the space; a newer read cancels an older one. */
  async read(organization: string): Promise<void> {
    this.readAbort?.abort();
    const abort = new AbortController();
    this.readAbort = abort;
    if (this.current.organization !== organization) this.set({ ...INITIAL_COPY, organization });
    this.set({ reading: true });
    try {
      const body = (await this.ports.request('/workspace', { organization, signal: abort.signal })) as { document?: unknown } | null;
      if (abort.signal.aborted) return;
      this.set({ copy: { version: versionOf(body), document: body?.document ?? null }, reading: false });
    } catch (error) {
      if (abort.signal.aborted || isAbort(error)) return;
      this.set({ copy: null, reading: false, error: cloudErrorText(error, 'load') });
    } finally {
      if (this.readAbort === abort) this.readAbort = null;
    }
  }

  private async run(kind: OperationKind, work: () => Promise<void>): Promise<void> {
    if (this.current.operation !== null) return;
    this.set({ operation: kind, error: '', notice: null });
    try {
      await work();
    } catch (error) {
      if (!isAbort(error)) {
        const conflict = error instanceof CloudHttpError && error.status === 409 && error.code === 'conflict';
        this.set({ error: cloudErrorText(error, kind), ...(conflict ? { conflict: true } : {}) });
      }
    } finally {
      this.set({ operation: null });
    }
  }

  canSave(): boolean {
    return this.current.copy !== null && !this.current.conflict && this.current.operation === null && this.ports.canSnapshot();
  }

  save(): Promise<void> {
    return this.run('save', async () => {
      const organization = this.current.organization;
      const copy = this.current.copy;
      if (!organization || !copy || this.current.conflict || !this.ports.canSnapshot()) return;
      const snapshot = this.ports.snapshot();
      const document = await buildCloudCopy(snapshot, this.ports.maxBytes(), this.ports.checks());
      const version = versionOf(await this.ports.request('/workspace', { method: 'PUT', organization, body: { expectedVersion: copy.version, document } }));
      if (this.current.organization !== organization) return;
      this.set({ copy: { version, document } });
      await this.ports.checkpoint(snapshot, version);
      this.set({ notice: { text: copyTexts.saved, params: { p0: version } } });
    });
  }

  /** Leaves the local workspace: the confirmation, then the workspace must be as it was. */
  private async leave(): Promise<WorkspaceSnapshot | null> {
    const before = localText(this.ports.snapshot());
    if (!(await this.ports.confirmLeave())) return null;
    const after = this.ports.snapshot();
    if (localText(after) !== before) throw new CloudHttpError(409, 'local_changed');
    return after;
  }

  /** Reads a document with `read`, then restores it as a load does; true when restored. */
  private async openDocument(read: () => Promise<{ version: number; document: unknown }>): Promise<{ version: number; document: unknown } | null> {
    if ((await this.leave()) === null) return null;
    const s0 = this.ports.snapshot();
    const answer = await read();
    if (answer.document === null || answer.document === undefined) return null;
    let s1 = this.ports.snapshot();
    if (localText(s1) !== localText(s0)) {
      const left = await this.leave();
      if (left === null) return null;
      s1 = left;
    }
    const restored = await restoreCloudCopy(answer.document, s1, this.ports.checks());
    if (this.ports.aiPending()) throw new CloudHttpError(409, 'personal_ai_pending');
    if (localText(this.ports.snapshot()) !== localText(s1)) throw new CloudHttpError(409, 'local_changed');
    if (!(await this.ports.restore(restored))) return null;
    return answer;
  }

  load(): Promise<void> {
    return this.run('load', async () => {
      const organization = this.current.organization;
      if (!organization) return;
      const answer = await this.openDocument(async () => {
        const body = (await this.ports.request('/workspace', { organization })) as { document?: unknown } | null;
        return { version: versionOf(body), document: body?.document ?? null };
      });
      if (!answer || this.current.organization !== organization) return;
      this.set({ copy: { version: answer.version, document: answer.document }, conflict: false });
      await this.ports.checkpoint(this.ports.snapshot(), answer.version);
      this.set({ notice: { text: copyTexts.opened } });
    });
  }

  private async download(name: string, value: unknown): Promise<void> {
    const text = JSON.stringify(value, null, 2);
    const result = await (this.ports.exportFile ?? ((n: string, t: string) => exportFile(n, 'application/json', t)))(name, text);
    this.ports.onExported?.(result);
    if (deliveryOutcome(result).status === 'error') throw new CloudHttpError(0, 'export_failed');
  }

  exportCloud(): Promise<void> {
    return this.run('export', async () => {
      const organization = this.current.organization;
      if (!organization) return;
      await this.download(CLOUD_EXPORT_NAME, await this.ports.request('/workspace/export', { organization }));
    });
  }

  toggleHistory(): Promise<void> {
    if (this.current.history.open) {
      this.set({ history: { open: false, versions: [] } });
      return Promise.resolve();
    }
    return this.run('export', async () => {
      const organization = this.current.organization;
      if (!organization) return;
      const body = (await this.ports.request('/history', { organization })) as { versions?: unknown } | null;
      const versions = (Array.isArray(body?.versions) ? body.versions : [])
        .filter((v): v is { version: number; createdAt: string } => Number.isSafeInteger((v as { version?: unknown })?.version) && typeof (v as { createdAt?: unknown })?.createdAt === 'string')
        .map((v) => ({ version: v.version, createdAt: v.createdAt }));
      this.set({ history: { open: true, versions } });
    });
  }

  downloadVersion(version: number): Promise<void> {
    return this.run('export', async () => {
      const organization = this.current.organization;
      if (!organization) return;
      const body = (await this.ports.request(`/history/${version}`, { organization })) as { document?: unknown } | null;
      await this.download(historyFileName(version), body?.document ?? null);
    });
  }

  /** Opens an older version in place of the workspace; sync goes off, the copy state stays. */
  openVersion(version: number): Promise<void> {
    return this.run('load', async () => {
      const organization = this.current.organization;
      if (!organization) return;
      const answer = await this.openDocument(async () => {
        const body = (await this.ports.request(`/history/${version}`, { organization })) as { document?: unknown } | null;
        return { version, document: body?.document ?? null };
      });
      if (!answer) return;
      this.ports.syncOff();
      this.set({ conflict: false });
    });
  }

  markConflict(): void {
    if (!this.current.conflict) this.set({ conflict: true });
  }
}
