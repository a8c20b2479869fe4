// Test page for engine-worker.e2e.mjs: the interface thread's engine and a
// real packing worker, driven through the planning runs exactly as the
// planner drives them; the outcome is written into the page for the test.
import { loadPlanningEngine } from '../../src/engine';
import { translate } from '../../src/i18n';
import type { Plan, Project } from '../../src/engine';
import { PlanningRuns, type Notice } from '../../src/planner';
import { createPackingWorker } from '../../src/workers';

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
  let stored: Plan | undefined;
  const runs = new PlanningRuns({
    engine,
    module,
    createWorker: createPackingWorker,
    workspace: {
      generation: () => 1,
      project: (id) => (id === fixture.id ? fixture : undefined),
      activeProject: () => fixture,
      storedPlan: () => stored,
      historyPosition: () => 0,
    },
    store: (_, plan) => {
      stored = plan;
      return true;
    },
    notify: (notice: Notice) => {
      if (stored) {
        // Verified again here, on the page, independently of the commit.
        const verified = engine.verifyPlan({ ...fixture }, { ...stored });
        show(verified ? 'ok' : 'failed', `${verified ? 'ok' : 'not verified'} placed ${stored.placements.length} unplaced ${stored.unplaced.length} notice ${notice.text}`);
      } else {
        show('failed', `notice ${notice.text}`);
      }
    },
  });
  if (!runs.calculateLayout(fixture)) show('failed', 'not started');
}

main().catch((error: unknown) => show('failed', error instanceof Error ? error.message : String(error)));
