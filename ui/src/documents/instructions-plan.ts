// The stage plan of the loader instructions: the plan re-checked, then per
// vehicle its units in step order cut into stages (slices of a few units, or
// in a large project compact stages made of rows of identical boxes), and
// the short plan code that names the plan on every page.
import {
  canonicalJson,
  containerAt,
  isFloorFirstPlanStale,
  type CargoItem,
  type Equipment,
  type Placement,
  type Plan,
  type Project,
} from '../engine';
import { msg } from '../i18n/worker';
import type { PlanChecks } from './plan-document';
import { ReportError } from './errors';

export const STAGE_SIZE_INVALID = msg('Выберите от 1 до 12 мест груза на этап инструкции.');
export const INSTRUCTIONS_INVALID = msg('Инструкция не создана: раскладка не прошла проверку.');
export const LOADING_PLAN_NOT_CURRENT = msg('Сначала рассчитайте текущий план загрузки.');

/** What the instructions ask of the engine; the planner's engine facade is one. */
export interface InstructionChecks extends PlanChecks {
  planFingerprint(project: Project): string;
  supportersOf(project: Project, placement: Placement, units: readonly Placement[]): { readonly supporters: readonly string[] };
}

export interface InstructionUnit {
  readonly placement: Placement;
  readonly cargo: CargoItem;
  /** Row number from 1 in the project's cargo order. */
  readonly cargoPosition: number;
  /** One of the project's fixed placements. */
  readonly pinned: boolean;
  /** Steps of the units it stands on, ascending. */
  readonly supportSteps: readonly number[];
}

export interface UnitRow {
  readonly units: readonly InstructionUnit[];
  readonly axis: 'x' | 'y' | 'none';
  /** cm between neighbours along the axis. */
  readonly increment: number;
}

export interface InstructionStage {
  /** From 1 within its vehicle. */
  readonly number: number;
  readonly fromStep: number;
  readonly toStep: number;
  /** The vehicle's placements before the stage. */
  readonly previous: readonly Placement[];
  readonly current: readonly InstructionUnit[];
  readonly groups: readonly UnitRow[];
  readonly compact: boolean;
  /** Units of the vehicle after the stage. */
  readonly remainingCount: number;
}

export interface InstructionVehicle {
  readonly index: number;
  readonly equipment: Equipment;
  readonly placements: readonly Placement[];
  readonly units: readonly InstructionUnit[];
  readonly stages: readonly InstructionStage[];
}

export interface InstructionUnplaced {
  readonly cargo: CargoItem | undefined;
  readonly cargoPosition: number;
  readonly instance: number;
  readonly reason: string;
}

export interface LoadingInstructionPlan {
  /** Deep copies of what was given. */
  readonly project: Project;
  readonly plan: Plan;
  readonly containers: readonly InstructionVehicle[];
  readonly unplaced: readonly InstructionUnplaced[];
  readonly totalUnits: number;
  readonly placedUnits: number;
  readonly stageCount: number;
  readonly compact: boolean;
}

export const DEFAULT_UNITS_PER_STAGE = 6;
/** Above this many units (and without a chosen stage size) stages are compact. */
export const COMPACT_ABOVE = 500;
export const MAX_ROW_UNITS = 120;
const TOLERANCE = 0.001;

const near = (a: number, b: number) => Math.abs(a - b) <= TOLERANCE;

/** Units per compact stage for a project of `units` units. */
export function compactStageSize(units: number): number {
  return Math.min(MAX_ROW_UNITS, Math.max(24, Math.ceil(units / 30)));
}

function joinsRow(row: { units: InstructionUnit[]; axis: UnitRow['axis']; increment: number }, unit: InstructionUnit): UnitRow['axis'] | null {
  const first = row.units[0]!;
  const last = row.units.at(-1)!;
  const a = first.placement;
  const b = unit.placement;
  const cargo = unit.cargo;
  if (row.units.length >= MAX_ROW_UNITS) return null;
  if (cargo.shape !== 'box' || cargo.massCenter !== undefined || cargo.pallet !== undefined) return null;
  if (unit.cargo.id !== first.cargo.id || unit.pinned !== first.pinned) return null;
  if (!near(b.length, a.length) || !near(b.width, a.width) || !near(b.height, a.height) || !near(b.z, a.z)) return null;
  if ((b.orientationCode ?? 'xyz') !== (a.orientationCode ?? 'xyz')) return null;
  if (b.step !== last.placement.step + 1 || b.instance !== last.placement.instance + 1) return null;
  if (row.units.length === 1) {
    if (near(b.y, a.y) && !near(b.x, a.x)) return 'x';
    if (near(b.x, a.x) && !near(b.y, a.y)) return 'y';
    return null;
  }
  const along = row.axis === 'x' ? [a.x, b.x, a.y, b.y] : [a.y, b.y, a.x, b.x];
  const [start, at, other, otherAt] = along as [number, number, number, number];
  return near(other, otherAt) && near(start + row.increment * row.units.length, at) ? row.axis : null;
}

/** Rows of identical boxes placed one after another at equal steps along x or y, in step order. */
export function groupUnitRows(units: readonly InstructionUnit[]): UnitRow[] {
  const rows: { units: InstructionUnit[]; axis: UnitRow['axis']; increment: number }[] = [];
  for (const unit of units) {
    const row = rows.at(-1);
    const axis = row ? joinsRow(row, unit) : null;
    if (row && axis !== null) {
      if (row.units.length === 1) {
        row.axis = axis;
        row.increment = axis === 'x' ? unit.placement.x - row.units[0]!.placement.x : unit.placement.y - row.units[0]!.placement.y;
      }
      row.units.push(unit);
    } else {
      rows.push({ units: [unit], axis: 'none', increment: 0 });
    }
  }
  return rows;
}

/**
 * The units that could carry `unit`, in their order: those starting lower
 * whose footprint meets its own. Asking the engine about these alone gives
 * its answer for the whole vehicle at a fraction of the cost.
 */
function candidatesBelow(unit: Placement, placements: readonly Placement[]): Placement[] {
  return placements.filter(
    (other) =>
      other.z < unit.z &&
      other.x <= unit.x + unit.length + TOLERANCE &&
      unit.x <= other.x + other.length + TOLERANCE &&
      other.y <= unit.y + unit.width + TOLERANCE &&
      unit.y <= other.y + other.width + TOLERANCE,
  );
}

function checkedCopy(project: Project, plan: Plan | null | undefined, checks: InstructionChecks): { project: Project; plan: Plan } {
  try {
    if (checks.validateProject(project).length > 0) throw new ReportError(INSTRUCTIONS_INVALID);
    if (!plan || plan.fingerprint !== checks.planFingerprint(project) || isFloorFirstPlanStale(project, plan)) {
      throw new ReportError(LOADING_PLAN_NOT_CURRENT);
    }
    if (!checks.verifyPlan(project, plan)) throw new ReportError(INSTRUCTIONS_INVALID);
    return { project: structuredClone(project), plan: structuredClone(plan) };
  } catch (error) {
    if (error instanceof ReportError) throw error;
    throw new ReportError(INSTRUCTIONS_INVALID, { cause: error });
  }
}

/**
 * The stage plan; refused with a catalogue key unless the stage size is 1 to
 * 12 and the plan is the project's current, verified plan. Works on copies.
 */
export function buildLoadingInstructionPlan(
  project: Project,
  plan: Plan | null | undefined,
  checks: InstructionChecks,
  unitsPerStage?: number,
): LoadingInstructionPlan {
  const size = unitsPerStage ?? DEFAULT_UNITS_PER_STAGE;
  if (!Number.isInteger(size) || size < 1 || size > 12) throw new ReportError(STAGE_SIZE_INVALID);
  const copy = checkedCopy(project, plan, checks);
  try {
    return stagePlan(copy.project, copy.plan, checks, unitsPerStage === undefined ? null : size);
  } catch (error) {
    throw new ReportError(INSTRUCTIONS_INVALID, { cause: error });
  }
}

function stagePlan(project: Project, plan: Plan, checks: InstructionChecks, size: number | null): LoadingInstructionPlan {
  const totalUnits = project.cargo.reduce((sum, row) => sum + row.quantity, 0);
  const compact = size === null && totalUnits > COMPACT_ABOVE;
  const stageSize = compact ? compactStageSize(totalUnits) : (size ?? DEFAULT_UNITS_PER_STAGE);
  const rows = new Map(project.cargo.map((row, index) => [row.id, { row, position: index + 1 }]));
  const pinned = new Set((project.fixedPlacements ?? []).map((unit) => unit.unitId));
  const containers: InstructionVehicle[] = [];
  let stageCount = 0;

  for (let index = 0; index < project.equipment.count; index++) {
    const placements = plan.placements.filter((unit) => unit.container === index).sort((a, b) => a.step - b.step);
    const steps = new Map(placements.map((unit) => [unit.unitId, unit.step]));
    const units = placements.map((placement): InstructionUnit => {
      const entry = rows.get(placement.cargoId);
      if (!entry) throw new Error(`unknown cargo ${placement.cargoId}`);
      const supporters = placement.z > TOLERANCE ? checks.supportersOf(project, placement, candidatesBelow(placement, placements)).supporters : [];
      const supportSteps = supporters.map((id) => steps.get(id)).filter((step): step is number => step !== undefined).sort((a, b) => a - b);
      return { placement, cargo: entry.row, cargoPosition: entry.position, pinned: pinned.has(placement.unitId), supportSteps };
    });
    const stages: InstructionStage[] = [];
    const close = (current: InstructionUnit[], groups: UnitRow[], before: number) => {
      stages.push({
        number: stages.length + 1,
        fromStep: current[0]!.placement.step,
        toStep: current.at(-1)!.placement.step,
        previous: placements.slice(0, before),
        current,
        groups,
        compact,
        remainingCount: placements.length - before - current.length,
      });
    };
    if (compact) {
      let current: InstructionUnit[] = [];
      let groups: UnitRow[] = [];
      let before = 0;
      for (const row of groupUnitRows(units)) {
        if (current.length > 0 && (current.length >= stageSize || current.length + row.units.length > MAX_ROW_UNITS)) {
          close(current, groups, before);
          before += current.length;
          current = [];
          groups = [];
        }
        current.push(...row.units);
        groups.push(row);
      }
      if (current.length > 0) close(current, groups, before);
    } else {
      for (let at = 0; at < units.length; at += stageSize) {
        const current = units.slice(at, at + stageSize);
        close(current, groupUnitRows(current), at);
      }
    }
    stageCount += stages.length;
    containers.push({ index, equipment: containerAt(project, index), placements, units, stages });
  }

  const unplaced = plan.unplaced.map((unit) => {
    const entry = rows.get(unit.cargoId);
    return { cargo: entry?.row, cargoPosition: entry?.position ?? 0, instance: unit.instance, reason: unit.reason };
  });
  return { project, plan, containers, unplaced, totalUnits, placedUnits: plan.placements.length, stageCount, compact };
}

const codeUnitOrder = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

/** The text the plan code hashes: the project and its plan in a fixed order, members sorted. */
export function planCodeText(project: Project, plan: Plan): string {
  const placements = [...plan.placements].sort((a, b) => a.container - b.container || a.step - b.step);
  const unplaced = [...plan.unplaced].sort((a, b) => codeUnitOrder(a.cargoId, b.cargoId) || a.instance - b.instance);
  return canonicalJson({ project, placements, unplaced });
}

/** 12 upper-case hexadecimal characters naming the plan: the start of a SHA-256 of its text. */
export async function planCode(project: Project, plan: Plan): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(planCodeText(project, plan))));
  return Array.from(digest.subarray(0, 6), (byte) => byte.toString(16).padStart(2, '0'))
    .join('')
    .toUpperCase();
}
