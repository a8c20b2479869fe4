// What the checks tab says before its panels: the three summary rows, the
// cargo rows with units left out of the plan, and whether the tab's button
// carries its warning dot.
import type { CargoItem, Plan, Project } from '../../engine';
import type { CargoTotals } from '../state';
import { TAB } from './texts';

export interface SummaryRow {
  readonly key: 'geometry' | 'placed' | 'mass';
  readonly title: string;
  /** A source text with its parameters. */
  readonly text: string;
  readonly params?: Readonly<Record<string, number>>;
  readonly satisfied: boolean;
}

/** The three summary rows for the project and its current plan (or none). */
export function summaryRows(plan: Plan | undefined, totals: CargoTotals): readonly SummaryRow[] {
  const placed = plan?.placements.length ?? 0;
  const unplaced = plan?.unplaced.length ?? 0;
  const massText =
    totals.unitsWithoutWeight > 0
      ? { text: TAB.massMissing, params: { p0: totals.unitsWithoutWeight, p1: totals.rowsWithoutWeight } }
      : { text: plan ? TAB.massDone : TAB.massOpen };
  return [
    { key: 'geometry', title: TAB.geometry, text: plan ? TAB.geometryDone : TAB.geometryOpen, satisfied: plan !== undefined },
    {
      key: 'placed',
      title: TAB.allPlaced,
      ...(plan ? { text: TAB.placedOf, params: { p0: placed, p1: placed + unplaced } } : { text: TAB.afterCalculation }),
      satisfied: plan !== undefined && unplaced === 0,
    },
    { key: 'mass', title: TAB.mass, ...massText, satisfied: plan !== undefined && totals.rowsWithoutWeight === 0 },
  ];
}

export interface UnplacedRow {
  readonly row: CargoItem;
  /** The reason of its first unplaced unit, as the engine gave it. */
  readonly reason: string;
  readonly count: number;
}

/** Cargo rows with unplaced units in the plan, in the project's row order. */
export function unplacedRows(project: Project, plan: Plan | undefined): readonly UnplacedRow[] {
  if (!plan || plan.unplaced.length === 0) return [];
  const byRow = new Map<string, { reason: string; count: number }>();
  for (const unit of plan.unplaced) {
    const entry = byRow.get(unit.cargoId);
    if (entry) entry.count += 1;
    else byRow.set(unit.cargoId, { reason: unit.reason, count: 1 });
  }
  const out: UnplacedRow[] = [];
  for (const row of project.cargo) {
    const entry = byRow.get(row.id);
    if (entry) out.push({ row, ...entry });
  }
  return out;
}

/** The tab's warning dot: units without weight, or a current plan with unplaced units. */
export function checksNeedAttention(plan: Plan | undefined, totals: CargoTotals): boolean {
  return totals.unitsWithoutWeight > 0 || (plan !== undefined && plan.unplaced.length > 0);
}
