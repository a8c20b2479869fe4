import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { box, fourBoxes, project } from '../../engine/projects.fixture';
import { compiledEngine, planningEngine } from '../../engine/wasm.fixture';
import type { FleetComparison, Project } from '../../engine';
import { translate } from '../../i18n';
import { PlannerProvider } from '../context';
import { FleetSearch, PlanningRuns } from '../runs';
import { createPlannerSelectors, createPlannerStore, type RunState } from '../state';
import { workspaceOf } from '../state/write.fixture';
import { FindTransportButton } from './FindTransportButton';
import { FleetSelectionDialog } from './FleetSelectionDialog';
import { FLEET_TEXTS, ISSUE_TEXTS } from './messages';

const engine = await planningEngine();
const module = await compiledEngine();
const overflowing = project([box('a', 20)]);
const saved: FleetComparison = {
  presetIds: ['van', 'truck', '20dc', '40dc', '40hc'],
  maxVehicles: 3,
  objective: 'units',
  rates: {},
  currency: 'EUR',
  rateDate: '2026-01-01',
};

const dialog = (value: Project) =>
  renderToStaticMarkup(
    <FleetSelectionDialog
      project={value}
      disabled={false}
      currentPlanLocked={false}
      onSearchStart={() => {}}
      onApply={() => true}
      onClose={() => {}}
      engine={engine}
      module={module}
      createWorker={() => ({}) as never}
      now={() => new Date(2026, 0, 2)}
    />,
  );

describe('FleetSelectionDialog', () => {
  it('shows the issues of saved settings with five presets under their heading', () => {
    const html = dialog({ ...overflowing, fleetComparison: saved });
    expect(html).toContain(translate(FLEET_TEXTS.issuesHead));
    expect(html).toContain(translate(ISSUE_TEXTS.too_many_presets, { p0: 5, p1: 4 }));
    expect(html).toContain(translate(FLEET_TEXTS.chooseUpTo, { p0: 4, p1: 4 }));
  });

  it.each([
    ['without rates', overflowing, false],
    ['with a saved usable rate', { ...overflowing, fleetComparison: { ...saved, rates: { van: 12.5 } } }, true],
  ])('offers the cost objective only %s', (_, value, offered) => {
    expect(dialog(value).includes(translate(FLEET_TEXTS.lowerCost))).toBe(offered);
  });

  it('offers a shared rate of older settings for the body that has none, in the saved currency', () => {
    const html = dialog({ ...overflowing, fleetComparison: { ...saved, presetIds: ['van'], rates: { custom: 250 } } });
    expect(html).toContain(translate(FLEET_TEXTS.usePrevious, { p0: new Intl.NumberFormat('en', { style: 'currency', currency: 'EUR' }).format(250) }));
  });
});

describe('FindTransportButton', () => {
  it.each<[string, Partial<RunState>, boolean, boolean]>([
    ['idle', {}, false, false],
    ['while a calculation runs', { calculating: true }, false, true],
    ['while editing is blocked', {}, true, true],
  ])('is enabled only when nothing blocks it: %s', (_, run, blocked, disabled) => {
    const store = createPlannerStore({ workspace: workspaceOf([fourBoxes]) });
    store.getState().patchRun(run);
    store.getInitialState = store.getState;
    const runs = new PlanningRuns({ store, engine, module, createWorker: () => ({}) as never });
    const html = renderToStaticMarkup(
      <PlannerProvider value={{ store, engine, select: createPlannerSelectors(engine) }}>
        <FindTransportButton fleet={new FleetSearch(runs.write)} blocked={blocked} />
      </PlannerProvider>,
    );
    store.getState().dispose();
    expect(html).toContain(translate(FLEET_TEXTS.findTransport));
    expect(html.includes('disabled=""')).toBe(disabled);
  });
});
