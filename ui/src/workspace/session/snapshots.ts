// The snapshot of the planner's current inputs, the identity it keeps, the
// content text its digest is taken of and the key that tells a copy already
// written from one that must be written.
import { plainWorkspaceCodec } from '../codec';
import type { WorkspaceCodecPort } from '../codec-port';
import { createWorkspaceSnapshot, type Workspace, type WorkspaceSnapshot } from '../snapshot';
import { redactWorkspaceSecrets } from '../snapshot-secrets';
import { contentText } from '../snapshot-text';
import type { SessionContext } from './context';

export interface Identity {
  readonly workspaceId: string;
  readonly createdAt: string;
}

export interface SnapshotKeyed {
  readonly snapshot: WorkspaceSnapshot;
  readonly content: string;
  readonly key: string;
}

/** Conversations of projects the workspace holds; others belong to nothing. */
export function keepPresentConversations(snapshot: WorkspaceSnapshot): WorkspaceSnapshot {
  const present = new Set(snapshot.workspace.projects.map((project) => project.id));
  const all = snapshot.personalAI.conversations.conversations;
  const kept = Object.create(null) as Record<string, (typeof all)[string]>;
  let dropped = false;
  for (const [id, conversation] of Object.entries(all)) {
    if (present.has(id)) kept[id] = conversation;
    else dropped = true;
  }
  if (!dropped) return snapshot;
  return { ...snapshot, personalAI: { ...snapshot.personalAI, conversations: { ...snapshot.personalAI.conversations, conversations: kept } } };
}

export class SessionSnapshots {
  /** The workspace's identity, taken from the first snapshot unless a restore set it. */
  identity: Identity | null = null;
  /** The last content digested: a save, its commit and the autosave after it digest the same text. */
  private lastDigest: { readonly text: string; readonly digest: Promise<string> } | null = null;

  constructor(private readonly ctx: Pick<SessionContext, 'state' | 'set' | 'inputs' | 'ports'>) {}

  get(workspace: Workspace = this.ctx.inputs.saved().workspace): WorkspaceSnapshot {
    const { preferences, personalAISettings, conversations } = this.ctx.inputs.saved();
    const { checks } = this.ctx.inputs;
    const snapshot = createWorkspaceSnapshot(workspace, preferences, personalAISettings, conversations, checks, this.identity ?? {});
    this.identity ??= { workspaceId: snapshot.workspaceId, createdAt: snapshot.createdAt };
    return snapshot;
  }

  /** The identity of a snapshot put in place. */
  adopt(snapshot: WorkspaceSnapshot): void {
    this.identity = { workspaceId: snapshot.workspaceId, createdAt: snapshot.createdAt };
  }

  /** The text the content digest is taken of; the key never enters it. */
  contentText(snapshot: WorkspaceSnapshot): string {
    return contentText(redactWorkspaceSecrets(snapshot, this.ctx.inputs.checks));
  }

  keyed(
    snapshot: WorkspaceSnapshot,
    name: string = this.ctx.state.fileName,
    baseline: string | null = this.ctx.state.savedDigest,
    encrypted: boolean = this.ctx.state.encrypted,
  ): SnapshotKeyed {
    const content = this.contentText(snapshot);
    // The content closes the key as it stands: quoting it again would copy the whole workspace.
    const head = JSON.stringify({ workspaceId: snapshot.workspaceId, createdAt: snapshot.createdAt, options: { encrypted, includeSecrets: false }, name, baseline });
    return { snapshot, content, key: `${head}\n${content}` };
  }

  digestOf(text: string): Promise<string> {
    if (this.lastDigest?.text === text) return this.lastDigest.digest;
    const digest = this.ctx.ports.digest(text);
    this.lastDigest = { text, digest };
    // A failed digest is not kept.
    digest.catch(() => {
      if (this.lastDigest?.digest === digest) this.lastDigest = null;
    });
    return digest;
  }

  /** Digests the content and shows it as current, unless the planner changed something meanwhile. */
  noteDigest(content: string, version: number): void {
    void this.digestOf(content).then(
      (digest) => {
        if (this.ctx.state.changeCounter === version) this.ctx.set({ currentDigest: digest, digestedVersion: version });
      },
      () => {},
    );
  }

  codec(): WorkspaceCodecPort {
    return this.ctx.inputs.codec ?? this.ctx.ports.codec ?? plainWorkspaceCodec(this.ctx.inputs.checks);
  }
}
