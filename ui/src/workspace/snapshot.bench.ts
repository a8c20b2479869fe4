// What the snapshot normaliser costs on a large workspace: 10 projects of 500
// units, each with a stored plan and 200 history entries. Cold: a new engine
// facade, so nothing is remembered; warm: after a one-row change in one
// project (a new project, plan and history entry, as the planner writes
// them), which must leave room for the whole commit inside the interface's
// 50 ms long-task budget.
// Run with the engine's WebAssembly build: make bench, or
// QB_WASM_DIR=… npx vitest bench --run src/workspace
import { bench, describe } from 'vitest';
import { defaultAISettings } from '../ai';
import { PlanningEngine, type HistoryEntry, type LayoutHistory, type Plan, type Project } from '../engine';
import { axleProject, box, project } from '../engine/projects.fixture';
import { markRendered, planningEngine } from '../engine/wasm.fixture';
import { normalizeWorkspaceSnapshot, type Workspace, type WorkspaceSnapshot } from '.';

const engine = await planningEngine();
const TIME = '2026-01-01T00:00:00.000Z';
const PROJECTS = 10;
const ENTRIES = 200;

const rows = Array.from({ length: 10 }, (_, i) => box(`row-${i}`, 50, 40 + i * 4, { weight: 10 + i }));
const base: Project = project(rows, {
  equipment: { ...axleProject.equipment, length: 1360, width: 245, height: 270, doorWidth: 245, doorHeight: 270, payload: 30000 },
});
const basePlan = engine.packProject(base);
if (basePlan.placements.length + basePlan.unplaced.length !== 500) throw new Error('expected 500 units');

// Every record its own object, as a file read gives them.
const copyPlan = (plan: Plan): Plan => ({ ...plan, placements: plan.placements.map((p) => ({ ...p })) });
const entry = (id: string, number: number, subject: Project, plan: Plan): HistoryEntry => ({
  id,
  number,
  createdAt: TIME,
  reason: 'Изменение груза',
  project: subject,
  plan,
});

const projects: Project[] = [];
const plans: Record<string, Plan> = Object.create(null);
const histories: Record<string, LayoutHistory> = Object.create(null);
for (let p = 0; p < PROJECTS; p += 1) {
  const id = `project-${p}`;
  const subject: Project = { ...base, id, name: `Load ${p}` };
  projects.push(subject);
  plans[id] = copyPlan(basePlan);
  const entries = Array.from({ length: ENTRIES }, (_, n) =>
    entry(`${id}-h${n}`, n + 1, { ...subject, cargo: subject.cargo.map((r) => ({ ...r })) }, copyPlan(basePlan)),
  );
  histories[id] = { entries, currentId: entries.at(-1)!.id };
}
const workspace: Workspace = { version: 1, projects, activeId: 'project-0', catalog: [box('catalog-1', 1)], plans, histories };
const snapshot: WorkspaceSnapshot = {
  format: 'tessmorvelle-workspace',
  schemaVersion: 1,
  workspaceId: 'bench',
  createdAt: TIME,
  updatedAt: TIME,
  workspace,
  preferences: { language: 'en' },
  personalAI: { settings: defaultAISettings, conversations: { version: 1, conversations: Object.create(null) } },
};

// The one-row change: a note of one row of project 3, its new plan and history entry.
const target = projects[3]!;
const changed: Project = { ...target, cargo: target.cargo.map((r, i) => (i === 0 ? { ...r, note: 'Keep dry' } : r)) };
const changedPlan = engine.packProject(changed);
const oldHistory = histories[target.id]!;

function afterChange(): WorkspaceSnapshot {
  const subject = { ...changed };
  const plan = { ...changedPlan };
  const history: LayoutHistory = {
    entries: [...oldHistory.entries, entry(`${target.id}-next`, ENTRIES + 1, subject, plan)],
    currentId: `${target.id}-next`,
  };
  const nextPlans = Object.assign(Object.create(null), plans, { [target.id]: plan }) as Record<string, Plan>;
  const nextHistories = Object.assign(Object.create(null), histories, { [target.id]: history }) as Record<string, LayoutHistory>;
  const nextProjects = projects.map((p) => (p === target ? subject : p));
  return { ...snapshot, workspace: { ...workspace, projects: nextProjects, plans: nextPlans, histories: nextHistories } };
}

const warm = engine;
normalizeWorkspaceSnapshot(snapshot, warm);

describe(`normalizeWorkspaceSnapshot: ${PROJECTS} projects × 500 units, ${ENTRIES} history entries each`, () => {
  bench(
    'cold (a new facade: every project, plan and entry checked)',
    () => {
      normalizeWorkspaceSnapshot(snapshot, new PlanningEngine(engine.engine, markRendered));
    },
    { iterations: 1, warmupIterations: 0, time: 0, warmupTime: 0 },
  );
  bench('warm, after a one-row change in one project', () => {
    normalizeWorkspaceSnapshot(afterChange(), warm);
  });
  bench('warm, nothing changed', () => {
    normalizeWorkspaceSnapshot(snapshot, warm);
  });
});
