import { describe, expect, it } from 'vitest';
import { axleProject, box, emptyProject, fourBoxes, invalidProject, palletsCratesDrums, project, tooManyBoxes } from '../engine/projects.fixture';
import type { AxleOptimization, Plan } from '../engine/records';
import { planningEngine } from '../engine/wasm.fixture';
import { translateEnglish } from '../i18n/worker';
import { CALCULATION_ERROR, operationOf, servePackingRequest, type PackingReply, type PackingRequest } from './packing';

const workerEngine = () => planningEngine((key, params) => translateEnglish(key, params));

async function serve(request: PackingRequest): Promise<PackingReply[]> {
  const engine = await workerEngine();
  const replies: PackingReply[] = [];
  servePackingRequest(engine, request, (reply) => replies.push(reply));
  return replies;
}

// An engine of its own to check the replies against.
const probe = await workerEngine();

describe('packing worker requests', () => {
  it.each([
    ['a project', fourBoxes, 'calculate'],
    ['optimize', { operation: 'optimize', project: fourBoxes }, 'optimize'],
    ['optimize-axles', { operation: 'optimize-axles', project: fourBoxes }, 'optimize-axles'],
    ['any other operation', { operation: 'optimise', project: fourBoxes }, 'optimize'],
  ] as const)('serves %s as %s', (_, request, operation) => {
    expect(operationOf(request as PackingRequest)).toBe(operation);
  });

  it('answers an empty project with one plan of no placements and no unplaced units', async () => {
    const replies = await serve(emptyProject);
    expect(replies).toHaveLength(1);
    expect(replies[0]).toMatchObject({ result: { placements: [], unplaced: [] } });
  });

  it('answers a calculation that the passes complete with one plan that verifies and no progress', async () => {
    const replies = await serve(fourBoxes);
    expect(replies).toHaveLength(1);
    const plan = (replies[0] as { result: Plan }).result;
    expect(plan.unplaced).toEqual([]);
    expect(probe.verifyPlan(fourBoxes, plan)).toBe(true);
  });

  it.each([
    ['completes', palletsCratesDrums, 38, 0],
    ['cannot complete', tooManyBoxes, 16, 44],
  ])('reports the progress of a completion that %s before its one plan', async (_, request, placed, unplaced) => {
    const replies = await serve(request);
    const progress = replies.slice(0, -1);
    expect(progress.length).toBeGreaterThan(0);
    expect(progress.map((reply) => (reply as { progress: number }).progress)).toEqual(progress.map((_, i) => i + 1));
    const plan = (replies.at(-1) as { result: Plan }).result;
    expect([plan.placements.length, plan.unplaced.length]).toEqual([placed, unplaced]);
    expect(probe.verifyPlan(request, plan)).toBe(true);
  });

  it.each([
    ['a calculation', invalidProject],
    ['an alternatives search', { operation: 'optimize', project: invalidProject }],
  ] as const)('answers %s of an invalid project with all its messages joined by line breaks', async (_, request) => {
    const replies = await serve(request);
    expect(replies).toEqual([{ error: probe.validateProject(invalidProject).join('\n') }]);
    expect((replies[0] as { error: string }).error.split('\n')).toHaveLength(2);
  });

  it.each([
    ['a validation message', project(Array.from({ length: 501 }, (_, i) => box(`r${i}`, 1, 10))), 'A project can contain up to 500 cargo items.'],
    [
      'a packing refusal',
      project([box('a', 300, 10), box('b', 201, 10)]),
      'Automatic planning above 500 units requires a complete layout of identical boxes. Change the vehicle or constraints, or build the plan manually.',
    ],
  ])('renders %s that the engine marks as rendered in English', async (_, request, english) => {
    const [reply] = await serve(request);
    expect((reply as { error: string }).error.split('\n')[0]).toBe(english);
  });

  it.each([
    ['a project with a non-finite number', project([box('a', 1, 100, { weight: Number.POSITIVE_INFINITY })])],
    ['a request that is no record', null as unknown as PackingRequest],
    ['a search without a project', { operation: 'optimize' } as unknown as PackingRequest],
  ])('answers %s with the calculation error', async (_, request) => {
    expect(await serve(request)).toEqual([{ error: CALCULATION_ERROR }]);
  });

  it('starts "optimize" from a fresh plan when the current one does not verify', async () => {
    const engine = await workerEngine();
    const fresh = engine.packProject(fourBoxes);
    const broken: Plan = { ...fresh, placements: fresh.placements.slice(1) };
    expect(engine.verifyPlan(fourBoxes, broken)).toBe(false);
    const replies = await serve({ operation: 'optimize', project: fourBoxes, current: broken });
    const final = replies.at(-1) as { optimization: { fingerprint: string; baseline: unknown } };
    expect(replies.length).toBeGreaterThan(1);
    expect(replies.slice(0, -1).every((reply) => 'progress' in reply)).toBe(true);
    expect(final.optimization.fingerprint).toBe(engine.planFingerprint(fourBoxes));
    expect(final.optimization.baseline).toEqual(engine.layoutQuality(fourBoxes, fresh));
  });

  it('answers "optimize-axles" with progress and one axle optimisation whose candidate verifies', async () => {
    const engine = await workerEngine();
    const current = engine.packProject(axleProject);
    const replies = await serve({ operation: 'optimize-axles', project: axleProject, current });
    const progress = replies.slice(0, -1);
    expect(progress.length).toBeGreaterThan(0);
    expect(progress.every((reply) => 'progress' in reply)).toBe(true);
    const final = (replies.at(-1) as { axleOptimization: AxleOptimization }).axleOptimization;
    expect(final.fingerprint).toBe(engine.planFingerprint(axleProject));
    expect(final.candidates).toHaveLength(1);
    expect(engine.verifyPlan(axleProject, final.candidates[0]!.plan)).toBe(true);
  });

  it('answers "optimize-axles" of a plan that does not verify with the optimiser\'s reason, not a new plan', async () => {
    const engine = await workerEngine();
    const current = engine.packProject(axleProject);
    const replies = await serve({ operation: 'optimize-axles', project: axleProject, current: { ...current, placements: current.placements.slice(1) } });
    expect(replies).toEqual([
      { axleOptimization: expect.objectContaining({ candidates: [], reason: { key: 'Сначала рассчитайте актуальный план.' } }) },
    ]);
  });
});
