import { describe, expect, it } from 'vitest';
import { PROVIDER_KEY_PREFIX } from '../../shell';
import { defaultAISettings } from '../settings';
import type { ImportDocument } from './document';
import { importModelOf, type ImportModel } from './models';
import { buildImportRequest, IMPORT_REQUEST_TEXTS, importSystemText } from './request';

const model = (extra: Record<string, unknown> = {}): ImportModel =>
  importModelOf({
    id: 'vendor/reader',
    name: 'Reader',
    supported_parameters: ['structured_outputs', 'temperature'],
    architecture: { input_modalities: ['text'], output_modalities: ['text'] },
    pricing: { prompt: '0.000001', completion: '0.000002' },
    context_length: 128_000,
    ...extra,
  })!;
const key = `${PROVIDER_KEY_PREFIX}v1-secret0123456789`;
const settings = { ...defaultAISettings, apiKey: key, modelId: 'vendor/reader', maxCostUsd: 1 };
const doc: ImportDocument = { name: 'list.pdf', kind: 'pdf', pages: [{ page: 1, text: `Pump 120 x 80, key ${key}` }] };

describe('buildImportRequest', () => {
  it('redacts the key, sends one text part per page and estimates from the sizes', () => {
    const request = buildImportRequest(doc, settings, model(), 'en', true);
    const user = (request.body.messages as { content: unknown }[])[1]!.content as { type: string; text: string }[];
    expect(user).toHaveLength(1);
    expect(user[0]!.text).toContain('[redacted]');
    expect(JSON.stringify(request.body)).not.toContain(key);
    const size = new TextEncoder().encode(importSystemText('en') + JSON.stringify(user)).length + 8192;
    expect(request.estimatedMaxUsd).toBeCloseTo(Math.ceil((size * 1e-6 + settings.maxOutputTokens * 2e-6) * 1e6) / 1e6, 9);
    expect(request.body).toMatchObject({ temperature: 0.1, stream: false, response_format: { json_schema: { name: 'quillabrandt_document_import', strict: true } } });
  });

  it.each([
    ['no key', doc, settings, model(), false, IMPORT_REQUEST_TEXTS.connect],
    ['another model in the settings', doc, { ...settings, modelId: 'other' }, model(), true, IMPORT_REQUEST_TEXTS.connect],
    ['a page image with a text-only model', { ...doc, pages: [{ page: 1, text: '', imageDataUrl: 'data:image/jpeg;base64,/9j/wAARCAAKAAoDASIAAhEBAxEB/9k=' }] }, settings, model(), true, IMPORT_REQUEST_TEXTS.scansNeedImages],
    ['a small context', doc, settings, model({ context_length: 5000 }), true, IMPORT_REQUEST_TEXTS.context],
    ['a limit below the estimate', doc, { ...settings, maxCostUsd: 0.001 }, model(), true, IMPORT_REQUEST_TEXTS.overLimit],
  ])('refuses %s', (_label, document, chosen, chosenModel, available, message) => {
    expect(() => buildImportRequest(document as ImportDocument, chosen, chosenModel, 'en', available)).toThrow(message);
  });
});
