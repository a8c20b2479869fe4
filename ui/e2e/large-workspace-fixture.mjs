// A large plain workspace file for the benchmarks of the real program: four
// projects of 500 one-unit cargo rows each (2,000 rows, 2,000 units), each
// with the plan the engine packs for it, about 1.2 MB in all. The plans come
// from the WebAssembly engine itself, so they verify when the file is opened.
// Usage: await largeWorkspaceFile(wasmDir) → the file's text.
import { loadWasmEngine } from '../../engine/bench/wasm_engine.mjs';

const PROJECTS = 4;
const ROWS = 500;
const TIME = '2026-01-01T00:00:00.000Z';
const COLORS = ['#e7a35d', '#79aaa3', '#9ba8d8', '#d79f9e', '#c5b985', '#8fb7d3', '#b49cc2', '#96b28e', '#e3bf72', '#87a9bd'];

async function engineCall(wasmDir) {
  const engine = await loadWasmEngine(wasmDir);
  return (op, request) => {
    const text = engine.call(op, JSON.stringify(request));
    const parsed = JSON.parse(text);
    if (parsed.ok !== true) throw new Error(`${op}: ${text.slice(0, 300)}`);
    return parsed.value;
  };
}

function row(p, i) {
  const size = (k) => 25 + ((i * k + p * 7) % 20);
  return {
    id: `p${p}-row-${String(i).padStart(3, '0')}`,
    name: `Carton ${p + 1}-${String(i + 1).padStart(3, '0')}, batch ${(i % 17) + 1}`,
    length: size(7),
    width: size(11),
    height: size(13),
    quantity: 1,
    weight: 5 + (i % 16),
    shape: 'box',
    color: COLORS[i % COLORS.length],
    upright: true,
    stackable: i % 9 !== 0,
    floorOnly: false,
    note: `Order ${100000 + p * 1000 + i}: keep dry.`,
  };
}

function projectOf(p) {
  return {
    id: `bench-project-${p}`,
    name: `Depot run ${p + 1}`,
    reference: `BENCH-${p + 1}`,
    origin: 'Warehouse North',
    destination: `Store ${p + 1}`,
    updatedAt: TIME,
    cargo: Array.from({ length: ROWS }, (_, i) => row(p, i)),
    equipment: { preset: 'custom', name: 'Semi-trailer', length: 1360, width: 245, height: 270, doorWidth: 245, doorHeight: 270, payload: 24000, count: 1, gap: 0 },
    strategy: 'compact',
  };
}

export async function largeWorkspaceFile(wasmDir) {
  const call = await engineCall(wasmDir);
  const projects = [];
  const plans = {};
  for (let p = 0; p < PROJECTS; p++) {
    const project = projectOf(p);
    const answer = call('pack.project', { project });
    if (!answer.plan) throw new Error(`project ${p} was not packed: ${JSON.stringify(answer).slice(0, 300)}`);
    projects.push(project);
    plans[project.id] = answer.plan;
  }
  const snapshot = {
    format: 'tessmorvelle-workspace',
    schemaVersion: 1,
    workspaceId: 'bench-large-workspace',
    createdAt: TIME,
    updatedAt: TIME,
    workspace: { version: 1, projects, activeId: projects[0].id, catalog: [], plans },
    preferences: { language: 'en', page: 'planner', plannerExperience: 'full' },
    personalAI: { settings: { apiKey: '', modelId: '', maxOutputTokens: 2048, maxCostUsd: 0.05 }, conversations: { version: 1, conversations: {} } },
  };
  return JSON.stringify({ format: 'tessmorvelle-workspace-file', schemaVersion: 1, includesSecrets: false, encryption: null, data: snapshot });
}
