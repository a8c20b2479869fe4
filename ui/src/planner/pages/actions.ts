// What the projects, catalogue and help pages do. Every write goes through
// the planner's write path (a workspace write, a project patch or adding a
// project); exports go out through the host's export command.
import { deliveryOutcome, type DeliveryResult, fileActionMessage } from '../../shell';
import type { DesktopBridge } from '../../bridge';
import type { CargoItem, Project } from '../../engine';
import { translate, translateText } from '../../i18n';
import { exportCargoCsv as deliverCargoCsv, exportProjectFile, FileRefusal, importProjectFile, type PickedFile } from '../../workspace';
import {
  activeProjectOf,
  addProject,
  applyProjectPatch,
  commitWorkspace,
  WAIT_FOR_SAVING,
  WORKSPACE_CHANGED,
  type PlannerStore,
  type WritePorts,
} from '../state';
import { PAGE_MESSAGES, PROJECT_COPY_SUFFIX } from './messages';

/** What the exports need: the store, the engine's file checks and the host's bridge. */
export interface ExportPorts {
  readonly store: PlannerStore;
  readonly engine: WritePorts['engine'];
  /** Null without the shell: nothing is delivered and nothing reported. */
  readonly bridge: DesktopBridge | null;
}

const newIdOf = (ports: Pick<WritePorts, 'newId'>): string => (ports.newId ? ports.newId() : crypto.randomUUID());
const nowText = (ports: Pick<WritePorts, 'now'>): string => (ports.now ? ports.now() : new Date().toISOString());

/** A source text with its parameter filled in, still recognisable by `translate`. */
const filledText = (key: string, p0: string | number): string => translateText('ru', key, { p0 });

/** The edit gate, with the waiting message when it is closed. */
function gateOpen(store: PlannerStore): boolean {
  const state = store.getState();
  if (state.canEdit()) return true;
  state.notify(WAIT_FOR_SAVING, 'warning');
  return false;
}

/** Delivers through the export port; a thrown delivery counts as `internal`. The outcome's message is the toast. */
async function reportExport(store: PlannerStore, deliver: () => Promise<DeliveryResult>): Promise<DeliveryResult> {
  let result: DeliveryResult;
  try {
    result = await deliver();
  } catch {
    result = { status: 'error', error: { code: 'internal' } };
  }
  const { message, tone } = fileActionMessage('exportFile', deliveryOutcome(result));
  if (message !== null) store.getState().notify(message, tone === 'success' ? 'success' : 'warning');
  return result;
}

/**
 * Downloads a project file. Without `projectId` it is the active project
 * with its current plan (the export menu, the storage warning's copy); with
 * it, that project with its stored plan (the projects page). Either way the
 * file keeps the plan only while it verifies, and the project's history.
 */
export async function exportProjectJson(ports: ExportPorts, projectId?: string): Promise<DeliveryResult | null> {
  const { store, engine, bridge } = ports;
  if (bridge === null) return null;
  const { workspace } = store.getState();
  const project = projectId === undefined ? activeProjectOf(workspace) : workspace.projects.find((candidate) => candidate.id === projectId);
  if (project === undefined) return null;
  const stored = workspace.plans[project.id];
  const plan = projectId === undefined ? (engine.isCurrentPlan(project, stored) ? stored : undefined) : stored;
  const history = workspace.histories?.[project.id];
  return reportExport(store, () => exportProjectFile(project, plan, history, engine, bridge));
}

/** Downloads the active project's cargo rows as CSV. */
export async function exportCargoCsv(ports: ExportPorts): Promise<DeliveryResult | null> {
  const { store, bridge } = ports;
  if (bridge === null) return null;
  const rows = activeProjectOf(store.getState().workspace).cargo;
  return reportExport(store, () => deliverCargoCsv(rows, bridge));
}

/** Adds a new project of the engine, named in the current language. */
export async function addNewProject(ports: WritePorts): Promise<boolean> {
  if (!gateOpen(ports.store)) return false;
  const seed = ports.engine.newProject();
  return addProject(ports, { ...seed, name: translate(seed.name) });
}

/** Adds a deep copy of a project under a new id, named as a copy; it becomes the active project. */
export async function duplicateProject(ports: WritePorts, projectId: string): Promise<boolean> {
  const { store } = ports;
  if (!gateOpen(store)) return false;
  const source = store.getState().workspace.projects.find((candidate) => candidate.id === projectId);
  if (source === undefined) return false;
  const copy: Project = { ...structuredClone(source), id: newIdOf(ports), name: source.name + PROJECT_COPY_SUFFIX, updatedAt: nowText(ports) };
  if (!(await addProject(ports, copy))) return false;
  store.getState().notify(PAGE_MESSAGES.projectCopied, 'success');
  return true;
}

/** The toast text of a failed import: the refusal's texts one per line, the error's message, or the general text. */
function importFailureText(error: unknown): string {
  if (error instanceof FileRefusal) {
    return error.texts.length === 1 ? (error.texts[0] as string) : error.texts.map((text) => translate(text)).join('\n');
  }
  return error instanceof Error && error.message !== '' ? error.message : PAGE_MESSAGES.importFailed;
}

/**
 * Reads a project file as a new project with its plan and history. The file
 * goes whole to the project file reader, which checks its size before
 * reading; a workspace restored meanwhile stops the import.
 */
export async function importProjectJson(ports: WritePorts, file: PickedFile): Promise<boolean> {
  const { store, engine } = ports;
  const epoch = store.getState().epoch;
  let content: Awaited<ReturnType<typeof importProjectFile>>;
  try {
    content = await importProjectFile(file, engine, { newId: () => newIdOf(ports), now: () => nowText(ports) });
  } catch (error) {
    store.getState().notify(importFailureText(error), 'warning');
    return false;
  }
  if (store.getState().epoch !== epoch) {
    store.getState().notify(WORKSPACE_CHANGED, 'warning');
    return false;
  }
  if (!gateOpen(store)) return false;
  if (!(await addProject(ports, content.project, content.plan, content.history))) return false;
  store.getState().notify(PAGE_MESSAGES.projectImported, 'success');
  return true;
}

// ---- the cargo catalogue ----------------------------------------------------------------

/** Rows counted as the same catalogue entry: equal name, sizes and shape. */
export const catalogKey = (row: Pick<CargoItem, 'name' | 'length' | 'width' | 'height' | 'shape'>): string =>
  JSON.stringify([row.name, row.length, row.width, row.height, row.shape]);

const catalogCopy = (ports: Pick<WritePorts, 'newId'>, row: CargoItem): CargoItem => ({ ...structuredClone(row), id: newIdOf(ports) });

/**
 * Appends copies of the active project's rows that are not pallets and not
 * yet in the catalogue (a row equal to one copied just before counts as in it).
 */
export async function saveProjectCargo(ports: WritePorts): Promise<boolean> {
  const { store } = ports;
  if (!gateOpen(store)) return false;
  const { workspace } = store.getState();
  const known = new Set(workspace.catalog.map(catalogKey));
  const added: CargoItem[] = [];
  for (const row of activeProjectOf(workspace).cargo) {
    const key = catalogKey(row);
    if (row.pallet !== undefined || known.has(key)) continue;
    known.add(key);
    added.push(catalogCopy(ports, row));
  }
  if (added.length === 0) {
    store.getState().notify(PAGE_MESSAGES.catalogNothingNew);
    return false;
  }
  if (!(await commitWorkspace(store, { ...workspace, catalog: [...workspace.catalog, ...added] }, ports.savedAt))) return false;
  store.getState().notify(filledText(PAGE_MESSAGES.catalogSaved, added.length), 'success');
  return true;
}

/** The empty catalogue's button: the catalogue becomes copies of the active project's rows that are not pallets. */
export async function fillCatalogFromProject(ports: WritePorts): Promise<boolean> {
  const { store } = ports;
  if (!gateOpen(store)) return false;
  const { workspace } = store.getState();
  // Filled meanwhile: only what is new is added.
  if (workspace.catalog.length > 0) return saveProjectCargo(ports);
  const copies = activeProjectOf(workspace)
    .cargo.filter((row) => row.pallet === undefined)
    .map((row) => catalogCopy(ports, row));
  if (copies.length === 0) {
    store.getState().notify(PAGE_MESSAGES.catalogNothingNew);
    return false;
  }
  if (!(await commitWorkspace(store, { ...workspace, catalog: copies }, ports.savedAt))) return false;
  store.getState().notify(PAGE_MESSAGES.catalogFilled, 'success');
  return true;
}

/** Appends a copy of a catalogue item under a new id to the active project, which must pass validation. */
export async function addCatalogItemToProject(ports: WritePorts, itemId: string): Promise<boolean> {
  const { store, engine } = ports;
  if (!gateOpen(store)) return false;
  const { workspace } = store.getState();
  const item = workspace.catalog.find((candidate) => candidate.id === itemId);
  if (item === undefined) return false;
  const active = activeProjectOf(workspace);
  const cargo = [...active.cargo, catalogCopy(ports, item)];
  const first = engine.validateProject({ ...active, cargo })[0];
  if (first !== undefined) {
    store.getState().notify(first, 'warning');
    return false;
  }
  if (!(await applyProjectPatch(ports, { cargo }))) return false;
  store.getState().notify(filledText(PAGE_MESSAGES.catalogItemAdded, item.name), 'success');
  return true;
}

/** Removes an item from the catalogue (its product codes go with it). */
export async function deleteCatalogItem(ports: WritePorts, itemId: string): Promise<boolean> {
  const { store } = ports;
  const { workspace } = store.getState();
  if (!workspace.catalog.some((item) => item.id === itemId)) return false;
  const next = { ...workspace, catalog: workspace.catalog.filter((item) => item.id !== itemId) };
  if (!(await commitWorkspace(store, next, ports.savedAt))) return false;
  store.getState().notify(PAGE_MESSAGES.catalogItemRemoved, 'success');
  return true;
}

// ---- the help page ----------------------------------------------------------------------

/** Adds the engine's older equipment example (named in the current language) and calculates it once added. */
export async function addLegacyExample(ports: WritePorts, calculateLayout: (project: Project) => boolean): Promise<boolean> {
  if (!gateOpen(ports.store)) return false;
  const demo = ports.engine.demoProject();
  if (!(await addProject(ports, { ...demo, name: translate(demo.name) }))) return false;
  calculateLayout(activeProjectOf(ports.store.getState().workspace));
  return true;
}

/** Raises the freight page's compose signal and shows that page. */
export function requestTransport(store: PlannerStore): void {
  const state = store.getState();
  state.patch({ freightCompose: state.freightCompose + 1 });
  state.showPage('linkport');
}
