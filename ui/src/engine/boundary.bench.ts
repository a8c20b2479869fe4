// What it costs to hand the largest project and plan (2,500 units) to the
// engine: writing the checked JSON, copying it into the module and back, and
// the structured clone that a worker message makes. Run with the engine's
// WebAssembly build: QB_WASM_DIR=… npx vitest bench --run src/engine
import { bench, describe } from 'vitest';
import { box, project } from './projects.fixture';
import type { Placement, Project } from './records';
import { engineJson } from './runtime';
import { planningEngine } from './wasm.fixture';

const engine = await planningEngine();

// One uniform row: the grid solver plans all 2,500 units.
const large: Project = project([box('row', 2500, 20, { name: 'Carton 20 × 20 × 20', note: 'Keep dry' })], {
  equipment: { ...project([]).equipment, length: 1360, width: 245, height: 270, doorWidth: 245, doorHeight: 270, payload: 30000 },
});
const plan = engine.packProject(large);
if (plan.placements.length !== 2500) throw new Error(`expected 2,500 placements, got ${plan.placements.length}`);
// The most rows a project may have, 5 units each: the widest project text.
const wide: Project = project(Array.from({ length: 500 }, (_, i) => box(`row-${i}`, 5, 20, { name: `Row ${i}`, note: 'n' })));
const both = { plan, project: large };
const requestText = engineJson(both);
const units = plan.placements.slice(1);
const moved: Placement = { ...plan.placements[0]!, x: 0, y: 0, z: 0 };

console.log(
  `2,500-unit project ${engineJson(large).length} chars, plan ${engineJson(plan).length} chars, ` +
    `500-row project ${engineJson(wide).length} chars`,
);

describe('crossing with a 2,500-unit project and plan', () => {
  bench('engineJson of project and plan (checked, no engine call)', () => {
    engineJson(both);
  });
  bench('JSON.stringify of project and plan (unchecked, for comparison)', () => {
    JSON.stringify(both);
  });
  bench('copy in only (engine.info does not read its request)', () => {
    engine.engine.callText('engine.info', requestText);
  });
  bench('json.roundtrip: copy in, engine parse and write, copy out, JSON.parse', () => {
    engine.engine.callText('json.roundtrip', requestText);
  });
  bench('plan.verify of a fresh plan object (crossing plus verification)', () => {
    engine.verifyPlan(large, { ...plan });
  });
  bench('structuredClone of project and plan (a worker message)', () => {
    structuredClone(both);
  });
  bench('engineJson of the 500-row project', () => {
    engineJson(wide);
  });
});

describe('fitsAt among 2,499 units (the editor, every pointer move)', () => {
  bench('cached project and unit texts', () => {
    engine.fitsAt(large, moved, units);
  });
  bench('a new project and unit list object on every call', () => {
    engine.fitsAt({ ...large }, moved, [...units]);
  });
});
