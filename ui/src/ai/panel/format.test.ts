import { describe, expect, it } from 'vitest';
import { box, project } from '../../engine/projects.fixture';
import type { Placement } from '../../engine';
import { hostErrorText } from '../../shell';
import { modelInfoOf, type ModelInfo } from '../dialogue';
import { fallbackModel, keyResultMessage, modelOptionText, selectionText } from './format';

const model = (id: string, prompt = '0.000001', completion = '0.000002'): ModelInfo =>
  modelInfoOf({
    id,
    name: id.toUpperCase(),
    supported_parameters: ['structured_outputs'],
    architecture: { output_modalities: ['text'] },
    pricing: { prompt, completion },
    context_length: 100_000,
  })!;

describe('the model choice when the stored one is missing', () => {
  it.each([
    ['the stored model is listed', ['a/x', 'b/y'], 'b/y', null],
    ['the first preferred model present wins', ['a/x', 'google/gemini-2.5-flash-lite', 'deepseek/deepseek-chat-v3.1'], 'gone/z', 'google/gemini-2.5-flash-lite'],
    ['the first listed model otherwise', ['a/x', 'b/y'], '', 'a/x'],
    ['an empty list chooses nothing', [], 'gone/z', null],
  ])('%s', (_case, ids, current, expected) => {
    expect(fallbackModel(ids.map((id) => model(id)), current)).toBe(expected);
  });
});

describe('prices per million tokens', () => {
  it('are written from the exact price text, at most 6 fraction digits', () => {
    expect(modelOptionText(model('a/x', '0.000000001', '0.0000004'), 'en')).toBe('A/X · 0.001 / 0.4');
    expect(modelOptionText(model('a/x', '0.0000000000001', '0.000015'), 'de')).toBe('A/X · 0 / 15');
  });
});

describe('the message after a key save or removal', () => {
  it.each([
    ['ok', { ok: true, value: {} }, null],
    ['cancelled', { ok: false, cancelled: true }, null],
    ['a host error', { ok: false, error: { code: 'vault_locked' } }, hostErrorText('vault_locked')],
    ['a failed call', undefined, hostErrorText('internal')],
  ])('%s', (_case, envelope, expected) => {
    expect(keyResultMessage(envelope)).toBe(expected);
  });
});

describe('the selection line', () => {
  const current = project([box('crate', 3)], { id: 'p1' });
  const placements = [{ unitId: 'crate:2', cargoId: 'crate', instance: 2 }] as unknown as Placement[];
  it.each([
    ['a unit names its place', { cargoId: 'crate', unitId: 'crate:2', container: 0 }, `Selected: ${current.cargo[0]!.name} · place 2`],
    ['a row alone is the entire item', { cargoId: 'crate', unitId: null, container: 0 }, `Selected: ${current.cargo[0]!.name} · entire item`],
    ['no cargo names the vehicle from 1', { cargoId: null, unitId: null, container: 1 }, 'Container 2 · cargo not selected'],
  ])('%s', (_case, selection, expected) => {
    expect(selectionText(current, placements, selection)).toBe(expected);
  });
});
