#!/usr/bin/env node
// The WebAssembly figure beside verifier_bench.cpp: the same 2,500-unit plans
// through the "plan.verify" operation of the WebAssembly build, as the
// interface calls it (request text in, answer text out). Prints the median
// and the fastest of the timed runs per plan.
// Usage: node engine/bench/verifier_wasm_timing.mjs <wasm-dir> [runs]
import { performance } from 'node:perf_hooks';
import { loadWasmEngine } from './wasm_engine.mjs';

const [wasmDir, runsText = '100'] = process.argv.slice(2);
if (!wasmDir) {
  console.error('usage: node engine/bench/verifier_wasm_timing.mjs <wasm-dir> [runs]');
  process.exit(2);
}
const runs = Number(runsText);

const { call } = await loadWasmEngine(wasmDir);

// As largestPlan() in verifier_bench.cpp: 500 rows of 5 boxes of 40 cm,
// 900 units per vehicle in floor grids of 30 × 5 starting 1 cm off the wall,
// six layers high, loaded back to front, layer by layer.
function largestPlan(straight, pinned) {
  const project = {
    id: 'bench', name: 'Bench', reference: '', origin: '', destination: '', updatedAt: '2026-01-01T00:00:00.000Z',
    cargo: [],
    equipment: {
      preset: '40hc', name: '40′ High Cube', length: 1203, width: 235, height: 269,
      doorWidth: 234, doorHeight: 258, payload: 28500, count: 3, gap: 0,
    },
    strategy: 'compact',
  };
  if (straight) project.loadingMode = 'straight';
  for (let r = 0; r < 500; r++) {
    project.cargo.push({
      id: `row-${r}`, name: `Box ${r}`, length: 40, width: 40, height: 40, quantity: 5, weight: 5, shape: 'box',
      color: '#e7a35d', upright: true, stackable: true, floorOnly: false, note: '',
    });
  }
  const placements = [];
  for (let k = 0; k < 2500; k++) {
    const instance = (k % 5) + 1;
    const id = `row-${Math.trunc(k / 5)}`;
    const slot = k % 900;
    placements.push({
      unitId: `${id}:${instance}`, cargoId: id, instance, container: Math.trunc(k / 900),
      x: 40 * (slot % 30), y: 1 + 40 * (Math.trunc(slot / 30) % 5), z: 40 * Math.trunc(slot / 150),
      length: 40, width: 40, height: 40, step: slot + 1,
    });
  }
  if (pinned) project.fixedPlacements = placements;
  const fingerprint = JSON.parse(call('geometry.fingerprint', JSON.stringify(project))).value.fingerprint;
  return { project, plan: { placements, unplaced: [], fingerprint, duration: 0 } };
}

const cases = [
  ['2,500 units', largestPlan(false, false)],
  ['2,500 units, straight loading', largestPlan(true, false)],
  ['2,500 pinned units', largestPlan(false, true)],
];
for (const [name, input] of cases) {
  const request = JSON.stringify(input);
  const first = call('plan.verify', request);
  if (first !== '{"ok":true,"value":{"valid":true}}') {
    console.error(`${name}: the fixture must verify: ${first.slice(0, 300)}`);
    process.exit(1);
  }
  for (let i = 0; i < 5; i++) call('plan.verify', request);  // warm up
  const times = [];
  for (let i = 0; i < runs; i++) {
    const start = performance.now();
    call('plan.verify', request);
    times.push(performance.now() - start);
  }
  times.sort((x, y) => x - y);
  const median = times[Math.floor(times.length / 2)];
  console.log(`plan.verify, ${name}: median ${median.toFixed(2)} ms, fastest ${times[0].toFixed(2)} ms (${runs} runs)`);
}
