import { describe, expect, it } from 'vitest';
import { box, project } from '../engine/projects.fixture';
import type { CargoItem, PalletizeResult, PalletSpec, Project } from '../engine/records';
import { planningEngine } from '../engine/wasm.fixture';
import { translateEnglish } from '../i18n/worker';
import { languageCatalog, PALLETS_ERROR, palletLocaleOf, servePalletsRequest, type PalletsReply, type PalletsRequest, type RandomBytes } from './pallets';

const workerEngine = () => planningEngine((key, params) => translateEnglish(key, params));
const engine = await workerEngine();
const presets = engine.palletPresets();
const eur: PalletSpec = presets[0]!.spec;

/** Twelve cartons that do not stack: two pallets of six on an EUR deck; a second row is left alone. */
const cartons = project([box('a', 12, 40, { stackable: false, weight: 12 }), box('b', 2, 30)]);
const onePallet = project([box('a', 6, 40, { weight: 5 }), box('b', 2, 30)]);

function request(subject: Project, extra: Partial<PalletsRequest> = {}, selected: readonly string[] = ['a']): PalletsRequest {
  return { project: subject, language: 'en', options: { selectedCargoIds: selected, spec: eur }, ...extra };
}

/** Serves the way the worker does: the catalogue of the request's language first. */
async function serve(subject: PalletsRequest, random?: RandomBytes): Promise<PalletsReply[]> {
  const own = await workerEngine();
  const catalog = await languageCatalog(palletLocaleOf(subject));
  const replies: PalletsReply[] = [];
  servePalletsRequest(own, subject, catalog, (reply) => replies.push(reply), random);
  return replies;
}

async function result(subject: PalletsRequest): Promise<PalletizeResult> {
  const replies = await serve(subject);
  expect(replies).toHaveLength(1);
  return (replies[0] as { result: PalletizeResult }).result;
}

describe('pallets worker', () => {
  it('answers one result whose pallet rows replace the selected row in a project that validates', async () => {
    const answer = await result(request(cartons));
    expect(answer.sourceUnits).toBe(12);
    expect(answer.unplaced).toEqual([]);
    expect(answer.pallets).toHaveLength(2);
    expect(answer.cargo.map((row) => row.id)).toEqual(['b', ...answer.pallets.map((row) => row.id)]);
    expect(engine.validateProject({ ...cartons, cargo: answer.cargo })).toEqual([]);
    const ids = answer.pallets.map((row) => row.id);
    expect(new Set(ids).size).toBe(2);
    for (const id of ids) expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  });

  it('gives the source project as the text of the posted project, in its own key order', async () => {
    // Keys out of sorted order: a canonical re-writing would differ.
    const { cargo, ...rest } = onePallet;
    const subject = { cargo, ...rest } as Project;
    expect((await result(request(subject))).sourceProject).toBe(JSON.stringify(subject));
  });

  it.each([
    ['de', 'Palette 1'],
    ['ru', 'Поддон 1'],
    ['en', 'Pallet 1'],
    ['de-DE', 'Pallet 1'],
    [undefined, 'Pallet 1'],
  ])('names pallets in the request language %s (English for anything else)', async (language, name) => {
    const answer = await result({ ...request(onePallet), language: language as string });
    expect(answer.pallets.map((row) => row.name)).toEqual([name]);
    // Warnings stay source texts, whatever the language.
    expect(answer.warnings).toContain('Прочность настила, крепление коробок и пригодность поддона проверяйте отдельно. Максимальная масса и высота задаются пользователем.');
  });

  it.each([
    ['en', 'A project can contain up to 2500 source units, including pallet contents.'],
    ['de', 'Ein Projekt kann bis zu 2500 Ursprungspackstücke enthalten, einschließlich des Inhalts der Paletten.'],
  ])('renders the source-unit limit in %s', async (language, text) => {
    const subject = project([box('a', 2000, 10), box('b', 501, 10)]);
    expect(await serve({ ...request(subject), language })).toEqual([{ error: text }]);
  });

  it.each<[string, PalletsRequest, string]>([
    ['a pallet without tare', request(onePallet, { options: { selectedCargoIds: ['a'], spec: presets[1]!.spec } }), 'Укажите массу пустого поддона перед расчётом.'],
    ['a repeated row', request(onePallet, {}, ['a', 'a']), 'Выберите груз для укладки на поддоны.'],
    ['a roll', request(project([box('r', 2, 40, { shape: 'cylinder', cylinderKind: 'roll' })]), { language: 'de' }, ['r']), 'Выберите обычный прямоугольный груз для укладки на поддоны.'],
  ])('refuses %s with its source text', async (_, subject, text) => {
    expect(await serve(subject)).toEqual([{ error: text }]);
  });

  it('leaves the cargo as received when a carton is too tall for the pallet', async () => {
    const subject = project([box('tall', 2, 40, { height: 140 }), box('a', 2, 40)]);
    const answer = await result(request(subject, {}, ['tall', 'a']));
    expect(answer.cargo).toEqual(subject.cargo);
    expect(answer.unplaced.map((u) => `${u.cargoId}:${u.instance}`)).toEqual(['tall:1', 'tall:2']);
  });

  it('centres the centre of gravity of a pallet of known weights on the deck', async () => {
    // Two unequal cartons side by side: the load shifts until its centre of gravity, not its footprint, is central.
    const subject = project([box('a', 1, 30, { weight: 30, stackable: false }), box('c', 1, 30, { weight: 10, stackable: false })]);
    const answer = await result(request(subject, { options: { selectedCargoIds: ['a', 'c'], spec: eur, mixed: true } }));
    const [pallet] = answer.pallets as CargoItem[];
    const offset = engine.palletCenterOffset(pallet!.pallet!);
    expect(offset.target).toEqual({ x: 60, y: 40, z: 0 });
    expect(offset.offset!.x).toBeCloseTo(0, 6);
    expect(offset.offset!.y).toBeCloseTo(0, 6);
  });

  it.each<[string, PalletsRequest, RandomBytes | undefined]>([
    ['a request that is no record', null as unknown as PalletsRequest, undefined],
    ['options that are no record', { ...request(onePallet), options: 'all' as unknown as PalletsRequest['options'] }, undefined],
    ['a project with a non-finite number', request(project([box('a', 1, 40, { weight: Number.POSITIVE_INFINITY })])), undefined],
    ['too few random bytes for the pallet ids', request(cartons), (count) => new Uint8Array(Math.min(count, 16))],
  ])('answers %s with the pallets error', async (_, subject, random) => {
    expect(await serve(subject, random)).toEqual([{ error: PALLETS_ERROR }]);
  });
});

describe('pallet operations of the facade', () => {
  it('lists the pallet presets in their fixed order', () => {
    expect(presets.map((p) => [p.id, p.name, p.spec.tareWeight])).toEqual([
      ['eur12080', 'EUR 120 × 80', 25],
      ['metric120100', '120 × 100', null],
      ['us4840', 'US 48 × 40', null],
    ]);
  });
});
