// The workspace snapshot: the one serialised form of everything a user
// keeps. Every snapshot passes normalizeWorkspaceSnapshot before it is used
// or written; it returns the canonical snapshot or throws, and never repairs.
//
// It runs on every change the planner writes and on every autosave, so what
// it has accepted is remembered by object identity: records are immutable
// values, and after a one-row change only the changed project, plan and
// history entries are checked again. An object already in canonical form is
// returned as it came.
import type * as z from 'zod';
import {
  aiStateKey,
  normalizeAISettings,
  parseConversations,
  type PersonalAIConversation,
  type PersonalAIConversations,
  type PersonalAISettings,
} from '../ai';
import {
  PLANNING_LIMITS,
  sourceText,
  type CargoItem,
  type ChecksAhead,
  type CheckSubject,
  type HistoryEntry,
  type LayoutHistory,
  type LayoutQuality,
  type Plan,
  type PlanningChecks,
  type ProductCodeScheme,
  type Project,
} from '../engine';
import { isSupportedLocale, msg } from '../i18n';
import type { BrandingProfile } from '../shell';
import { WorkspaceCorruptError, WorkspaceLimitError, WorkspaceUnsupportedError } from './errors';
import {
  cargoItemSchema,
  historyEntrySchema,
  historyFrame,
  planSchema,
  preferencesSchema,
  projectSchema,
  snapshotFrame,
  WORKSPACE_FORMAT,
  workspaceFrame,
} from './schema';
import { defineMember, isPlainObject } from './values';

export type Preferences = z.infer<typeof preferencesSchema>;

export interface CatalogIdentity {
  readonly productId: string;
  readonly codes: readonly { readonly scheme: ProductCodeScheme; readonly value: string }[];
}

/** Maps are null-prototype objects in canonical form. */
export interface Workspace {
  readonly version: 1;
  readonly projects: readonly Project[];
  readonly activeId: string;
  readonly catalog: readonly CargoItem[];
  readonly plans: Readonly<Record<string, Plan>>;
  readonly histories?: Readonly<Record<string, LayoutHistory>>;
  readonly branding?: BrandingProfile;
  readonly catalogIdentity?: Readonly<Record<string, CatalogIdentity>>;
}

export interface WorkspaceSnapshot {
  readonly format: typeof WORKSPACE_FORMAT;
  readonly schemaVersion: 1;
  readonly workspaceId: string;
  readonly createdAt: string;
  readonly updatedAt: string;
  readonly workspace: Workspace;
  readonly preferences: Preferences;
  readonly personalAI: { readonly settings: PersonalAISettings; readonly conversations: PersonalAIConversations };
}

// ---- the schema, with the issues kept for classifying them -------------------------

interface Issue {
  readonly code: string;
  readonly path: readonly PropertyKey[];
}

/** Objects each record schema has accepted; the schema's answer cannot change. */
const shaped = new WeakMap<z.ZodType, WeakSet<object>>();

function check(schema: z.ZodType, value: unknown, path: readonly PropertyKey[], issues: Issue[]): boolean {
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

const entriesOf = (map: unknown): [string, unknown][] => (isPlainObject(map) ? Object.entries(map) : []);

function schemaIssues(value: unknown): Issue[] {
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
function onlyUnknownLanguages(root: unknown, issues: readonly Issue[]): boolean {
  return issues.every((issue) => {
    if (issue.code !== 'invalid_value' || !LANGUAGE_KEYS.has(issue.path.at(-1)!)) return false;
    const value = valueAt(root, issue.path);
    return typeof value === 'string' && LANGUAGE_TAG.test(value) && !isSupportedLocale(value);
  });
}

// ---- what has been accepted, per engine ---------------------------------------------

interface DraftState {
  readonly project: Project;
  readonly plan: Plan | undefined;
  readonly result: PersonalAIConversation;
}

interface Accepted {
  /** Projects that passed the engine's validation. */
  readonly projects: WeakSet<Project>;
  /** Catalogue items, with the equipment and time of the test project they passed in. */
  readonly items: WeakMap<CargoItem, { readonly equipment: object; readonly updatedAt: string }>;
  /** Plans (stored and canonical) with the project they verified against. */
  readonly plans: WeakMap<Plan, { readonly project: Project; readonly result: Plan }>;
  /** History entries (stored and canonical) and their canonical form. */
  readonly entries: WeakMap<HistoryEntry, HistoryEntry>;
  readonly histories: WeakMap<LayoutHistory, { readonly key: string; readonly result: LayoutHistory }>;
  /** Conversations after the draft's figures were brought up to date. */
  readonly drafts: WeakMap<PersonalAIConversation, DraftState>;
}

const acceptedBy = new WeakMap<PlanningChecks, Accepted>();

function acceptedOf(checks: PlanningChecks): Accepted {
  let accepted = acceptedBy.get(checks);
  if (accepted === undefined) {
    accepted = {
      projects: new WeakSet(),
      items: new WeakMap(),
      plans: new WeakMap(),
      entries: new WeakMap(),
      histories: new WeakMap(),
      drafts: new WeakMap(),
    };
    acceptedBy.set(checks, accepted);
  }
  return accepted;
}

/** Thrown inside the steps; turned into the corrupt error at the edge. */
class Refusal extends Error {}
const refuse = (why: string): never => {
  throw new Refusal(why);
};

const isNullPrototype = (map: object) => Object.getPrototypeOf(map) === null;

/** A null-prototype copy of a map; members are defined, so no name reaches a prototype. */
function nullPrototypeMap<V>(entries: Iterable<readonly [string, V]>): Record<string, V> {
  const map: Record<string, V> = Object.create(null);
  for (const [key, value] of entries) defineMember(map, key, value);
  return map;
}


// ---- the normaliser ---------------------------------------------------------------------

/**
 * The snapshot in canonical form (stored plan fingerprints rewritten, AI data
 * normalised), or WorkspaceUnsupportedError when a newer version wrote it, or
 * WorkspaceCorruptError for anything else that is wrong.
 */
export function normalizeWorkspaceSnapshot(value: unknown, checks: PlanningChecks): WorkspaceSnapshot {
  try {
    return normalize(value, checks);
  } catch (error) {
    if (error instanceof WorkspaceUnsupportedError || error instanceof WorkspaceCorruptError) throw error;
    const limits = limitsPassed(value);
    if (limits.length > 0) throw new WorkspaceLimitError(limits, { cause: error });
    throw new WorkspaceCorruptError({ cause: error });
  }
}

const ROWS_LIMIT = msg('В проекте допускается до {p0} позиций груза.');
const UNITS_LIMIT = msg('В проекте допускается до {p0} исходных грузовых мест с учётом содержимого поддонов.');

/** Source units as the engine first counts them: pallet items, else one, times a sound quantity, else one. */
function roughUnits(cargo: readonly unknown[]): number {
  let units = 0;
  for (const row of cargo) {
    if (!isPlainObject(row)) continue;
    const items = isPlainObject(row.pallet) && Array.isArray(row.pallet.items) ? row.pallet.items.length : 1;
    const quantity = Number.isSafeInteger(row.quantity) && (row.quantity as number) > 0 ? (row.quantity as number) : 1;
    units += items * quantity;
  }
  return units;
}

/**
 * The project limits a refused snapshot passes (rows, then source units),
 * in the engine's words: a file over them is not damaged, and the user is
 * told which limit it is.
 */
function limitsPassed(value: unknown): string[] {
  const workspace = isPlainObject(value) ? value.workspace : undefined;
  if (!isPlainObject(workspace)) return [];
  const projects: unknown[] = Array.isArray(workspace.projects) ? [...workspace.projects] : [];
  for (const [, history] of entriesOf(workspace.histories)) {
    if (isPlainObject(history) && Array.isArray(history.entries)) for (const entry of history.entries) if (isPlainObject(entry)) projects.push(entry.project);
  }
  const found = new Set<string>();
  for (const project of projects) {
    if (!isPlainObject(project) || !Array.isArray(project.cargo)) continue;
    if (project.cargo.length > PLANNING_LIMITS.maxCargoRows) found.add(sourceText({ key: ROWS_LIMIT, params: { p0: PLANNING_LIMITS.maxCargoRows } }));
    if (roughUnits(project.cargo) > PLANNING_LIMITS.maxProjectUnits) found.add(sourceText({ key: UNITS_LIMIT, params: { p0: PLANNING_LIMITS.maxProjectUnits } }));
  }
  return [...found];
}

function normalize(value: unknown, checks: PlanningChecks): WorkspaceSnapshot {
  if (isPlainObject(value) && Object.hasOwn(value, 'schemaVersion') && value.schemaVersion !== 1) throw new WorkspaceUnsupportedError();
  const issues = schemaIssues(value);
  if (issues.length > 0) {
    if (onlyUnknownLanguages(value, issues)) throw new WorkspaceUnsupportedError();
    refuse('schema');
  }
  const snapshot = value as unknown as WorkspaceSnapshot;
  const { workspace } = snapshot;
  const accepted = acceptedOf(checks);

  // Projects: unique ids, the active one among them, each valid.
  const byId = new Map<string, Project>();
  for (const project of workspace.projects) {
    if (byId.has(project.id)) refuse('repeated project id');
    byId.set(project.id, project);
  }
  if (!byId.has(workspace.activeId)) refuse('active project missing');
  for (const project of workspace.projects) acceptProject(project, checks, accepted);

  // Catalogue items, each alone in a test project on the first project's equipment.
  const equipment = workspace.projects[0]!.equipment;
  const itemIds = new Set<string>();
  for (const item of workspace.catalog) {
    if (itemIds.has(item.id)) refuse('repeated catalogue id');
    itemIds.add(item.id);
    acceptItem(item, equipment, snapshot.updatedAt, checks, accepted);
  }
  if (workspace.catalogIdentity !== undefined) {
    for (const id of Object.keys(workspace.catalogIdentity)) if (!itemIds.has(id)) refuse('identity of no catalogue item');
  }

  // Stored plans.
  let plansSame = isNullPrototype(workspace.plans);
  const plans: [string, Plan][] = [];
  for (const [id, plan] of Object.entries(workspace.plans)) {
    const project = byId.get(id) ?? refuse('plan of no project');
    const result = storedPlan(project, plan, checks, accepted);
    plansSame &&= result === plan;
    plans.push([id, result]);
  }

  // Layout histories.
  let historiesSame = workspace.histories === undefined || isNullPrototype(workspace.histories);
  const histories: [string, LayoutHistory][] = [];
  for (const [id, history] of Object.entries(workspace.histories ?? {})) {
    if (!byId.has(id)) refuse('history of no project');
    const known = accepted.histories.get(history);
    const result = known !== undefined && known.key === id ? known.result : checkedHistory(id, history, checks, accepted);
    historiesSame &&= result === history;
    histories.push([id, result]);
  }

  // Personal AI.
  const settings = normalizeAISettings(snapshot.personalAI.settings);
  const parsed = parseConversations(snapshot.personalAI.conversations, new Set(byId.keys()), checks);
  const finalPlans = plansSame ? workspace.plans : nullPrototypeMap(plans);
  const conversations = withCurrentDrafts(parsed, byId, finalPlans, checks, accepted);

  const identitySame = workspace.catalogIdentity === undefined || isNullPrototype(workspace.catalogIdentity);
  const workspaceSame = plansSame && historiesSame && identitySame;
  const personalAISame = settings === snapshot.personalAI.settings && conversations === snapshot.personalAI.conversations;
  if (workspaceSame && personalAISame) return snapshot;
  const nextWorkspace: Workspace = workspaceSame
    ? workspace
    : {
        ...workspace,
        plans: finalPlans,
        ...(workspace.histories === undefined ? {} : { histories: historiesSame ? workspace.histories : nullPrototypeMap(histories) }),
        ...(workspace.catalogIdentity === undefined
          ? {}
          : { catalogIdentity: identitySame ? workspace.catalogIdentity : nullPrototypeMap(Object.entries(workspace.catalogIdentity)) }),
      };
  return {
    format: snapshot.format,
    schemaVersion: 1,
    workspaceId: snapshot.workspaceId,
    createdAt: snapshot.createdAt,
    updatedAt: snapshot.updatedAt,
    workspace: nextWorkspace,
    preferences: snapshot.preferences,
    personalAI: personalAISame ? snapshot.personalAI : { settings, conversations },
  };
}

/** A catalogue item, alone in a test project on the first project's equipment. */
function acceptItem(item: CargoItem, equipment: Project['equipment'], updatedAt: string, checks: PlanningChecks, accepted: Accepted): void {
  const known = accepted.items.get(item);
  if (known !== undefined && known.equipment === equipment && known.updatedAt === updatedAt) return;
  const test: Project = {
    id: 'catalog',
    name: 'Catalog',
    reference: '',
    origin: '',
    destination: '',
    updatedAt,
    cargo: [item],
    equipment,
    strategy: 'compact',
  };
  if (checks.validateProject(test).length > 0) refuse('catalogue item invalid');
  accepted.items.set(item, { equipment, updatedAt });
}

/** A stored plan that verifies against its project, with the canonical fingerprint. */
function storedPlan(project: Project, plan: Plan, checks: PlanningChecks, accepted: Accepted): Plan {
  const known = accepted.plans.get(plan);
  if (known !== undefined && known.project === project) return known.result;
  if (!checks.verifyPlan(project, plan)) refuse('plan does not verify');
  const fingerprint = checks.planFingerprint(project);
  const result = plan.fingerprint === fingerprint ? plan : { ...plan, fingerprint };
  accepted.plans.set(plan, { project, result });
  accepted.plans.set(result, { project, result });
  return result;
}

function acceptProject(project: Project, checks: PlanningChecks, accepted: Accepted): void {
  if (accepted.projects.has(project)) return;
  if (checks.validateProject(project).length > 0) refuse('project invalid');
  accepted.projects.add(project);
}

/** The projects with their plans, and the history entries, of a workspace as read: their shapes are checked later. */
function checkSubjects(workspace: Record<string, unknown>): CheckSubject[] {
  const subjects: CheckSubject[] = [];
  const plans = workspace.plans as Record<string, unknown>;
  for (const project of workspace.projects as unknown[]) {
    if (!isPlainObject(project) || typeof project.id !== 'string') continue;
    const plan = Object.hasOwn(plans, project.id) ? plans[project.id] : undefined;
    subjects.push({ project: project as unknown as Project, ...(isPlainObject(plan) ? { plan: plan as unknown as Plan } : {}) });
  }
  for (const [, history] of entriesOf(workspace.histories)) {
    if (!isPlainObject(history) || !Array.isArray(history.entries)) continue;
    for (const entry of history.entries) {
      if (!isPlainObject(entry) || !isPlainObject(entry.project)) continue;
      const plan = isPlainObject(entry.plan) ? { plan: entry.plan as unknown as Plan } : {};
      subjects.push({ project: entry.project as unknown as Project, ...plan });
    }
  }
  return subjects;
}

/** Catalogue items checked between two pauses: each is a small engine call. */
const ITEMS_PER_STEP = 200;

/**
 * Checks a snapshot's records one at a time, pausing between them, so that
 * the normaliser that follows finds each already accepted and only checks
 * what holds them together: opening a large file then never holds the
 * page's thread for the whole workspace at once. What it finds wrong it
 * leaves to normalizeWorkspaceSnapshot, which reports it.
 */
export async function acceptRecordsInSteps(
  value: unknown,
  checks: PlanningChecks,
  pause: () => Promise<void>,
  ahead?: ChecksAhead,
): Promise<void> {
  const workspace = isPlainObject(value) ? value.workspace : undefined;
  if (!isPlainObject(workspace) || !Array.isArray(workspace.projects) || !isPlainObject(workspace.plans)) return;
  // Worked out elsewhere first, the checks below find their answers kept.
  if (ahead !== undefined) await ahead(checkSubjects(workspace));
  const accepted = acceptedOf(checks);
  const shaped = (schema: z.ZodType, record: unknown): boolean => isPlainObject(record) && check(schema, record, [], []);
  try {
    const byId = new Map<string, Project>();
    for (const project of workspace.projects) {
      if (!shaped(projectSchema, project)) return;
      await pause();
      acceptProject(project as Project, checks, accepted);
      byId.set((project as Project).id, project as Project);
      await pause();
    }
    // A plan's fingerprint (remembered per project) in a step of its own, then its check.
    for (const [id, plan] of Object.entries(workspace.plans)) {
      const project = byId.get(id);
      if (project === undefined || !shaped(planSchema, plan)) return;
      checks.planFingerprint(project);
      await pause();
      storedPlan(project, plan as Plan, checks, accepted);
      await pause();
    }
    for (const [id, history] of entriesOf(workspace.histories)) {
      if (!isPlainObject(history) || !Array.isArray(history.entries) || !byId.has(id)) return;
      for (const entry of history.entries) {
        if (!shaped(historyEntrySchema, entry) || !shaped(projectSchema, entry.project)) return;
        if (entry.plan !== undefined && !shaped(planSchema, entry.plan)) return;
        if (accepted.entries.has(entry as HistoryEntry)) continue;
        const subject = entry.project as Project;
        acceptProject(subject, checks, accepted);
        await pause();
        if (entry.plan !== undefined) {
          checks.planFingerprint(subject);
          await pause();
        }
        checkedEntry(entry as HistoryEntry, checks, accepted);
        await pause();
      }
    }
    const first = workspace.projects[0] as Project | undefined;
    const updatedAt = isPlainObject(value) ? value.updatedAt : undefined;
    if (first === undefined || typeof updatedAt !== 'string' || !Array.isArray(workspace.catalog)) return;
    for (let i = 0; i < workspace.catalog.length; i++) {
      const item = workspace.catalog[i];
      if (!shaped(cargoItemSchema, item)) return;
      acceptItem(item as CargoItem, first.equipment, updatedAt, checks, accepted);
      if (i % ITEMS_PER_STEP === ITEMS_PER_STEP - 1) await pause();
    }
  } catch (error) {
    if (!(error instanceof Refusal)) throw error;
  }
}

/**
 * One project's history: non-empty, the last entry current, the anchor an
 * entry, ids unique, numbers rising, every entry of this project with a valid
 * project and a plan (when present) that verifies, and every restore naming
 * an entry of this history. Entry plans take the canonical fingerprint.
 */
function checkedHistory(projectId: string, history: LayoutHistory, checks: PlanningChecks, accepted: Accepted): LayoutHistory {
  const { entries } = history;
  if (entries.length === 0 || entries.at(-1)!.id !== history.currentId) refuse('history current entry');
  const ids = new Set<string>();
  let number = 0;
  for (const entry of entries) {
    if (ids.has(entry.id) || entry.number <= number) refuse('history order');
    ids.add(entry.id);
    number = entry.number;
  }
  if (history.anchorId !== undefined && !ids.has(history.anchorId)) refuse('history anchor');
  let same = true;
  const canonical = entries.map((entry) => {
    if (entry.project.id !== projectId) refuse('history entry of another project');
    if (entry.restoredFrom !== undefined && !ids.has(entry.restoredFrom)) refuse('restore of no entry');
    const result = accepted.entries.get(entry) ?? checkedEntry(entry, checks, accepted);
    same &&= result === entry;
    return result;
  });
  const result = same ? history : { ...history, entries: canonical };
  accepted.histories.set(history, { key: projectId, result });
  accepted.histories.set(result, { key: projectId, result });
  return result;
}

function checkedEntry(entry: HistoryEntry, checks: PlanningChecks, accepted: Accepted): HistoryEntry {
  const { project, plan } = entry;
  acceptProject(project, checks, accepted);
  let result = entry;
  if (plan !== undefined) {
    if (!checks.verifyPlan(project, plan)) refuse('history plan does not verify');
    const fingerprint = checks.planFingerprint(project);
    if (plan.fingerprint !== fingerprint) result = { ...entry, plan: { ...plan, fingerprint } };
  }
  accepted.entries.set(entry, result);
  accepted.entries.set(result, result);
  return result;
}

/**
 * Drafts' candidates keep the snapshot's record shapes; a draft made on the
 * project's stored state gets its `before` figures from that state again.
 */
function withCurrentDrafts(
  parsed: PersonalAIConversations,
  byId: ReadonlyMap<string, Project>,
  plans: Readonly<Record<string, Plan>>,
  checks: PlanningChecks,
  accepted: Accepted,
): PersonalAIConversations {
  let same = true;
  const next: [string, PersonalAIConversation][] = [];
  for (const [id, conversation] of Object.entries(parsed.conversations)) {
    let result = conversation;
    if (conversation.draft !== null) {
      const project = byId.get(id)!;
      const plan = Object.hasOwn(plans, id) ? plans[id] : undefined;
      const known = accepted.drafts.get(conversation);
      if (known !== undefined && known.project === project && known.plan === plan) {
        result = known.result;
      } else {
        result = currentDraft(conversation, project, plan, checks);
        accepted.drafts.set(conversation, { project, plan, result });
        accepted.drafts.set(result, { project, plan, result });
      }
    }
    same &&= result === conversation;
    next.push([id, result]);
  }
  return same ? parsed : { version: 1, conversations: nullPrototypeMap(next) };
}

function currentDraft(
  conversation: PersonalAIConversation,
  project: Project,
  plan: Plan | undefined,
  checks: PlanningChecks,
): PersonalAIConversation {
  const draft = conversation.draft!;
  const issues: Issue[] = [];
  if (!check(projectSchema, draft.candidate.project, [], issues) || !check(planSchema, draft.candidate.plan, [], issues)) {
    refuse('draft candidate shape');
  }
  if (plan === undefined || draft.baseStateKey !== aiStateKey(project, plan, checks)) return conversation;
  const before: LayoutQuality = checks.layoutQuality(project, plan);
  if (JSON.stringify(before) === JSON.stringify(draft.candidate.before)) return conversation;
  return { ...conversation, draft: { ...draft, candidate: { ...draft.candidate, before } } };
}

// ---- making snapshots ------------------------------------------------------

export interface SnapshotIdentity {
  readonly workspaceId?: string;
  readonly createdAt?: string;
  readonly updatedAt?: string;
}

/** A normalised snapshot of the parts; a missing id is a new random UUID, missing times are now. */
export function createWorkspaceSnapshot(
  workspace: Workspace,
  preferences: Preferences,
  settings: PersonalAISettings,
  conversations: PersonalAIConversations,
  checks: PlanningChecks,
  identity: SnapshotIdentity = {},
): WorkspaceSnapshot {
  const now = new Date().toISOString();
  return normalizeWorkspaceSnapshot(
    {
      format: WORKSPACE_FORMAT,
      schemaVersion: 1,
      workspaceId: identity.workspaceId ?? crypto.randomUUID(),
      createdAt: identity.createdAt ?? now,
      updatedAt: identity.updatedAt ?? now,
      workspace,
      preferences,
      personalAI: { settings, conversations },
    },
    checks,
  );
}
