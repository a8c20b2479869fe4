import { describe, expect, it } from 'vitest';
import { box, project } from '../../engine/projects.fixture';
import type { CargoItem, PalletRecord, Project } from '../../engine';
import type { Workspace } from '../../workspace';
import { pruneCatalogIdentity, pruneCatalogReferences, pruneUnitBindings } from './pruning';

const binding = (unitId: string) => ({ unitId, kind: 'barcode' as const, value: `C-${unitId}` });
const withCodes = (cargo: readonly CargoItem[], ...units: string[]): Project =>
  project(cargo, { unitIdentifiers: { version: 1, bindings: units.map(binding) } });
const units = (p: Project) => p.unitIdentifiers?.bindings.map((entry) => entry.unitId);

describe('pruneUnitBindings', () => {
  const stored = withCodes([box('a', 3), box('b', 1)], 'a:1', 'a:3', 'b:1');
  it.each<[string, readonly CargoItem[], string[]]>([
    ['a row deleted drops its units', [box('a', 3)], ['a:1', 'a:3']],
    ['a smaller quantity drops the units beyond it', [box('a', 2), box('b', 1)], ['a:1', 'b:1']],
    ['nothing removed keeps every binding', [box('a', 3), box('b', 1)], ['a:1', 'a:3', 'b:1']],
  ])('%s', (_, cargo, expected) => {
    expect(units(pruneUnitBindings(stored, { ...stored, cargo }))).toEqual(expected);
  });

  it('keeps only units that existed before as well', () => {
    // b:2 is bound in the new project, but b had one unit when it was stored.
    const next = withCodes([box('a', 3), box('b', 2)], 'a:1', 'b:2');
    expect(units(pruneUnitBindings(stored, next))).toEqual(['a:1']);
  });

  it('drops every binding between different projects', () => {
    expect(units(pruneUnitBindings(stored, { ...stored, id: 'other' }))).toEqual([]);
  });

  it('answers the same object when nothing is dropped', () => {
    expect(pruneUnitBindings(stored, stored)).toBe(stored);
  });
});

describe('pruneCatalogReferences', () => {
  const reference = (entryId: string) => ({ organizationId: 'org', entryId, version: 1 });
  const pallet = { items: [{ sourceCargoId: 'src', sourceInstance: 1 }] } as unknown as PalletRecord;
  const referenced = (cargo: readonly CargoItem[]) =>
    project(cargo, { catalogReferences: { a: reference('e1'), src: reference('e2'), gone: reference('e3') } });

  it('keeps the references of rows and of the source rows on pallets', () => {
    const pruned = pruneCatalogReferences(referenced([box('a', 1), box('pal', 1, 100, { pallet })]));
    expect(Object.keys(pruned.catalogReferences ?? {})).toEqual(['a', 'src']);
  });

  it('removes the field when no reference is left', () => {
    expect('catalogReferences' in pruneCatalogReferences(referenced([box('x', 1)]))).toBe(false);
  });

  it('answers the same object when every reference is used', () => {
    const p = project([box('a', 1)], { catalogReferences: { a: reference('e1') } });
    expect(pruneCatalogReferences(p)).toBe(p);
  });
});

describe('pruneCatalogIdentity', () => {
  const workspace = (catalogIdentity: NonNullable<Workspace['catalogIdentity']>): Workspace => ({
    version: 1,
    projects: [project([])],
    activeId: 'p1',
    catalog: [box('item', 1), box('plain', 1)],
    plans: {},
    catalogIdentity,
  });

  it.each<[string, NonNullable<Workspace['catalogIdentity']>, string[] | undefined]>([
    [
      'keeps entries of existing items that say something',
      {
        item: { productId: 'P-1', codes: [] },
        plain: { productId: 'plain', codes: [{ scheme: 'gtin', value: '4006381333931' }] },
      },
      ['item', 'plain'],
    ],
    ['drops the entry of a deleted item', { item: { productId: 'P-1', codes: [] }, deleted: { productId: 'P-2', codes: [] } }, ['item']],
    ['drops an entry that only repeats the id', { item: { productId: 'P-1', codes: [] }, plain: { productId: 'plain', codes: [] } }, ['item']],
    ['removes the field when nothing is left', { plain: { productId: 'plain', codes: [] } }, undefined],
  ])('%s', (_, identity, expected) => {
    const pruned = pruneCatalogIdentity(workspace(identity));
    expect(pruned.catalogIdentity === undefined ? undefined : Object.keys(pruned.catalogIdentity)).toEqual(expected);
  });
});
