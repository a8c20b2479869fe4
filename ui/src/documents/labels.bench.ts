// What the largest pallet labels document costs: 500 pallets, one page or
// more each, built and saved to bytes. Run with the engine's WebAssembly
// build: QB_WASM_DIR=… npx vitest bench --run src/documents
import { bench, describe } from 'vitest';
import type { Project } from '../engine';
import { box, project } from '../engine/projects.fixture';
import { planningEngine } from '../engine/wasm.fixture';
import { bundledFontFetch, fakeRasterize, keepSaved } from './documents.fixture';
import { exportPalletLabels } from './labels';

const engine = await planningEngine();
const spec = engine.palletPresets()[0]!.spec;
// Cartons that fill a deck alone: one pallet each.
const cartons = project([box('a', 500, 100, { name: 'Machine part', width: 70, stackable: false, weight: 80, note: 'Keep dry' })]);
// Distinct pallet ids: bytes from a small fixed sequence generator.
let seed = 12345;
const random = Uint8Array.from({ length: 16 * 500 }, () => (seed = (seed * 1103515245 + 12345) >>> 0) >>> 24);
const result = engine.palletize(cartons, { selectedCargoIds: ['a'], spec }, random, 'en');
const pallets: Project = { ...cartons, reference: 'BENCH-500', cargo: result.cargo };
if (pallets.cargo.filter((row) => row.pallet).length !== 500) throw new Error('expected 500 pallets');
const fetchFonts = bundledFontFetch();

async function build(): Promise<{ size: number; pages: number }> {
  const kept = keepSaved();
  await exportPalletLabels(pallets, null, 'en', { checks: engine, fetch: fetchFonts, rasterize: fakeRasterize, save: kept.save });
  const { bytes, pages } = kept.last();
  return { size: bytes.length, pages };
}

const started = performance.now();
const first = await build();
console.log(`500-pallet labels: ${first.pages} pages, ${first.size} bytes, first build ${Math.round(performance.now() - started)} ms`);

describe('pallet labels', () => {
  bench('500 pallets, built and saved to bytes', async () => {
    await build();
  }, { iterations: 3, warmupIterations: 0 });
});
