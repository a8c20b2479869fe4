#!/usr/bin/env node
// The WebAssembly figures beside packing_bench.cpp: the same fixtures through
// the "pack.project" operation of the WebAssembly build, as the packing
// worker calls it (request text in, answer text out). Prints the median and
// the fastest of the timed runs, the volume use of each plan, and the
// exponent of a power law fitted to the mixed fixtures at 100, 300 and 500
// units. Given the JSON output of engine_bench (--benchmark_out=<file>
// --benchmark_out_format=json, with BM_PackProjectOperation, the same
// operation natively) it also prints the WebAssembly / native ratio.
// Usage: node engine/bench/packing_wasm_timing.mjs <wasm-dir> [runs] [native-bench.json]
import { readFileSync } from 'node:fs';
import { performance } from 'node:perf_hooks';
import { loadWasmEngine } from './wasm_engine.mjs';

const [wasmDir, runsText = '10', nativeFile] = process.argv.slice(2);
if (!wasmDir) {
  console.error('usage: node engine/bench/packing_wasm_timing.mjs <wasm-dir> [runs] [native-bench.json]');
  process.exit(2);
}
const runs = Number(runsText);

const { call } = await loadWasmEngine(wasmDir);

// As gridProject() in packing_bench.cpp: a 40-foot body, three of them.
function bodyProject() {
  return {
    id: 'bench', name: 'Bench', reference: '', origin: '', destination: '', updatedAt: '2026-01-01T00:00:00.000Z',
    cargo: [],
    equipment: {
      preset: 'custom', name: '40 ft', length: 1203, width: 235, height: 269,
      doorWidth: 234, doorHeight: 258, payload: 26000, count: 3, gap: 0,
    },
    strategy: 'compact',
  };
}

function row(id, length, width, height, quantity, weight, upright, stackable) {
  return {
    id, name: id, length, width, height, quantity, weight, shape: 'box', color: '#e7a35d',
    upright, stackable, floorOnly: false, note: '',
  };
}

function gridProject() {
  const p = bodyProject();
  p.cargo.push({ ...row('box', 50, 40, 30, 2500, 8, true, true), name: 'Box' });
  return p;
}

// As mixedProject() in packing_bench.cpp: the same 32-bit linear congruential
// sizes, 20 rows (or `rows`) in one body.
function mixedProject(units, rows = 20, sizes = { length: [30, 120], width: [30, 100], height: [20, 90] }) {
  const p = bodyProject();
  p.equipment.count = 1;
  let seed = 20260101;
  const next = (lo, hi) => {
    seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0;
    return lo + ((seed >>> 8) % (hi - lo + 1));
  };
  for (let r = 0; r < rows; r++) {
    const length = next(...sizes.length);
    const width = next(...sizes.width);
    const height = next(...sizes.height);
    const quantity = Math.trunc(units / rows) + (r < units % rows ? 1 : 0);
    const weight = next(5, 40);
    p.cargo.push(row(`r${r}`, length, width, height, quantity, weight, r % 3 === 0, r % 7 !== 6));
  }
  return p;
}

// As straightProject() in packing_bench.cpp: one-box rows of cartons of 20
// to 50 cm loaded straight through a 200 cm door in the 235 cm body.
function straightProject(units) {
  const p = mixedProject(units, units, { length: [20, 50], width: [20, 50], height: [20, 50] });
  p.equipment.doorWidth = 200;
  p.loadingMode = 'straight';
  return p;
}

function demoProject() {
  const answer = JSON.parse(
    call('seed.demoProject', JSON.stringify({ now: '2026-01-01T00:00:00.000Z', random: '00000000000040008000000000000000' })),
  );
  if (!answer.ok) throw new Error(`seed.demoProject failed: ${JSON.stringify(answer).slice(0, 300)}`);
  return answer.value;
}

// Percent of the bodies' inner volume that the plan's units fill.
function volumeUse(project, plan) {
  const rows = new Map(project.cargo.map((r) => [r.id, r]));
  let placed = 0;
  for (const u of plan.placements) {
    const r = rows.get(u.cargoId);
    if (!r) continue;
    // A cylinder's volume is that of its circle along its length.
    placed += r.shape === 'cylinder' ? (Math.PI * r.length * r.length * r.height) / 4 / 1e6 : (r.length * r.width * r.height) / 1e6;
  }
  let inner = 0;
  const count = project.equipment.count;
  for (let v = 0; v < count; v++) {
    const b = project.containers?.[v] ?? project.equipment;
    inner += (b.length * b.width * b.height) / 1e6;
  }
  return (100 * placed) / inner;
}

// Native times in ms by benchmark name, from Google Benchmark's JSON output:
// the median (of the repetitions, if any) and the fastest repetition; also
// the median processor time, which a busy shared machine disturbs less.
const native = new Map();
const nativeFastest = new Map();
const nativeCpu = new Map();
if (nativeFile) {
  for (const b of JSON.parse(readFileSync(nativeFile, 'utf8')).benchmarks) {
    const name = b.run_name ?? b.name;
    const time = b.real_time * { ns: 1e-6, us: 1e-3, ms: 1, s: 1e3 }[b.time_unit];
    // With repetitions the median aggregate wins; BigO and RMS lines are no times.
    const cpu = b.cpu_time * { ns: 1e-6, us: 1e-3, ms: 1, s: 1e3 }[b.time_unit];
    if (b.run_type === 'aggregate') {
      if (b.aggregate_name === 'median') {
        native.set(name, time);
        nativeCpu.set(name, cpu);
      }
      continue;
    }
    if (!native.has(name)) native.set(name, time);
    if (!nativeCpu.has(name)) nativeCpu.set(name, cpu);
    nativeFastest.set(name, Math.min(nativeFastest.get(name) ?? Infinity, time));
  }
}

const cases = [
  ['mixed100', '100 mixed units', mixedProject(100)],
  ['mixed300', '300 mixed units', mixedProject(300)],
  ['mixed500', '500 mixed units', mixedProject(500)],
  ['rows500', '500 units in 500 rows', mixedProject(500, 500)],
  ['grid2500', '2,500 identical boxes', gridProject()],
  ['demo', 'demo project, 122 units', demoProject()],
  ['straight125', '125 one-carton rows, straight through a 200 cm door', straightProject(125)],
  ['straight250', '250 one-carton rows, straight through a 200 cm door', straightProject(250)],
  ['straight500', '500 one-carton rows, straight through a 200 cm door', straightProject(500)],
];
// Warm up: the engine optimises hot WebAssembly code in the background over
// the first calls, which would otherwise land in the first fixture's runs.
for (const [, , project] of cases) call('pack.project', JSON.stringify({ project }));
const medians = new Map();
for (const [benchName, name, project] of cases) {
  const request = JSON.stringify({ project });
  const answer = JSON.parse(call('pack.project', request));
  if (!answer.ok || !answer.value.plan) {
    console.error(`${name}: no plan: ${JSON.stringify(answer).slice(0, 300)}`);
    process.exit(1);
  }
  const plan = answer.value.plan;
  for (let i = 0; i < 2; i++) call('pack.project', request);
  const times = [];
  const cpuTimes = [];
  for (let i = 0; i < runs; i++) {
    const start = performance.now();
    const cpuStart = process.cpuUsage();
    call('pack.project', request);
    const cpu = process.cpuUsage(cpuStart);
    times.push(performance.now() - start);
    cpuTimes.push((cpu.user + cpu.system) / 1000);
  }
  times.sort((x, y) => x - y);
  cpuTimes.sort((x, y) => x - y);
  const median = times[Math.floor(times.length / 2)];
  const cpuMedian = cpuTimes[Math.floor(cpuTimes.length / 2)];
  medians.set(benchName, median);
  let line = `pack.project, ${name}: median ${median.toFixed(2)} ms, fastest ${times[0].toFixed(2)} ms (${runs} runs), ` +
    `placed ${plan.placements.length}, volume use ${volumeUse(project, plan).toFixed(2)} %`;
  const nativeName = `BM_PackProjectOperation/${benchName}`;
  if (native.has(nativeName)) {
    const n = native.get(nativeName);
    line += `, native ${n.toFixed(2)} ms, WebAssembly/native ${(median / n).toFixed(2)}×`;
    if (nativeFastest.has(nativeName)) {
      line += ` (fastest against fastest ${(times[0] / nativeFastest.get(nativeName)).toFixed(2)}×)`;
    }
  }
  line += `; processor time median ${cpuMedian.toFixed(2)} ms`;
  if (nativeCpu.has(nativeName)) {
    line += `, native ${nativeCpu.get(nativeName).toFixed(2)} ms, ${(cpuMedian / nativeCpu.get(nativeName)).toFixed(2)}×`;
  }
  console.log(line);
}

// Least squares of log(time) on log(units).
function exponent(points) {
  const xs = points.map(([n]) => Math.log(n));
  const ys = points.map(([, t]) => Math.log(t));
  const mx = xs.reduce((a, b) => a + b) / xs.length;
  const my = ys.reduce((a, b) => a + b) / ys.length;
  let sxy = 0;
  let sxx = 0;
  for (let i = 0; i < xs.length; i++) {
    sxy += (xs[i] - mx) * (ys[i] - my);
    sxx += (xs[i] - mx) * (xs[i] - mx);
  }
  return sxy / sxx;
}
const sizes = [100, 300, 500];
console.log(`fitted exponent over 100/300/500 units, WebAssembly: ${exponent(sizes.map((n) => [n, medians.get(`mixed${n}`)])).toFixed(2)}`);
if (sizes.every((n) => native.has(`BM_PackProjectOperation/mixed${n}`))) {
  const points = sizes.map((n) => [n, native.get(`BM_PackProjectOperation/mixed${n}`)]);
  console.log(`fitted exponent over 100/300/500 units, native: ${exponent(points).toFixed(2)}`);
}

// Straight loading through the narrow door: the time at 500 units against
// its goal of 300 ms, and the growth per doubling against at most 3×.
function straightLine(engine, time) {
  const [t125, t250, t500] = [125, 250, 500].map(time);
  if ([t125, t250, t500].some((t) => t === undefined)) return;
  console.log(
    `straight loading, narrow door, ${engine}: 500 units ${t500.toFixed(1)} ms (goal 300 ms); per doubling ` +
      `125→250 ${(t250 / t125).toFixed(2)}×, 250→500 ${(t500 / t250).toFixed(2)}× (goal at most 3×)`,
  );
}
straightLine('WebAssembly', (n) => medians.get(`straight${n}`));
straightLine('native', (n) => native.get(`BM_PackProjectOperation/straight${n}`));

// The answer's JSON against the packing it carries, natively: the whole
// "pack.project" call on the 2,500 identical boxes less packProject alone
// (BM_PackProjectGrid2500) is the reading and writing.
const whole = native.get('BM_PackProjectOperation/grid2500');
const packing = native.get('BM_PackProjectGrid2500');
if (whole !== undefined && packing !== undefined) {
  console.log(
    `pack.project, 2,500 identical boxes, native: whole call ${whole.toFixed(2)} ms, packing ${packing.toFixed(2)} ms, ` +
      `reading and writing the JSON ${(whole - packing).toFixed(2)} ms (goal: less than the packing); ` +
      `WebAssembly whole call ${medians.get('grid2500').toFixed(2)} ms`,
  );
}
