import { describe, expect, it } from 'vitest';
import { box, project } from '../engine/projects.fixture';
import type { AiApplyResult, AssistantReply, Plan, Project } from '../engine/records';
import { planningEngine } from '../engine/wasm.fixture';
import { translateEnglish } from '../i18n/worker';
import { AI_ERROR, serveAiRequest, type AiReply, type AiRequest } from './ai';

const engine = await planningEngine((key, params) => translateEnglish(key, params));

const working: Project = project([box('a', 4)]);
const plan: Plan = engine.packProject(working);

const proposal = (actions: readonly unknown[], kind = 'proposal'): AssistantReply => ({
  kind,
  reply: 'ok',
  questions: [],
  actions,
  goal: 'none',
});

function serve(request: AiRequest): AiReply[] {
  const replies: AiReply[] = [];
  serveAiRequest(engine, request, (reply) => replies.push(reply), (count) => new Uint8Array(count).fill(7));
  return replies;
}

const request = (output: AssistantReply): AiRequest => ({
  project: working,
  plan,
  output,
  accepted: { project: working, plan },
});

describe('personal-AI worker', () => {
  it('answers a cargo edit with one result whose plan verifies and whose lines name the change', () => {
    const replies = serve(request(proposal([{ type: 'cargo', cargoId: 'a', field: 'weight', value: 25 }])));
    expect(replies).toHaveLength(1);
    const { result } = replies[0] as { result: AiApplyResult };
    expect(result.project.cargo[0]?.weight).toBe(25);
    expect(engine.verifyPlan(result.project, result.plan)).toBe(true);
    expect(result.changes.length).toBeGreaterThan(0);
    expect(result.changes.every((line) => typeof line.text === 'string' && line.text !== '')).toBe(true);
    expect(result.before.placed).toBe(4);
    // The inputs are never changed.
    expect(working.cargo[0]?.weight).not.toBe(25);
  });

  it.each([
    ['an answer instead of a proposal', proposal([], 'answer')],
    ['a quantity of 0 (the project would not validate)', proposal([{ type: 'cargo', cargoId: 'a', field: 'quantity', value: 0 }])],
  ])('refuses %s with the engine message as text', (_name, output) => {
    const [reply] = serve(request(output));
    expect(reply).toHaveProperty('error');
    const { error } = reply as { error: string };
    expect(error).not.toBe(AI_ERROR);
    expect(error.length).toBeGreaterThan(0);
  });

  it.each([
    ['a reply of the wrong shape', request({ kind: 'proposal', actions: 'all of them' })],
    ['an unknown action type', request(proposal([{ type: 'shell', command: 'rm -rf /' }]))],
    ['no request at all', null as unknown as AiRequest],
  ])('answers %s with the fallback text', (_name, bad) => {
    expect(serve(bad)).toEqual([{ error: AI_ERROR }]);
  });
});
