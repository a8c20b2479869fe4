// What the simple result says about the active project's plan: its status,
// its facts and the warnings the planner draws from it.
import type { EngineMessage, Equipment, LayoutQuality, Plan, Project } from '../../engine';
import { cargoTotals, volumeFill } from '../state';
import { equipmentDisplayName } from '../equipment';
import { RESULT_TEXTS, type PlanState } from '../page';

/** A text with its parameters, translated where it is shown. */
export interface ResultText {
  readonly key: string;
  readonly params?: Readonly<Record<string, number | string>>;
}

/** Counts of the status line: units placed, all units, vehicles that received units (or all when none did). */
export function placedCounts(project: Project, plan: Plan): { placed: number; total: number; vehicles: number } {
  const used = new Set(plan.placements.map((placement) => placement.container));
  const placed = plan.placements.length;
  return { placed, total: placed + plan.unplaced.length, vehicles: used.size > 0 ? used.size : project.equipment.count };
}

export function statusText(state: PlanState, project: Project, plan: Plan | undefined): ResultText {
  if (state === 'calculating') return { key: RESULT_TEXTS.calculating };
  if (state === 'stale') return { key: RESULT_TEXTS.stale };
  if (state === 'missing' || plan === undefined) return { key: RESULT_TEXTS.missing };
  const { placed, total, vehicles } = placedCounts(project, plan);
  return { key: RESULT_TEXTS.placed, params: { p0: placed, p1: total, p2: vehicles } };
}

/** The vehicles by displayed name, equal names merged: "40′ High Cube × 2 · Van". */
export function transportNames(project: Pick<Project, 'equipment' | 'containers'>, presets: readonly Pick<Equipment, 'preset' | 'name'>[]): string {
  const bodies = project.containers && project.containers.length > 0 ? project.containers : Array.from({ length: project.equipment.count }, () => project.equipment);
  const counts = new Map<string, number>();
  for (const body of bodies) {
    const name = equipmentDisplayName(body, presets);
    counts.set(name, (counts.get(name) ?? 0) + 1);
  }
  return [...counts].map(([name, count]) => (count > 1 ? `${name} × ${count}` : name)).join(' · ');
}

/** The plan stored for a floor-first project does not record floor priority. */
export function floorMismatch(project: Project, stored: Plan | undefined): boolean {
  return stored !== undefined && project.floorFirst !== false && stored.floorFirst !== true;
}

export interface ResultWarnings {
  readonly warnings: readonly ResultText[];
  /** Every issue of the plan's quality, for the collapsible list. */
  readonly issues: readonly EngineMessage[];
}

/** The warnings of the simple result, in the order it shows them. */
export function resultWarnings(project: Project, stored: Plan | undefined, current: Plan | undefined, quality: LayoutQuality | undefined): ResultWarnings {
  const warnings: ResultText[] = [];
  const { unitsWithoutWeight } = cargoTotals(project.cargo);
  if (unitsWithoutWeight > 0) warnings.push({ key: RESULT_TEXTS.withoutWeight, params: { p0: unitsWithoutWeight } });
  if (floorMismatch(project, stored)) warnings.push({ key: RESULT_TEXTS.floorMismatch });
  if (current !== undefined && current.unplaced.length > 0) {
    const placed = current.placements.length;
    warnings.push({ key: RESULT_TEXTS.unplaced, params: { p0: placed, p1: placed + current.unplaced.length } });
  }
  if (quality === undefined) return { warnings, issues: [] };
  if (quality.loadingBlocked > 0) warnings.push({ key: RESULT_TEXTS.directDelivery, params: { p0: quality.loadingBlocked } });
  const seen = new Set<string>();
  for (const issue of quality.issues) {
    if (issue.code === 'loading') continue;
    const id = JSON.stringify([issue.detail.key, issue.detail.params ?? null]);
    if (seen.has(id)) continue;
    seen.add(id);
    warnings.push({ key: issue.detail.key, ...(issue.detail.params ? { params: issue.detail.params as Record<string, number | string> } : {}) });
  }
  return { warnings, issues: quality.issues.map((issue) => issue.detail) };
}

/** The volume fill figure of the facts. */
export const fillOf = (project: Project, plan: Plan): number => volumeFill(project, plan);
