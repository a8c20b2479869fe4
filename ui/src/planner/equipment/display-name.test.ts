import { beforeAll, describe, expect, it } from 'vitest';
import type { Equipment, PlanningEngine } from '../../engine';
import { planningEngine } from '../../engine/wasm.fixture';
import { loadCatalog } from '../../i18n';
import { equipmentDisplayName } from './display-name';

let engine: PlanningEngine;
let presets: readonly Equipment[];
beforeAll(async () => {
  engine = await planningEngine();
  presets = engine.transportPresets();
  await loadCatalog('de');
});

const body = (preset: string) => presets.find((candidate) => candidate.preset === preset) as Equipment;

describe('equipmentDisplayName', () => {
  it.each([
    ['a catalogue body in the interface language', () => body('truck'), undefined, 'Euro trailer 13.6 m'],
    ['a catalogue body in a requested language', () => body('truck'), 'de', 'Euro-Sattelauflieger 13,6 m'],
    ['the custom body', () => body('custom'), undefined, 'Your transport'],
    ['a preset id under a name the user gave', () => ({ ...body('truck'), name: 'Our trailer' }), 'de', 'Our trailer'],
    ['a catalogue name under another preset id', () => ({ ...body('truck'), preset: 'custom' }), undefined, 'Еврофура 13,6 м'],
  ] as const)('%s', (_case, make, language, shown) => {
    expect(equipmentDisplayName(make(), presets, language)).toBe(shown);
  });
});
