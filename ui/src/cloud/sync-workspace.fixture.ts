// A workspace at the size limit of a sync copy (4 MiB): as many copies of one
// packed trailer project as bring its cloud document close to the limit.
// Shared by the Node and the Chromium benchmarks of a sync pass.
import { defaultAISettings } from '../ai';
import type { Plan, PlanningEngine, Project } from '../engine';
import { axleProject, box, project } from '../engine/projects.fixture';
import { normalizeWorkspaceSnapshot, utf8Length, type WorkspaceSnapshot } from '../workspace';
import { buildCloudCopy } from './copies';

export const SYNC_LIMIT_BYTES = 4 * 1024 * 1024;
const TIME = '2026-01-01T00:00:00.000Z';

export async function syncLimitWorkspace(engine: PlanningEngine): Promise<WorkspaceSnapshot> {
  const rows = Array.from({ length: 10 }, (_, i) => box(`row-${i}`, 50, 40 + i * 4, { weight: 10 + i }));
  const base: Project = project(rows, {
    equipment: { ...axleProject.equipment, length: 1360, width: 245, height: 270, doorWidth: 245, doorHeight: 270, payload: 30000 },
  });
  const basePlan = engine.packProject(base);
  const workspaceOf = (count: number): WorkspaceSnapshot => {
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
  };
  const perProject = utf8Length(JSON.stringify(workspaceOf(1).workspace));
  const snapshot = workspaceOf(Math.max(1, Math.floor((SYNC_LIMIT_BYTES * 0.97) / perProject)));
  const size = utf8Length(JSON.stringify(await buildCloudCopy(snapshot, null, engine)));
  if (size > SYNC_LIMIT_BYTES || size < SYNC_LIMIT_BYTES * 0.8) throw new Error(`bench workspace is ${size} bytes`);
  return snapshot;
}
