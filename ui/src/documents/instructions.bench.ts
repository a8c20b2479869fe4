// What the largest loader instructions cost: 2,500 units in 10 vehicles (compact
// stages), built and saved to bytes, with a stand-in rasteriser. Prints the
// build time, the longest gap between progress calls, the page count and the
// size, which must stay under the export cap. Run with the engine's
// WebAssembly build: QB_WASM_DIR=… npx vitest bench --run src/documents
import { bench, describe } from 'vitest';
import type { Project } from '../engine';
import { box, project } from '../engine/projects.fixture';
import { planningEngine } from '../engine/wasm.fixture';
import { bundledFontFetch, fakeRasterize, keepSaved } from './documents.fixture';
import { exportLoadingInstructions } from './instructions';

const EXPORT_CAP = 209_715_200;
const engine = await planningEngine();
const body = { ...project([]).equipment, name: 'Trailer', length: 1360, width: 245, height: 270, doorWidth: 245, doorHeight: 270, payload: 24000, count: 10 };
const large: Project = project([box('a', 2500, 60, { name: 'Carton 60 × 60 × 60', note: 'Keep dry' })], { reference: 'BENCH-2500', equipment: body });
const plan = engine.packProject(large);
if (plan.placements.length !== 2500) throw new Error(`expected 2,500 placements, got ${plan.placements.length}`);
const fetchFonts = bundledFontFetch();

async function build(): Promise<{ size: number; pages: number; longestGap: number; stages: number }> {
  const kept = keepSaved();
  let last = performance.now();
  let longestGap = 0;
  let stages = 0;
  await exportLoadingInstructions(large, plan, 'en', {
    checks: engine,
    fetch: fetchFonts,
    rasterize: fakeRasterize,
    save: kept.save,
    onProgress: (done, total) => {
      const now = performance.now();
      if (done > 0) longestGap = Math.max(longestGap, now - last);
      last = now;
      stages = total;
    },
  });
  const { bytes, pages } = kept.last();
  return { size: bytes.length, pages, longestGap, stages };
}

const started = performance.now();
const first = await build();
const elapsed = Math.round(performance.now() - started);
if (first.size >= EXPORT_CAP) throw new Error(`the document is ${first.size} bytes, over the export cap`);
console.log(
  `2,500-unit loader instructions in 10 vehicles: ${first.stages} stages, ${first.pages} pages, ${first.size} bytes ` +
    `(export cap 209,715,200), first build ${elapsed} ms, longest gap between progress calls ${Math.round(first.longestGap)} ms`,
);

describe('loader instructions', () => {
  bench('2,500 units in 10 vehicles, built and saved to bytes', async () => {
    await build();
  }, { iterations: 3, warmupIterations: 0 });
});
