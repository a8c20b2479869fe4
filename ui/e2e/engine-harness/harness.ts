// Test page for engine-worker.e2e.mjs: the interface thread's engine and a
// real packing worker, driven through the planning runs exactly as the
// planner drives them, through its store and write path; the outcome is written into the page for the test.
import { defaultAISettings } from '../../src/ai';
import { loadPlanningEngine } from '../../src/engine';
import { translate } from '../../src/i18n';
import type { Project } from '../../src/engine';
import { createPlannerStore, PlanningRuns } from '../../src/planner';
import { createPackingWorker } from '../../src/workers';
import type { Workspace } from '../../src/workspace';
import { MemorySessionCore } from '../../src/workspace/memory-session.fixture';

const output = document.querySelector('[data-testid="packing"]') as HTMLElement;
const show = (state: 'ok' | 'failed', text: string) => {
  output.dataset.state = state;
  output.textContent = text;
};

const fixture: Project = {
  id: 'e2e',
  name: 'Page fixture',
  reference: '',
  origin: '',
  destination: '',
  updatedAt: '2026-01-01T00:00:00.000Z',
  cargo: [
    {
      id: 'crate',
      name: 'Crate',
      length: 120,
      width: 80,
      height: 100,
      quantity: 12,
      weight: 150,
      shape: 'box',
      color: '#79aaa3',
      upright: true,
      stackable: true,
      floorOnly: false,
      note: '',
    },
  ],
  equipment: {
    preset: 'custom',
    name: 'Truck',
    length: 720,
    width: 245,
    height: 250,
    doorWidth: 245,
    doorHeight: 250,
    payload: 12000,
    count: 1,
    gap: 0,
  },
  strategy: 'compact',
};

async function main(): Promise<void> {
  const { module, engine } = await loadPlanningEngine((key, params) => translate(key, params));
  const workspace: Workspace = { version: 1, projects: [fixture], activeId: fixture.id, catalog: [], plans: Object.create(null) };
  const store = createPlannerStore({ workspace });
  // The memory session, bound as the root binds the latest session view.
  const conversations = { version: 1 as const, conversations: Object.create(null) };
  const session = new MemorySessionCore({
    saved: () => ({ workspace: store.getState().workspace, preferences: { language: 'en' }, personalAISettings: defaultAISettings, conversations }),
    checks: engine,
    onRestore: () => {},
    onValidateStorage: () => {},
    onProtectionChange: () => {},
    onNotice: () => {},
    storageError: null,
    fromOlderLocalStore: false,
  });
  const bind = () => store.getState().bindSession(session.view(session.snapshotState()));
  session.subscribe(bind);
  bind();
  await session.commitWorkspace(workspace);
  const runs = new PlanningRuns({ store, engine, module, createWorker: createPackingWorker });
  store.subscribe((state, previous) => {
    if (state.toast === previous.toast || state.toast === '') return;
    const stored = state.workspace.plans[fixture.id];
    const notice = translate(state.toast);
    if (stored) {
      // Verified again here, on the page, independently of the write path.
      const verified = engine.verifyPlan({ ...fixture }, { ...stored });
      show(verified ? 'ok' : 'failed', `${verified ? 'ok' : 'not verified'} placed ${stored.placements.length} unplaced ${stored.unplaced.length} notice ${notice}`);
    } else {
      show('failed', `notice ${notice}`);
    }
  });
  if (!runs.calculateLayout(fixture)) show('failed', 'not started');
}

main().catch((error: unknown) => show('failed', error instanceof Error ? error.message : String(error)));
