#!/usr/bin/env node
// The WebAssembly figure beside axles_bench.cpp: the same front-loaded
// semitrailers of 50, 200 and 500 units through the "axles.optimize"
// operation of the WebAssembly build, as the packing worker calls it (default
// budget: 360 moves, 6,000 ms). Prints the moves made, the time they took,
// moves per second, and the largest axle utilisation reached beside the lower
// bound G / (front limit + rear limit). The target is 360 moves within 6 s at
// 200 units.
// Usage: node engine/bench/axles_wasm_timing.mjs <wasm-dir> [runs]
import { performance } from 'node:perf_hooks';
import { loadWasmEngine } from './wasm_engine.mjs';

const [wasmDir, runsText = '3'] = process.argv.slice(2);
if (!wasmDir) {
  console.error('usage: node engine/bench/axles_wasm_timing.mjs <wasm-dir> [runs]');
  process.exit(2);
}
const runs = Number(runsText);

const { callWithProgress: call } = await loadWasmEngine(wasmDir);

// As frontLoaded() in axles_bench.cpp: rows of five 40 cm boxes of 30 kg,
// columns of six across (4 cm off the wall) and two layers (three above 200
// units), filled from the closed end of a 1,360 cm semitrailer.
function frontLoaded(total) {
  const project = {
    id: 'bench', name: 'Bench', reference: '', origin: '', destination: '', updatedAt: '2026-01-01T00:00:00.000Z',
    cargo: [],
    equipment: {
      preset: 'custom', name: 'Semitrailer', length: 1360, width: 248, height: 270,
      doorWidth: 248, doorHeight: 270, payload: 24000, count: 1, gap: 0,
      axles: {
        kind: 'semitrailer', frontSupportX: 136, rearSupportX: 1088, tareCenterX: 800, tareWeight: 7000,
        frontLimit: 10000, rearLimit: 24000, grossLimit: null,
      },
    },
    strategy: 'compact',
  };
  for (let r = 0; r < Math.trunc((total + 4) / 5); r++) {
    project.cargo.push({
      id: `row-${r}`, name: `Box ${r}`, length: 40, width: 40, height: 40, quantity: Math.min(5, total - 5 * r),
      weight: 30, shape: 'box', color: '#e7a35d', upright: true, stackable: true, floorOnly: false, note: '',
    });
  }
  const layers = total > 200 ? 3 : 2;
  const perColumn = 6 * layers;
  const placements = [];
  for (let k = 0; k < total; k++) {
    const id = `row-${Math.trunc(k / 5)}`;
    const instance = (k % 5) + 1;
    const inColumn = k % perColumn;
    placements.push({
      unitId: `${id}:${instance}`, cargoId: id, instance, container: 0,
      x: 40 * Math.trunc(k / perColumn), y: 4 + 40 * (inColumn % 6), z: 40 * Math.trunc(inColumn / 6),
      length: 40, width: 40, height: 40, step: k + 1,
    });
  }
  const fingerprint = JSON.parse(call('geometry.fingerprint', JSON.stringify(project))).value.fingerprint;
  return { project, current: { placements, unplaced: [], fingerprint, duration: 0 } };
}

const utilisation = (result, axles) => {
  const [front, rear] = result.rows;
  return Math.max(front.loadKg / axles.frontLimit, rear.loadKg / axles.rearLimit);
};

let failed = false;
for (const units of [50, 200, 500]) {
  const input = frontLoaded(units);
  const request = JSON.stringify(input);
  const first = JSON.parse(call('axles.optimize', request));
  if (!first.ok) {
    console.error(`${units} units: ${JSON.stringify(first.error)}`);
    process.exit(1);
  }
  const times = [];
  let last = first.value;
  for (let i = 0; i < runs; i++) {
    const start = performance.now();
    last = JSON.parse(call('axles.optimize', request)).value;
    times.push({ ms: performance.now() - start, moves: last.attempts });
  }
  times.sort((x, y) => x.ms - y.ms);
  const median = times[Math.floor(times.length / 2)];
  const axles = input.project.equipment.axles;
  const reached = last.candidates.length ? last.candidates[0].axles[0] : last.baseline[0];
  const bound = last.baseline[0].grossMass / (axles.frontLimit + axles.rearLimit);
  console.log(
    `axles.optimize, ${units} units: ${median.moves} moves in ${median.ms.toFixed(0)} ms ` +
      `(${((1000 * median.moves) / median.ms).toFixed(0)} moves/s, median of ${runs}); max axle utilisation ` +
      `${utilisation(reached, axles).toFixed(4)} (given ${utilisation(last.baseline[0], axles).toFixed(4)}, ` +
      `lower bound ${bound.toFixed(4)})`,
  );
  if (units === 200 && (median.moves < 360 || median.ms > 6000)) failed = true;
}
if (failed) {
  console.error('target missed: 360 moves within 6 s at 200 units');
  process.exit(1);
}
