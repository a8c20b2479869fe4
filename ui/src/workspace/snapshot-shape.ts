// The snapshot's record schemas as the normaliser asks them: each record
// checked once per object, and the issues kept, so that a snapshot a newer
// version wrote (only languages this one does not know) is told apart from
// a damaged one.
import type * as z from 'zod';
import { isSupportedLocale } from '../i18n';
import { cargoItemSchema, historyEntrySchema, historyFrame, planSchema, projectSchema, snapshotFrame, workspaceFrame } from './schema';
import { isPlainObject } from './values';

export interface Issue {
  readonly code: string;
  readonly path: readonly PropertyKey[];
}

/** Objects each record schema has accepted; the schema's answer cannot change. */
const shaped = new WeakMap<z.ZodType, WeakSet<object>>();

export function check(schema: z.ZodType, value: unknown, path: readonly PropertyKey[], issues: Issue[]): boolean {
  let known = shaped.get(schema);
  if (known === undefined) shaped.set(schema, (known = new WeakSet()));
  if (typeof value === 'object' && value !== null && known.has(value)) return true;
  const result = schema.safeParse(value);
  if (result.success) {
    if (typeof value === 'object' && value !== null) known.add(value);
    return true;
  }
  for (const issue of result.error.issues) issues.push({ code: issue.code, path: [...path, ...issue.path] });
  return false;
}

export const entriesOf = (map: unknown): [string, unknown][] => (isPlainObject(map) ? Object.entries(map) : []);

export function schemaIssues(value: unknown): Issue[] {
  const issues: Issue[] = [];
  check(snapshotFrame, value, [], issues);
  const workspace = isPlainObject(value) ? value.workspace : undefined;
  if (!isPlainObject(workspace)) return issues;
  check(workspaceFrame, workspace, ['workspace'], issues);
  const records = (list: unknown, schema: z.ZodType, path: readonly PropertyKey[]) => {
    if (Array.isArray(list)) list.forEach((item, i) => isPlainObject(item) && check(schema, item, [...path, i], issues));
  };
  records(workspace.projects, projectSchema, ['workspace', 'projects']);
  records(workspace.catalog, cargoItemSchema, ['workspace', 'catalog']);
  for (const [id, plan] of entriesOf(workspace.plans)) if (isPlainObject(plan)) check(planSchema, plan, ['workspace', 'plans', id], issues);
  for (const [id, history] of entriesOf(workspace.histories)) {
    if (!isPlainObject(history)) continue;
    check(historyFrame, history, ['workspace', 'histories', id], issues);
    const entries = history.entries;
    if (!Array.isArray(entries)) continue;
    entries.forEach((entry, i) => {
      if (!isPlainObject(entry)) return;
      const path = ['workspace', 'histories', id, 'entries', i];
      check(historyEntrySchema, entry, path, issues);
      if (isPlainObject(entry.project)) check(projectSchema, entry.project, [...path, 'project'], issues);
      if (isPlainObject(entry.plan)) check(planSchema, entry.plan, [...path, 'plan'], issues);
    });
  }
  return issues;
}

const LANGUAGE_KEYS: ReadonlySet<PropertyKey> = new Set(['language', 'documentLanguage', 'documentSecondaryLanguage']);
const LANGUAGE_TAG = /^[A-Za-z]{2,3}(?:-[A-Za-z0-9]{2,8}){0,3}$/;

function valueAt(root: unknown, path: readonly PropertyKey[]): unknown {
  let value = root;
  for (const key of path) {
    if (typeof value !== 'object' || value === null || !Object.hasOwn(value, key)) return undefined;
    value = (value as Record<PropertyKey, unknown>)[key];
  }
  return value;
}

/** Only languages this version does not know: a newer version wrote the snapshot. */
export function onlyUnknownLanguages(root: unknown, issues: readonly Issue[]): boolean {
  return issues.every((issue) => {
    if (issue.code !== 'invalid_value' || !LANGUAGE_KEYS.has(issue.path.at(-1)!)) return false;
    const value = valueAt(root, issue.path);
    return typeof value === 'string' && LANGUAGE_TAG.test(value) && !isSupportedLocale(value);
  });
}
