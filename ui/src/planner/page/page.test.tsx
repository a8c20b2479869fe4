import { renderToStaticMarkup } from 'react-dom/server';
import { beforeAll, describe, expect, it } from 'vitest';
import { box, project } from '../../engine/projects.fixture';
import { setLocale } from '../../i18n';
import { UnitSystemProvider } from '../../units';
import { PlannerProvider } from '../context';
import { activeProjectOf, createPlannerSelectors, createPlannerStore, type WritePorts } from '../state';
import { workspaceOf, writeFixture, type WriteFixture } from '../state/write.fixture';
import { PageActionsProvider } from './context';
import { DistributionControls, distributionPatch } from './DistributionControls';
import { saveProjectSettings, settingsChanges, projectSettings } from './settings';
import { SummaryCards } from './SummaryCards';
import { transportDetail } from './summary';
import { applyProjectPatch } from '../state';

beforeAll(async () => {
  await setLocale('en');
});

const subject = project([box('a', 2), box('b', 1)], { id: 'p1' });

/** A fixture whose project has a stored, current plan and a history. */
async function planned(first = subject): Promise<WriteFixture> {
  const fixture = await writeFixture(workspaceOf([first]));
  const { store, engine } = fixture;
  const plan = engine.packProject(first);
  const { commitProjectChange } = await import('../state');
  expect(await commitProjectChange(fixture.ports, { project: first, plan, reason: 'Пересчитана загрузка' })).toBe(true);
  expect(store.getState().workspace.plans.p1).toBeDefined();
  return fixture;
}

/** The page's markup over a store started on the fixture's latest workspace. */
function render(fixture: WriteFixture, node: React.ReactNode): string {
  const { engine } = fixture;
  const workspace = fixture.store.getState().workspace;
  const store = createPlannerStore({ workspace });
  const ports: WritePorts = { ...fixture.ports, store };
  return renderToStaticMarkup(
    <PlannerProvider value={{ store, engine, select: createPlannerSelectors(engine) }}>
      <PageActionsProvider value={{ ports, calculate: () => {}, editBlocked: false, openWorkspace: () => {}, version: null }}>
        <UnitSystemProvider value={activeProjectOf(workspace).unitSystem}>{node}</UnitSystemProvider>
      </PageActionsProvider>
    </PlannerProvider>,
  );
}

const entries = (fixture: WriteFixture) => fixture.store.getState().workspace.histories?.p1?.entries.length ?? 0;

describe('saveProjectSettings', () => {
  it('switches to imperial units keeping the plan, the history and the undo stack; the figures then read in inches and pounds', async () => {
    const fixture = await planned();
    const { store, engine } = fixture;
    const plan = store.getState().workspace.plans.p1;
    const history = store.getState().workspace.histories?.p1;
    const before = render(fixture, <SummaryCards />);
    expect(before).toContain('m³');
    expect(before).toContain('Total weight 30 kg');

    expect(await saveProjectSettings(fixture.ports, { unitSystem: 'imperial' })).toBe(true);
    const workspace = store.getState().workspace;
    const stored = activeProjectOf(workspace);
    expect(stored.unitSystem).toBe('imperial');
    expect(workspace.plans.p1).toBe(plan);
    expect(engine.isCurrentPlan(stored, workspace.plans.p1)).toBe(true);
    expect(workspace.histories?.p1).toBe(history);
    expect(store.getState().undoStack.past).toEqual([]);
    expect(store.getState().toast).toBe('Данные проекта обновлены');

    const after = render(fixture, <SummaryCards />);
    expect(after).toContain('ft³');
    expect(after).toMatch(/Total weight 66[.,]\d+ lb/);
  });

  it('drops the plan on a rename, with a history entry and an undo snapshot', async () => {
    const fixture = await planned();
    const { store } = fixture;
    const count = entries(fixture);
    expect(await saveProjectSettings(fixture.ports, { name: 'Renamed' })).toBe(true);
    expect(activeProjectOf(store.getState().workspace).name).toBe('Renamed');
    expect(store.getState().workspace.plans.p1).toBeUndefined();
    expect(entries(fixture)).toBe(count + 1);
    expect(store.getState().undoStack.past).toHaveLength(1);
  });

  it('treats the unit system together with another field as a patch that drops the plan', async () => {
    const fixture = await planned();
    expect(await saveProjectSettings(fixture.ports, { unitSystem: 'imperial', reference: 'TV-1' })).toBe(true);
    expect(fixture.store.getState().workspace.plans.p1).toBeUndefined();
  });

  it('succeeds without a write when nothing changed, and refuses while a write runs', async () => {
    const fixture = await planned();
    const written = fixture.written.length;
    expect(await saveProjectSettings(fixture.ports, {})).toBe(true);
    expect(fixture.written).toHaveLength(written);
    fixture.store.setState({ commitRunning: true });
    expect(await saveProjectSettings(fixture.ports, { name: 'Late' })).toBe(false);
    expect(fixture.written).toHaveLength(written);
  });

  it('lists only the fields whose JSON text changed, an emptied field as removed', () => {
    const opened = projectSettings({ ...subject, clearances: { wall: 1, ceiling: 0, door: 0 }, stabilityAcceleration: 0.8 });
    const edited = { ...opened, clearances: { wall: 1, ceiling: 0, door: 0 }, name: 'Fixture', floorFirst: false };
    delete edited.stabilityAcceleration;
    expect(settingsChanges(opened, edited)).toEqual({ floorFirst: false, stabilityAcceleration: undefined });
    expect('stabilityAcceleration' in settingsChanges(opened, edited)).toBe(true);
  });
});

describe('the distribution controls', () => {
  it('disable the weight options and mass centring while one row has no weight', async () => {
    const fixture = await writeFixture(workspaceOf([project([box('a', 2), box('b', 1, 100, { weight: null })], { id: 'p1' })]));
    const html = render(fixture, <DistributionControls />);
    expect(html).toMatch(/<option value="weight" disabled="">Uniform by weight<\/option>/);
    expect(html).toMatch(/<option value="combined" disabled="">/);
    expect(html).toMatch(/<option value="volume">/);
    expect(html).toMatch(/data-testid="balance-center" disabled=""/);
    expect(html).toContain('First, specify the weight of all cargo.');

    const weighed = await writeFixture(workspaceOf([subject]));
    const open = render(weighed, <DistributionControls />);
    expect(open).toMatch(/<option value="weight">/);
    expect(open).not.toMatch(/data-testid="balance-center" disabled=""/);
  });

  it('"Compact" sets the strategy and keeps the stored distribution', async () => {
    const fixture = await writeFixture(workspaceOf([{ ...subject, strategy: 'balanced', distribution: 'weight' }]));
    expect(await applyProjectPatch(fixture.ports, distributionPatch('compact'))).toBe(true);
    const stored = activeProjectOf(fixture.store.getState().workspace);
    expect([stored.strategy, stored.distribution]).toEqual(['compact', 'weight']);
    expect(render(fixture, <DistributionControls />)).toMatch(/<option value="compact" selected="">/);
  });
});

describe('the transport card', () => {
  it('names per-vehicle bodies by number and preset: a 40HC followed by a 20DC', async () => {
    const { engine } = await writeFixture(workspaceOf([subject]));
    const presets = engine.transportPresets();
    const body = (id: string) => ({ ...presets.find((preset) => preset.preset === id)!, count: 1 });
    const containers = [body('40hc'), body('20dc')];
    expect(transportDetail({ equipment: { ...containers[0]!, count: 2 }, containers }, presets)).toBe('1: 40HC · 2: 20DC');
    expect(transportDetail({ equipment: body('40hc') }, presets)).toBe('40′ High Cube');
  });
});
