#!/usr/bin/env node
// The WebAssembly figure beside manual_bench.cpp: one "manual.moveUnit"
// preview on the same 500-unit plan through a session of the WebAssembly
// build, as the editor asks for it on every frame of a drag (request text
// in, answer text out), and with the whole inputs in the request for
// comparison. Prints the median and the fastest of the timed runs.
// Usage: node engine/bench/manual_wasm_timing.mjs <wasm-dir> [runs]
import { performance } from 'node:perf_hooks';
import { loadWasmEngine } from './wasm_engine.mjs';

const [wasmDir, runsText = '100'] = process.argv.slice(2);
if (!wasmDir) {
  console.error('usage: node engine/bench/manual_wasm_timing.mjs <wasm-dir> [runs]');
  process.exit(2);
}
const runs = Number(runsText);

const { call } = await loadWasmEngine(wasmDir);

// As plan500() in manual_bench.cpp: 100 rows of 5 boxes of 40 cm in one 40′
// high cube, floor grids of 30 × 5 starting 1 cm off the wall, three full
// layers and 50 units of a fourth, loaded layer by layer.
function plan500() {
  const project = {
    id: 'bench', name: 'Bench', reference: '', origin: '', destination: '', updatedAt: '2026-01-01T00:00:00.000Z',
    cargo: [],
    equipment: {
      preset: '40hc', name: '40′ High Cube', length: 1203, width: 235, height: 269,
      doorWidth: 234, doorHeight: 258, payload: 28500, count: 1, gap: 0,
    },
    strategy: 'compact',
  };
  for (let r = 0; r < 100; r++) {
    project.cargo.push({
      id: `row-${r}`, name: `Box ${r}`, length: 40, width: 40, height: 40, quantity: 5, weight: 5, shape: 'box',
      color: '#e7a35d', upright: true, stackable: true, floorOnly: false, note: '',
    });
  }
  const placements = [];
  for (let k = 0; k < 500; k++) {
    const instance = (k % 5) + 1;
    const id = `row-${Math.trunc(k / 5)}`;
    placements.push({
      unitId: `${id}:${instance}`, cargoId: id, instance, container: 0,
      x: 40 * (k % 30), y: 1 + 40 * (Math.trunc(k / 30) % 5), z: 40 * Math.trunc(k / 150),
      length: 40, width: 40, height: 40, step: k + 1,
    });
  }
  const fingerprint = JSON.parse(call('geometry.fingerprint', JSON.stringify(project))).value.fingerprint;
  return { project, plan: { placements, unplaced: [], fingerprint, duration: 0 } };
}

const input = plan500();
const move = { unitId: 'row-99:5', change: { x: 800 } };
const opened = JSON.parse(call('manual.open', JSON.stringify(input)));
if (!opened.ok) {
  console.error(`manual.open failed: ${JSON.stringify(opened).slice(0, 300)}`);
  process.exit(1);
}
const { handle } = opened.value;
const cases = [
  ['session', JSON.stringify({ handle, ...move })],
  ['whole inputs', JSON.stringify({ ...input, ...move })],
];
for (const [name, request] of cases) {
  const first = JSON.parse(call('manual.moveUnit', request));
  if (!first.ok || !first.value.valid) {
    console.error(`${name}: the move must be valid: ${JSON.stringify(first).slice(0, 300)}`);
    process.exit(1);
  }
  for (let i = 0; i < 5; i++) call('manual.moveUnit', request);  // warm up
  const times = [];
  for (let i = 0; i < runs; i++) {
    const start = performance.now();
    call('manual.moveUnit', request);
    times.push(performance.now() - start);
  }
  times.sort((x, y) => x - y);
  const median = times[Math.floor(times.length / 2)];
  console.log(`manual.moveUnit on 500 units, ${name}: median ${median.toFixed(2)} ms, fastest ${times[0].toFixed(2)} ms (${runs} runs)`);
}
call('manual.close', JSON.stringify({ handle }));
