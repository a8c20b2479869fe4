// What the snapshot's normaliser has accepted, per engine and by object
// identity (records are immutable values), and the checks of one record
// at a time: projects, catalogue items, stored plans, histories and the
// assistant's drafts. acceptRecordsInSteps runs them ahead of the
// normaliser with pauses between, so that opening a large file never holds
// the page's thread for the whole workspace.
import type * as z from 'zod';
import { aiStateKey, type PersonalAIConversation, type PersonalAIConversations } from '../ai';
import type { CargoItem, ChecksAhead, CheckSubject, HistoryEntry, LayoutHistory, LayoutQuality, Plan, PlanningChecks, Project } from '../engine';
import { cargoItemSchema, historyEntrySchema, planSchema, projectSchema } from './schema';
import { check, entriesOf, type Issue } from './snapshot-shape';
import { defineMember, isPlainObject } from './values';

interface DraftState {
  readonly project: Project;
  readonly plan: Plan | undefined;
  readonly result: PersonalAIConversation;
}

export interface Accepted {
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

export function acceptedOf(checks: PlanningChecks): Accepted {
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
export class Refusal extends Error {}
export const refuse = (why: string): never => {
  throw new Refusal(why);
};

export const isNullPrototype = (map: object) => Object.getPrototypeOf(map) === null;

/** A null-prototype copy of a map; members are defined, so no name reaches a prototype. */
export function nullPrototypeMap<V>(entries: Iterable<readonly [string, V]>): Record<string, V> {
  const map: Record<string, V> = Object.create(null);
  for (const [key, value] of entries) defineMember(map, key, value);
  return map;
}


/** A catalogue item, alone in a test project on the first project's equipment. */
export function acceptItem(item: CargoItem, equipment: Project['equipment'], updatedAt: string, checks: PlanningChecks, accepted: Accepted): void {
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
export function storedPlan(project: Project, plan: Plan, checks: PlanningChecks, accepted: Accepted): Plan {
  const known = accepted.plans.get(plan);
  if (known !== undefined && known.project === project) return known.result;
  if (!checks.verifyPlan(project, plan)) refuse('plan does not verify');
  const fingerprint = checks.planFingerprint(project);
  const result = plan.fingerprint === fingerprint ? plan : { ...plan, fingerprint };
  accepted.plans.set(plan, { project, result });
  accepted.plans.set(result, { project, result });
  return result;
}

export function acceptProject(project: Project, checks: PlanningChecks, accepted: Accepted): void {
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
export function checkedHistory(projectId: string, history: LayoutHistory, checks: PlanningChecks, accepted: Accepted): LayoutHistory {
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
export function withCurrentDrafts(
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
