import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Plan, PlanningEngine, Project } from '../../engine';
import { box, project } from '../../engine/projects.fixture';
import { planningEngine } from '../../engine/wasm.fixture';
import type { AiReply, AiRequest, AiWorkerHandle } from '../../workers';
import { FakeWorker } from '../../workers/fake-worker.fixture';
import { AI_CANCELLED_MESSAGE, setPersonalAITransport, type TransportAnswer } from '../port';
import { defaultAISettings } from '../settings';
import { createConversationStore, modelInfoOf, type ConversationStore } from '../dialogue';
import { MODELS_STALE, PLAN_CHANGED, applyRefusal, sendTurn, type SendInputs } from './send-turn';

let engine: PlanningEngine;
let current: Project;
let plan: Plan;
beforeAll(async () => {
  engine = await planningEngine();
  current = project([box('a', 4)], { id: 'p1' });
  plan = engine.packProject(current);
});
afterEach(() => setPersonalAITransport(null));

const model = modelInfoOf({
  id: 'vendor/m', name: 'M', supported_parameters: ['structured_outputs'], architecture: { output_modalities: ['text'] },
  pricing: { prompt: '0.0000001', completion: '0.0000001' }, context_length: 100_000,
})!;
const answer = { kind: 'answer', reply: 'Fine', questions: [], actions: [], goal: 'none' };
const proposal = { kind: 'proposal', reply: 'Two trucks', questions: [], actions: [{ type: 'fleet', count: 2 }], goal: 'none' };
const body = (content: object) => ({ choices: [{ finish_reason: 'stop', message: { content: JSON.stringify(content) } }], usage: { cost: 0.001 } });

function chatAnswering(chat: (signal?: AbortSignal) => Promise<TransportAnswer>) {
  const none = async (): Promise<TransportAnswer> => ({ status: 500, body: {} });
  setPersonalAITransport({ models: none, key: none, chat: (_b, _k, _kind, signal) => chat(signal) });
}

function setup(): { store: ConversationStore; inputs: SendInputs; workers: FakeWorker<AiRequest, AiReply>[]; ports: Parameters<typeof sendTurn>[0] } {
  const store = createConversationStore(engine);
  const workers: FakeWorker<AiRequest, AiReply>[] = [];
  const ports = {
    engine,
    store,
    proposal: {
      module: async () => ({}) as WebAssembly.Module,
      createWorker: () => {
        const worker = new FakeWorker<AiRequest, AiReply>((request, post) =>
          post({ result: { project: request.project, plan: request.plan, changes: [{ text: 'Fleet: 2' }], changedUnits: 0, before: engine.layoutQuality(current, plan), after: engine.layoutQuality(current, plan) } }),
        );
        workers.push(worker);
        return worker as unknown as AiWorkerHandle;
      },
    },
  };
  const inputs: SendInputs = {
    projectId: 'p1', project: current, plan, history: [], selection: {}, text: ' How is it? ', locale: 'en', model,
    settings: { ...defaultAISettings, modelId: model.id }, modelsLoadedAt: 1_000, now: 2_000,
  };
  return { store, inputs, workers, ports };
}

describe('one send of the panel', () => {
  it('stores a pending turn, then the completed reply with its cost', async () => {
    const { store, inputs, ports } = setup();
    let release!: () => void;
    chatAnswering(() => new Promise((resolve) => (release = () => resolve({ status: 200, body: body(answer) }))));
    const outcome = sendTurn(ports, inputs, new AbortController().signal);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(store.conversationOf('p1').turns.map((t) => [t.command, t.status])).toEqual([['How is it?', 'pending']]);
    release();
    await expect(outcome).resolves.toMatchObject({ kind: 'done', turn: { status: 'completed', reply: answer, cost: 0.001 } });
    expect(store.conversationOf('p1').turns).toHaveLength(1);
  });

  it('puts the cancel text into the turn when stopped', async () => {
    const { store, inputs, ports } = setup();
    const controller = new AbortController();
    chatAnswering((signal) => new Promise((_resolve, reject) => signal!.addEventListener('abort', () => reject(new Error('stopped')))));
    const outcome = sendTurn(ports, inputs, controller.signal);
    await new Promise((resolve) => setTimeout(resolve, 0));
    controller.abort();
    await outcome;
    expect(store.conversationOf('p1').turns[0]).toMatchObject({ status: 'error', error: AI_CANCELLED_MESSAGE });
  });

  it('drops a result that arrives after the store was replaced', async () => {
    const { store, inputs, ports } = setup();
    let release!: () => void;
    chatAnswering(() => new Promise((resolve) => (release = () => resolve({ status: 200, body: body(answer) }))));
    const outcome = sendTurn(ports, inputs, new AbortController().signal);
    await new Promise((resolve) => setTimeout(resolve, 0));
    store.loadConversations({ version: 1, conversations: {} }, undefined);
    release();
    await expect(outcome).resolves.toEqual({ kind: 'dropped' });
    expect(store.conversationOf('p1').turns).toEqual([]);
  });

  it('refuses to send with a model list older than 900 s', async () => {
    const { store, inputs, ports } = setup();
    chatAnswering(async () => ({ status: 200, body: body(answer) }));
    await expect(sendTurn(ports, { ...inputs, now: 1_000 + 900_001 }, new AbortController().signal)).resolves.toEqual({ kind: 'refused', message: MODELS_STALE });
    expect(store.conversationOf('p1').turns).toEqual([]);
  });

  it('turns a proposal into a draft, which a hand move makes outdated', async () => {
    const { store, inputs, ports, workers } = setup();
    chatAnswering(async () => ({ status: 200, body: body(proposal) }));
    await sendTurn(ports, inputs, new AbortController().signal);
    const conversation = store.conversationOf('p1');
    expect(conversation.draft?.candidate.changes).toEqual(['Fleet: 2']);
    expect(workers.map((w) => w.terminated)).toEqual([true]);
    expect(applyRefusal(engine, current, plan, conversation)).toBeNull();
    const first = plan.placements[0]!;
    const moved: Plan = { ...plan, placements: [{ ...first, x: first.x + 1 }, ...plan.placements.slice(1)] };
    expect(applyRefusal(engine, current, moved, conversation)).toBe(PLAN_CHANGED);
  });
});
