// What a write drops when the records it refers to are gone: unit-code
// bindings of units that no longer exist, catalogue references of rows that
// were removed, identity entries of catalogue items that were deleted. Each
// answers its input object itself when nothing is dropped, so that the
// engine facade's caches (kept by identity) still hold.
import type { Project } from '../../engine';
import type { Workspace } from '../../workspace';

/** The unit ids of a project: row id, a colon and each instance number. */
function unitIds(project: Project): Set<string> {
  const ids = new Set<string>();
  for (const row of project.cargo) for (let instance = 1; instance <= row.quantity; instance++) ids.add(`${row.id}:${instance}`);
  return ids;
}

/**
 * `next` keeping only the unit-code bindings whose unit exists both in
 * `stored` (the project as it was) and in `next`; every binding goes when the
 * two are different projects.
 */
export function pruneUnitBindings(stored: Project, next: Project): Project {
  const identifiers = next.unitIdentifiers;
  if (identifiers === undefined || identifiers.bindings.length === 0) return next;
  const before = stored.id === next.id ? unitIds(stored) : new Set<string>();
  const after = unitIds(next);
  const kept = identifiers.bindings.filter((binding) => before.has(binding.unitId) && after.has(binding.unitId));
  if (kept.length === identifiers.bindings.length) return next;
  return { ...next, unitIdentifiers: { ...identifiers, bindings: kept } };
}

/**
 * The members of `map` that `keep` accepts: `map` itself when it keeps them
 * all, undefined when none is left, else a new null-prototype map.
 */
function keptMembers<V>(map: Readonly<Record<string, V>>, keep: (key: string, value: V) => boolean): Readonly<Record<string, V>> | undefined {
  const keys = Object.keys(map);
  const kept = keys.filter((key) => keep(key, map[key] as V));
  if (kept.length === 0) return undefined;
  if (kept.length === keys.length) return map;
  const out = Object.create(null) as Record<string, V>;
  for (const key of kept) out[key] = map[key] as V;
  return out;
}

/**
 * The project keeping only the catalogue references of its cargo rows and of
 * the source rows of items on its pallet rows; without the field when none is
 * left.
 */
export function pruneCatalogReferences(project: Project): Project {
  const references = project.catalogReferences;
  if (references === undefined) return project;
  const rows = new Set<string>();
  for (const row of project.cargo) {
    rows.add(row.id);
    for (const item of row.pallet?.items ?? []) rows.add(item.sourceCargoId);
  }
  const kept = keptMembers(references, (key) => rows.has(key));
  if (kept === references) return project;
  const { catalogReferences: _dropped, ...rest } = project;
  return kept === undefined ? rest : { ...rest, catalogReferences: kept };
}

/**
 * The workspace keeping only the identity entries of catalogue items that
 * still exist and say something (a product id other than the item's own id,
 * or codes); without the field when none is left.
 */
export function pruneCatalogIdentity(workspace: Workspace): Workspace {
  const identity = workspace.catalogIdentity;
  if (identity === undefined) return workspace;
  const items = new Set(workspace.catalog.map((item) => item.id));
  const kept = keptMembers(identity, (key, entry) => items.has(key) && (entry.productId !== key || entry.codes.length > 0));
  if (kept === identity) return workspace;
  const { catalogIdentity: _dropped, ...rest } = workspace;
  return kept === undefined ? rest : { ...rest, catalogIdentity: kept };
}
