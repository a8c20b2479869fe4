// Test page for the personal AI panel: the real start-up against the scripted
// host (its key status comes from there), the real engine and personal-AI
// worker, and a scripted AI transport in place of the host's model service.
// The page holds the project and its plan itself, as the planner would:
//   window.__ai: the transport's script (models, chats waiting for an answer, aborts);
//   window.__panel: the conversation store, the plan, a hand move, the applies asked, the clock.
import { useEffect, useState } from 'react';
import { PersonalAITransportError, setPersonalAITransport, type DraftCandidate, type PersonalAISettings, type TransportAnswer } from '../../src/ai';
import { createConversationStore, type ConversationStore } from '../../src/ai/dialogue';
import { PersonalAIPanel, type ApplyOutcome } from '../../src/ai/panel';
import { bootApp, type ShellPorts } from '../../src/shell';
import { desktopRoot } from '../../src/desktop-root';
import type { LoadedEngine, Plan, Project } from '../../src/engine';
import { createAiWorker } from '../../src/workers';
import '../../src/styles/main.css';

const project: Project = {
  id: 'panel',
  name: 'Panel project',
  reference: '',
  origin: '',
  destination: '',
  updatedAt: '2026-01-01T00:00:00.000Z',
  cargo: [
    { id: 'crate', name: 'Crate', length: 100, width: 80, height: 60, quantity: 4, weight: 50, shape: 'box', color: '#79aaa3', upright: true, stackable: true, floorOnly: false, note: '' },
  ],
  equipment: { preset: 'custom', name: 'Van', length: 400, width: 200, height: 200, doorWidth: 200, doorHeight: 200, payload: 3000, count: 1, gap: 0 },
  strategy: 'compact',
};

interface Chat {
  readonly body: unknown;
  readonly answer: (answer: TransportAnswer) => void;
  readonly fail: (error: Error) => void;
}

interface AiScript {
  models: unknown[];
  chats: Chat[];
  aborted: number;
  /** Answers the oldest waiting chat with a reply of the dialogue's form. */
  reply(content: object, cost?: number): boolean;
}

interface PanelHooks {
  store: ConversationStore;
  /** Moves the first unit by a centimetre, as a hand edit would. */
  moveFirst(): void;
  applies: { baseStateKey: string; count: number }[];
  /** Milliseconds added to the panel's clock. */
  clockOffset: number;
  plan(): Plan | null;
}

declare global {
  interface Window {
    __ai?: AiScript;
    __panel?: PanelHooks;
  }
}

const script: AiScript = {
  models: [
    {
      id: 'fake/model-a',
      name: 'Model A',
      context_length: 200_000,
      supported_parameters: ['structured_outputs'],
      architecture: { output_modalities: ['text'] },
      pricing: { prompt: '0.000001', completion: '0.000002', request: '0' },
    },
  ],
  chats: [],
  aborted: 0,
  reply(content, cost = 0.0012) {
    const chat = this.chats.shift();
    chat?.answer({ status: 200, body: { choices: [{ finish_reason: 'stop', message: { content: JSON.stringify(content) } }], usage: { cost } } });
    return chat !== undefined;
  },
};
window.__ai = script;

function installTransport() {
  setPersonalAITransport({
    models: async () => ({ status: 200, body: { data: script.models } }),
    key: async () => ({ status: 200, body: { data: {} } }),
    chat: (body, _key, _kind, signal) =>
      new Promise<TransportAnswer>((resolve, reject) => {
        const chat: Chat = { body, answer: resolve, fail: reject };
        script.chats.push(chat);
        signal?.addEventListener('abort', () => {
          script.aborted += 1;
          script.chats = script.chats.filter((waiting) => waiting !== chat);
          reject(new PersonalAITransportError('aborted'));
        });
      }),
  });
}

function HarnessRoot({ shell, engine }: { shell: ShellPorts; engine: Promise<LoadedEngine> }) {
  const [loaded, setLoaded] = useState<LoadedEngine | null>(null);
  const [plan, setPlan] = useState<Plan | null>(null);
  const [current, setCurrent] = useState(project);
  const [settings, setSettings] = useState<PersonalAISettings | null>(null);
  const [store, setStore] = useState<ConversationStore | null>(null);
  useEffect(() => {
    void engine.then((value) => {
      installTransport();
      const made = value.engine.packProject(project);
      const hooks: PanelHooks = {
        store: createConversationStore(value.engine),
        moveFirst: () =>
          setPlan((before) => {
            if (before === null) return before;
            const [first, ...rest] = before.placements;
            return { ...before, placements: [{ ...first!, y: first!.y + 1 }, ...rest] };
          }),
        applies: [],
        clockOffset: 0,
        plan: () => latestPlan,
      };
      window.__panel = hooks;
      setStore(hooks.store);
      setPlan(made);
      setSettings({ apiKey: '', modelId: '', maxOutputTokens: 2048, maxCostUsd: 0.05 });
      setLoaded(value);
    });
  }, [engine]);
  latestPlan = plan;
  if (loaded === null || store === null || settings === null) return <p data-testid="harness-loading">loading</p>;
  const onApply = async (candidate: DraftCandidate, baseStateKey: string): Promise<ApplyOutcome> => {
    window.__panel!.applies.push({ baseStateKey, count: candidate.project.equipment.count });
    setCurrent(candidate.project);
    setPlan(candidate.plan);
    return 'applied';
  };
  return (
    <PersonalAIPanel
      project={current}
      plan={plan}
      history={[]}
      selection={{ cargoId: null, unitId: null, container: 0 }}
      settings={settings}
      disabled={false}
      editDisabled={false}
      canStart={() => true}
      onSettings={setSettings}
      onApply={onApply}
      onCalculate={() => setPlan(loaded.engine.packProject(current))}
      onClose={() => {}}
      ports={{
        key: shell.ai,
        store,
        engine: loaded.engine,
        proposal: { module: async () => loaded.module, createWorker: createAiWorker },
        now: () => Date.now() + (window.__panel?.clockOffset ?? 0),
      }}
    />
  );
}
let latestPlan: Plan | null = null;

void bootApp({ ...desktopRoot, Root: HarnessRoot });
