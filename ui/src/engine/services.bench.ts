// What the planner pays on every render for its analyses of a 500-unit
// project and plan, asked for the first time (a new project object, as after
// an edit) and again (memoised by identity); and what one history write costs
// at 10 and at 10,000 entries, which must not grow with the history.
// Run with the engine's WebAssembly build: make bench, or
// QB_WASM_DIR=… npx vitest bench --run src/engine
import { bench, describe } from 'vitest';
import { axleProject, box, project } from './projects.fixture';
import type { HistoryEntry, LayoutHistory, Project } from './records';
import { planningEngine } from './wasm.fixture';

const engine = await planningEngine();

// Ten rows of 50 mixed boxes in a truck with an axle model: the general packer's largest input.
const rows = Array.from({ length: 10 }, (_, i) => box(`row-${i}`, 50, 40 + i * 4, { weight: 10 + i }));
const large: Project = project(rows, {
  equipment: { ...axleProject.equipment, length: 1360, width: 245, height: 270, doorWidth: 245, doorHeight: 270, payload: 30000 },
});
const plan = engine.packProject(large);
if (plan.placements.length + plan.unplaced.length !== 500) throw new Error('expected 500 units');
const inVehicle = plan.placements.filter((p) => p.container === 0);

const analyses: [string, (subject: Project) => unknown][] = [
  ['validateProject', (subject) => engine.validateProject(subject)],
  ['historyStateKey', (subject) => engine.historyStateKey(subject, plan)],
  ['layoutQuality', (subject) => engine.layoutQuality(subject, plan)],
  ['containerStatistics', (subject) => engine.containerStatistics(subject, inVehicle, 0)],
  ['axleLoads', (subject) => engine.axleLoads(subject, plan, 0)],
  ['containerBalanceCheck', (subject) => engine.containerBalanceCheck(subject, plan, 0)],
];

for (const [name, ask] of analyses) {
  describe(`${name} of a 500-unit project and plan`, () => {
    bench('first call (a new project object)', () => {
      ask({ ...large });
    });
    ask(large);
    bench('memoised call', () => {
      ask(large);
    });
  });
}

function historyOf(count: number): LayoutHistory {
  const entries: HistoryEntry[] = Array.from({ length: count }, (_, i) => ({
    id: `entry-${i + 1}`,
    number: i + 1,
    createdAt: '2026-01-01T00:00:00.000Z',
    reason: 'Изменено',
    project: large,
    plan,
  }));
  return { entries, currentId: `entry-${count}`, anchorId: 'entry-1' };
}

describe('recordHistoryChange of one edit (the state before is the current entry)', () => {
  const edited = { ...large, name: 'Edited' };
  for (const count of [10, 10_000]) {
    const history = historyOf(count);
    bench(`at ${count.toLocaleString('en')} entries`, () => {
      engine.recordHistoryChange(history, { project: large, plan }, { project: edited, plan }, 'Изменено');
    });
  }
});
