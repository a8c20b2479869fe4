#!/usr/bin/env node
// The WebAssembly figure beside quality_bench.cpp: the same plans of 500 and
// 2,500 units through the "quality.layout" operation of the WebAssembly
// build, as the interface calls it (request text in, answer text out).
// Prints the median and the fastest of the timed runs per plan.
// Usage: node engine/bench/quality_wasm_timing.mjs <wasm-dir> [runs]
import { performance } from 'node:perf_hooks';
import { loadWasmEngine } from './wasm_engine.mjs';

const [wasmDir, runsText = '50'] = process.argv.slice(2);
if (!wasmDir) {
  console.error('usage: node engine/bench/quality_wasm_timing.mjs <wasm-dir> [runs]');
  process.exit(2);
}
const runs = Number(runsText);

const { call } = await loadWasmEngine(wasmDir);

// As gridPlan() in quality_bench.cpp: rows of 5 boxes 40 × 30 × 25 cm in a
// 1,364 × 245 × 270 body, 2 cm wall clearance, floor grids of 34 × 8, layer
// on layer, loaded in list order.
function gridPlan(total) {
  const project = {
    id: 'bench', name: 'Bench', reference: '', origin: '', destination: '', updatedAt: '2026-01-01T00:00:00.000Z',
    cargo: [],
    equipment: {
      preset: 'custom', name: 'Trailer', length: 1364, width: 245, height: 270,
      doorWidth: 245, doorHeight: 270, payload: 40000, count: 1, gap: 0, floorPressureLimit: 5000,
    },
    strategy: 'compact',
    clearances: { wall: 2, ceiling: 0, door: 0 },
    stabilityAcceleration: 0.5,
  };
  for (let r = 0; r < Math.floor((total + 4) / 5); r++) {
    project.cargo.push({
      id: `row-${r}`, name: `Box ${r}`, length: 40, width: 30, height: 25, quantity: 5, weight: 5 + (r % 7),
      shape: 'box', color: '#e7a35d', upright: true, stackable: true, floorOnly: false, note: '', bearingArea: 1200,
    });
  }
  const placements = [];
  for (let k = 0; k < total; k++) {
    const slot = k % 272;
    const cargoId = `row-${Math.floor(k / 5)}`;
    const instance = (k % 5) + 1;
    placements.push({
      unitId: `${cargoId}:${instance}`, cargoId, instance, container: 0,
      x: 2 + 40 * Math.floor(slot / 8), y: 2 + 30 * (slot % 8), z: 25 * Math.floor(k / 272),
      length: 40, width: 30, height: 25, step: k + 1,
    });
  }
  return { project, plan: { placements, unplaced: [], fingerprint: '', duration: 0 } };
}

// As mixedFloorPlan() in quality_bench.cpp.
function mixedFloorPlan(total) {
  const f = gridPlan(total);
  const units = f.plan.placements;
  let k = 0;
  for (let lane = 0; lane < 8 && k < total; lane++) {
    let x = 2;
    for (let n = 0; k < total; n++) {
      const length = 20 + ((n * 7 + lane * 3) % 23);
      if (x + length > 1362) break;
      Object.assign(units[k], { x, y: 2 + 30 * lane, z: 0, length });
      x += length;
      k++;
    }
  }
  for (let i = k; i < total; i++) {
    const column = (i - k) % 8;
    const level = Math.floor((i - k) / 8);
    Object.assign(units[i], { x: 2 + 40 * Math.floor(level / 9), y: 2 + 30 * column, z: 25 * (1 + (level % 9)) });
  }
  return f;
}

for (const [name, make] of [['grid', gridPlan], ['mixed floor', mixedFloorPlan]]) {
  for (const total of [500, 2500]) {
    const request = JSON.stringify(make(total));
    const first = JSON.parse(call('quality.layout', request));
    if (!first.ok) throw new Error(`${name} ${total}: ${JSON.stringify(first.error)}`);
    const times = [];
    for (let i = 0; i < runs; i++) {
      const t0 = performance.now();
      call('quality.layout', request);
      times.push(performance.now() - t0);
    }
    times.sort((a, b) => a - b);
    console.log(
      `${name} ${total} units: median ${times[Math.floor(times.length / 2)].toFixed(2)} ms, ` +
        `fastest ${times[0].toFixed(2)} ms (${runs} runs, request parse and answer included)`,
    );
  }
}
