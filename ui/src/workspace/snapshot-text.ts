// The snapshot's JSON text, exactly as JSON.stringify writes it, put
// together from the texts of its records. Records are immutable values, so
// each project, plan, history and catalogue item is written once and its
// text kept by identity: the session writes the snapshot on every change,
// autosave and save, and a one-row change then writes one project again
// instead of the whole workspace.
import type { WorkspaceSnapshot } from './snapshot';

const texts = new WeakMap<object, string>();

/** JSON.stringify of a record, once per record object. */
function recordText(value: object): string {
  let text = texts.get(value);
  if (text === undefined) {
    text = JSON.stringify(value);
    texts.set(value, text);
  }
  return text;
}

/** A member's or item's text as JSON.stringify writes it; undefined where it writes nothing. */
function valueText(value: unknown, members: MemberTexts | null): string | undefined {
  if (typeof value === 'object' && value !== null) {
    if (members !== null && !Array.isArray(value)) return objectText(value as Record<string, unknown>, members);
    return recordText(value);
  }
  return JSON.stringify(value) as string | undefined;
}

/** How the members of an object are written: by name, a rule for its value; the rest as they stand. */
type MemberTexts = Readonly<Record<string, (value: unknown) => string | undefined>>;

function objectText(value: Record<string, unknown>, members: MemberTexts | null): string {
  const parts: string[] = [];
  for (const name of Object.keys(value)) {
    const rule = members !== null && Object.hasOwn(members, name) ? members[name]! : null;
    const text = rule !== null ? rule(value[name]) : valueText(value[name], null);
    if (text !== undefined) parts.push(`${JSON.stringify(name)}:${text}`);
  }
  return `{${parts.join(',')}}`;
}

/** A list of records: each item's kept text. */
function listText(value: unknown): string | undefined {
  if (!Array.isArray(value)) return valueText(value, null);
  return `[${value.map((item: unknown) => valueText(item, null) ?? 'null').join(',')}]`;
}

/** A map of records (plans, histories by project id): each value's kept text. */
function mapText(value: unknown): string | undefined {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return valueText(value, null);
  return objectText(value as Record<string, unknown>, null);
}

const workspaceTexts = new WeakMap<object, string>();
const WORKSPACE_MEMBERS: MemberTexts = { projects: listText, catalog: listText, plans: mapText, histories: mapText };

function workspaceText(value: unknown): string | undefined {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return valueText(value, null);
  let text = workspaceTexts.get(value);
  if (text === undefined) {
    text = objectText(value as Record<string, unknown>, WORKSPACE_MEMBERS);
    workspaceTexts.set(value, text);
  }
  return text;
}

/** The personal AI part: its settings and conversations kept apart, as the wrapper is made anew. */
const personalAIText = (value: unknown) => valueText(value, {});

const SNAPSHOT_MEMBERS: MemberTexts = { workspace: workspaceText, personalAI: personalAIText };

/**
 * Writes and keeps the texts of the workspace's projects, plans and
 * histories one at a time, pausing between them, so that the first text of
 * a large workspace is not written in one task.
 */
export async function keepRecordTexts(workspace: WorkspaceSnapshot['workspace'], pause: () => Promise<void>): Promise<void> {
  for (const record of [...workspace.projects, ...Object.values(workspace.plans), ...Object.values(workspace.histories ?? {})]) {
    recordText(record);
    await pause();
  }
}

/** JSON.stringify(snapshot), from the kept texts of its records. */
export function snapshotText(snapshot: WorkspaceSnapshot): string {
  return objectText(snapshot as unknown as Record<string, unknown>, SNAPSHOT_MEMBERS);
}

/**
 * The text the content digest is taken of: JSON.stringify of {workspace,
 * preferences, personalAI} of the snapshot as given (the caller redacts).
 */
export function contentText(snapshot: Pick<WorkspaceSnapshot, 'workspace' | 'preferences' | 'personalAI'>): string {
  return objectText({ workspace: snapshot.workspace, preferences: snapshot.preferences, personalAI: snapshot.personalAI }, SNAPSHOT_MEMBERS);
}
