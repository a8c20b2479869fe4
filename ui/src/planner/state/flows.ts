// Flows that hand results of other pages to the write path: the pallet
// planner's rows, shared catalogue entries and revisions of the cloud team
// and of the team server. Each checks that the project it was prepared for
// is still the one in the store before anything is written.
import { canonicalJson, type CargoItem, type CatalogReference, type Plan, type PlanningEngine, type Project } from '../../engine';
import { applyProjectPatch, commitProjectChange, nowText, stopEngineActivity, withEntry, type WritePorts } from './commit';
import { FLOW_MESSAGES, WRITE_MESSAGES } from './messages';
import { addProject } from './projects';
import { pruneCatalogReferences } from './pruning';
import { filledReason, REASONS } from './reasons';
import { activeProjectOf } from './selectors';
import { EMPTY_UNDO, type SharedProjectLink } from './store';
import { undoSnapshot } from './undo-stack';
import { commitWorkspace, storageErrorOf } from './write';

/** The text a page keeps of the project it started from, to see later whether it changed. */
export const projectText = (project: Project): string => canonicalJson(project);

/**
 * Whether `text` is the JSON text of `project`, whichever writer wrote it
 * (the engine's answers keep the member order they were given).
 */
function isTextOf(project: Project, text: string): boolean {
  const own = projectText(project);
  if (text === own) return true;
  try {
    return canonicalJson(JSON.parse(text)) === own;
  } catch {
    return false;
  }
}

// ---- pallets --------------------------------------------------------------------------

/** Each source unit of a cargo list with the row content it stands for; undefined when a unit occurs twice. */
function sourceUnits(rows: readonly CargoItem[]): Map<string, string> | undefined {
  const units = new Map<string, string>();
  const add = (rowId: string, instance: number, content: object): boolean => {
    const key = `${rowId}\u0000${instance}`;
    if (units.has(key)) return false;
    units.set(key, canonicalJson(content));
    return true;
  };
  for (const row of rows) {
    if (row.pallet === undefined) {
      const content = unitContent(row);
      for (let instance = 1; instance <= row.quantity; instance++) if (!add(row.id, instance, content)) return undefined;
    } else {
      for (const item of row.pallet.items) if (!add(item.sourceCargoId, item.sourceInstance, unitContent(item.cargo))) return undefined;
    }
  }
  return units;
}

/** What one unit of a row is: the row with quantity 1, without a cylinder kind on a box and without a pallet. */
function unitContent(row: Omit<CargoItem, 'cylinderKind' | 'pallet'> & Partial<Pick<CargoItem, 'cylinderKind' | 'pallet'>>): object {
  const { cylinderKind, pallet: _pallet, ...rest } = row;
  return row.shape === 'box' || cylinderKind === undefined ? { ...rest, quantity: 1 } : { ...rest, cylinderKind, quantity: 1 };
}

function samePhysicalUnits(engine: PlanningEngine, before: readonly CargoItem[], after: readonly CargoItem[]): boolean {
  if (!engine.isValidCargoList(before) || !engine.isValidCargoList(after)) return false;
  const a = sourceUnits(before);
  const b = sourceUnits(after);
  if (a === undefined || b === undefined || a.size !== b.size) return false;
  for (const [unit, content] of a) if (b.get(unit) !== content) return false;
  return true;
}

/** The first validation message of `project` as a toast; true when there is none. */
function validOrNotify(ports: WritePorts, project: Project): boolean {
  const first = ports.engine.validateProject(project)[0];
  if (first === undefined) return true;
  ports.store.getState().notify(first, 'warning');
  return false;
}

/**
 * Stores the pallet planner's rows in place of the active project's cargo.
 * `startedFrom` is the JSON text of the project the planner started from; the
 * rows must describe the same physical units as the cargo they replace.
 */
export async function applyPallets(ports: WritePorts, rows: readonly CargoItem[], startedFrom: string): Promise<boolean> {
  const state = ports.store.getState();
  const active = activeProjectOf(state.workspace);
  if (!state.canEdit() || !isTextOf(active, startedFrom)) {
    state.notify(FLOW_MESSAGES.palletProjectChanged, 'warning');
    return false;
  }
  if (!samePhysicalUnits(ports.engine, active.cargo, rows)) {
    state.notify(FLOW_MESSAGES.palletCargoChanged, 'warning');
    return false;
  }
  if (!validOrNotify(ports, { ...active, cargo: rows })) return false;
  if (!(await applyProjectPatch(ports, { cargo: rows }))) return false;
  ports.store.getState().notify(FLOW_MESSAGES.palletsSaved, 'success');
  return true;
}

// ---- shared catalogue entries ---------------------------------------------------------

/** One entry of the cloud team's shared catalogue, chosen with a quantity. */
export interface TeamCatalogChoice {
  readonly entryId: string;
  readonly version: number;
  readonly cargo: CargoItem;
  readonly quantity: number;
}

const MAX_QUANTITY = 2500;

/** Appends copies of shared catalogue entries to the active project, each with its catalogue reference. */
export async function applyTeamCatalogEntries(ports: WritePorts, choices: readonly TeamCatalogChoice[], startedFrom: string): Promise<boolean> {
  const state = ports.store.getState();
  const active = activeProjectOf(state.workspace);
  const org = state.cloudOrg;
  if (org === null || !state.canEdit() || !isTextOf(active, startedFrom)) {
    state.notify(FLOW_MESSAGES.catalogProjectChanged, 'warning');
    return false;
  }
  if (choices.length === 0) {
    state.notify(FLOW_MESSAGES.catalogNoEntries, 'warning');
    return false;
  }
  if (choices.some((c) => c.cargo.pallet !== undefined || !Number.isInteger(c.quantity) || c.quantity < 1 || c.quantity > MAX_QUANTITY)) {
    state.notify(FLOW_MESSAGES.catalogBadEntries, 'warning');
    return false;
  }
  try {
    const newId = ports.newId ?? (() => crypto.randomUUID());
    let references: Readonly<Record<string, CatalogReference>> = active.catalogReferences ?? {};
    const added = choices.map((choice) => {
      const row: CargoItem = { ...structuredClone(choice.cargo), id: newId(), quantity: choice.quantity };
      references = withEntry(references, row.id, { organizationId: org.organization, entryId: choice.entryId, version: choice.version });
      return row;
    });
    const next = pruneCatalogReferences({ ...active, cargo: [...active.cargo, ...added], catalogReferences: references });
    if (!validOrNotify(ports, next)) return false;
    const fields = next.catalogReferences === undefined ? { cargo: next.cargo } : { cargo: next.cargo, catalogReferences: next.catalogReferences };
    if (!(await applyProjectPatch(ports, fields))) return false;
  } catch (error) {
    ports.store.getState().notify(error instanceof Error && error.message !== '' ? error.message : FLOW_MESSAGES.catalogFailed, 'warning');
    return false;
  }
  ports.store.getState().notify(FLOW_MESSAGES.catalogAdded, 'success');
  return true;
}

// ---- revisions ------------------------------------------------------------------------

/** The plan with the project's fingerprint when it still verifies against it, else undefined. */
function planFor(engine: PlanningEngine, project: Project, plan: Plan): Plan | undefined {
  try {
    const refreshed = plan.fingerprint === engine.planFingerprint(project) ? plan : engine.refreshPlanFingerprint(project, plan);
    return engine.verifyPlan(project, refreshed) ? refreshed : undefined;
  } catch {
    return undefined;
  }
}

/** Shows the first vehicle with every step and no selection, playback stopped. */
function showRevision(ports: WritePorts): void {
  ports.store.getState().patch({ containerIndex: 0, visibleStep: Infinity, playing: false, selectedUnitId: null, selectedCargoId: null });
}

/** A revision of the cloud team's shared plans. */
export interface TeamRevision {
  readonly project: Project;
  readonly plan: Plan;
}

/** Opens a cloud team revision locally: over the project of the same id, or as a new project. */
export async function openTeamRevision(ports: WritePorts, revision: TeamRevision): Promise<boolean> {
  const { store, engine } = ports;
  if (!store.getState().canEdit()) return false;
  const project = pruneCatalogReferences({ ...revision.project, updatedAt: nowText(ports) });
  const plan = planFor(engine, project, revision.plan);
  if (plan === undefined) {
    store.getState().notify(WRITE_MESSAGES.layoutRejected, 'warning');
    return false;
  }
  stopEngineActivity(ports);
  const epoch = store.getState().epoch;
  const { workspace } = store.getState();
  const local = workspace.projects.find((candidate) => candidate.id === project.id);
  if (local === undefined) {
    if (!(await addProject(ports, project, plan))) return false;
  } else {
    const previous = undoSnapshot(local, workspace.plans[local.id]);
    if (!(await commitProjectChange(ports, { project, plan, reason: REASONS.cloudTeamVersion }))) return false;
    if (store.getState().epoch !== epoch) return false;
    const latest = store.getState().workspace;
    if (latest.activeId !== project.id && !(await commitWorkspace(store, { ...latest, activeId: project.id }, ports.savedAt))) return false;
    store.setState({ undoStack: { past: [previous], future: [] } });
  }
  if (store.getState().epoch !== epoch) return false;
  showRevision(ports);
  store.getState().patch({ page: 'planner' });
  store.getState().notify(FLOW_MESSAGES.teamVersionOpen, 'success');
  return true;
}

/** A revision of a team server project, as the team server page hands it over. */
export interface SharedRevision {
  readonly projectId: string;
  readonly id: string;
  readonly number: number;
  readonly project: Project;
  readonly plan: Plan;
}

/**
 * The local project a server project opens into: the one linked to it, else
 * a project of the revision's id that no link claims, else "shared-" and the
 * server project's id.
 */
export function sharedLocalId(
  links: ReadonlyMap<string, SharedProjectLink>,
  projects: readonly Project[],
  revision: Pick<SharedRevision, 'projectId' | 'project'>,
): string {
  const exists = (id: string) => projects.some((project) => project.id === id);
  for (const [localId, link] of links) if (link.projectId === revision.projectId && exists(localId)) return localId;
  const own = revision.project.id;
  if (exists(own) && !links.has(own)) return own;
  return `shared-${revision.projectId}`;
}

/** Opens a team server revision as a local project and remembers the link. */
export async function openSharedRevision(ports: WritePorts, revision: SharedRevision): Promise<boolean> {
  const { store, engine } = ports;
  const state = store.getState();
  if (!state.canEdit()) return false;
  const { workspace, sharedLinks } = state;
  const localId = sharedLocalId(sharedLinks, workspace.projects, revision);
  const project = pruneCatalogReferences({ ...revision.project, id: localId });
  const plan = planFor(engine, project, revision.plan);
  if (plan === undefined) {
    state.notify(WRITE_MESSAGES.layoutRejected, 'warning');
    return false;
  }
  const local = workspace.projects.find((candidate) => candidate.id === localId);
  let histories = workspace.histories;
  if (local !== undefined) {
    try {
      const before = { project: local, plan: workspace.plans[localId] ?? null };
      const reason = filledReason(REASONS.sharedVersion, revision.number);
      histories = withEntry(histories, localId, engine.recordHistoryChange(histories?.[localId], before, { project, plan }, reason));
    } catch (error) {
      store.setState({ storageError: storageErrorOf(error) });
      return false;
    }
  }
  stopEngineActivity(ports);
  const next = {
    ...workspace,
    projects: local === undefined ? [...workspace.projects, project] : workspace.projects.map((p) => (p === local ? project : p)),
    activeId: localId,
    plans: withEntry(workspace.plans, localId, plan),
    ...(histories === undefined ? {} : { histories }),
  };
  if (!(await commitWorkspace(store, next, ports.savedAt))) return false;
  const links = new Map(store.getState().sharedLinks);
  links.set(localId, { projectId: revision.projectId, baseRevision: revision.id, number: revision.number });
  store.getState().patch({ sharedLinks: links });
  try {
    ports.saveSharedLinks?.(links);
  } catch {
    store.getState().notify(FLOW_MESSAGES.sharedLinkNotSaved, 'warning');
  }
  store.getState().patch({ undoStack: EMPTY_UNDO });
  showRevision(ports);
  return true;
}

/**
 * The team server page's callbacks for the render of `epoch`: a revision
 * handed over after the workspace was restored is dropped.
 */
export function sharedRevisionCallbacks(ports: WritePorts, epoch: number) {
  const open = async (revision: SharedRevision): Promise<boolean> => {
    if (ports.store.getState().epoch !== epoch) return false;
    const opened = await openSharedRevision(ports, revision);
    if (opened) ports.store.getState().patch({ page: 'planner' });
    return opened;
  };
  return {
    onOpen: open,
    onLinked: (revision: SharedRevision): void => {
      void open(revision);
    },
  };
}
