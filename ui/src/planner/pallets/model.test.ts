import { describe, expect, it, vi } from 'vitest';
import { box, project } from '../../engine/projects.fixture';
import { compiledEngine, planningEngine } from '../../engine/wasm.fixture';
import type { CargoItem, PalletizeResult, Project } from '../../engine';
import { translateEnglish } from '../../i18n/worker';
import { languageCatalog, servePalletsRequest, type PalletsEnvelope, type PalletsReply, type PalletsRequest } from '../../workers';
import { FakeWorker, type Serve } from '../../workers/fake-worker.fixture';
import { activeProjectOf, applyPallets } from '../state';
import { workspaceOf, writeFixture } from '../state/write.fixture';
import { PALLET_TEXTS } from './messages';
import { PalletPlannerModel, type PalletPlannerPorts } from './model';

const engine = await planningEngine((key, params) => translateEnglish(key, params));
const module = await compiledEngine();
const english = await languageCatalog('en');

type Worker = FakeWorker<PalletsRequest, PalletsReply, PalletsEnvelope>;

/** Twelve cartons that do not stack (two EUR pallets of six) and a row of cartons of 30 cm. */
const cartons = project([box('a', 12, 40, { stackable: false, weight: 12 }), box('b', 2, 30)]);
const serveReal: Serve<PalletsRequest, PalletsReply> = (request, post) => servePalletsRequest(engine, request, english, post);

function harness(value: Project, serve: Serve<PalletsRequest, PalletsReply> = serveReal, ports: Partial<PalletPlannerPorts> = {}) {
  const workers: Worker[] = [];
  const onClose = vi.fn();
  const onApply = vi.fn<PalletPlannerPorts['onApply']>(() => true);
  const model = new PalletPlannerModel(
    {
      engine,
      module,
      createWorker: () => {
        // Replies wait until the test releases them.
        const worker: Worker = new FakeWorker(serve, true);
        workers.push(worker);
        return worker;
      },
      language: () => 'en',
      onApply,
      onClose,
      ...ports,
    },
    value,
  );
  const state = () => model.store.getState();
  const last = () => workers.at(-1)!;
  return { model, workers, state, last, onClose, onApply };
}

/** A harness whose run has answered with a preview. */
function previewed(value: Project = cartons) {
  const h = harness(value);
  h.model.calculate();
  h.last().release();
  expect(h.state().result).not.toBeNull();
  return h;
}

describe('a run', () => {
  it('posts a copy of the project with the locale and options, and shows the first pallet of its answer', () => {
    const h = harness(cartons);
    expect(h.state().selected).toEqual(['a', 'b']);
    h.model.toggleRow('b');
    h.model.calculate();
    expect(h.state().running).toBe(true);
    const { module: posted, request } = h.last().posted[0]!;
    expect(posted).toBe(module);
    expect(request.project).toEqual(cartons);
    expect(request.project).not.toBe(cartons);
    expect(request).toMatchObject({ language: 'en', options: { selectedCargoIds: ['a'], spec: engine.palletPresets()[0]!.spec, mixed: false } });
    h.last().release();
    expect(h.last().terminated).toBe(true);
    expect(h.state()).toMatchObject({ running: false, shown: 0, message: '' });
    expect(h.state().result!.pallets).toHaveLength(2);
    expect(h.model.canApply(false)).toBe(true);
  });

  it('clears the preview when the project changes, and ends a running worker whose late reply is then dropped', () => {
    const shown = previewed();
    shown.model.setProject({ ...cartons, name: 'Renamed' });
    expect(shown.state().result).toBeNull();
    expect(shown.model.canApply(false)).toBe(false);

    const h = harness(cartons);
    h.model.calculate();
    // The row b leaves, a stays: the choice keeps only rows still there.
    h.model.setProject({ ...cartons, cargo: [cartons.cargo[0]!] });
    expect(h.last().terminated).toBe(true);
    expect(h.state()).toMatchObject({ running: false, result: null, selected: ['a'] });
    h.last().release();
    expect(h.last().delivered).toHaveLength(1);
    expect(h.state().result).toBeNull();
  });

  it('keeps a preview when the project is rendered again with the same text', () => {
    const h = previewed();
    h.model.setProject(structuredClone(cartons));
    expect(h.state().result).not.toBeNull();
  });

  it.each<[string, (h: ReturnType<typeof harness>) => void]>([
    ['a stop', (h) => h.model.stop()],
    ['a spec edit', (h) => h.model.setSpecField('gap', 1)],
    ['the mixed flag', (h) => h.model.setMixed(true)],
    ['closing', (h) => h.model.close()],
  ])('drops the reply of a run superseded by %s', (_, supersede) => {
    const h = harness(cartons);
    h.model.calculate();
    const first = h.last();
    supersede(h);
    expect(first.terminated).toBe(true);
    first.release();
    expect(first.delivered).toHaveLength(1);
    expect(h.state().result).toBeNull();
  });

  it('takes only the latest run when an older reply arrives after it started', () => {
    const h = harness(cartons);
    h.model.calculate();
    const older = h.last();
    h.model.stop();
    h.model.toggleRow('b');
    h.model.calculate();
    expect(h.workers).toHaveLength(2);
    older.release();
    expect(h.state().running).toBe(true);
    h.last().release();
    expect(h.state().result!.pallets.every((row) => row.pallet!.items.every((item) => item.sourceCargoId === 'a'))).toBe(true);
  });

  it.each<[string, Partial<PalletPlannerPorts>, (w: Worker) => void, string]>([
    ['no worker can be started', { createWorker: () => { throw new Error('no workers'); } }, () => {}, PALLET_TEXTS.couldNotCalculate],
    ['the worker fails', {}, (w) => w.fail(), PALLET_TEXTS.couldNotCalculate],
  ])('shows the calculation failure when %s', (_, ports, act, text) => {
    const h = harness(cartons, serveReal, ports);
    h.model.calculate();
    if (h.workers.length > 0) act(h.last());
    expect(h.state()).toMatchObject({ running: false, result: null, message: text });
  });
});

describe('what a reply gives', () => {
  /** Serves on the real engine, then changes the result before it is posted. */
  const altered =
    (change: (result: PalletizeResult) => PalletizeResult): Serve<PalletsRequest, PalletsReply> =>
    (request, post) =>
      serveReal(request, (reply) => post('result' in reply ? { result: change(reply.result) } : reply));
  const heavier = (row: CargoItem): CargoItem => ({ ...row, weight: (row.weight ?? 0) + 1 });

  it.each<[string, (result: PalletizeResult) => PalletizeResult]>([
    ['a pallet row whose mass is not its pallet’s', (r) => ({ ...r, pallets: [heavier(r.pallets[0]!), ...r.pallets.slice(1)] })],
    ['a pallet row of the new cargo that is stackable', (r) => ({ ...r, cargo: r.cargo.map((row) => (row.pallet ? { ...row, stackable: true } : row)) })],
    ['the text of another project', (r) => ({ ...r, sourceProject: JSON.stringify({ ...cartons, name: 'Other' }) })],
  ])('refuses %s with the validation text', (_, change) => {
    const h = harness(cartons, altered(change));
    h.model.calculate();
    h.last().release();
    expect(h.state()).toMatchObject({ running: false, result: null, message: PALLET_TEXTS.failedValidation });
  });

  it.each<[string, (h: ReturnType<typeof harness>) => void, string]>([
    ['an emptied length counts as 0', (h) => h.model.setSpecField('length', null), 'Проверьте размеры поддона, высоту, массу и ограничения.'],
    ['a preset whose tare is unknown', (h) => h.model.choosePreset('metric120100'), 'Укажите массу пустого поддона перед расчётом.'],
  ])('answers the engine’s refusal when %s, with nothing to apply', (_, edit, text) => {
    const h = harness(cartons);
    edit(h);
    h.model.calculate();
    h.last().release();
    expect(h.state()).toMatchObject({ running: false, result: null, message: text });
    expect(h.model.canApply(false)).toBe(false);
  });

  it('keeps a result with an unplaced unit from being applied', async () => {
    const tall = project([box('tall', 1, 40, { height: 140 }), box('a', 2, 40)]);
    const h = previewed(tall);
    expect(h.state().result!.unplaced).toHaveLength(1);
    expect(h.model.canApply(false)).toBe(false);
    await h.model.apply();
    expect(h.onApply).not.toHaveBeenCalled();
  });
});

describe('spec edits', () => {
  it('makes the pallet custom on a field edit and clears preview and message; a preset copies its spec', () => {
    const h = previewed();
    h.model.setSpecField('length', 110);
    expect(h.state()).toMatchObject({ result: null, message: '', spec: { preset: 'custom', length: 110, width: 80 } });
    h.model.setSpecField('tareWeight', null);
    expect(h.state().spec.tareWeight).toBeNull();
    h.model.choosePreset('us4840');
    expect(h.state().spec).toEqual(engine.palletPresets()[2]!.spec);
    h.model.choosePreset('custom');
    expect(h.state().spec).toEqual({ ...engine.palletPresets()[2]!.spec, preset: 'custom' });
  });

  it('cannot calculate a project of cylinders and pallet rows only', () => {
    const palletRow = previewed().state().result!.pallets[0]!;
    const h = harness(project([box('r', 2, 40, { shape: 'cylinder', cylinderKind: 'roll' }), palletRow]));
    expect(h.state().selected).toEqual([]);
    expect(h.model.canCalculate(false)).toBe(false);
    h.model.calculate();
    expect(h.workers).toHaveLength(0);
  });
});

describe('apply', () => {
  it.each<[string, PalletPlannerPorts['onApply'], boolean, string]>([
    ['stored', () => true, true, ''],
    ['refused', () => false, false, PALLET_TEXTS.couldNotSave],
    ['failed', () => Promise.reject(new Error('write failed')), false, PALLET_TEXTS.couldNotSave],
  ])('hands the result’s cargo and source over; %s', async (_, onApply, closed, message) => {
    const spy = vi.fn(onApply);
    const h = harness(cartons, serveReal, { onApply: spy });
    h.model.calculate();
    h.last().release();
    const result = h.state().result!;
    await h.model.apply();
    expect(spy).toHaveBeenCalledWith(result.cargo, result.sourceProject);
    expect(h.onClose).toHaveBeenCalledTimes(closed ? 1 : 0);
    expect(h.state()).toMatchObject({ saving: false, message });
  });

  it('stores the pallet rows through the write path, and an older preview is refused there', async () => {
    const fixture = await writeFixture(workspaceOf([cartons]));
    const onApply = (cargo: readonly CargoItem[], source: string) => applyPallets(fixture.ports, cargo, source);
    const h = harness(cartons, serveReal, { onApply });
    h.model.calculate();
    h.last().release();
    // The project changes in the store before the dialog sees it.
    await fixture.store.getState().writeWorkspace(workspaceOf([{ ...cartons, name: 'Renamed' }]));
    await h.model.apply();
    expect(h.state().message).toBe(PALLET_TEXTS.couldNotSave);
    expect(activeProjectOf(fixture.store.getState().workspace).cargo).toEqual(cartons.cargo);

    const fresh = harness(cartons, serveReal, { onApply });
    await fixture.store.getState().writeWorkspace(workspaceOf([cartons]));
    fresh.model.calculate();
    fresh.last().release();
    await fresh.model.apply();
    expect(fresh.onClose).toHaveBeenCalledTimes(1);
    expect(activeProjectOf(fixture.store.getState().workspace).cargo).toEqual(fresh.state().result!.cargo);
  });
});
