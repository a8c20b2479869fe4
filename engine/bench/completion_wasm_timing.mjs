#!/usr/bin/env node
// The WebAssembly figures beside completion_bench.cpp: the same generated set
// of 60 mixed projects (the same 32-bit linear congruential draws) through
// the "pack.project" operation of the WebAssembly build, as the packing
// worker calls it, with the passes alone ("completion": false) and with the
// completion. Prints the mean placed-volume fill and the median and
// 95th-percentile times of both (wall and processor: a shared machine
// stretches the one and hardly the other), and the 95th percentile of the
// projects of 400 units or more.
// Usage: node engine/bench/completion_wasm_timing.mjs <wasm-dir>
import { performance } from 'node:perf_hooks';
import { loadWasmEngine } from './wasm_engine.mjs';

const [wasmDir] = process.argv.slice(2);
if (!wasmDir) {
  console.error('usage: node engine/bench/completion_wasm_timing.mjs <wasm-dir>');
  process.exit(2);
}
const { call } = await loadWasmEngine(wasmDir);

const PROJECTS = 60;

function integerCubeRoot(v) {
  let a = 1;
  while ((a + 1) * (a + 1) * (a + 1) <= v) a++;
  return a;
}

// As generated() in completion_bench.cpp.
function generated(index) {
  let seed = (20260501 + index * 7919) >>> 0;
  const next = (lo, hi) => {
    seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0;
    return lo + ((seed >>> 8) % (hi - lo + 1));
  };
  const project = {
    id: 'set', name: 'Set', reference: '', origin: '', destination: '', updatedAt: '2026-01-01T00:00:00.000Z',
    cargo: [],
    equipment: {
      preset: 'custom', name: '40 ft HC', length: 1203, width: 235, height: 269,
      doorWidth: 234, doorHeight: 258, payload: 28500, count: 1, gap: 0,
    },
    strategy: 'compact',
  };
  const rows = next(3, 20);
  const units = next(100, 500);
  const percent = next(80, 130);
  const side = integerCubeRoot(Math.trunc(Math.trunc((1203 * 235 * 269 * percent) / 100) / units));
  for (let r = 0; r < rows; r++) {
    const lo = Math.trunc((side * 6) / 10);
    const hi = Math.trunc((side * 14) / 10);
    const length = next(lo, hi);
    const width = next(lo, hi);
    const height = next(lo, hi);
    const quantity = Math.trunc(units / rows) + (r < units % rows ? 1 : 0);
    const weight = next(5, 45);
    const upright = next(0, 2) !== 0;
    const stackable = next(0, 4) !== 0;
    project.cargo.push({
      id: `r${r}`, name: `r${r}`, length, width, height, quantity, weight, shape: 'box', color: '#e7a35d',
      upright, stackable, floorOnly: false, note: '',
    });
  }
  return { project, units };
}

function fillOf(project, plan) {
  const rows = new Map(project.cargo.map((r) => [r.id, r]));
  let placed = 0;
  for (const u of plan.placements) {
    const r = rows.get(u.cargoId);
    placed += (r.length * r.width * r.height) / 1e6;
  }
  const b = project.equipment;
  return (100 * placed) / ((b.length * b.width * b.height) / 1e6);
}

const percentile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.round(q * (sorted.length - 1)))];
};

const set = Array.from({ length: PROJECTS }, (_, i) => generated(i));
// Warm up: the engine optimises hot WebAssembly code over the first calls.
for (const { project } of set.slice(0, 3)) call('pack.project', JSON.stringify({ project }));

for (const completion of [false, true]) {
  const times = [];
  const cpuTimes = [];
  const large = [];
  let fill = 0;
  let complete = 0;
  for (const { project, units } of set) {
    const request = JSON.stringify(completion ? { project } : { completion: false, project });
    const start = performance.now();
    const cpuStart = process.cpuUsage();
    const answer = JSON.parse(call('pack.project', request));
    const ms = performance.now() - start;
    const cpu = process.cpuUsage(cpuStart);
    cpuTimes.push((cpu.user + cpu.system) / 1000);
    if (!answer.ok || !answer.value.plan) {
      console.error(`no plan: ${JSON.stringify(answer).slice(0, 300)}`);
      process.exit(1);
    }
    times.push(ms);
    if (units >= 400) large.push(ms);
    fill += fillOf(project, answer.value.plan);
    complete += answer.value.plan.unplaced.length === 0 ? 1 : 0;
  }
  console.log(
    `pack.project over ${PROJECTS} mixed projects, ${completion ? 'passes and completion' : 'passes alone'}: ` +
      `mean fill ${(fill / PROJECTS).toFixed(2)} %, median ${percentile(times, 0.5).toFixed(1)} ms, ` +
      `95th percentile ${percentile(times, 0.95).toFixed(1)} ms (${large.length} projects of 400 units or more: ` +
      `${percentile(large, 0.95).toFixed(1)} ms); processor time median ${percentile(cpuTimes, 0.5).toFixed(1)} ms, ` +
      `95th percentile ${percentile(cpuTimes, 0.95).toFixed(1)} ms; complete ${complete}`,
  );
}
