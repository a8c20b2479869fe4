// The composer's live estimate builds the whole dialogue request on every
// change of the text, so it must stay well under a frame budget for the
// largest plan (2,500 units). Run with the engine's WebAssembly build:
// QB_WASM_DIR=… npx vitest bench --run src/ai
import { bench, describe } from 'vitest';
import { box, project } from '../../engine/projects.fixture';
import type { Project } from '../../engine';
import { planningEngine } from '../../engine/wasm.fixture';
import { defaultAISettings } from '../settings';
import { modelInfoOf } from './models';
import { buildDialogueRequest } from './request';

const engine = await planningEngine();
const large: Project = project([box('row', 2500, 20, { name: 'Carton 20 × 20 × 20', note: 'Keep dry' })], {
  equipment: { ...project([]).equipment, length: 1360, width: 245, height: 270, doorWidth: 245, doorHeight: 270, payload: 30000 },
});
const plan = engine.packProject(large);
if (plan.placements.length !== 2500) throw new Error(`expected 2,500 placements, got ${plan.placements.length}`);
const model = modelInfoOf({
  id: 'vendor/large',
  name: 'Large',
  supported_parameters: ['structured_outputs', 'temperature'],
  architecture: { output_modalities: ['text'] },
  pricing: { prompt: '0.0000001', completion: '0.0000004' },
  context_length: 1_000_000,
})!;
const settings = { ...defaultAISettings, modelId: model.id, maxCostUsd: 1 };
let typed = 0;

describe('the composer estimate for a 2,500-unit plan', () => {
  bench('buildDialogueRequest', () => {
    typed += 1;
    const result = buildDialogueRequest(engine, large, plan, {}, { turns: [], draft: null }, [], `Move row ${typed} 1200 mm`, 'en', model, settings);
    if (!result.ok) throw new Error(result.message);
  });
});
