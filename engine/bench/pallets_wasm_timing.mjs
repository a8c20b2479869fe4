#!/usr/bin/env node
// The WebAssembly figure beside pallets_bench.cpp: 2,500 cartons of
// 30 × 20 × 15 cm on EUR pallets through the "pallets.palletize" operation
// of the WebAssembly build, mixed and row by row. Prints the median and the
// fastest of the timed runs, the pallets made and the time per deck.
// Usage: node engine/bench/pallets_wasm_timing.mjs <wasm-dir> [runs]
import { performance } from 'node:perf_hooks';
import { loadWasmEngine } from './wasm_engine.mjs';
import { randomBytes } from 'node:crypto';

const [wasmDir, runsText = '10'] = process.argv.slice(2);
if (!wasmDir) {
  console.error('usage: node engine/bench/pallets_wasm_timing.mjs <wasm-dir> [runs]');
  process.exit(2);
}
const runs = Number(runsText);

const { call } = await loadWasmEngine(wasmDir);

// As cartons() in pallets_bench.cpp.
const project = {
  id: 'bench', name: 'Bench', reference: '', origin: '', destination: '', updatedAt: '2026-01-01T00:00:00.000Z',
  cargo: [],
  equipment: {
    preset: 'custom', name: 'Body', length: 1203, width: 235, height: 269,
    doorWidth: 234, doorHeight: 258, payload: 28500, count: 1, gap: 0,
  },
  strategy: 'compact',
};
for (let r = 0; r < 20; r++) {
  project.cargo.push({
    id: `row-${r}`, name: `Carton ${r}`, length: 30, width: 20, height: 15, quantity: 125, weight: 2 + 0.25 * r,
    shape: 'box', color: '#e7a35d', upright: true, stackable: true, floorOnly: false, note: '',
  });
}
const spec = {
  preset: 'eur12080', length: 120, width: 80, deckHeight: 14.4, tareWeight: 25, maxHeight: 150,
  maxGrossWeight: 1500, gap: 0,
};

for (const mixed of [true, false]) {
  const request = JSON.stringify({
    project,
    options: { selectedCargoIds: project.cargo.map((row) => row.id), spec, mixed },
    random: randomBytes(16 * 500).toString('hex'),
  });
  const times = [];
  let pallets = 0;
  for (let i = 0; i < runs; i++) {
    const started = performance.now();
    const answer = JSON.parse(call('pallets.palletize', request));
    times.push(performance.now() - started);
    if (!answer.ok || !answer.value.result || answer.value.result.unplaced.length > 0) {
      console.error('every carton must find a pallet:', JSON.stringify(answer).slice(0, 300));
      process.exit(1);
    }
    pallets = answer.value.result.pallets.length;
  }
  times.sort((x, y) => x - y);
  const median = times[Math.floor(times.length / 2)];
  console.log(
    `palletize 2,500 cartons mixed=${mixed}: median ${median.toFixed(1)} ms, fastest ${times[0].toFixed(1)} ms, ` +
      `${pallets} pallets, ${(median / pallets).toFixed(2)} ms per deck`,
  );
}
