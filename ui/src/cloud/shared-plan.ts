// The shared plan snapshot: one project with its current plan, reduced to
// what a recipient sees, with secret-shaped text redacted. The records are
// the workspace's; the top level is strict, nested records lose members
// they do not declare. A snapshot is read back only when its project is
// valid and its plan verifies.
import * as z from 'zod';
import { REDACTED, SECRET_FORMS, secretPattern } from '../ai';
import { isFloorFirstPlanStale, LONE_SURROGATE, type Plan, type PlanningChecks, type Project } from '../engine';
import { msg } from '../i18n';
import { validateBranding, type BrandingProfile } from '../shell';
import { engineRecord, planningNote, planSchema, projectSchema, workspaceText } from '../workspace';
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

// The workspace's project and plan records, read with what this format
// adds: texts hold no NUL and no lone surrogate, the fingerprint is bounded
// by the snapshot's size, and members a record does not declare are dropped
// rather than refused (nested records only; the top level stays strict).
// The project loses what a recipient does not see.

const plain = (rule: z.ZodString) => rule.refine((value) => !value.includes('\u0000') && !LONE_SURROGATE.test(value), 'not a plain text');

const sharedRules = new Map<z.core.$ZodType, z.core.$ZodType>([
  [workspaceText, plain(workspaceText)],
  [planningNote, plain(planningNote)],
  [planSchema.shape.fingerprint, z.string().max(ShareLinkConfig.maxSnapshotBytes)],
]);

/** A copy of `schema` with the shared plan's rules in place and every object dropping what it does not declare. */
function shared(schema: z.core.$ZodType): z.core.$ZodType {
  const rule = sharedRules.get(schema);
  if (rule !== undefined) return rule;
  const def = schema._zod.def;
  switch (def.type) {
    case 'object': {
      const { shape } = def as z.core.$ZodObjectDef;
      const members = Object.fromEntries(Object.entries(shape).map(([key, member]) => [key, shared(member)]));
      return (schema as z.ZodObject).clone({ ...(def as z.core.$ZodObjectDef), shape: members, catchall: undefined });
    }
    case 'array':
      return (schema as z.ZodArray).clone({ ...(def as z.core.$ZodArrayDef), element: shared((def as z.core.$ZodArrayDef).element) });
    case 'optional':
    case 'nullable': {
      const wrapped = def as z.core.$ZodOptionalDef;
      return (schema as z.ZodOptional).clone({ ...wrapped, innerType: shared(wrapped.innerType) });
    }
    default:
      return schema;
  }
}

const { fleetComparison: _notShared, catalogReferences: _notSeen, ...sharedProjectMembers } = projectSchema.shape;
const sharedProjectSchema = shared(z.strictObject(sharedProjectMembers)) as z.ZodType<Record<string, unknown>>;
const sharedPlanSchema = shared(planSchema) as z.ZodType<Record<string, unknown>>;

const snapshotSchema = z.strictObject({
  format: z.literal(SHARED_PLAN_FORMAT),
  version: z.literal(1),
  project: sharedProjectSchema,
  plan: sharedPlanSchema,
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
  const first = sharedProjectSchema.safeParse(project);
  if (!first.success) throw new Error(sharedPlanTexts.notCurrent);
  const again = sharedProjectSchema.safeParse(redactDeep(first.data));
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
  const planned = sharedPlanSchema.safeParse(redactDeep(plan));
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
