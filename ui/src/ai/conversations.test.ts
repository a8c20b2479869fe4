import { beforeAll, describe, expect, it } from 'vitest';
import type { Plan, PlanningEngine, Project } from '../engine';
import { box, project } from '../engine/projects.fixture';
import { planningEngine } from '../engine/wasm.fixture';
import {
  aiStateKey,
  AIStoredFormError,
  DAMAGED_AI_SETTINGS,
  defaultAISettings,
  INTERRUPTED_TURN,
  normalizeAISettings,
  parseConversations,
  type PersonalAIConversations,
} from '.';

let engine: PlanningEngine;
let first: Project;
let plan: Plan;

beforeAll(async () => {
  engine = await planningEngine();
  first = project([box('a', 4)], { id: 'p1' });
  plan = engine.packProject(first);
});

const proposal = { kind: 'proposal', reply: 'Move it', questions: [], actions: [{ type: 'fleet', count: 2 }], goal: 'none' };
const answer = { kind: 'answer', reply: 'Fine', questions: [], actions: [], goal: 'none' };
const turn = (id: string, extra: object = {}) => ({ id, command: 'Do it', model: 'm/x', status: 'completed', reply: proposal, cost: 0.01, ...extra });

function stored(): any {
  const quality = engine.layoutQuality(first, plan);
  const draft = {
    candidate: { project: first, plan, changes: ['Fleet: 2'], changedUnits: 0, before: quality, after: quality },
    baseStateKey: aiStateKey(first, plan, engine),
    turnId: 't1',
  };
  return JSON.parse(
    JSON.stringify({ version: 1, conversations: { p1: { turns: [turn('t1'), turn('t2', { reply: answer })], draft, composer: 'next' } } }),
  );
}

const ids = new Set(['p1', 'p2']);
const parse = (value: unknown) => parseConversations(value, ids, engine);

describe('personal AI conversations', () => {
  it('accepts a sound store and hands a canonical one back as it came', () => {
    const once = parse(stored());
    expect(parse(once)).toBe(once);
    expect(Object.getPrototypeOf(once.conversations)).toBeNull();
  });

  const damaged: [string, (c: any) => void][] = [
    ['a pending turn with a reply', (c) => void (c.turns[1].status = 'pending')],
    ['a completed turn without a reply', (c) => void delete c.turns[1].reply],
    ['an error turn with a reply', (c) => void ((c.turns[1].status = 'error'), (c.turns[1].error = 'x'))],
    ['a turn both applied and discarded', (c) => void ((c.turns[0].applied = true), (c.turns[0].discarded = true))],
    ['an applied answer', (c) => void (c.turns[1].applied = true)],
    ['two turns with one id', (c) => void (c.turns[1].id = 't1')],
    ['a stored reply with an action in an answer', (c) => void (c.turns[1].reply.actions = [{ type: 'fleet', count: 2 }])],
    ['a draft of an applied turn', (c) => void (c.turns[0].applied = true)],
    ['a draft of an answer turn', (c) => void (c.draft.turnId = 't2')],
    ['a draft whose project is another project', (c) => void (c.draft.candidate.project.id = 'p2')],
    ['a draft whose plan does not verify', (c) => void c.draft.candidate.plan.placements.pop()],
    ['an undeclared member', (c) => void (c.extra = 1)],
    ['more than 5,000 turns', (c) => void (c.turns = Array.from({ length: 5001 }, (_, i) => turn(`x${i}`, { reply: answer })))],
  ];
  it.each(damaged)('refuses %s', (_, change) => {
    const value = stored();
    change(value.conversations.p1);
    expect(() => parse(value)).toThrow(AIStoredFormError);
  });

  it.each([
    ['a key outside the allowed ids', 'p9'],
    ['a reserved key', 'constructor'],
  ])('refuses %s', (_, key) => {
    const value = stored();
    value.conversations[key] = { turns: [], draft: null };
    expect(() => parse(value)).toThrow(AIStoredFormError);
  });

  it('refuses more than 20,000 turns in all', () => {
    const many = Array.from({ length: 4001 }, (_, i) => turn(`x${i}`, { reply: answer }));
    const conversations = Object.fromEntries(Array.from({ length: 5 }, (_, i) => [`p${i}`, { turns: many, draft: null }]));
    expect(() => parseConversations({ version: 1, conversations }, undefined, engine)).toThrow(AIStoredFormError);
  });

  it('stores a pending turn as interrupted and takes the draft figures from the engine', () => {
    const value = stored();
    value.conversations.p1.turns.push({ id: 't3', command: 'Wait', model: 'm/x', status: 'pending', cost: null });
    value.conversations.p1.draft.candidate.after = { ...value.conversations.p1.draft.candidate.after, placed: 99 };
    const result: PersonalAIConversations = parse(value);
    const conversation = result.conversations.p1!;
    expect(conversation.turns[2]).toEqual({ id: 't3', command: 'Wait', model: 'm/x', status: 'error', error: INTERRUPTED_TURN, cost: null });
    expect(conversation.draft!.candidate.after.placed).toBe(4);
    expect(conversation.composer).toBe('next');
  });
});

describe('personal AI settings', () => {
  const key = 'sk-or-v1-' + 'a'.repeat(16);
  it.each([
    ['the defaults', defaultAISettings, true],
    ['a provider-form key and a model id', { ...defaultAISettings, apiKey: key, modelId: 'openai/gpt-4o:free' }, true],
    ['a key of another form', { ...defaultAISettings, apiKey: 'abc' }, false],
    ['a key with blanks around', { ...defaultAISettings, apiKey: ` ${key}` }, false],
    ['a model id with a space', { ...defaultAISettings, modelId: 'a b' }, false],
    ['too few output tokens', { ...defaultAISettings, maxOutputTokens: 511 }, false],
    ['a cost limit above 1', { ...defaultAISettings, maxCostUsd: 1.5 }, false],
    ['an undeclared member', { ...defaultAISettings, temperature: 1 }, false],
  ])('%s', (_, value, ok) => {
    if (ok) expect(normalizeAISettings(value)).toBe(value);
    else expect(() => normalizeAISettings(value)).toThrow(DAMAGED_AI_SETTINGS);
  });
});

describe('aiStateKey', () => {
  it('is the same for trimmed names and any placement order, and differs when a unit moves', () => {
    const key = aiStateKey(first, plan, engine);
    const padded: Project = { ...first, name: ` ${first.name} `, cargo: first.cargo.map((row) => ({ ...row, name: `${row.name}  ` })) };
    const reversed: Plan = { ...plan, placements: [...plan.placements].reverse() };
    expect(aiStateKey(padded, reversed, engine)).toBe(key);
    const moved: Plan = { ...plan, placements: plan.placements.map((p, i) => (i === 0 ? { ...p, z: p.z + 1 } : p)) };
    expect(aiStateKey(first, moved, engine)).not.toBe(key);
    expect(aiStateKey({ ...first, reference: 'R-1' }, plan, engine)).not.toBe(key);
  });
});
