// What one project change costs on the write path (checks, pruning, securing
// epoch, history entry, the workspace write) for a 500-unit project, at 10
// and at 1,000 history entries: it must not grow with the history. The
// session answers at once, so only the planner's side is measured.
// Run with the engine's WebAssembly build: make bench, or
// QB_WASM_DIR=… npx vitest bench --run src/planner
import { bench, describe } from 'vitest';
import { axleProject, box, project } from '../../engine/projects.fixture';
import { planningEngine } from '../../engine/wasm.fixture';
import type { HistoryEntry, LayoutHistory, Project } from '../../engine';
import type { WorkspaceSession } from '../../workspace';
import { commitProjectChange, type WritePorts } from './commit';
import { REASONS } from './reasons';
import { createPlannerStore } from './store';

const engine = await planningEngine();

const rows = Array.from({ length: 10 }, (_, i) => box(`row-${i}`, 50, 40 + i * 4, { weight: 10 + i }));
const large: Project = project(rows, {
  equipment: { ...axleProject.equipment, length: 1360, width: 245, height: 270, doorWidth: 245, doorHeight: 270, payload: 30000 },
});
const plan = engine.packProject(large);
if (plan.placements.length + plan.unplaced.length !== 500) throw new Error('expected 500 units');

function historyOf(count: number): LayoutHistory {
  const entries: HistoryEntry[] = Array.from({ length: count }, (_, i) => ({
    id: `00000000-0000-4000-8000-${String(i + 1).padStart(12, '0')}`,
    number: i + 1,
    createdAt: '2026-01-01T00:00:00.000Z',
    reason: REASONS.recalculated,
    project: large,
    plan,
  }));
  return engine.normalizeLayoutHistory({ entries, currentId: entries.at(-1)!.id });
}

const session = { canEdit: () => true, editReady: true, commitWorkspace: () => Promise.resolve() } as unknown as WorkspaceSession;

describe('commitProjectChange of a 500-unit project', () => {
  for (const count of [10, 1_000]) {
    const store = createPlannerStore({
      workspace: { version: 1, projects: [large], activeId: large.id, catalog: [], plans: { [large.id]: plan }, histories: { [large.id]: historyOf(count) } },
    });
    store.getState().bindSession(session);
    const ports: WritePorts = { store, engine, stopRuns: () => {} };
    let turn = 0;
    bench(`at ${count.toLocaleString('en')} history entries`, async () => {
      const stored = store.getState().workspace.projects[0]!;
      // Each change renames the project, so each one appends an entry.
      const changed = await commitProjectChange(ports, { project: { ...stored, name: `Edit ${++turn}` }, reason: REASONS.placementConditions });
      if (!changed) throw new Error('the change was refused');
    });
  }
});
