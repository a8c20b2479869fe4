// The workspace snapshot: the one serialised form of everything a user
// keeps. Every snapshot passes normalizeWorkspaceSnapshot before it is used
// or written; it returns the canonical snapshot or throws, and never repairs.
//
// It runs on every change the planner writes and on every autosave, so what
// it has accepted is remembered by object identity: records are immutable
// values, and after a one-row change only the changed project, plan and
// history entries are checked again. An object already in canonical form is
// returned as it came. The record schemas are asked in snapshot-shape.ts,
// the records accepted one at a time in accepted-records.ts.
import type * as z from 'zod';
import { normalizeAISettings, parseConversations, type PersonalAIConversations, type PersonalAISettings } from '../ai';
import {
  PLANNING_LIMITS,
  sourceText,
  type CargoItem,
  type LayoutHistory,
  type Plan,
  type PlanningChecks,
  type ProductCodeScheme,
  type Project,
} from '../engine';
import { msg } from '../i18n';
import type { BrandingProfile } from '../shell';
import { WorkspaceCorruptError, WorkspaceLimitError, WorkspaceUnsupportedError } from './errors';
import { preferencesSchema, WORKSPACE_FORMAT } from './schema';
import {
  acceptedOf,
  acceptItem,
  acceptProject,
  checkedHistory,
  isNullPrototype,
  nullPrototypeMap,
  refuse,
  storedPlan,
  withCurrentDrafts,
} from './accepted-records';
import { entriesOf, onlyUnknownLanguages, schemaIssues } from './snapshot-shape';
import { isPlainObject } from './values';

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
