// The exact result of an import (rows added or replacing the list, catalogue
// entries added, totals, blocking reasons), the approval bound by digests to
// the reviewed rows and to the project and catalogue it was made against, and
// the apply that refuses anything that changed in between.
import { canonicalJson, type CargoItem, type Project } from '../../engine';
import { roundThousandth, type ImportDraft, type ImportItem, type ProductCode } from './draft';
import {
  catalogPackages,
  defaultDecision,
  matchCatalog,
  type CatalogIdentityMap,
  type CatalogMatch,
  type CatalogState,
  type Difference,
  type ImportDecision,
} from './matching';
import { IMPORT_TEXTS } from './texts';

const MAX_ROWS = 100;
const MAX_CATALOG = 20_000;
const MAX_NOTE = 20_000;

/** What the preview asks of the planning engine. */
export interface ImportChecks {
  validateProject(project: Project): readonly string[];
  /** The planner's row colours. */
  cargoPalette(): readonly string[];
}

/** A stable id per key: the same key always gets the same id. */
export type IdSource = (key: string) => string;

export interface PreviewRow {
  readonly key: string;
  readonly name: string;
  readonly match: CatalogMatch;
  readonly decision: ImportDecision;
  readonly cargo: CargoItem | null;
  readonly catalogEntry: CargoItem | null;
  readonly productId: string | null;
  readonly values: 'draft' | 'catalog';
  readonly differences: readonly Difference[];
  readonly blocked: readonly string[];
}

export interface ImportPreview {
  readonly rows: readonly PreviewRow[];
  readonly replace: boolean;
  readonly keepSources: boolean;
  readonly removed: readonly CargoItem[];
  readonly kept: number;
  readonly catalogAdded: readonly CargoItem[];
  readonly totals: { readonly rows: number; readonly units: number; readonly unknownMassRows: number; readonly knownMassKg: number };
  readonly blocked: readonly string[];
}

export interface PreviewInputs {
  readonly draft: ImportDraft;
  readonly decisions: Readonly<Record<string, ImportDecision>>;
  readonly project: Project;
  readonly catalog: CatalogState;
  readonly replace: boolean;
  readonly keepSources: boolean;
  readonly ids: IdSource;
  readonly checks: ImportChecks;
}

/** What a preview remembers outside its own data: its inputs and the ids it handed out. */
interface Remembered {
  readonly inputs: PreviewInputs;
  readonly ids: ReadonlyMap<string, string>;
}
const remembered = new WeakMap<ImportPreview, Remembered>();

const trimNote = (note: string) => note.slice(0, MAX_NOTE);

function sourceLines(item: ImportItem, sourceName: string): string[] {
  return item.sources.map(
    (source) => `${source.field}: ${sourceName}${source.page === null ? '' : `, p.${source.page}`}: «${source.quote}»`,
  );
}

/** The preview of an import; it remembers its inputs and ids for re-checking. */
export function buildImportPreview(inputs: PreviewInputs): ImportPreview {
  const handed = new Map<string, string>();
  const id = (key: string) => {
    let known = handed.get(key);
    if (known === undefined) {
      known = inputs.ids(key);
      handed.set(key, known);
    }
    return known;
  };
  const { draft, project, checks } = inputs;
  const packages = catalogPackages(inputs.catalog);
  const entries = new Map(inputs.catalog.catalog.map((entry) => [entry.id, entry]));
  const palette = checks.cargoPalette();
  const firstIndex = inputs.replace ? 0 : project.cargo.length;
  const rows: PreviewRow[] = [];
  let added = 0;
  for (const item of draft.items) {
    const match = matchCatalog(item, packages);
    const decision = Object.hasOwn(inputs.decisions, item.key) ? inputs.decisions[item.key]! : defaultDecision(item, match);
    const blocked: string[] = [];
    if (item.quantity === null) blocked.push(IMPORT_TEXTS.enterQuantity);
    let cargo: CargoItem | null = null;
    let catalogEntry: CargoItem | null = null;
    let productId: string | null = null;
    let values: PreviewRow['values'] = 'draft';
    let differences: readonly Difference[] = [];
    if (decision.kind === 'unresolved') {
      blocked.push(IMPORT_TEXTS.chooseItem);
    } else if (decision.kind === 'existing') {
      const candidate = match.candidates.find((entry) => entry.packageId === decision.packageId);
      const entry = entries.get(decision.packageId);
      if (candidate === undefined) blocked.push(IMPORT_TEXTS.noLongerFits);
      else if (candidate.status === 'conflict' || candidate.conflicts.includes('safety')) blocked.push(IMPORT_TEXTS.differsExisting);
      else if (entry === undefined) blocked.push(IMPORT_TEXTS.noLongerExists);
      else if (entry.pallet !== undefined) blocked.push(IMPORT_TEXTS.palletAssembly);
      else if (item.quantity !== null) {
        const note = [...new Set([item.note, entry.note].filter((text) => text !== ''))].join('\n');
        cargo = { ...structuredClone(entry), id: id(`${item.key}:cargo`), quantity: item.quantity, note };
        productId = candidate.productId;
        values = 'catalog';
        differences = candidate.differences;
      }
    } else {
      const codeProducts = new Set(match.candidates.filter((entry) => entry.basis === 'code').map((entry) => entry.productId));
      const name = item.name.trim();
      if (decision.productId !== null && !codeProducts.has(decision.productId)) blocked.push(IMPORT_TEXTS.noLongerFits);
      else if (name === '' || item.length === null || (item.shape === 'box' && item.width === null) || item.height === null) {
        blocked.push(IMPORT_TEXTS.fillRequired);
      } else if (item.quantity !== null) {
        const color = palette[(firstIndex + added) % palette.length] ?? '#e7a35d';
        const facts = {
          name,
          length: item.length,
          width: item.shape === 'cylinder' ? item.length : item.width!,
          height: item.height,
          weight: item.weight,
          shape: item.shape,
          color,
          upright: item.upright ?? true,
          stackable: item.stackable ?? false,
          floorOnly: item.floorOnly ?? false,
          ...(item.maxTopLoad === null ? {} : { maxTopLoad: item.maxTopLoad }),
        };
        cargo = { id: id(`${item.key}:cargo`), quantity: item.quantity, ...facts, note: item.note };
        productId = decision.productId;
        if (decision.saveToCatalog) {
          catalogEntry = { id: id(`${item.key}:catalog`), quantity: 1, ...facts, note: trimNote(item.note) };
          productId = decision.productId ?? catalogEntry.id;
        }
      }
    }
    if (blocked.length > 0) {
      cargo = null;
      catalogEntry = null;
    } else if (cargo !== null && inputs.keepSources && item.sources.length > 0) {
      cargo = { ...cargo, note: trimNote([cargo.note, ...sourceLines(item, draft.sourceName)].filter((text) => text !== '').join('\n')) };
    }
    if (cargo !== null) added += 1;
    rows.push({ key: item.key, name: item.name, match, decision, cargo, catalogEntry, productId, values, differences, blocked });
  }

  const reasons: string[] = [];
  if (rows.length === 0) reasons.push(IMPORT_TEXTS.noRows);
  if (rows.length > MAX_ROWS) reasons.push(IMPORT_TEXTS.tooManyRows);
  for (const row of rows) reasons.push(...row.blocked);
  const newCargo = rows.flatMap((row) => (row.cargo === null ? [] : [row.cargo]));
  const catalogAdded = rows.flatMap((row) => (row.catalogEntry === null ? [] : [row.catalogEntry]));
  if (reasons.length === 0) {
    const next: Project = { ...project, cargo: inputs.replace ? newCargo : [...project.cargo, ...newCargo] };
    reasons.push(...checks.validateProject(next).slice(0, 3));
    if (inputs.catalog.catalog.length + catalogAdded.length > MAX_CATALOG) reasons.push(IMPORT_TEXTS.catalogFull);
    if (catalogAdded.some((entry) => checks.validateProject({ ...project, cargo: [entry] }).length > 0)) {
      reasons.push(IMPORT_TEXTS.newEntryInvalid);
    }
  }
  let units = 0;
  let unknownMassRows = 0;
  let knownMassKg = 0;
  for (const row of newCargo) {
    units += row.quantity;
    if (row.weight === null) unknownMassRows += 1;
    else knownMassKg += row.weight * row.quantity;
  }
  const preview: ImportPreview = {
    rows,
    replace: inputs.replace,
    keepSources: inputs.keepSources,
    removed: inputs.replace ? project.cargo : [],
    kept: inputs.replace ? 0 : project.cargo.length,
    catalogAdded,
    totals: { rows: newCargo.length, units, unknownMassRows, knownMassKg: roundThousandth(knownMassKg) },
    blocked: [...new Set(reasons)],
  };
  remembered.set(preview, { inputs, ids: handed });
  return preview;
}

/** A preview of this session's making (re-checks and approvals need one). */
export const isKnownPreview = (preview: ImportPreview): boolean => remembered.has(preview);

// ---- digests and bases ----------------------------------------------------------------

export async function sha256Hex(text: string): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text));
  return Array.from(new Uint8Array(digest), (byte) => byte.toString(16).padStart(2, '0')).join('');
}

const digestOf = (value: unknown) => sha256Hex(canonicalJson(value));

export interface ImportBase {
  readonly projectId: string;
  readonly projectRevision: string;
  readonly catalogRevision: string;
  readonly computedAt: string;
}

/** The identity map keeping only entries of existing items that say something; undefined when none is left. */
function prunedIdentity(state: CatalogState): CatalogIdentityMap | undefined {
  if (state.identity === undefined) return undefined;
  const items = new Set(state.catalog.map((entry) => entry.id));
  const kept = Object.entries(state.identity).filter(
    ([key, entry]) => items.has(key) && (entry.productId !== key || entry.codes.length > 0),
  );
  return kept.length === 0 ? undefined : Object.fromEntries(kept);
}

/** The revisions of the project and catalogue an import is reviewed against. */
export async function importBase(project: Project, state: CatalogState): Promise<ImportBase> {
  return {
    projectId: project.id,
    projectRevision: await digestOf(project),
    catalogRevision: await digestOf({ catalog: state.catalog, identity: prunedIdentity(state) }),
    computedAt: new Date().toISOString(),
  };
}

export const sameBase = (a: ImportBase, b: ImportBase): boolean =>
  a.projectId === b.projectId && a.projectRevision === b.projectRevision && a.catalogRevision === b.catalogRevision;

/** A stated value as the review rows write it. */
const stated = (value: number | null, unit: 'cm' | 'kg') => (value === null ? null : { value, unit });

/** The review rows the draft digest is taken over. */
function draftRows(draft: ImportDraft, preview: ImportPreview) {
  const decisions = new Map(preview.rows.map((row) => [row.key, row.decision]));
  return draft.items.map((item) => ({
    rowId: item.key,
    item: {
      itemId: item.itemId,
      name: item.name,
      length: stated(item.length, 'cm'),
      width: stated(item.shape === 'cylinder' ? item.length : item.width, 'cm'),
      height: stated(item.height, 'cm'),
      quantity: item.quantity,
      weight: stated(item.weight, 'kg'),
      maxTopLoad: stated(item.maxTopLoad, 'kg'),
      shape: item.shape,
      upright: item.upright,
      stackable: item.stackable,
      floorOnly: item.floorOnly,
      note: item.note,
      codes: item.codes,
    },
    canonical: {
      lengthCm: item.length,
      widthCm: item.shape === 'cylinder' ? item.length : item.width,
      heightCm: item.height,
      weightKg: item.weight,
      maxTopLoadKg: item.maxTopLoad,
    },
    decision: decisions.get(item.key) ?? { kind: 'unresolved' },
  }));
}

const draftDigest = (draft: ImportDraft, preview: ImportPreview) =>
  digestOf({ applyMode: preview.replace ? 'replace' : 'append', rows: draftRows(draft, preview) });

const previewKeyOf = (preview: ImportPreview) =>
  digestOf({
    replace: preview.replace,
    keepSources: preview.keepSources,
    removed: preview.removed.map((row) => row.id),
    catalogAdded: preview.catalogAdded,
    rows: preview.rows.map((row) => ({ key: row.key, cargo: row.cargo, catalogEntry: row.catalogEntry, productId: row.productId })),
  });

export class ImportReviewError extends Error {
  override readonly name = 'ImportReviewError';
}

const unresolved = (preview: ImportPreview) => preview.rows.some((row) => row.decision.kind === 'unresolved');

/**
 * Rebuilds a preview from its remembered inputs and ids, optionally against a
 * newer project and catalogue; throws when it is out of date.
 */
export async function recheckPreview(
  preview: ImportPreview,
  draft: ImportDraft,
  current?: { readonly project: Project; readonly catalog: CatalogState },
): Promise<ImportPreview> {
  const known = remembered.get(preview);
  if (known === undefined) throw new ImportReviewError(IMPORT_TEXTS.outOfDate);
  if ((await digestOf(draft)) !== (await digestOf(known.inputs.draft))) throw new ImportReviewError(IMPORT_TEXTS.outOfDate);
  let missing = false;
  const ids: IdSource = (key) => {
    const id = known.ids.get(key);
    if (id === undefined) missing = true;
    return id ?? '';
  };
  const rebuilt = buildImportPreview({ ...known.inputs, ...(current ?? {}), ids });
  if (missing || rebuilt.blocked.length > 0 || unresolved(rebuilt)) throw new ImportReviewError(IMPORT_TEXTS.outOfDate);
  if ((await digestOf(rebuilt)) !== (await digestOf(preview))) throw new ImportReviewError(IMPORT_TEXTS.outOfDate);
  return rebuilt;
}

export interface ImportApproval {
  readonly approvedAt: string;
  readonly base: ImportBase;
  readonly draftDigest: string;
}

/** Approves a reviewed preview against the base the review was made on; throws with the reason it cannot. */
export async function approveImport(
  draft: ImportDraft,
  preview: ImportPreview,
  base: ImportBase,
): Promise<{ readonly approval: ImportApproval; readonly previewKey: string }> {
  if (preview.blocked.length > 0 || unresolved(preview)) {
    throw new ImportReviewError(preview.blocked[0] ?? IMPORT_TEXTS.chooseItem);
  }
  const known = remembered.get(preview);
  if (known === undefined) throw new ImportReviewError(IMPORT_TEXTS.outOfDate);
  if (!sameBase(base, await importBase(known.inputs.project, known.inputs.catalog))) throw new ImportReviewError(IMPORT_TEXTS.baseChanged);
  await recheckPreview(preview, draft);
  return {
    approval: { approvedAt: new Date().toISOString(), base, draftDigest: await draftDigest(draft, preview) },
    previewKey: await previewKeyOf(preview),
  };
}

/** Whether an approval still holds for this preview, draft and current base. */
export async function approvalValid(
  approval: ImportApproval,
  previewKey: string,
  draft: ImportDraft,
  preview: ImportPreview,
  current: ImportBase,
): Promise<boolean> {
  try {
    return (
      remembered.has(preview) &&
      sameBase(approval.base, current) &&
      approval.draftDigest === (await draftDigest(draft, preview)) &&
      previewKey === (await previewKeyOf(preview))
    );
  } catch {
    return false;
  }
}

// ---- apply ----------------------------------------------------------------------------

export interface ImportApplyPorts {
  /** The active project and the catalogue as they are now. */
  read(): { readonly project: Project; readonly catalog: CatalogState };
  /** Writes the project patch with the catalogue; false when the planner refused it. */
  commit(
    projectId: string,
    patch: Pick<Project, 'cargo' | 'catalogReferences'>,
    catalog: { readonly catalog: readonly CargoItem[]; readonly catalogIdentity: CatalogIdentityMap | undefined },
  ): Promise<boolean>;
  /** The project as stored after the commit. */
  committed(projectId: string): Project | undefined;
  /** Starts the calculation of the active project. */
  calculate(): void;
}

export type ImportApplyResult =
  | { readonly status: 'cancelled' | 'stale' | 'unapproved' | 'failed' }
  | { readonly status: 'blocked'; readonly reason: string }
  | { readonly status: 'applied'; readonly projectId: string; readonly cargoIds: readonly string[]; readonly calculated: boolean };

/** Applies an approved import when nothing it was approved against has changed. */
export async function applyImport(
  preview: ImportPreview,
  draft: ImportDraft,
  approval: { readonly approval: ImportApproval; readonly previewKey: string },
  ports: ImportApplyPorts,
  signal: AbortSignal,
): Promise<ImportApplyResult> {
  if (signal.aborted) return { status: 'cancelled' };
  const current = ports.read();
  const base = await importBase(current.project, current.catalog);
  if (signal.aborted) return { status: 'cancelled' };
  if (!sameBase(base, approval.approval.base)) return { status: 'stale' };
  if (preview.blocked.length > 0) return { status: 'blocked', reason: preview.blocked[0]! };
  if (!(await approvalValid(approval.approval, approval.previewKey, draft, preview, base))) return { status: 'unapproved' };
  let checked: ImportPreview;
  try {
    checked = await recheckPreview(preview, draft, current);
  } catch {
    return { status: 'unapproved' };
  }
  if (signal.aborted) return { status: 'cancelled' };
  const added = checked.rows.flatMap((row) => (row.cargo === null ? [] : [row.cargo]));
  const project = current.project;
  const identity: Record<string, { readonly productId: string; readonly codes: readonly ProductCode[] }> = {
    ...(current.catalog.identity ?? {}),
  };
  const items = new Map(draft.items.map((item) => [item.key, item]));
  for (const row of checked.rows) {
    const entry = row.catalogEntry;
    if (entry === null) continue;
    const codes = items.get(row.key)?.codes ?? [];
    const productId = row.productId ?? entry.id;
    if (codes.length > 0 || productId !== entry.id) identity[entry.id] = { productId, codes };
  }
  const catalog = [...current.catalog.catalog, ...checked.catalogAdded];
  // The planner's commit prunes the references the new list left dangling.
  const patch: Pick<Project, 'cargo' | 'catalogReferences'> = {
    cargo: checked.replace ? added : [...project.cargo, ...added],
    ...(project.catalogReferences === undefined ? {} : { catalogReferences: project.catalogReferences }),
  };
  let written: boolean;
  try {
    written = await ports.commit(project.id, patch, {
      catalog,
      catalogIdentity: prunedIdentity({ catalog, identity }),
    });
  } catch {
    written = false;
  }
  if (!written) return { status: 'failed' };
  const cargoIds = added.map((row) => row.id);
  const stored = ports.committed(project.id);
  const holds = stored !== undefined && cargoIds.every((id) => stored.cargo.some((row) => row.id === id));
  if (holds) ports.calculate();
  return { status: 'applied', projectId: project.id, cargoIds, calculated: holds };
}
