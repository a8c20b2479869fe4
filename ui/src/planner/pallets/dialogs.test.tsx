import type { ReactNode } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { box, project } from '../../engine/projects.fixture';
import { compiledEngine, planningEngine } from '../../engine/wasm.fixture';
import type { CargoItem, Project } from '../../engine';
import { translate } from '../../i18n';
import { UnitSystemProvider, type UnitSystem } from '../../units';
import { PlannerProvider } from '../context';
import { createPlannerSelectors, createPlannerStore, type RunState } from '../state';
import { workspaceOf } from '../state/write.fixture';
import { PALLET_TEXTS } from './messages';
import { PalletDetailsDialog, palletDetailsRow } from './PalletDetailsDialog';
import { PalletPlannerDialog } from './PalletPlannerDialog';
import { PalletsButton } from './PalletsButton';
import { PalletBalanceSummary, PalletDrawing } from './PalletViews';

const engine = await planningEngine();
const module = await compiledEngine();
const eur = engine.palletPresets()[0]!.spec;
const random = () => Uint8Array.from({ length: 16 * 20 }, (_, i) => (i * 7 + 3) % 256);

/** The first pallet row the engine builds for `rows` on EUR pallets. */
function palletRow(rows: readonly CargoItem[]): CargoItem {
  const result = engine.palletize(project(rows), { selectedCargoIds: rows.map((row) => row.id), spec: eur }, random(), 'en');
  return result.pallets[0]!;
}
const known = palletRow([box('a', 4, 40, { weight: 12 })]);
const unknownMass = palletRow([box('u', 2, 40, { weight: null })]);

const html = (node: ReactNode, system: UnitSystem = 'metric') => renderToStaticMarkup(<UnitSystemProvider value={system}>{node}</UnitSystemProvider>);

describe('PalletPlannerDialog', () => {
  const dialog = (value: Project) =>
    html(<PalletPlannerDialog project={value} disabled={false} onApply={() => true} onClose={() => {}} engine={engine} module={module} createWorker={() => ({}) as never} />);

  it('offers the box rows that are not pallets, each checked, and can calculate', () => {
    const out = dialog(project([box('a', 3, 40), box('r', 2, 40, { shape: 'cylinder', cylinderKind: 'roll' }), known]));
    expect(out.match(/data-row="/g)).toHaveLength(1);
    expect(out).toContain('data-row="a"');
    expect(out).not.toContain(translate(PALLET_TEXTS.noEligible));
    expect(out).toMatch(/data-testid="pallet-calculate"(?![^>]*disabled)/);
  });

  it('shows the no-rows text for a project of cylinders and pallet rows, and cannot calculate', () => {
    const out = dialog(project([box('r', 2, 40, { shape: 'cylinder', cylinderKind: 'roll' }), known]));
    expect(out).toContain(translate(PALLET_TEXTS.noEligible));
    expect(out).toMatch(/disabled=""[^>]*data-testid="pallet-calculate"|data-testid="pallet-calculate"[^>]*disabled=""/);
  });

  it.each<[UnitSystem, string]>([
    ['metric', translate(PALLET_TEXTS.eurMetric)],
    ['imperial', translate(PALLET_TEXTS.eurImperial, { p0: '47.244', p1: '31.496', p2: '55.116' })],
  ])('gives the EUR reference in %s units', (system, text) => {
    const out = html(
      <PalletPlannerDialog project={project([box('a', 1)])} disabled={false} onApply={() => true} onClose={() => {}} engine={engine} module={module} />,
      system,
    );
    expect(out).toContain(text);
  });
});

describe('pallet views', () => {
  it.each<[string, CargoItem, string[], string[]]>([
    [
      'known masses',
      known,
      // The centre's height is above the deck, not the plan's z of 0.
      [translate(PALLET_TEXTS.gross, { p0: '73' }), `Calculated pallet center of gravity: X 60 / Y 40 / Z ${Number(known.pallet!.massCenter!.z.toFixed(3))} cm.`],
      [translate(PALLET_TEXTS.centerUnknown)],
    ],
    [
      'an unknown carton mass',
      unknownMass,
      [translate(PALLET_TEXTS.grossUnknown, { p0: '25' }), translate(PALLET_TEXTS.centerUnknown)],
      ['Calculated pallet center of gravity'],
    ],
  ])('show the figures and balance of a pallet with %s, and always the stability warning', (_, row, shown, absent) => {
    const out = html(<PalletDetailsDialog cargo={row} disabled={false} onSave={() => {}} onClose={() => {}} engine={engine} />);
    for (const text of [...shown, translate(PALLET_TEXTS.stability), translate(PALLET_TEXTS.linked)]) expect(out).toContain(text);
    for (const text of absent) expect(out).not.toContain(text);
  });

  it('writes the centre and the deck offset in inches for an imperial project', () => {
    const out = html(<PalletBalanceSummary pallet={known.pallet!} engine={engine} />, 'imperial');
    expect(out).toMatch(/Calculated pallet center of gravity: X 23\.622 \/ Y [\d.]+ \/ Z [\d.]+ in\./);
    expect(out).toMatch(/Deck center: 23\.622 \/ 15\.748 in\./);
  });

  it.each([
    ['top', `viewBox="-5 -5 130 90"`, `<rect x="0" y="0" width="120" height="80" fill="#cda36b" stroke="#795a37"></rect>`],
    ['side', `viewBox="-5 -5 130 160"`, `<rect x="0" y="135.6" width="120" height="14.4" fill="#cda36b" stroke="#795a37"></rect>`],
  ] as const)('draws the %s view over the deck with the item steps', (view, box, deck) => {
    const out = renderToStaticMarkup(<PalletDrawing pallet={known.pallet!} view={view} />);
    expect(out).toContain(box);
    expect(out).toContain(deck);
    const item = known.pallet!.items.find((entry) => entry.placement.step === 1)!;
    const y = view === 'top' ? item.placement.y : 150 - 14.4 - item.placement.z - item.placement.height;
    expect(out).toContain(`<rect x="${item.placement.x}" y="${y}" width="${item.placement.length}"`);
    expect(out).toContain(`stroke="#345344" stroke-width="0.3"`);
    expect(out).toContain(`<title>${item.cargo.name} · ${item.sourceInstance}</title>`);
  });
});

describe('palletDetailsRow', () => {
  const footprint = known.length * known.width;

  it.each<[string, number | null, number | undefined]>([
    ['an empty area (unknown)', null, undefined],
    ['an area within the footprint', 1200, 1200],
    ['the whole footprint', footprint, footprint],
  ])('accepts %s, with the name trimmed', (_, area, stored) => {
    const answer = palletDetailsRow(engine, { ...known, bearingArea: 500 }, { name: '  Pallet A ', note: 'dry', bearingArea: area });
    expect('row' in answer).toBe(true);
    const row = (answer as { row: CargoItem }).row;
    expect(row).toMatchObject({ name: 'Pallet A', note: 'dry', pallet: known.pallet });
    expect(row.bearingArea).toBe(stored);
    expect('bearingArea' in row).toBe(stored !== undefined);
  });

  it.each([['above the footprint', footprint + 1], ['zero', 0]])('refuses an area %s with its text', (_, area) => {
    expect(palletDetailsRow(engine, known, { name: 'P', note: '', bearingArea: area })).toEqual({ error: PALLET_TEXTS.bearingInvalid });
  });
});

describe('PalletsButton', () => {
  it.each<[string, readonly CargoItem[], Partial<RunState>, boolean, boolean]>([
    ['idle with a box row', [box('a', 2)], {}, false, false],
    ['while a calculation runs', [box('a', 2)], { calculating: true }, false, true],
    ['while editing is blocked', [box('a', 2)], {}, true, true],
    ['with only cylinders and pallets', [box('r', 1, 40, { shape: 'cylinder', cylinderKind: 'roll' }), known], {}, false, true],
  ])('is enabled only when nothing blocks it: %s', (_, cargo, run, blocked, disabled) => {
    const store = createPlannerStore({ workspace: workspaceOf([project(cargo)]) });
    store.getState().patchRun(run);
    store.getInitialState = store.getState;
    const out = renderToStaticMarkup(
      <PlannerProvider value={{ store, engine, select: createPlannerSelectors(engine) }}>
        <PalletsButton blocked={blocked} />
      </PlannerProvider>,
    );
    store.getState().dispose();
    expect(out).toContain(translate(PALLET_TEXTS.button));
    expect(out.includes('disabled=""')).toBe(disabled);
  });
});
