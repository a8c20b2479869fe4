// The shared plan snapshot: one project with its current plan, reduced to
// what a recipient sees, with secret-shaped text redacted. The top level is
// strict; nested records lose members they do not declare. A snapshot is
// read back only when its project is valid and its plan verifies.
import * as z from 'zod';
import { REDACTED, SECRET_FORMS, secretPattern } from '../ai';
import { isFloorFirstPlanStale, type Plan, type Project, RESERVED_KEYS, type PlanningChecks } from '../engine';
import { msg, supportedLocales } from '../i18n';
import { validateBranding, type BrandingProfile } from '../shell';
import { ShareLinkConfig } from './shares';

export const SHARED_PLAN_FORMAT = 'quillabrandt-shared-plan';

export const sharedPlanTexts = Object.freeze({
  notCurrent: msg('Сначала рассчитайте текущий план.'),
  unreadable: msg('Не удалось открыть сохранённый план'),
});

export type SharedPlanChecks = Pick<PlanningChecks, 'validateProject' | 'verifyPlan' | 'planFingerprint'>;

export interface SharedPlan {
  readonly format: typeof SHARED_PLAN_FORMAT;
  readonly version: 1;
  readonly project: Project;
  readonly plan: Plan;
  readonly branding?: BrandingProfile;
}

// ---------------------------------------------------------------- the schema

const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;
const text = z
  .string()
  .max(20_000)
  .refine((value) => !value.includes('\u0000') && !LONE_SURROGATE.test(value), 'not a plain text');
const identifier = z
  .string()
  .min(1)
  .max(200)
  .refine((id) => !RESERVED_KEYS.has(id), 'reserved identifier');
const num = z.number();
const int = z.int();
const language = z.enum(supportedLocales);
const dateText = z
  .string()
  .max(64)
  .refine((value) => Number.isFinite(Date.parse(value)), 'not a date');
/** A record the engine reads strictly itself when it checks the project. */
const engineRecord = z.custom<Record<string, unknown>>((value) => typeof value === 'object' && value !== null && !Array.isArray(value), 'not an object');

const equipment = z.object({
  preset: z.string().max(200),
  name: text,
  length: num,
  width: num,
  height: num,
  doorWidth: num,
  doorHeight: num,
  payload: num,
  count: int,
  gap: num,
  floorPressureLimit: num.optional(),
  axles: engineRecord.optional(),
  containerBalance: engineRecord.optional(),
});

const cargoRow = z.object({
  id: identifier,
  name: text,
  length: num,
  width: num,
  height: num,
  quantity: int,
  weight: num.nullable(),
  shape: z.enum(['box', 'cylinder']),
  color: z.string().regex(/^#[0-9A-Fa-f]{6}$/),
  upright: z.boolean(),
  stackable: z.boolean(),
  floorOnly: z.boolean(),
  note: text,
  maxTopLoad: num.nullable().optional(),
  unloadOrder: int.optional(),
  rotation: z.enum(['horizontal', 'all']).optional(),
  cylinderKind: z.enum(['bucket', 'roll']).optional(),
  massCenter: z.object({ x: num, y: num, z: num }).optional(),
  bearingArea: num.optional(),
  pallet: engineRecord.optional(),
});

const placement = z.object({
  unitId: z.string().min(1).max(420),
  cargoId: identifier,
  instance: int,
  container: int,
  x: num,
  y: num,
  z: num,
  length: num,
  width: num,
  height: num,
  step: int.min(1).max(2500),
  cylinderAxis: z.enum(['x', 'y', 'z']).optional(),
  orientationCode: z.string().max(40).optional(),
});

const projectSchema = z.object({
  id: identifier,
  name: text,
  reference: text,
  origin: text,
  destination: text,
  updatedAt: dateText,
  unitSystem: z.enum(['metric', 'imperial']).optional(),
  documentLanguage: language.optional(),
  documentSecondaryLanguage: language.optional(),
  cargo: z.array(cargoRow).max(500),
  equipment,
  strategy: z.enum(['compact', 'balanced']),
  fixedPlacements: z.array(placement).max(2500).optional(),
  containers: z.array(equipment).max(10).optional(),
  distribution: z.enum(['volume', 'weight', 'combined']).optional(),
  balanceCenter: z.boolean().optional(),
  floorFirst: z.boolean().optional(),
  orderMode: z.enum(['auto', 'list']).optional(),
  planningNotes: z.array(text).max(20).optional(),
  clearances: z.object({ wall: num, ceiling: num, door: num }).optional(),
  loadingMode: z.enum(['geometry', 'straight']).optional(),
  handlingLift: num.optional(),
  stabilityAcceleration: num.optional(),
  unitIdentifiers: engineRecord.optional(),
  securing: engineRecord.optional(),
});

const planSchema = z.object({
  placements: z.array(placement).max(2500),
  unplaced: z.array(z.object({ cargoId: identifier, instance: int, reason: text })).max(2500),
  fingerprint: z.string().max(ShareLinkConfig.maxSnapshotBytes),
  duration: num.min(0),
  floorFirst: z.boolean().optional(),
});

const snapshotSchema = z.strictObject({
  format: z.literal(SHARED_PLAN_FORMAT),
  version: z.literal(1),
  project: projectSchema,
  plan: planSchema,
  branding: engineRecord.optional(),
});

// ---------------------------------------------------------------- redaction

// Every form of the one table, the provider's key with at least 8 key characters.
const SECRET_RUNS = SECRET_FORMS.map((form) => secretPattern(form, 'min' in form.body ? Math.max(form.body.min, 8) : undefined));

function redactText(value: string): string {
  let result = value;
  for (const pattern of SECRET_RUNS) result = result.replace(pattern, REDACTED);
  return result;
}

/** A deep copy with every string redacted. */
function redactDeep(value: unknown): unknown {
  if (typeof value === 'string') return redactText(value);
  if (Array.isArray(value)) return value.map(redactDeep);
  if (typeof value === 'object' && value !== null) {
    return Object.fromEntries(Object.entries(value).map(([key, item]) => [key, redactDeep(item)]));
  }
  return value;
}

// ---------------------------------------------------------------- build and parse

const utf8Bytes = (value: string) => new TextEncoder().encode(value).length;

/** A plan is current for sharing when it verifies and its floor-first flag agrees with the project. */
export function isSharablePlan(project: Project, plan: Plan | null | undefined, checks: SharedPlanChecks): plan is Plan {
  if (plan == null) return false;
  try {
    return checks.validateProject(project).length === 0 && checks.verifyPlan(project, plan) && !isFloorFirstPlanStale(project, plan);
  } catch {
    // A project the engine cannot read has no current plan.
    return false;
  }
}

function withoutNotes(project: Project): Project {
  const { planningNotes: _dropped, ...rest } = project;
  return {
    ...rest,
    cargo: project.cargo.map((row) => {
      const pallet = row.pallet as unknown as { items?: unknown } | undefined;
      if (!pallet || !Array.isArray(pallet.items)) return { ...row, note: '' };
      const items = pallet.items.map((item: unknown) => {
        const cargo = (item as { cargo?: unknown }).cargo;
        return typeof cargo === 'object' && cargo !== null ? { ...(item as object), cargo: { ...cargo, note: '' } } : item;
      });
      return { ...row, note: '', pallet: { ...pallet, items } as unknown as NonNullable<typeof row.pallet> };
    }),
  };
}

/** The reduced project: parsed, redacted, parsed again. */
function reducedProject(project: unknown): Project {
  const first = projectSchema.safeParse(project);
  if (!first.success) throw new Error(sharedPlanTexts.notCurrent);
  const again = projectSchema.safeParse(redactDeep(first.data));
  if (!again.success) throw new Error(sharedPlanTexts.notCurrent);
  return again.data as unknown as Project;
}

export interface SharedPlanOptions {
  readonly includeNotes: boolean;
}

/**
 * The snapshot of a project and its current plan. Throws "First, calculate
 * the current plan." when the plan is not current, and the parse's refusal
 * when the result is not a readable snapshot (too big, for one).
 */
export function buildSharedPlan(project: Project, plan: Plan | null | undefined, branding: BrandingProfile | null, options: SharedPlanOptions, checks: SharedPlanChecks): SharedPlan {
  if (!isSharablePlan(project, plan, checks)) throw new Error(sharedPlanTexts.notCurrent);
  let reduced = reducedProject(project);
  if (!options.includeNotes) reduced = withoutNotes(reduced);
  const planned = planSchema.safeParse(redactDeep(plan));
  if (!planned.success) throw new Error(sharedPlanTexts.notCurrent);
  const sharedPlan = { ...(planned.data as unknown as Plan), fingerprint: checks.planFingerprint(reduced), duration: 0 };
  const snapshot: Record<string, unknown> = { format: SHARED_PLAN_FORMAT, version: 1, project: reduced, plan: sharedPlan };
  if (branding) {
    try {
      snapshot.branding = validateBranding(redactDeep(validateBranding(branding)));
    } catch {
      throw new Error(sharedPlanTexts.unreadable);
    }
  }
  return parseSharedPlan(snapshot, checks);
}

/**
 * A snapshot read strictly: at most 1,048,576 bytes of JSON, a valid project
 * and a plan that verifies against it, with the fingerprint recomputed.
 * Anything else is "Could not open the saved plan".
 */
export function parseSharedPlan(value: unknown, checks: SharedPlanChecks): SharedPlan {
  const refuse = () => new Error(sharedPlanTexts.unreadable);
  let parsedValue: unknown = value;
  let bytes: number;
  try {
    if (typeof value === 'string') {
      bytes = utf8Bytes(value);
      if (bytes > ShareLinkConfig.maxSnapshotBytes) throw refuse();
      parsedValue = JSON.parse(value);
    } else {
      bytes = utf8Bytes(JSON.stringify(value) ?? '');
    }
  } catch {
    throw refuse();
  }
  if (bytes > ShareLinkConfig.maxSnapshotBytes) throw refuse();
  const parsed = snapshotSchema.safeParse(parsedValue);
  if (!parsed.success) throw refuse();
  const project = parsed.data.project as unknown as Project;
  let branding: BrandingProfile | undefined;
  try {
    if (parsed.data.branding !== undefined) branding = validateBranding(parsed.data.branding);
    if (checks.validateProject(project).length > 0) throw refuse();
    const plan = { ...(parsed.data.plan as unknown as Plan), fingerprint: checks.planFingerprint(project) };
    if (!checks.verifyPlan(project, plan)) throw refuse();
    return { format: SHARED_PLAN_FORMAT, version: 1, project, plan, ...(branding ? { branding } : {}) };
  } catch {
    throw refuse();
  }
}
