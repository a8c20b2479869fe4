#!/usr/bin/env node
// The WebAssembly figure beside validation_bench.cpp: the same 500-row,
// 2,500-unit projects through the "project.validate" operation of the
// WebAssembly build, as the interface calls it (request text in, answer text
// out). Prints the median and the fastest of the timed runs per project.
// Usage: node engine/bench/validation_wasm_timing.mjs <wasm-dir> [runs]
import { performance } from 'node:perf_hooks';
import { loadWasmEngine } from './wasm_engine.mjs';

const [wasmDir, runsText = '200'] = process.argv.slice(2);
if (!wasmDir) {
  console.error('usage: node engine/bench/validation_wasm_timing.mjs <wasm-dir> [runs]');
  process.exit(2);
}
const runs = Number(runsText);

const palette = ['#e7a35d', '#79aaa3', '#9ba8d8', '#d79f9e', '#c5b985', '#8fb7d3', '#b49cc2', '#96b28e', '#e3bf72', '#87a9bd'];

const head = (vehicles) => ({
  id: 'bench',
  name: 'Bench',
  reference: '',
  origin: '',
  destination: '',
  updatedAt: '2026-01-01T00:00:00.000Z',
  equipment: {
    preset: '40hc', name: '40′ High Cube', length: 1203, width: 235, height: 269,
    doorWidth: 234, doorHeight: 258, payload: 28500, count: vehicles, gap: 0,
  },
  strategy: 'compact',
  cargo: [],
});

// As mixedProject() in validation_bench.cpp.
function mixedProject() {
  const p = head(1);
  for (let r = 0; r < 500; r++) {
    const roll = r % 10 === 9;
    const length = 40 + (r % 5) * 10;
    const height = 30 + (r % 3) * 10;
    const row = {
      id: `row-${r}`, name: `Cargo ${r}`, length, width: roll ? length : 40, height, quantity: 5,
      weight: 10 + (r % 9), shape: roll ? 'cylinder' : 'box', color: palette[r % 10],
      upright: true, stackable: true, floorOnly: false, note: '', unloadOrder: r % 4,
    };
    if (roll) row.cylinderKind = 'roll';
    if (r % 7 === 0) row.massCenter = { x: Math.trunc(length / 2), y: 20, z: Math.trunc(height / 2) };
    p.cargo.push(row);
  }
  return p;
}

// As pinnedProject() in validation_bench.cpp.
function pinnedProject() {
  const p = head(3);
  for (let r = 0; r < 500; r++) {
    p.cargo.push({
      id: `row-${r}`, name: `Box ${r}`, length: 40, width: 40, height: 40, quantity: 5, weight: 5, shape: 'box',
      color: '#e7a35d', upright: true, stackable: true, floorOnly: false, note: '',
    });
  }
  p.fixedPlacements = [];
  for (let k = 0; k < 2500; k++) {
    const instance = (k % 5) + 1;
    const id = `row-${Math.trunc(k / 5)}`;
    const slot = k % 900;
    p.fixedPlacements.push({
      unitId: `${id}:${instance}`, cargoId: id, instance, container: Math.trunc(k / 900),
      x: 40 * (slot % 30), y: 40 * (Math.trunc(slot / 30) % 5), z: 40 * Math.trunc(slot / 150),
      length: 40, width: 40, height: 40, step: slot + 1,
    });
  }
  return p;
}

const { call } = await loadWasmEngine(wasmDir);

for (const [name, project] of [['mixed 500 rows, 2,500 units', mixedProject()], ['2,500 pinned units', pinnedProject()]]) {
  const request = JSON.stringify({ project });
  const first = JSON.parse(call('project.validate', request));
  if (!first.ok || first.value.messages.length !== 0) {
    console.error(`${name}: the fixture must be valid: ${JSON.stringify(first).slice(0, 300)}`);
    process.exit(1);
  }
  for (let i = 0; i < 10; i++) call('project.validate', request);  // warm up
  const times = [];
  for (let i = 0; i < runs; i++) {
    const start = performance.now();
    call('project.validate', request);
    times.push(performance.now() - start);
  }
  times.sort((x, y) => x - y);
  const median = times[Math.floor(times.length / 2)];
  console.log(`project.validate, ${name}: median ${median.toFixed(2)} ms, fastest ${times[0].toFixed(2)} ms (${runs} runs)`);
}
