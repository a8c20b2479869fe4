import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Plan, PlanningEngine, Project } from '../../engine';
import { box, project } from '../../engine/projects.fixture';
import { planningEngine } from '../../engine/wasm.fixture';
import { INTERRUPTED_TURN, type PersonalAIConversation } from '../conversations';
import { AI_CONTEXT_MESSAGE, AI_INCOMPLETE_MESSAGE, setPersonalAITransport } from '../port';
import { REPLY_ACTION_IN_ANSWER, REPLY_PROPOSAL_UNCLEAR, REPLY_RELOCATE_WITH_GOAL, REPLY_RESTORE_NOT_ALONE } from '../reply';
import { defaultAISettings } from '../settings';
import { rewriteMillimetres } from './millimetres';
import { estimateUsd, maxPricePerMillion, parseDecimal } from './money';
import { listModels, modelInfoOf, type ModelInfo } from './models';
import {
  CHECK_MODEL_AND_LIMITS,
  COMMAND_LENGTH,
  ESTIMATE_OVER_LIMIT,
  PLAN_NEEDED,
  VERSION_NOT_FOUND,
  buildDialogueRequest,
  proposalPayload,
} from './request';
import { REPLY_NOT_JSON, REPLY_UNFINISHED, REPLY_WRONG_FORMAT, readDialogueAnswer } from './send';
import { HISTORY_FULL, createConversationStore } from './store';

afterEach(() => setPersonalAITransport(null));

describe('money', () => {
  it.each([
    ['0.0000004', 0.4],
    ['1e-9', 0.001],
    [1e-9, 0.001],
    ['0.000000000000001', 0.000000001],
    ['0.0000000000000001', 0.000000001],
    ['0', 0],
  ])('caps a price of %s per token at %s per million', (price, cap) => {
    expect(maxPricePerMillion(parseDecimal(price)!)).toBe(cap);
  });

  it('estimates exactly and rounds up to a millionth', () => {
    expect(estimateUsd(10_000, parseDecimal('1e-9')!, 2048, parseDecimal('0.000002')!)).toBe(0.004106);
    expect(estimateUsd(10_001, parseDecimal('1e-9')!, 2048, parseDecimal('0.000002')!)).toBe(0.004107);
    expect(estimateUsd(1, parseDecimal('0.0000001')!, 0, parseDecimal('0')!)).toBe(0.000001);
  });

  it.each([['-1'], ['abc'], [''], [Number.NaN], [null], ['1,5']])('refuses %s as a price', (value) => {
    expect(parseDecimal(value)).toBeNull();
  });
});

describe('millimetres in a command', () => {
  it.each([
    ['de', 'Box 1.250 mm lang', 'Box 125 см lang'],
    ['de', '1.250,5 mm', '125.05 см'],
    ['en', '1,250.5 millimeters', '125.05 см'],
    ['en', '2500mm', '250 см'],
    ['en', '5 MM wide', '0.5 см wide'],
    ['fr', '1 200 millimètres', '120 см'],
    ['es', '300 milímetros y 40 milimetro', '30 см y 4 см'],
    ['en', '300 millimetre', '30 см'],
    ['zh-CN', '长 800毫米', '长 80 см'],
    ['ru', 'высота 1200 мм', 'высота 120 см'],
    ['en', '120 mmx', '120 mmx'],
    ['en', '1.250.5 mm', '1.250.5 mm'],
    ['en', 'x.5 mm', 'x.5 mm'],
    ['en', 'v2.5 mm', 'v0.25 см'],
  ] as const)('%s: %s', (locale, command, sent) => {
    expect(rewriteMillimetres(command, locale)).toBe(sent);
  });
});

const listed = (extra: Record<string, unknown> = {}, pricing: Record<string, unknown> = {}) => ({
  id: 'vendor/model-1',
  name: 'Model',
  supported_parameters: ['structured_outputs', 'temperature'],
  architecture: { output_modalities: ['text'] },
  pricing: { prompt: '0.000001', completion: '0.000002', ...pricing },
  context_length: 8192,
  ...extra,
});

describe('the model list', () => {
  it.each([
    ['a model without a request price', listed(), true],
    ['a request price of zero', listed({}, { request: '0' }), true],
    ['a request price above zero', listed({}, { request: '0.01' }), false],
    ['a context of 4095', listed({ context_length: 4095 }), false],
    ['a context of 4096', listed({ context_length: 4096 }), true],
    ['no structured outputs', listed({ supported_parameters: ['temperature'] }), false],
    ['image output only', listed({ architecture: { output_modalities: ['image'] } }), false],
    ['a blank prompt price', listed({}, { prompt: ' ' }), false],
    ['an id with a space', listed({ id: 'a b' }), false],
  ])('%s', (_name, entry, kept) => {
    expect(modelInfoOf(entry) !== null).toBe(kept);
  });

  it('sorts by name in the locale and refuses a body without a list', async () => {
    const models = [listed({ id: 'z', name: 'Zeta' }), listed({ id: 'a', name: 'Äpfel' }), listed({ id: 'b', name: 'Beta' })];
    let body: unknown = { data: models };
    const answer = async () => ({ status: 200, body });
    setPersonalAITransport({ models: answer, key: answer, chat: answer });
    expect((await listModels('de')).map((m) => m.name)).toEqual(['Äpfel', 'Beta', 'Zeta']);
    body = { data: 'none' };
    await expect(listModels('de')).rejects.toThrow('Не удалось прочитать список моделей OpenRouter.');
  });
});

const reply = (value: object) => ({
  choices: [{ finish_reason: 'stop', message: { content: JSON.stringify({ kind: 'answer', reply: 'ok', questions: [], actions: [], goal: 'none', ...value }) } }],
  usage: { cost: 0.002 },
});

describe('reading a dialogue answer', () => {
  const fleet = { type: 'fleet', count: 2 };
  const relocate = { type: 'relocate', unitIds: ['u1'], container: null, zone: 'door', orientationIndex: null, position: null };
  it.each([
    ['an answer with an action', reply({ actions: [fleet] }), REPLY_ACTION_IN_ANSWER],
    ['a proposal without actions or goal', reply({ kind: 'proposal' }), REPLY_PROPOSAL_UNCLEAR],
    ['a proposal with questions', reply({ kind: 'proposal', actions: [fleet], questions: ['?'] }), REPLY_PROPOSAL_UNCLEAR],
    ['relocate with a goal', reply({ kind: 'proposal', actions: [relocate], goal: 'space' }), REPLY_RELOCATE_WITH_GOAL],
    ['restore with another action', reply({ kind: 'proposal', actions: [{ type: 'restore', number: 2 }, fleet] }), REPLY_RESTORE_NOT_ALONE],
    ['finish reason "length"', { choices: [{ finish_reason: 'length', message: { content: '{}' } }] }, REPLY_UNFINISHED],
    ['no choices', { choices: [] }, AI_INCOMPLETE_MESSAGE],
    ['content that is not JSON', { choices: [{ finish_reason: 'stop', message: { content: '{' } }] }, REPLY_NOT_JSON],
    ['JSON of another shape', { choices: [{ finish_reason: 'stop', message: { content: '{"kind":"x"}' } }] }, REPLY_WRONG_FORMAT],
  ])('refuses %s', (_name, body, message) => {
    expect(() => readDialogueAnswer(body, '')).toThrow(message);
  });

  it('keeps a good reply with its cost, a key in it redacted', () => {
    const key = 'sk-or-v1-abcdefghijkl';
    expect(readDialogueAnswer(reply({ reply: `key ${key}` }), key)).toEqual({
      output: { kind: 'answer', reply: 'key [redacted]', questions: [], actions: [], goal: 'none' },
      cost: 0.002,
    });
    expect(readDialogueAnswer({ ...reply({}), usage: { cost: -1 } }, '').cost).toBeNull();
  });
});

let engine: PlanningEngine;
let current: Project;
let plan: Plan;

beforeAll(async () => {
  engine = await planningEngine();
  current = project([box('a', 4)], { id: 'p1' });
  plan = engine.packProject(current);
});

const model = (extra: Partial<ModelInfo> = {}): ModelInfo => ({
  ...modelInfoOf(listed({ context_length: 200_000, supported_parameters: ['structured_outputs', 'temperature', 'reasoning'] }))!,
  ...extra,
});
const settings = { ...defaultAISettings, modelId: 'vendor/model-1', maxCostUsd: 1 };
const empty: PersonalAIConversation = { turns: [], draft: null };

describe('building a dialogue request', () => {
  const build = (overrides: { command?: string; model?: ModelInfo | null; settings?: typeof settings; plan?: Plan | null } = {}) =>
    buildDialogueRequest(
      engine,
      current,
      overrides.plan === undefined ? plan : overrides.plan,
      { unitId: plan.placements[0]!.unitId },
      empty,
      [],
      overrides.command ?? 'Move the box 1.250 mm',
      'de',
      overrides.model === undefined ? model() : overrides.model,
      overrides.settings ?? settings,
    );

  it('writes the body the host accepts', () => {
    const result = build();
    if (!result.ok) throw new Error(result.message);
    const { body } = result.request;
    expect(Object.keys(body)).toEqual(['model', 'messages', 'response_format', 'max_tokens', 'stream', 'provider', 'temperature', 'reasoning']);
    expect(body.provider).toEqual({ sort: 'price', allow_fallbacks: false, require_parameters: true, max_price: { prompt: 1, completion: 2, request: 0 } });
    const format = body.response_format as { json_schema: { strict: boolean; schema: Record<string, unknown> } };
    expect(format.json_schema.strict).toBe(true);
    expect(format.json_schema.schema).not.toHaveProperty('$schema');
    expect(format.json_schema.schema.additionalProperties).toBe(false);
    const messages = body.messages as { content: string }[];
    expect(messages[0]!.content).toMatch(/^You are the Quillabrandt loading assistant\.\nRespond in German/);
    const context = JSON.parse(messages[1]!.content) as Record<string, any>;
    expect(Object.keys(context)).toEqual([
      'availableTransportPresets', 'currentProject', 'layout', 'selected', 'containers', 'workingDraft', 'workingDraftChanges', 'conversation', 'versions', 'command',
    ]);
    expect(context.command).toBe('Move the box 125 см');
    expect(context.selected.unitIds).toHaveLength(4);
    expect(result.request.accepted.plan).not.toBe(plan);
    expect(result.request.accepted.plan).toEqual(plan);
  });

  it.each([
    ['no plan', { plan: null }, PLAN_NEEDED],
    ['an empty command', { command: '   ' }, COMMAND_LENGTH],
    ['a command of 2,501 characters', { command: 'x'.repeat(2501) }, COMMAND_LENGTH],
    ['a model other than the chosen one', { model: model({ id: 'other/model' }) }, CHECK_MODEL_AND_LIMITS],
    ['4,000 output tokens against an 8,192 context', { model: model({ contextLength: 8192 }), settings: { ...settings, maxOutputTokens: 4000 } }, AI_CONTEXT_MESSAGE],
    ['an estimate over the limit', { settings: { ...settings, maxCostUsd: 0.001 } }, ESTIMATE_OVER_LIMIT],
  ])('refuses %s', (_name, overrides, message) => {
    expect(build(overrides as never)).toEqual({ ok: false, message });
  });

  it('asks the worker for a restore only of a version with a plan', () => {
    const result = build();
    if (!result.ok) throw new Error(result.message);
    const output = { kind: 'proposal' as const, reply: 'r', questions: [], actions: [{ type: 'restore' as const, number: 3 }], goal: 'none' as const };
    const entry = { id: 'e', number: 3, createdAt: '', reason: 'r', project: current };
    expect(() => proposalPayload(result.request, output, [entry])).toThrow(VERSION_NOT_FOUND);
    expect(proposalPayload(result.request, output, [{ ...entry, plan }]).restore).toEqual({ project: current, plan });
  });
});

describe('the conversation store', () => {
  const pending = { id: 't1', command: 'Go', model: 'm', status: 'pending' as const, cost: null };

  it('stores a turn still pending at a save as interrupted, and redacts', () => {
    const store = createConversationStore(engine);
    store.storeConversation('p1', { turns: [pending, { ...pending, id: 't2', status: 'error', error: 'bad sk-or-v1-abcdefghij' }], draft: null });
    expect(store.hasPendingTurn()).toBe(true);
    const saved = store.serializeConversations();
    expect(saved.conversations.p1!.turns).toEqual([
      { id: 't1', command: 'Go', model: 'm', status: 'error', error: INTERRUPTED_TURN, cost: null },
      { id: 't2', command: 'Go', model: 'm', status: 'error', error: 'bad [redacted]', cost: null },
    ]);
    expect(store.conversationOf('p1').turns[0]!.status).toBe('pending');
    // The session notices a change by identity: the same object until the store changes.
    expect(store.serializeConversations()).toBe(saved);
    store.storeConversation('p1', { turns: [], draft: null });
    expect(store.serializeConversations()).not.toBe(saved);
  });

  it('counts a revision for every load, keeps only allowed projects and refuses when full', () => {
    const store = createConversationStore(engine);
    let calls = 0;
    store.subscribeConversations(() => (calls += 1));
    store.loadConversations({ version: 1, conversations: { p1: { turns: [pending], draft: null } } }, new Set(['p1']));
    expect(store.conversationRevision()).toBe(1);
    expect(store.conversationOf('p1').turns[0]!.error).toBe(INTERRUPTED_TURN);
    expect(() => store.loadConversations({ version: 1, conversations: { p2: { turns: [], draft: null } } }, new Set(['p1']))).toThrow();
    expect(store.conversationRevision()).toBe(1);
    const turns = Array.from({ length: 5000 }, (_, i) => ({ ...pending, id: `t${i}`, status: 'error' as const, error: 'x' }));
    store.storeConversation('p1', { turns, draft: null });
    expect(() => store.checkConversationCapacity('p1')).toThrow(HISTORY_FULL);
    expect(() => store.checkConversationCapacity('p2')).not.toThrow();
    expect(calls).toBe(2);
  });
});
