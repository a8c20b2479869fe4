import { renderToStaticMarkup } from 'react-dom/server';
import { beforeAll, describe, expect, it } from 'vitest';
import { type ShellPorts, DesktopUiProvider } from '../../shell';
import { box, project } from '../../engine/projects.fixture';
import { setLocale } from '../../i18n';
import type { Workspace } from '../../workspace';
import { PlannerProvider } from '../context';
import { applyProjectPatch, commitProjectChange, createPlannerSelectors, REASONS, type PlannerData, type RunState } from '../state';
import { workspaceOf, writeFixture } from '../state/write.fixture';
import { historyModal, historyWaits } from './HistoryModal';

beforeAll(async () => {
  await setLocale('en');
});

const start = project([box('a', 2)], { id: 'p1' });

/** A workspace whose project's current version is a calculation. */
async function calculated(): Promise<Workspace> {
  const fixture = await writeFixture(workspaceOf([start]));
  expect(await commitProjectChange(fixture.ports, { project: start, plan: fixture.engine.packProject(start), reason: REASONS.recalculated })).toBe(true);
  return fixture.store.getState().workspace;
}

const shell = (nativeFiles: boolean) =>
  ({ runtime: {}, capabilities: { nativeFiles, pwa: !nativeFiles, cloudBroker: false, hostClose: false }, actions: {}, cloud: {}, ai: {} }) as unknown as ShellPorts;

// A server render shows the store as it was created, so the fixture starts on the workspace to show.
async function rendered(workspace: Workspace, nativeFiles = true): Promise<string> {
  const fixture = await writeFixture(workspace);
  const Dialog = historyModal({ ports: fixture.ports });
  return renderToStaticMarkup(
    <DesktopUiProvider shell={shell(nativeFiles)} requestSignOut={() => {}}>
      <PlannerProvider value={{ store: fixture.store, engine: fixture.engine, select: createPlannerSelectors(fixture.engine) }}>
        {/* The record of a dialog without fields types as never; the dialog reads none of it. */}
        <Dialog modal={{ type: 'layoutHistory' } as never} onClose={() => {}} />
      </PlannerProvider>
    </DesktopUiProvider>,
  );
}

describe('the layoutHistory modal', () => {
  it('shows the active project’s history with the plan views’ preview and figures of the current version', async () => {
    const html = await rendered(await calculated());
    expect(html).toContain('Version 2 · Loading recalculated');
    expect(html).toContain('data-testid="layout-preview"');
    expect(html).toMatch(/data-metric="placed"><dt>Placed<\/dt><dd>2 units</);
    expect(html).toMatch(/data-testid="history-make-anchor">/);
  });

  it('names where the history is kept by the capability of native file dialogs', async () => {
    const workspace = workspaceOf([start]);
    expect(await rendered(workspace, false)).toContain('Local history is stored in this browser');
    expect(await rendered(workspace, true)).toContain('Local history is stored in the workspace on this computer');
  });
});

describe('historyWaits', () => {
  it.each<[string, Partial<PlannerData>, Partial<RunState>, boolean]>([
    ['nothing', {}, {}, false],
    ['a calculation', {}, { calculating: true }, true],
    ['an improvement search', {}, { improving: true }, true],
    ['an axle search', {}, { axleSearching: true }, true],
    ['an update', { updateApplying: true }, {}, true],
  ])('with %s in flight: %s', async (_name, fields, run, waits) => {
    const fixture = await writeFixture(await calculated());
    fixture.store.getState().patch(fields);
    fixture.store.getState().patchRun(run);
    expect(historyWaits(fixture.store.getState())).toBe(waits);
  });

  it('waits while a save is in flight, and no longer once it ended', async () => {
    const fixture = await writeFixture(await calculated());
    const release = fixture.hold();
    const saving = applyProjectPatch(fixture.ports, { cargo: [box('a', 3)] });
    expect(historyWaits(fixture.store.getState())).toBe(true);
    release();
    await saving;
    expect(historyWaits(fixture.store.getState())).toBe(false);
  });
});
