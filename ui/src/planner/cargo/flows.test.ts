import { describe, expect, it } from 'vitest';
import { box, project } from '../../engine/projects.fixture';
import type { CargoItem } from '../../engine';
import { translatorFor } from '../../i18n';
import { activeProjectOf } from '../state';
import { workspaceOf, writeFixture, type WriteFixture } from '../state/write.fixture';
import { COPY_SUFFIX, copyCargoRow, deleteCargoRow, importCargo, importedCargo, moveCargoRow, saveCargoItem, saveCargoOrder, saveCargoTemplate } from './flows';
import { CARGO_MESSAGES } from './messages';

const english = translatorFor('en');
const active = (fixture: WriteFixture) => activeProjectOf(fixture.store.getState().workspace);
const rows = (count: number) => Array.from({ length: count }, (_, i) => box(`r${i}`, 1, 10));
const palletRow = (): CargoItem => ({
  ...box('pal', 1, 100),
  pallet: {
    version: 1,
    number: 1,
    spec: { preset: 'eur12080', length: 120, width: 80, deckHeight: 14.4, tareWeight: 25, maxHeight: 180, maxGrossWeight: 1000, gap: 0 },
    items: [],
    knownWeight: 10,
    weight: 10,
    massCenter: null,
  },
});

async function fixtureOf(cargo: readonly CargoItem[]) {
  return writeFixture(workspaceOf([project(cargo, { id: 'p1' })]));
}

describe('saving a row', () => {
  it('appends a new row, replaces an edited one, each with its toast and an undo step', async () => {
    const fixture = await fixtureOf([box('a', 1)]);
    expect(await saveCargoItem(fixture.ports, box('b', 2))).toBe(true);
    expect(fixture.store.getState().toast).toBe(CARGO_MESSAGES.added);
    expect(await saveCargoItem(fixture.ports, { ...box('a', 1), name: 'Renamed' })).toBe(true);
    expect(fixture.store.getState().toast).toBe(CARGO_MESSAGES.updated);
    expect(active(fixture).cargo.map((row) => [row.id, row.name])).toEqual([
      ['a', 'Renamed'],
      ['b', 'Box b'],
    ]);
    expect(fixture.store.getState().undoStack.past).toHaveLength(2);
  });

  it('refuses a project the engine refuses with its first message and writes nothing', async () => {
    const fixture = await fixtureOf(rows(500));
    const before = fixture.written.length;
    expect(await saveCargoItem(fixture.ports, box('extra', 1))).toBe(false);
    const first = fixture.engine.validateProject(project([...rows(500), box('extra', 1)]))[0];
    expect(first).toBeDefined();
    expect(fixture.store.getState().toast).toBe(first);
    expect(fixture.written.length).toBe(before);
  });
});

describe('copies and templates', () => {
  it('names a copy with the Russian suffix under a new id, deep copied', async () => {
    const fixture = await fixtureOf([box('a', 1, 100, { massCenter: { x: 1, y: 2, z: 3 } })]);
    const original = active(fixture).cargo[0]!;
    const copy = copyCargoRow({ ...fixture.ports, newId: () => 'fresh' }, original)!;
    expect(copy).toMatchObject({ id: 'fresh', name: 'Box a (копия)' });
    expect(COPY_SUFFIX).toBe(' (копия)');
    expect(copy.massCenter).not.toBe(original.massCenter);
  });

  it('appends a template to the catalogue through the workspace write', async () => {
    const fixture = await fixtureOf([box('a', 1)]);
    expect(await saveCargoTemplate({ ...fixture.ports, newId: () => 'tpl' }, box('a', 1))).toBe(true);
    expect(fixture.store.getState().workspace.catalog.map((row) => row.id)).toEqual(['tpl']);
    expect(english(fixture.store.getState().toast)).toBe('"Box a" saved to catalog templates');
  });

  it('refuses a pallet row for a copy and for a template, with their texts', async () => {
    const fixture = await fixtureOf([box('a', 1)]);
    const before = fixture.written.length;
    expect(copyCargoRow(fixture.ports, palletRow())).toBeNull();
    expect(fixture.store.getState().toast).toBe(CARGO_MESSAGES.palletCopy);
    expect(await saveCargoTemplate(fixture.ports, palletRow())).toBe(false);
    expect(fixture.store.getState().toast).toBe(CARGO_MESSAGES.palletTemplate);
    expect(fixture.written.length).toBe(before);
  });
});

describe('order', () => {
  it('moves a row down with the list order kept and its new position in the toast', async () => {
    const fixture = await fixtureOf(rows(3));
    expect(await moveCargoRow(fixture.ports, 'r0', 1)).toBe(true);
    expect(active(fixture).cargo.map((row) => row.id)).toEqual(['r1', 'r0', 'r2']);
    expect(active(fixture).orderMode).toBe('list');
    expect(english(fixture.store.getState().toast)).toBe('Item moved to # 2. Recalculate loading.');
    expect(await moveCargoRow(fixture.ports, 'r2', 1)).toBe(false);
  });

  it.each<[string, string[]]>([
    ['a row missing', ['r0', 'r1']],
    ['a row twice', ['r0', 'r1', 'r1']],
    ['an unknown row', ['r0', 'r1', 'zz']],
  ])('refuses an order with %s: the list changed', async (_, ids) => {
    const fixture = await fixtureOf(rows(3));
    const before = fixture.written.length;
    expect(await saveCargoOrder(fixture.ports, ids, 'r0')).toBe(false);
    expect(fixture.store.getState().toast).toBe(CARGO_MESSAGES.orderChanged);
    expect(fixture.written.length).toBe(before);
  });

  it('closes on an unchanged order without a write', async () => {
    const fixture = await fixtureOf(rows(3));
    fixture.store.getState().openModal({ type: 'cargoOrder', cargoId: 'r1' });
    const before = fixture.written.length;
    expect(await saveCargoOrder(fixture.ports, ['r0', 'r1', 'r2'], 'r1')).toBe(true);
    expect(fixture.store.getState().modal).toBeNull();
    expect(fixture.written.length).toBe(before);
  });

  it('stores a new order, selects the moved row and closes', async () => {
    const fixture = await fixtureOf(rows(3));
    fixture.store.getState().openModal({ type: 'cargoOrder', cargoId: 'r2' });
    expect(await saveCargoOrder(fixture.ports, ['r2', 'r0', 'r1'], 'r2')).toBe(true);
    const state = fixture.store.getState();
    expect(active(fixture).cargo.map((row) => row.id)).toEqual(['r2', 'r0', 'r1']);
    expect(active(fixture).orderMode).toBe('list');
    expect(state.selectedCargoId).toBe('r2');
    expect(state.modal).toBeNull();
    expect(state.toast).toBe(CARGO_MESSAGES.orderSaved);
  });
});

describe('delete and import', () => {
  it('deletes a row with its toast', async () => {
    const fixture = await fixtureOf(rows(2));
    expect(await deleteCargoRow(fixture.ports, 'r0')).toBe(true);
    expect(active(fixture).cargo.map((row) => row.id)).toEqual(['r1']);
    expect(fixture.store.getState().toast).toBe(CARGO_MESSAGES.deleted);
  });

  it('refuses 10 rows added to 495 with the engine row limit and writes nothing', async () => {
    const fixture = await fixtureOf(rows(495));
    const before = fixture.written.length;
    const imported = Array.from({ length: 10 }, (_, i) => box(`new${i}`, 1, 10));
    const added = importedCargo(fixture.ports, imported, false);
    expect(added).toEqual({ error: fixture.engine.validateProject(project([...rows(495), ...imported]))[0] });
    expect(english((added as { error: string }).error)).toMatch(/500/);
    expect(fixture.written.length).toBe(before);
    // Replacing the list instead passes.
    const replaced = importedCargo(fixture.ports, imported, true);
    expect(replaced).toEqual({ cargo: imported });
    expect(await importCargo(fixture.ports, (replaced as { cargo: CargoItem[] }).cargo)).toBe(true);
    expect(active(fixture).cargo).toHaveLength(10);
    expect(fixture.store.getState().toast).toBe(CARGO_MESSAGES.imported);
  });
});
