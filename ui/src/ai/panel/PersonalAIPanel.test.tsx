import { renderToStaticMarkup } from 'react-dom/server';
import { beforeAll, describe, expect, it } from 'vitest';
import type { AiPort } from '../../shell';
import type { CredentialStatus } from '../../bridge';
import type { Plan, PlanningEngine, Project } from '../../engine';
import { box, project } from '../../engine/projects.fixture';
import { planningEngine } from '../../engine/wasm.fixture';
import type { PersonalAIConversation } from '../conversations';
import type { DialogueReply } from '../reply';
import { defaultAISettings } from '../settings';
import { aiStateKey } from '../state-key';
import { createConversationStore } from '../dialogue';
import { PersonalAIPanel, type PersonalAIPanelProps } from './PersonalAIPanel';

let engine: PlanningEngine;
let current: Project;
let plan: Plan;
beforeAll(async () => {
  engine = await planningEngine();
  current = project([box('a', 4)], { id: 'p1' });
  plan = engine.packProject(current);
});

const status = (configured: boolean): CredentialStatus => ({
  provider: 'openrouter',
  configured,
  storage: configured ? 'session' : 'none',
  label: null,
  updatedAt: null,
  vault: { backend: 'secret-service', state: 'available', persistent: true, detail: null },
});
const keyPort = (configured: boolean) =>
  ({ current: status(configured), subscribe: () => () => {} }) as unknown as AiPort;

function render(props: Partial<PersonalAIPanelProps>, conversation?: PersonalAIConversation): string {
  const store = createConversationStore(engine);
  if (conversation) store.storeConversation('p1', conversation);
  return renderToStaticMarkup(
    <PersonalAIPanel
      project={current}
      plan={plan}
      history={[]}
      selection={{ cargoId: null, unitId: null, container: 0 }}
      settings={defaultAISettings}
      disabled={false}
      editDisabled={false}
      canStart={() => true}
      onSettings={() => {}}
      onApply={async () => 'applied'}
      onCalculate={() => {}}
      onClose={() => {}}
      ports={{ key: keyPort(true), store, engine, proposal: { module: async () => ({}) as WebAssembly.Module, createWorker: () => { throw new Error('no run'); } } }}
      {...props}
    />,
  );
}

describe('the personal AI panel', () => {
  it('asks for a plan first, and for a key when there is none, with the settings open', () => {
    const withoutPlan = render({ plan: null });
    expect(withoutPlan).toContain('First, calculate the current loading plan.');
    expect(withoutPlan).toContain('Calculate loading');
    const withoutKey = render({ ports: { key: keyPort(false), store: createConversationStore(engine), engine, proposal: { module: async () => ({}) as WebAssembly.Module, createWorker: () => { throw new Error('no run'); } } } });
    expect(withoutKey).toContain('Connect your own key in the settings above.');
    expect(withoutKey).toContain('Your OpenRouter key');
    expect(withoutKey).toContain('Use your own OpenRouter key');
  });

  it('greets an empty conversation with three suggestions', () => {
    const html = render({});
    expect(html).toContain("Let&#x27;s discuss the arrangement");
    for (const suggestion of ['Why is this cargo placed here?', 'Find an option with a lower center of gravity', 'Replace first container with HC']) {
      expect(html).toContain(suggestion);
    }
  });

  it('shows each turn by its state, its cost, and a draft outdated by a changed plan', () => {
    const answer: DialogueReply = { kind: 'proposal', reply: 'Two vans', questions: ['Which door?'], actions: [{ type: 'fleet', count: 2 }], goal: 'none' };
    const quality = engine.layoutQuality(current, plan);
    const conversation: PersonalAIConversation = {
      turns: [
        { id: 't1', command: 'Use two vans', model: 'vendor/m', status: 'completed', reply: answer, cost: 0.0012 },
        { id: 't2', command: 'Again', model: 'vendor/m', status: 'error', error: 'Ответ не получен', cost: null },
        { id: 't3', command: 'Wait', model: 'vendor/m', status: 'pending', cost: null },
      ],
      draft: { candidate: { project: current, plan, changes: ['Fleet: 2'], changedUnits: 3, before: quality, after: quality }, baseStateKey: 'another state', turnId: 't1' },
    };
    const html = render({}, conversation);
    expect(html).toContain('Which door?');
    expect(html).toContain('Accounted $0.0012');
    expect(html).toContain('Response not received');
    expect(html).toContain('Cost is unconfirmed. Check your OpenRouter activity.');
    expect(html).toContain('AI is responding…');
    expect(html).toContain('Plan changed — proposal is outdated');
    expect(html).toContain('Discussing current plan');
    const current_ = render({}, { ...conversation, draft: { ...conversation.draft!, baseStateKey: aiStateKey(current, plan, engine) } });
    expect(current_).toContain('One unaccepted proposal');
    expect(current_).toContain('Continue unaccepted draft');
  });
});
