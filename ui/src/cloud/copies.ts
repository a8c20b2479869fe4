// The cloud copy of a workspace: the plain workspace file the service stores,
// without secrets, chats or device settings, and the way back into a local
// snapshot that keeps what belongs to this device.
import { defaultAISettings, type PersonalAIConversation } from '../ai';
import { canonicalJson, type PlanningChecks } from '../engine';
import { decodeWorkspaceFile, encodePlainWorkspaceFile, normalizeWorkspaceSnapshot, type WorkspaceSnapshot } from '../workspace';
import { CloudHttpError } from './request';

/** What PUT /workspace stores: a plain workspace file object. */
export interface CloudDocument {
  readonly format: string;
  readonly schemaVersion: number;
  readonly includesSecrets: boolean;
  readonly encryption: unknown;
  readonly data: WorkspaceSnapshot;
}

const encoder = new TextEncoder();

/** The snapshot with everything personal left out: only the language of the preferences, default AI settings, no chats. */
export function cloudSnapshotOf(snapshot: WorkspaceSnapshot): WorkspaceSnapshot {
  return {
    ...snapshot,
    preferences: { language: snapshot.preferences.language },
    personalAI: { settings: { ...defaultAISettings }, conversations: { version: 1, conversations: Object.create(null) as Record<string, PersonalAIConversation> } },
  };
}

/**
 * The cloud document of a snapshot; a text over the limit in UTF-8 bytes is
 * 413 "size". The document is the object the file's text holds, not parsed
 * back from it (every sync pass builds one of several MiB), so it shares
 * records with the snapshot and is read-only like it.
 */
export async function buildCloudCopy(snapshot: WorkspaceSnapshot, limit: number | null, checks: PlanningChecks): Promise<CloudDocument> {
  const { bytes, file } = encodePlainWorkspaceFile(cloudSnapshotOf(snapshot), { checks });
  if (limit !== null && bytes > limit) throw new CloudHttpError(413, 'size');
  return file;
}

const HEX = Array.from({ length: 256 }, (_, i) => i.toString(16).padStart(2, '0'));

export async function sha256Hex(text: string): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', encoder.encode(text)));
  let out = '';
  for (const byte of digest) out += HEX[byte];
  return out;
}

/** The workspace without its active project, as sorted JSON: what both sides compare. */
export function workspaceText(workspace: WorkspaceSnapshot['workspace']): string {
  const { activeId: _active, ...rest } = workspace;
  return canonicalJson(rest);
}

/** The sorted JSON of what only this device keeps. */
export function viewText(snapshot: WorkspaceSnapshot): string {
  return canonicalJson({ activeId: snapshot.workspace.activeId, preferences: snapshot.preferences, personalAI: snapshot.personalAI });
}

/** SHA-256 of the document's workspace without its active project. */
export function workspaceDigest(document: CloudDocument): Promise<string> {
  return sha256Hex(workspaceText(document.data.workspace));
}

const invalidWorkspace = () => new CloudHttpError(422, 'invalid_workspace');

/** The snapshot a cloud document restores to: the local active project, preferences and AI data of kept projects stay. */
export async function restoreCloudCopy(document: unknown, local: WorkspaceSnapshot, checks: PlanningChecks): Promise<WorkspaceSnapshot> {
  if (document === null || typeof document !== 'object' || Array.isArray(document)) throw invalidWorkspace();
  const record = document as Record<string, unknown>;
  if (record.includesSecrets !== false || (record.encryption !== null && record.encryption !== undefined)) throw invalidWorkspace();
  let decoded: WorkspaceSnapshot;
  try {
    decoded = (await decodeWorkspaceFile(JSON.stringify(document), null, { checks })).snapshot;
  } catch {
    throw invalidWorkspace();
  }
  const ids = new Set(decoded.workspace.projects.map((p) => p.id));
  const activeId = ids.has(local.workspace.activeId) ? local.workspace.activeId : decoded.workspace.activeId;
  const conversations: Record<string, PersonalAIConversation> = Object.create(null);
  for (const [id, conversation] of Object.entries(local.personalAI.conversations.conversations)) {
    if (ids.has(id)) conversations[id] = conversation;
  }
  return normalizeWorkspaceSnapshot(
    {
      ...decoded,
      workspace: { ...decoded.workspace, activeId },
      preferences: structuredClone(local.preferences),
      personalAI: { settings: local.personalAI.settings, conversations: { version: 1, conversations } },
    },
    checks,
  );
}

/** Chats of local projects the cloud copy lacks that still hold something. */
export function losesConversations(local: WorkspaceSnapshot, restored: WorkspaceSnapshot): boolean {
  const kept = new Set(restored.workspace.projects.map((p) => p.id));
  return Object.entries(local.personalAI.conversations.conversations).some(
    ([id, c]) => !kept.has(id) && (c.turns.length > 0 || c.draft !== null || (c.composer ?? '') !== ''),
  );
}
