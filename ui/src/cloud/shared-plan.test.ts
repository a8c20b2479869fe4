import { beforeAll, describe, expect, it } from 'vitest';
import type { Plan, PlanningEngine, Project } from '../engine';
import { box, project } from '../engine/projects.fixture';
import { planningEngine } from '../engine/wasm.fixture';
import { defaultBranding } from '../shell';
import { planSchema, projectSchema } from '../workspace/schema';
import { buildSharedPlan, parseSharedPlan, sharedPlanTexts } from './shared-plan';

const PROVIDER_KEY = 'sk-or-v1-abcdefgh12345678';
const CLOUD_KEY = `qbk_live_${'A'.repeat(43)}`;

let engine: PlanningEngine;
let source: Project;
let plan: Plan;
beforeAll(async () => {
  engine = await planningEngine();
  source = project([box('a', 2, 100, { note: `call with ${PROVIDER_KEY} today` }), box('b', 1, 100, { note: 'fragile' })], {
    name: `Order ${CLOUD_KEY}`,
    planningNotes: ['Load by 8:00'],
  });
  plan = engine.packProject(source);
});

const copy = <T>(value: T): T => JSON.parse(JSON.stringify(value)) as T;

describe('building a shared plan', () => {
  it('redacts secret-shaped text and keeps the rest of the note; the fingerprint fits the reduced project', () => {
    const shared = buildSharedPlan(source, plan, { ...defaultBranding, companyName: 'Acme sk_live_12345678abc' }, { includeNotes: true }, engine);
    expect(shared.project.cargo[0]?.note).toBe('call with [redacted] today');
    expect(shared.project.name).toBe('Order [redacted]');
    expect(shared.project.planningNotes).toEqual(['Load by 8:00']);
    expect(shared.branding?.companyName).toBe('Acme [redacted]');
    expect(JSON.stringify(shared)).not.toMatch(/sk-or-v1-|qbk_live_|sk_live_/);
    expect(shared.plan.duration).toBe(0);
    expect(shared.plan.fingerprint).toBe(engine.planFingerprint(shared.project));
    expect(engine.verifyPlan(shared.project, shared.plan)).toBe(true);
  });

  it('without notes, cargo notes are empty and planningNotes is gone', () => {
    const shared = buildSharedPlan(source, plan, null, { includeNotes: false }, engine);
    expect(shared.project.cargo.map((row) => row.note)).toEqual(['', '']);
    expect('planningNotes' in shared.project).toBe(false);
    expect(shared.branding).toBeUndefined();
  });

  it.each([
    ['a plan made without floor-first for a project that needs it', () => ({ project: source, plan: { ...plan, floorFirst: false } })],
    ['a plan of other inputs', () => ({ project: { ...source, cargo: [box('a', 3)] }, plan })],
    ['no plan', () => ({ project: source, plan: undefined })],
    ['an invalid project', () => ({ project: { ...source, cargo: [box('a', 1, 100, { length: 0 })] }, plan })],
  ])('%s: "First, calculate the current plan."', (_name, inputs) => {
    const { project: given, plan: givenPlan } = inputs();
    expect(() => buildSharedPlan(given, givenPlan, null, { includeNotes: true }, engine)).toThrow(sharedPlanTexts.notCurrent);
  });
});

describe('reading a shared plan', () => {
  let text: string;
  beforeAll(() => {
    text = JSON.stringify(buildSharedPlan(source, plan, null, { includeNotes: true }, engine));
  });

  /** The snapshot's text padded with trailing spaces to exactly `bytes` bytes. */
  const padded = (bytes: number) => text + ' '.repeat(bytes - new TextEncoder().encode(text).length);

  it('takes 1,048,576 bytes and refuses 1,048,577', () => {
    expect(parseSharedPlan(padded(1_048_576), engine).project.name).toBe('Order [redacted]');
    expect(() => parseSharedPlan(padded(1_048_577), engine)).toThrow(sharedPlanTexts.unreadable);
  });

  it('drops undeclared nested members and recomputes the fingerprint', () => {
    const value = copy(JSON.parse(text));
    value.project.cargo[0].secretField = 'x';
    value.plan.fingerprint = 'stale';
    const parsed = parseSharedPlan(value, engine);
    expect(parsed.project.cargo[0]).not.toHaveProperty('secretField');
    expect(parsed.plan.fingerprint).toBe(engine.planFingerprint(parsed.project));
  });

  it.each([
    ['an undeclared top-level member', (v: any) => ((v.extra = 1), v)],
    ['another format', (v: any) => ((v.format = 'tessmorvelle-workspace'), v)],
    ['a placement outside the equipment', (v: any) => ((v.plan.placements[0].x = 10_000), v)],
    ['an invalid project', (v: any) => ((v.project.cargo[0].length = 0), v)],
    ['a colour that is not #rrggbb', (v: any) => ((v.project.cargo[0].color = 'red'), v)],
    ['a text with NUL', (v: any) => ((v.project.origin = 'a\u0000b'), v)],
    ['a reserved project id', (v: any) => ((v.project.id = '__proto__'), v)],
    ['not JSON', () => '{"format":'],
  ])('%s: "Could not open the saved plan"', (_name, change) => {
    expect(() => parseSharedPlan(change(copy(JSON.parse(text))), engine)).toThrow(sharedPlanTexts.unreadable);
  });
});

describe('the workspace records in a shared plan', () => {
  // The shared plan reads the workspace's project and plan: what the
  // workspace keeps is shared as it stands, less what a recipient does not
  // see, and a member the workspace refuses is refused here too.
  let kept: Project;
  let keptPlan: Plan;
  beforeAll(() => {
    kept = project([box('a', 2, 100, { note: 'fragile', massCenter: { x: 0, y: 0, z: 0 } }), box('b', 1, 80)], {
      name: 'Order 7',
      reference: 'R-1',
      origin: 'Riga',
      destination: 'Oslo',
      unitSystem: 'imperial',
      documentLanguage: 'de',
      clearances: { wall: 1, ceiling: 2, door: 3 },
      planningNotes: ['Load by 8:00'],
    });
    keptPlan = engine.packProject(kept);
  });

  it('shares a project and plan the workspace keeps as they are', () => {
    expect(projectSchema.safeParse(kept).success).toBe(true);
    expect(planSchema.safeParse(keptPlan).success).toBe(true);
    const shared = buildSharedPlan(kept, keptPlan, null, { includeNotes: true }, engine);
    expect(shared.project).toEqual(kept);
    expect(parseSharedPlan(JSON.stringify(shared), engine).project).toEqual(kept);
    expect(shared.plan).toEqual({ ...keptPlan, fingerprint: engine.planFingerprint(kept), duration: 0 });
  });

  it.each<[string, (p: any) => void, boolean]>([
    ['an update time in RFC 3339 with an offset', (p) => (p.updatedAt = '2026-12-17T10:00:00+01:00'), true],
    ['an update time only some browsers parse', (p) => (p.updatedAt = '2026-12-17 10:00'), false],
    ['an update time on a day the month lacks', (p) => (p.updatedAt = '2026-02-30T10:00:00Z'), false],
    ['a name of 20,000 units', (p) => (p.name = 'n'.repeat(20_000)), true],
    ['a name of 20,001 units', (p) => (p.name = 'n'.repeat(20_001)), false],
    ['a reserved cargo id', (p) => (p.cargo[1].id = 'constructor'), false],
    ['a fractional quantity', (p) => (p.cargo[1].quantity = 1.5), false],
    ['another strategy', (p) => (p.strategy = 'dense'), false],
    ['twenty-one planning notes', (p) => (p.planningNotes = Array.from({ length: 21 }, (_, i) => `n${i}`)), false],
  ])('%s: the workspace and the shared plan agree', (_name, change, accepted) => {
    const changed = copy(kept) as any;
    change(changed);
    const snapshot = copy(buildSharedPlan(kept, keptPlan, null, { includeNotes: true }, engine)) as any;
    snapshot.project = changed;
    let read: boolean;
    try {
      parseSharedPlan(snapshot, engine);
      read = true;
    } catch {
      read = false;
    }
    expect([projectSchema.safeParse(changed).success, read]).toEqual([accepted, accepted]);
  });
});
