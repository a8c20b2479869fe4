import { afterEach, describe, expect, it } from 'vitest';
import { setPersonalAITransport } from '../port';
import { listImportModels } from './models';

const listed = (id: string, inputs: string[], image?: string) => ({
  id,
  name: id,
  supported_parameters: ['structured_outputs'],
  architecture: { input_modalities: inputs, output_modalities: ['text'] },
  pricing: { prompt: '0.000001', completion: '0.000002', ...(image === undefined ? {} : { image }) },
  context_length: 128_000,
});

afterEach(() => setPersonalAITransport(null));

describe('listImportModels', () => {
  it('keeps text models and offers images only at a zero image price', async () => {
    const data = [
      listed('free-images', ['text', 'image']),
      listed('zero-images', ['text', 'image'], '0'),
      listed('paid-images', ['text', 'image'], '0.0004'),
      listed('text-only', ['text']),
      listed('image-only', ['image']),
    ];
    const answer = async () => ({ status: 200, body: { data } });
    setPersonalAITransport({ models: answer, key: answer, chat: answer });
    const models = await listImportModels('en');
    expect(models.map((model) => [model.id, model.supportsImages])).toEqual([
      ['free-images', true],
      ['paid-images', false],
      ['text-only', false],
      ['zero-images', true],
    ]);
  });
});
