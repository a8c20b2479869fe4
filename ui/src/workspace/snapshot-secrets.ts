// The workspace snapshot without the AI key: the key emptied and its text
// redacted in every string, member names included. What has been rewritten
// is remembered by object identity for the last key, so an unchanged record
// costs nothing on the next save.
import { redactSecrets } from '../ai';
import type { PlanningChecks } from '../engine';
import { normalizeWorkspaceSnapshot, type WorkspaceSnapshot } from './snapshot';
import { defineMember } from './values';

/** Objects already rewritten for a key, with what they became (themselves when nothing changed). */
const rewritten = new Map<string, WeakMap<object, unknown>>();

function rewriteStrings(value: unknown, key: string, seen: WeakMap<object, unknown>): unknown {
  if (typeof value === 'string') return redactSecrets(value, key);
  if (typeof value !== 'object' || value === null) return value;
  if (seen.has(value)) return seen.get(value);
  let result: unknown;
  if (Array.isArray(value)) {
    const items = value.map((item) => rewriteStrings(item, key, seen));
    result = items.every((item, i) => item === value[i]) ? value : items;
  } else {
    let changed = false;
    const members: [string, unknown][] = [];
    for (const [name, member] of Object.entries(value)) {
      const nextName = redactSecrets(name, key);
      const next = rewriteStrings(member, key, seen);
      changed ||= nextName !== name || next !== member;
      members.push([nextName, next]);
    }
    if (!changed) {
      result = value;
    } else {
      // Members are defined, not assigned: a "__proto__" member stays a member.
      const copy = Object.create(Object.getPrototypeOf(value) as object | null) as Record<string, unknown>;
      for (const [name, member] of members) defineMember(copy, name, member);
      result = copy;
    }
  }
  seen.set(value, result);
  return result;
}

/** The rewrites remembered for `key`; those of another key are let go. */
function rewritesFor(key: string): WeakMap<object, unknown> {
  let seen = rewritten.get(key);
  if (seen === undefined) {
    rewritten.clear();
    rewritten.set(key, (seen = new WeakMap()));
  }
  return seen;
}

/**
 * Rewrites the snapshot's records one at a time for redaction without a
 * key, pausing between them, so that the redaction that follows finds each
 * already done: a large file's strings are not all rewritten in one task.
 */
export async function redactRecordsInSteps(snapshot: WorkspaceSnapshot, pause: () => Promise<void>): Promise<void> {
  const seen = rewritesFor('');
  const { workspace } = snapshot;
  const records: object[] = [...workspace.projects, ...Object.values(workspace.plans), ...Object.values(workspace.histories ?? {})];
  for (const record of records) {
    rewriteStrings(record, '', seen);
    await pause();
  }
}

/**
 * The snapshot without the AI key: the key is emptied, and the key's text,
 * the provider's key form and test tokens become "[redacted]" in every
 * string, member names included. The result is normalised.
 */
export function redactWorkspaceSecrets(snapshot: WorkspaceSnapshot, checks: PlanningChecks): WorkspaceSnapshot {
  const settings = snapshot.personalAI.settings;
  const key = typeof settings?.apiKey === 'string' ? settings.apiKey : '';
  const emptied = key === '' ? snapshot : { ...snapshot, personalAI: { ...snapshot.personalAI, settings: { ...settings, apiKey: '' } } };
  // Rewrites are remembered for the last key only: it rarely changes, and
  // unchanged records then cost nothing on the next save.
  return normalizeWorkspaceSnapshot(rewriteStrings(emptied, key, rewritesFor(key)), checks);
}
