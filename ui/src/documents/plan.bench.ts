// What the largest loading plan costs: 2,500 units in 10 vehicles, built and
// saved to bytes, with a stand-in rasteriser (the page's canvas is not in
// Node). Run with the engine's WebAssembly build:
// QB_WASM_DIR=… npx vitest bench --run src/documents
import { bench, describe } from 'vitest';
import type { Project } from '../engine';
import { box, project } from '../engine/projects.fixture';
import { planningEngine } from '../engine/wasm.fixture';
import { bundledFontFetch, fakeRasterize, keepSaved } from './documents.fixture';
import { exportPDF } from './plan';

const engine = await planningEngine();
const body = { ...project([]).equipment, name: 'Trailer', length: 1360, width: 245, height: 270, doorWidth: 245, doorHeight: 270, payload: 24000, count: 10 };
const large: Project = project([box('a', 2500, 60, { name: 'Carton 60 × 60 × 60', note: 'Keep dry' })], { reference: 'BENCH-2500', equipment: body });
const plan = engine.packProject(large);
if (plan.placements.length !== 2500) throw new Error(`expected 2,500 placements, got ${plan.placements.length}`);
const vehicles = new Set(plan.placements.map((p) => p.container)).size;
const fetchFonts = bundledFontFetch();

async function build(): Promise<{ size: number; pages: number }> {
  const kept = keepSaved();
  await exportPDF(large, plan, 'en', { checks: engine, fetch: fetchFonts, rasterize: fakeRasterize, save: kept.save });
  const { bytes, pages } = kept.last();
  return { size: bytes.length, pages };
}

const started = performance.now();
const first = await build();
console.log(
  `2,500-unit loading plan in ${vehicles} vehicles: ${first.pages} pages, ${first.size} bytes ` +
    `(export cap 209,715,200), first build ${Math.round(performance.now() - started)} ms`,
);

describe('loading plan', () => {
  bench('2,500 units in 10 vehicles, built and saved to bytes', async () => {
    await build();
  }, { iterations: 3, warmupIterations: 0 });
});
