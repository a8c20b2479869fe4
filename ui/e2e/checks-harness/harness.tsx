// Test page for the checks tab: the real start-up against the scripted host
// renders the app over one project that already has a stored, current plan.
// Without parameters it is a small truck with an axle model whose heavy boxes
// stand against the closed end, so the axle search finds a better plan; with
// `?units=N&cases=M` it is N crates in trailers with an axle model and a
// balance profile, and M securing cases bound to the first M units.
// The store is `window.__planner`.
import { useEffect, useState } from 'react';
import { bootApp, type ShellPorts } from '../../src/shell';
import { desktopRoot } from '../../src/desktop-root';
import type { LoadedEngine, PlanningEngine, Project, SecuringCase } from '../../src/engine';
import { App } from '../../src/app';
import { type PlannerStore } from '../../src/planner';
import type { Workspace } from '../../src/workspace';
import '../../src/styles/main.css';

const query = new URLSearchParams(location.search);
const units = Math.max(0, Number(query.get('units') ?? 0) | 0);
const cases = Math.max(0, Number(query.get('cases') ?? 0) | 0);

const row = (quantity: number, size: number, weight: number) => ({
  id: 'crate',
  name: 'Crate',
  length: size,
  width: size,
  height: size === 100 ? 100 : 40,
  quantity,
  weight,
  shape: 'box' as const,
  color: '#79aaa3',
  upright: true,
  stackable: true,
  floorOnly: false,
  note: '',
});

function truck(): Project {
  return {
    id: 'checks',
    name: 'Checks project',
    reference: '',
    origin: '',
    destination: '',
    updatedAt: '2026-01-01T00:00:00.000Z',
    cargo: [row(4, 100, 800)],
    equipment: {
      preset: 'custom',
      name: 'Truck',
      length: 400,
      width: 200,
      height: 200,
      doorWidth: 200,
      doorHeight: 200,
      payload: 10000,
      count: 1,
      gap: 0,
      axles: { kind: 'rigid', frontSupportX: 50, rearSupportX: 350, tareCenterX: 200, tareWeight: 3000, frontLimit: 5000, rearLimit: 8000, grossLimit: 12000 },
    },
    strategy: 'compact',
  };
}

function trailers(engine: PlanningEngine): Project {
  return {
    id: 'checks',
    name: 'Checks project',
    reference: '',
    origin: '',
    destination: '',
    updatedAt: '2026-01-01T00:00:00.000Z',
    cargo: [{ ...row(units, 60, 20), width: 40 }],
    equipment: {
      preset: 'custom',
      name: 'Trailer',
      length: 1360,
      width: 245,
      height: 270,
      doorWidth: 245,
      doorHeight: 270,
      payload: 24000,
      // A trailer takes 792 crates: 22 along, 6 across, 6 high.
      count: Math.max(1, Math.ceil(units / 792)),
      gap: 0,
      axles: engine.defaultAxleModel('semitrailer', 1360),
      containerBalance: engine.defaultBalanceProfile('custom'),
    },
    strategy: 'compact',
  };
}

async function startWorkspace(engine: PlanningEngine): Promise<Workspace> {
  let project = units > 0 ? trailers(engine) : truck();
  const plan = engine.packProject(project);
  if (cases > 0) {
    const data = engine.newSecuringData();
    const bound: SecuringCase[] = [];
    for (const placement of plan.placements.slice(0, cases)) {
      const entry = engine.newSecuringCase(placement.unitId);
      bound.push({ ...entry, name: `Case ${bound.length + 1}`, binding: await engine.bindSecuringCase(project, plan, placement.unitId, data.epoch) });
    }
    project = { ...project, securing: { ...data, cases: bound } };
  }
  return { version: 1, projects: [project], activeId: project.id, catalog: [], plans: { [project.id]: plan } };
}

declare global {
  interface Window {
    __planner?: PlannerStore;
  }
}
const expose = (store: PlannerStore) => {
  window.__planner = store;
};

function HarnessRoot({ shell, engine }: { shell: ShellPorts; engine: Promise<LoadedEngine> }) {
  const [workspace, setWorkspace] = useState<Workspace | null>(null);
  useEffect(() => {
    void engine.then(({ engine: checks }) => startWorkspace(checks)).then(setWorkspace);
  }, [engine]);
  if (!workspace) return null;
  return <App shell={shell} engine={engine} initialWorkspace={workspace} onStore={expose} />;
}

// The same codec and cloud ports as the product's start-up.
void bootApp({ ...desktopRoot, Root: HarnessRoot });
