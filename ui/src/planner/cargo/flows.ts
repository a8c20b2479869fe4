// The cargo tab's changes. Each goes through the one write path: a project
// patch (undoable, drops the plan) or, for templates, the workspace write.
// Rows are checked by the engine's project validation before the patch.
import type { CargoItem, Project } from '../../engine';
import { filledText } from './text';
import { activeProjectOf, applyProjectPatch, type WritePorts } from '../state';
import { CARGO_MESSAGES } from './messages';

// i18n-ignore: a copy's name is stored with this suffix in every language.
export const COPY_SUFFIX = ' (копия)';

const newIdOf = (ports: Pick<WritePorts, 'newId'>) => (ports.newId ? ports.newId() : crypto.randomUUID());

const activeOf = (ports: WritePorts): Project => activeProjectOf(ports.store.getState().workspace);

/** The engine's first message for the active project with `cargo`, or undefined when it passes. */
export function cargoProblem(ports: WritePorts, cargo: readonly CargoItem[]): string | undefined {
  return ports.engine.validateProject({ ...activeOf(ports), cargo })[0];
}

/** Replaces the row of the same id or appends it; the first validation message is the toast. */
export async function saveCargoItem(ports: WritePorts, row: CargoItem): Promise<boolean> {
  const { cargo } = activeOf(ports);
  const existing = cargo.some((candidate) => candidate.id === row.id);
  const next = existing ? cargo.map((candidate) => (candidate.id === row.id ? row : candidate)) : [...cargo, row];
  const problem = cargoProblem(ports, next);
  if (problem !== undefined) {
    ports.store.getState().notify(problem, 'warning');
    return false;
  }
  if (!(await applyProjectPatch(ports, { cargo: next }))) return false;
  ports.store.getState().notify(existing ? CARGO_MESSAGES.updated : CARGO_MESSAGES.added, 'success');
  return true;
}

/** A deep copy of the row under a new id, named as a copy; a pallet row is refused with its text. */
export function copyCargoRow(ports: WritePorts, row: CargoItem): CargoItem | null {
  if (row.pallet !== undefined) {
    ports.store.getState().notify(CARGO_MESSAGES.palletCopy, 'warning');
    return null;
  }
  return { ...structuredClone(row), id: newIdOf(ports), name: row.name + COPY_SUFFIX };
}

/** A copy of `row` for a form opened from a catalogue template. */
export function rowFromTemplate(ports: Pick<WritePorts, 'newId'>, template: CargoItem): CargoItem {
  return { ...structuredClone(template), id: newIdOf(ports) };
}

/** Appends a copy of the row to the workspace catalogue; a pallet row is refused with its text. */
export async function saveCargoTemplate(ports: WritePorts, row: CargoItem): Promise<boolean> {
  const state = ports.store.getState();
  if (row.pallet !== undefined) {
    state.notify(CARGO_MESSAGES.palletTemplate, 'warning');
    return false;
  }
  const template: CargoItem = { ...structuredClone(row), id: newIdOf(ports) };
  const { workspace } = state;
  if (!(await state.writeWorkspace({ ...workspace, catalog: [...workspace.catalog, template] }))) return false;
  ports.store.getState().notify(filledText(CARGO_MESSAGES.templateSaved, row.name), 'success');
  return true;
}

/** Swaps the row with its neighbour above (-1) or below (+1) and keeps the list order. */
export async function moveCargoRow(ports: WritePorts, id: string, step: -1 | 1): Promise<boolean> {
  const cargo = [...activeOf(ports).cargo];
  const from = cargo.findIndex((row) => row.id === id);
  const to = from + step;
  if (from < 0 || to < 0 || to >= cargo.length) return false;
  [cargo[from], cargo[to]] = [cargo[to] as CargoItem, cargo[from] as CargoItem];
  if (!(await applyProjectPatch(ports, { cargo, orderMode: 'list' }))) return false;
  ports.store.getState().notify(filledText(CARGO_MESSAGES.moved, to + 1), 'success');
  return true;
}

/**
 * Stores the rows in the order of `ids`. A list that is not the current rows
 * rearranged is refused; an unchanged order closes the dialog without a write.
 */
export async function saveCargoOrder(ports: WritePorts, ids: readonly string[], selectedId: string): Promise<boolean> {
  const state = ports.store.getState();
  if (!state.canEdit()) return false;
  const { cargo } = activeOf(ports);
  const byId = new Map(cargo.map((row) => [row.id, row]));
  if (ids.length !== cargo.length || new Set(ids).size !== ids.length || ids.some((id) => !byId.has(id))) {
    state.notify(CARGO_MESSAGES.orderChanged, 'warning');
    return false;
  }
  if (ids.every((id, index) => cargo[index]?.id === id)) {
    state.closeModal();
    return true;
  }
  const next = ids.map((id) => byId.get(id) as CargoItem);
  if (!(await applyProjectPatch(ports, { cargo: next, orderMode: 'list' }))) return false;
  const after = ports.store.getState();
  after.patch({ selectedCargoId: selectedId });
  after.closeModal();
  after.notify(CARGO_MESSAGES.orderSaved, 'success');
  return true;
}

export async function deleteCargoRow(ports: WritePorts, id: string): Promise<boolean> {
  const { cargo } = activeOf(ports);
  if (!(await applyProjectPatch(ports, { cargo: cargo.filter((row) => row.id !== id) }))) return false;
  const after = ports.store.getState();
  after.closeModal();
  after.notify(CARGO_MESSAGES.deleted, 'success');
  return true;
}

/** The whole cargo after an import, or the text to show: non-numbers first, then the engine's first message. */
export function importedCargo(
  ports: WritePorts,
  rows: readonly CargoItem[],
  replace: boolean,
): { readonly cargo: readonly CargoItem[] } | { readonly error: string } {
  const cargo = replace ? rows : [...activeOf(ports).cargo, ...rows];
  const problem = cargoProblem(ports, cargo);
  return problem === undefined ? { cargo } : { error: problem };
}

/** Stores the imported cargo (already checked by the dialog). */
export async function importCargo(ports: WritePorts, cargo: readonly CargoItem[]): Promise<boolean> {
  if (!(await applyProjectPatch(ports, { cargo }))) return false;
  const after = ports.store.getState();
  after.closeModal();
  after.notify(CARGO_MESSAGES.imported, 'success');
  return true;
}
