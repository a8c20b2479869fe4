// Test page for the planner's engine runs: the real start-up against the
// scripted host renders the app over two projects without plans: the
// active one of four crates, which the automatic first calculation takes,
// and "runs" of `?units=` crates (default 4) in as many trailers as they need.
// The store is `window.__planner`; `window.__verify(id)` checks a stored plan
// with the page's own engine.
import { bootApp, type ShellPorts } from '../../src/shell';
import { desktopRoot } from '../../src/desktop-root';
import type { LoadedEngine, Project } from '../../src/engine';
import { App } from '../../src/app';
import { type PlannerStore } from '../../src/planner';
import type { Workspace } from '../../src/workspace';
import '../../src/styles/main.css';

const query = new URLSearchParams(location.search);
const units = Math.max(1, Number(query.get('units') ?? 4) | 0);
// `?small=1` halves every side of a crate, so one trailer takes eight times as many.
const scale = query.get('small') === '1' ? 0.5 : 1;
// A trailer takes 792 crates: 22 along, 6 across, 6 high.
const trailers = Math.ceil(units / (scale === 1 ? 792 : 6336));
const crates = (id: string, name: string, quantity: number, count: number): Project => ({
  id,
  name,
  reference: '',
  origin: '',
  destination: '',
  updatedAt: '2026-01-01T00:00:00.000Z',
  cargo: [
    { id: 'crate', name: 'Crate', length: 60 * scale, width: 40 * scale, height: 40 * scale, quantity, weight: 20, shape: 'box', color: '#79aaa3', upright: true, stackable: true, floorOnly: false, note: '' },
  ],
  equipment: { preset: 'custom', name: 'Trailer', length: 1360, width: 245, height: 270, doorWidth: 245, doorHeight: 270, payload: 24000, count, gap: 0 },
  strategy: 'compact',
});
const first = crates('first', 'First project', 4, 1);
const runs = crates('runs', 'Runs project', units, trailers);
const workspace: Workspace = { version: 1, projects: [first, runs], activeId: first.id, catalog: [], plans: Object.create(null) };

declare global {
  interface Window {
    __planner?: PlannerStore;
    __verify?: (projectId: string) => boolean;
  }
}

function HarnessRoot({ shell, engine }: { shell: ShellPorts; engine: Promise<LoadedEngine> }) {
  const expose = (store: PlannerStore) => {
    window.__planner = store;
    void engine.then(({ engine: checks }) => {
      window.__verify = (projectId) => {
        const { workspace: latest } = store.getState();
        const stored = latest.projects.find((candidate) => candidate.id === projectId);
        const plan = latest.plans[projectId];
        return stored !== undefined && plan !== undefined && checks.verifyPlan(stored, plan);
      };
    });
  };
  return <App shell={shell} engine={engine} initialWorkspace={workspace} onStore={expose} />;
}

// The same codec and cloud ports as the product's start-up.
void bootApp({ ...desktopRoot, Root: HarnessRoot });
