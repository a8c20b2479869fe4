// Benchmark page: the dialogue request the composer's live estimate builds on
// every change of its text, for a plan of 2,500 units, with the page's own
// engine. `window.__measure(rounds)` answers the time of each build in ms.
import { defaultAISettings } from '../../src/ai';
import { buildDialogueRequest, modelInfoOf } from '../../src/ai/dialogue';
import { loadPlanningEngine, type Project } from '../../src/engine';
import { translate } from '../../src/i18n';

declare global {
  interface Window {
    __measure?: (rounds: number) => number[];
    __placements?: number;
  }
}

const cartons: Project = {
  id: 'bench',
  name: 'Bench project',
  reference: '',
  origin: '',
  destination: '',
  updatedAt: '2026-01-01T00:00:00.000Z',
  cargo: [
    { id: 'row', name: 'Carton 20 × 20 × 20', length: 20, width: 20, height: 20, quantity: 2500, weight: 5, shape: 'box', color: '#79aaa3', upright: true, stackable: true, floorOnly: false, note: 'Keep dry' },
  ],
  equipment: { preset: 'custom', name: 'Trailer', length: 1360, width: 245, height: 270, doorWidth: 245, doorHeight: 270, payload: 30000, count: 1, gap: 0 },
  strategy: 'compact',
};
const model = modelInfoOf({
  id: 'vendor/large',
  name: 'Large',
  supported_parameters: ['structured_outputs', 'temperature'],
  architecture: { output_modalities: ['text'] },
  pricing: { prompt: '0.0000001', completion: '0.0000004' },
  context_length: 1_000_000,
})!;
const settings = { ...defaultAISettings, modelId: model.id, maxCostUsd: 1 };

void loadPlanningEngine(translate).then(({ engine }) => {
  const plan = engine.packProject(cartons);
  window.__placements = plan.placements.length;
  window.__measure = (rounds) => {
    const times: number[] = [];
    for (let round = 0; round < rounds; round++) {
      const started = performance.now();
      const result = buildDialogueRequest(engine, cartons, plan, {}, { turns: [], draft: null }, [], `Move row ${round} 1200 mm`, 'en', model, settings);
      times.push(performance.now() - started);
      if (!result.ok) throw new Error(result.message);
    }
    return times;
  };
});
