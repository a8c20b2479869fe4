import { beforeAll, describe, expect, it } from 'vitest';
import type { Plan, PlanningEngine, Project } from '../engine';
import { box, project } from '../engine/projects.fixture';
import { planningEngine } from '../engine/wasm.fixture';
import { defaultBranding } from '../shell';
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
