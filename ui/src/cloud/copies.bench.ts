// What every sync pass computes of a workspace at the sync size limit
// (4 MiB): its cloud document and the document's digest; it must stay
// under 150 ms. Run with the engine's WebAssembly build:
// QB_WASM_DIR=… npx vitest bench --run src/cloud
import { bench, describe } from 'vitest';
import { defaultAISettings } from '../ai';
import type { Plan, Project } from '../engine';
import { axleProject, box, project } from '../engine/projects.fixture';
import { planningEngine } from '../engine/wasm.fixture';
import { normalizeWorkspaceSnapshot, utf8Length, type WorkspaceSnapshot } from '../workspace';
import { buildCloudCopy, workspaceDigest } from './copies';

const engine = await planningEngine();
const TIME = '2026-01-01T00:00:00.000Z';
const TARGET_BYTES = 4 * 1024 * 1024;

const rows = Array.from({ length: 10 }, (_, i) => box(`row-${i}`, 50, 40 + i * 4, { weight: 10 + i }));
const base: Project = project(rows, {
  equipment: { ...axleProject.equipment, length: 1360, width: 245, height: 270, doorWidth: 245, doorHeight: 270, payload: 30000 },
});
const basePlan = engine.packProject(base);

function workspaceOf(count: number): WorkspaceSnapshot {
  const projects: Project[] = [];
  const plans: Record<string, Plan> = Object.create(null);
  for (let i = 0; i < count; i += 1) {
    const id = `p${i}`;
    projects.push({ ...base, id, name: `Project ${i}` });
    plans[id] = { ...basePlan, placements: basePlan.placements.map((p) => ({ ...p })) };
  }
  return normalizeWorkspaceSnapshot(
    {
      format: 'tessmorvelle-workspace',
      schemaVersion: 1,
      workspaceId: 'ws-bench',
      createdAt: TIME,
      updatedAt: TIME,
      workspace: { version: 1, projects, activeId: 'p0', catalog: [], plans },
      preferences: { language: 'en' },
      personalAI: { settings: defaultAISettings, conversations: { version: 1, conversations: {} } },
    },
    engine,
  );
}

// As many projects as bring the document close to the limit.
const perProject = utf8Length(JSON.stringify(workspaceOf(1).workspace));
const snapshot = workspaceOf(Math.max(1, Math.floor((TARGET_BYTES * 0.97) / perProject)));
const size = utf8Length(JSON.stringify(await buildCloudCopy(snapshot, null, engine)));
if (size > TARGET_BYTES || size < TARGET_BYTES * 0.8) throw new Error(`bench workspace is ${size} bytes`);

describe('sync pass of a 4 MiB workspace', () => {
  bench('cloud document and workspaceDigest', async () => {
    await workspaceDigest(await buildCloudCopy(snapshot, TARGET_BYTES, engine));
  });
});
