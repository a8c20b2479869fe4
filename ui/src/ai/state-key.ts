// The state key of the dialogue: two project-and-plan states with the same
// key are the same state for the assistant, so a draft made on one applies
// to the other.
import { canonicalJson, type Placement, type Plan, type Project, type PlanningChecks } from '../engine';

const byText = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

const placementRow = (p: Placement) => [
  p.unitId,
  p.container,
  p.x,
  p.y,
  p.z,
  p.length,
  p.width,
  p.height,
  p.cylinderAxis ?? 'z',
  p.orientationCode ?? '',
  p.step,
];

const keys = new WeakMap<PlanningChecks, WeakMap<Project, WeakMap<Plan, string>>>();

export function aiStateKey(project: Project, plan: Plan, checks: PlanningChecks): string {
  let byProject = keys.get(checks);
  if (byProject === undefined) keys.set(checks, (byProject = new WeakMap()));
  let byPlan = byProject.get(project);
  if (byPlan === undefined) byProject.set(project, (byPlan = new WeakMap()));
  let key = byPlan.get(plan);
  if (key === undefined) {
    key = stateKeyText(project, plan, checks);
    byPlan.set(plan, key);
  }
  return key;
}

function stateKeyText(project: Project, plan: Plan, checks: PlanningChecks): string {
  const trimmed: Project = {
    ...project,
    cargo: project.cargo.map((row) => ({ ...row, name: row.name.trim() })),
    ...(project.planningNotes === undefined ? {} : { planningNotes: project.planningNotes.map((note) => note.trim()) }),
  };
  const parts: unknown[] = [
    project.name.trim(),
    project.reference,
    project.origin,
    project.destination,
    JSON.parse(checks.planFingerprint(trimmed)) as unknown,
  ];
  if (project.securing !== undefined) parts.push({ securing: project.securing });
  if (project.unitIdentifiers !== undefined) parts.push({ unitIdentifiers: project.unitIdentifiers });
  parts.push([...plan.placements].sort((a, b) => byText(a.unitId, b.unitId)).map(placementRow));
  parts.push(
    [...plan.unplaced]
      .sort((a, b) => byText(a.cargoId, b.cargoId) || a.instance - b.instance)
      .map((u) => [u.cargoId, u.instance]),
  );
  // Written once, every object's members sorted.
  return canonicalJson(parts);
}
