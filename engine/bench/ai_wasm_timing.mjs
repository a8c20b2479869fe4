#!/usr/bin/env node
// The WebAssembly figure beside ai_bench.cpp: one "ai.applyProposal" that
// sends the top unit of a plan of 100, 500 or 2,500 cubes to the door, the
// whole request through the WebAssembly build (request text in, answer
// text out). Prints the median and the fastest of the timed runs per size.
// Usage: node engine/bench/ai_wasm_timing.mjs <wasm-dir> [runs]
import { performance } from 'node:perf_hooks';
import { loadWasmEngine } from './wasm_engine.mjs';

const [wasmDir, runsText = '10'] = process.argv.slice(2);
if (!wasmDir) {
  console.error('usage: node engine/bench/ai_wasm_timing.mjs <wasm-dir> [runs]');
  process.exit(2);
}
const runs = Number(runsText);

const { call } = await loadWasmEngine(wasmDir);

// As plan() in ai_bench.cpp: rows of 5 cubes of 20 cm in a 40′ high cube,
// layers of 45 × 11 from the closed end; the last unit goes to the door.
function request(units) {
  const project = {
    id: 'bench', name: 'Bench', reference: '', origin: '', destination: '', updatedAt: '2026-01-01T00:00:00.000Z',
    cargo: [],
    equipment: {
      preset: '40hc', name: '40′ High Cube', length: 1203, width: 235, height: 269,
      doorWidth: 234, doorHeight: 258, payload: 28500, count: 1, gap: 0,
    },
    strategy: 'compact',
  };
  for (let r = 0; r < units / 5; r++) {
    project.cargo.push({
      id: `row-${r}`, name: `Box ${r}`, length: 20, width: 20, height: 20, quantity: 5, weight: 5, shape: 'box',
      color: '#e7a35d', upright: true, stackable: true, floorOnly: false, note: '',
    });
  }
  const placements = [];
  for (let k = 0; k < units; k++) {
    const cargoId = `row-${Math.floor(k / 5)}`;
    const instance = (k % 5) + 1;
    const layer = Math.floor(k / 495);
    const inLayer = k % 495;
    placements.push({
      unitId: `${cargoId}:${instance}`, cargoId, instance, container: 0,
      x: Math.floor(inLayer / 11) * 20, y: (inLayer % 11) * 20, z: layer * 20,
      length: 20, width: 20, height: 20, step: k + 1,
    });
  }
  const fingerprint = JSON.parse(call('geometry.fingerprint', JSON.stringify(project))).value.fingerprint;
  const plan = { placements, unplaced: [], fingerprint, duration: 0, floorFirst: true };
  const output = {
    kind: 'proposal', reply: 'Move it to the door.', questions: [], goal: 'none',
    actions: [{ type: 'relocate', unitIds: [placements[units - 1].unitId], container: null, zone: 'door',
      orientationIndex: null, position: null }],
  };
  return JSON.stringify({ project, plan, output, accepted: { project, plan } });
}

for (const units of [100, 500, 2500]) {
  const text = request(units);
  const first = JSON.parse(call('ai.applyProposal', text));
  if (!first.ok || !first.value.result) {
    console.error(`refused at ${units}: ${JSON.stringify(first).slice(0, 300)}`);
    process.exit(1);
  }
  const times = [];
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now();
    call('ai.applyProposal', text);
    times.push(performance.now() - t0);
  }
  times.sort((a, b) => a - b);
  console.log(`ai.applyProposal relocate one of ${units}: median ${times[Math.floor(times.length / 2)].toFixed(1)} ms, fastest ${times[0].toFixed(1)} ms (${runs} runs)`);
}
