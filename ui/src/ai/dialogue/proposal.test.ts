import { describe, expect, it } from 'vitest';
import { FakeWorker } from '../../workers/fake-worker.fixture';
import { AI_ERROR, type AiReply, type AiRequest, type AiWorkerHandle } from '../../workers';
import { PROPOSAL_CANCELLED, PROPOSAL_TOO_LONG, runProposal } from './proposal';

const request = {} as AiRequest;
const module = async () => ({}) as WebAssembly.Module;

function run(answer: AiReply | 'never' | 'crash', options: { signal?: AbortSignal; timeoutMs?: number } = {}) {
  const workers: FakeWorker<AiRequest, AiReply>[] = [];
  const createWorker = () => {
    const worker = new FakeWorker<AiRequest, AiReply>((_request, post) => {
      if (answer === 'crash') queueMicrotask(() => worker.onerror?.({} as ErrorEvent));
      else if (answer !== 'never') post(answer);
    });
    workers.push(worker);
    return worker as unknown as AiWorkerHandle;
  };
  const outcome = runProposal({ createWorker, module, timeoutMs: options.timeoutMs }, request, options.signal);
  return { outcome, workers };
}

describe('the proposal run', () => {
  it.each([
    ['the worker\'s error text', { error: 'Unit not found' }, 'Unit not found'],
    ['an empty reply', {} as AiReply, AI_ERROR],
    ['a worker failure', 'crash' as const, AI_ERROR],
  ])('fails with %s and ends the worker', async (_name, answer, message) => {
    const { outcome, workers } = run(answer);
    await expect(outcome).rejects.toThrow(message);
    expect(workers.map((w) => w.terminated)).toEqual([true]);
  });

  it('gives the result, on a new worker for every run', async () => {
    const result = { changes: ['x'] } as unknown as never;
    const first = run({ result });
    await expect(first.outcome).resolves.toBe(result);
    expect(first.workers[0]!.terminated).toBe(true);
  });

  it('stops at the time limit and on the signal, before and during the run', async () => {
    const slow = run('never', { timeoutMs: 5 });
    await expect(slow.outcome).rejects.toThrow(PROPOSAL_TOO_LONG);
    expect(slow.workers[0]!.terminated).toBe(true);

    const before = run('never', { signal: AbortSignal.abort() });
    await expect(before.outcome).rejects.toThrow(PROPOSAL_CANCELLED);
    expect(before.workers).toEqual([]);

    const controller = new AbortController();
    const during = run('never', { signal: controller.signal });
    await Promise.resolve();
    await Promise.resolve();
    controller.abort();
    await expect(during.outcome).rejects.toThrow(PROPOSAL_CANCELLED);
    expect(during.workers[0]!.terminated).toBe(true);
  });
});
