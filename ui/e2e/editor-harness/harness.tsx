// Test page for editor.e2e.mjs: the editor panel on the page's real engine,
// hosted by a planner in miniature that stores every applied plan as one step
// and passes it back. `?units=imperial` shows the project in imperial units.
import { useState } from 'react';
import { createRoot } from 'react-dom/client';
import { loadPlanningEngine, ManualEditor, type Plan, type Project } from '../../src/engine';
import { translate } from '../../src/i18n';
import { EditorPanel } from '../../src/editor';
import { UnitSystemProvider } from '../../src/units';
import '../../src/styles/main.css';

const imperial = new URLSearchParams(location.search).get('units') === 'imperial';

const project: Project = {
  id: 'e2e',
  name: 'Editor fixture',
  reference: '',
  origin: '',
  destination: '',
  updatedAt: '2026-01-01T00:00:00.000Z',
  unitSystem: imperial ? 'imperial' : 'metric',
  cargo: [
    {
      id: 'crate',
      name: 'Crate',
      length: 120,
      width: 80,
      height: 100,
      quantity: 3,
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

function Host({ manual, start }: { manual: ManualEditor; start: Plan }) {
  const [plan, setPlan] = useState(start);
  const [selected, setSelected] = useState<string | null>(null);
  const [steps, setSteps] = useState<Plan[]>([]);
  const applied = document.querySelector('[data-testid="applied"]')!;
  applied.textContent = String(steps.length);
  document.querySelector('[data-testid="last-plan"]')!.textContent = JSON.stringify(
    plan.placements.map((p) => ({ unitId: p.unitId, x: p.x, y: p.y, z: p.z })),
  );
  return (
    <UnitSystemProvider value={project.unitSystem}>
      <EditorPanel
        manual={manual}
        disabled={false}
        project={project}
        plan={plan}
        container={0}
        selected={selected}
        onSelect={(p) => setSelected(p?.unitId ?? null)}
        onApply={(next, unitId) => {
          if (!manual.planning.verifyPlan(project, next)) return false;
          setPlan(next);
          setSteps((s) => [...s, next]);
          setSelected(unitId);
          return true;
        }}
        onStartEmpty={() => setPlan(manual.startManualBuild(project))}
        onPin={() => undefined}
        onClose={() => undefined}
        onPlayback={() => undefined}
        onUndo={() => undefined}
        onRedo={() => undefined}
        canUndo={steps.length > 0}
        canRedo={false}
        saveError=""
      />
    </UnitSystemProvider>
  );
}

async function main(): Promise<void> {
  const root = document.getElementById('root')!;
  try {
    const { engine } = await loadPlanningEngine((key, params) => translate(key, params));
    const manual = new ManualEditor(engine);
    createRoot(root).render(<Host manual={manual} start={manual.startManualBuild(project)} />);
    root.dataset.state = 'ready';
  } catch (error) {
    root.dataset.state = 'failed';
    root.textContent = String(error);
  }
}
void main();
