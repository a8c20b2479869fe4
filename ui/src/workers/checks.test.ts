import { afterEach, describe, expect, it, vi } from 'vitest';
import type { CheckSubject, Plan, PlanningEngine } from '../engine';
import { fourBoxes, invalidProject, tooManyBoxes } from '../engine/projects.fixture';
import { planningEngine } from '../engine/wasm.fixture';
import { translateEnglish } from '../i18n/worker';
import { checkInWorker, serveChecksRequest, type ChecksEnvelope, type ChecksReply, type ChecksWorkerHandle } from './checks';
import { FakeWorker } from './fake-worker.fixture';

const workerEngine = await planningEngine((key, params) => translateEnglish(key, params));
// Packed and checked on an engine of its own, so neither side has seen them.
const probe = await planningEngine();
const plan: Plan = probe.packProject(fourBoxes);
const misfit: Plan = probe.packProject(tooManyBoxes);
const module = null as unknown as WebAssembly.Module;
const subjects: CheckSubject[] = [
  { project: fourBoxes, plan },
  // Another project's plan: valid project, plan that does not verify.
  { project: { ...fourBoxes }, plan: misfit },
  { project: invalidProject },
];

type Fake = FakeWorker<readonly CheckSubject[], ChecksReply, ChecksEnvelope>;
const serving = (serve = (request: readonly CheckSubject[], post: (reply: ChecksReply) => void) => serveChecksRequest(workerEngine, request, post)): Fake =>
  new FakeWorker<readonly CheckSubject[], ChecksReply, ChecksEnvelope>(serve);

/** The page's engine, counting what it asks its own engine instance. */
async function pageEngine(): Promise<{ engine: PlanningEngine; asked: () => string[] }> {
  const engine = await planningEngine();
  const calls = vi.spyOn(engine.engine, 'callText');
  return { engine, asked: () => calls.mock.calls.map(([op]) => op) };
}

/** What the page's checks answer for the subjects, against the probe's own. */
function answersOf(engine: PlanningEngine) {
  return subjects.map(({ project, plan }) => ({
    messages: engine.validateProject(project),
    ...(engine.validateProject(project).length === 0 ? { fingerprint: engine.planFingerprint(project) } : {}),
    ...(plan !== undefined && engine.validateProject(project).length === 0 ? { valid: engine.verifyPlan(project, plan) } : {}),
  }));
}

afterEach(() => {
  vi.restoreAllMocks();
});

describe('checks worker', () => {
  it('leaves every record’s answers with the page’s engine, which then asks its own engine none of them', async () => {
    const page = await pageEngine();
    const worker = serving();
    await checkInWorker(page.engine, module, subjects, () => worker);
    expect(worker.terminated).toBe(true);
    const answers = answersOf(page.engine);
    expect(page.asked()).toEqual([]);
    expect(answers).toEqual(answersOf(probe));
    expect(answers.map((a) => a.valid)).toEqual([true, false, undefined]);
    // Messages cross unrendered and are rendered by the page's renderer.
    expect(answers[2]!.messages.length).toBeGreaterThan(0);
  });

  it.each<[string, (worker: Fake) => () => ChecksWorkerHandle]>([
    ['fails', (worker) => () => (worker.hold(), queueMicrotask(() => worker.fail()), worker)],
    ['cannot start', () => () => {
      throw new Error('no workers here');
    }],
    ['answers in another shape', () => () => serving((_, post) => {
      post({ index: 0, answers: { messages: 'none' } as never });
      post({ done: true });
    })],
    ['answers a record it was not asked', () => () => serving((_, post) => {
      post({ index: subjects.length, answers: { messages: [] } });
      post({ done: true });
    })],
  ])('resolves when the worker %s, and the page asks the records itself', async (_, make) => {
    const page = await pageEngine();
    await checkInWorker(page.engine, module, subjects, make(serving()));
    expect(answersOf(page.engine)).toEqual(answersOf(probe));
    expect(page.asked()).toEqual(expect.arrayContaining(['project.validate', 'geometry.fingerprint', 'plan.verify']));
  });

  it('answers the records its engine can and leaves out one it fails on', () => {
    const replies: ChecksReply[] = [];
    const broken = { project: { ...fourBoxes, cargo: [{ ...fourBoxes.cargo[0]!, weight: Number.NaN }] } };
    serveChecksRequest(workerEngine, [broken, ...subjects], (reply) => replies.push(reply));
    expect(replies.map((reply) => ('index' in reply ? reply.index : 'done'))).toEqual([1, 2, 3, 'done']);
  });
});
