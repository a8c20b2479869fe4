import { beforeAll, describe, expect, it } from 'vitest';
import type { Equipment, PlanningEngine, TransportCatalogEntry } from '../../engine';
import { planningEngine } from '../../engine/wasm.fixture';
import { balanceChoices, defaultBalanceFor } from './models';
import {
  applyToTarget,
  COUNT_MESSAGE,
  CUSTOM_NAME,
  detailsStartOpen,
  referenceStatus,
  resizeContainers,
  withCustomBody,
  withFloorPressure,
  withGap,
  withPreset,
  withSize,
  type EditTarget,
} from './vehicles';

let engine: PlanningEngine;
let catalog: readonly TransportCatalogEntry[];
beforeAll(async () => {
  engine = await planningEngine();
  catalog = engine.transportCatalog().catalog;
});
const preset = (id: string): Equipment => ({ ...catalog.find((entry) => entry.equipment.preset === id)!.equipment, count: 1 });
const axles = () => engine.defaultAxleModel('semitrailer', 1203);
const balance = () => engine.defaultBalanceProfile('ctu-2014');
/** A 40dc with an axle model and a balance profile, numbered by its gap. */
const modelled = (gap: number): Equipment => ({ ...preset('40dc'), gap, axles: axles(), containerBalance: balance() });

describe('form edits', () => {
  it('a count of 4 from 2 copies vehicle 2 twice without its axle model and balance profile', () => {
    const vehicles = resizeContainers([modelled(1), modelled(2)], 4);
    expect(vehicles.map((v) => [v.gap, v.count, v.axles !== undefined, v.containerBalance !== undefined])).toEqual([
      [1, 1, true, true],
      [2, 1, true, true],
      [2, 1, false, false],
      [2, 1, false, false],
    ]);
  });

  it.each([[0, 2], [1, 0], [1, 11], [1, 2.5]] as const)('resizing %d vehicles to %d fails', (vehicles, count) => {
    expect(() => resizeContainers(Array.from({ length: vehicles }, () => modelled(1)), count)).toThrow(COUNT_MESSAGE);
    expect(COUNT_MESSAGE).toBe('Количество транспорта: от 1 до 10');
  });

  type Edit = readonly [name: string, target: EditTarget, change: (v: Equipment) => Equipment, check: (after: Equipment[], before: Equipment[]) => void];
  const edits: Edit[] = [
    [
      'a preset on vehicle 3 of 4 changes only vehicle 3 and drops its models, keeping its gap',
      2,
      (v) => withPreset(v, preset('45hc')),
      (after, before) => {
        expect(after[2]).toEqual({ ...preset('45hc'), gap: 3 });
        expect([after[0], after[1], after[3]]).toEqual([before[0], before[1], before[3]]);
      },
    ],
    [
      'a payload change makes every vehicle a custom body without models',
      'all',
      (v) => withSize(v, 'payload', 20000),
      (after) => {
        for (const v of after) expect(v).toMatchObject({ preset: 'custom', name: CUSTOM_NAME, payload: 20000, length: 1203 });
        expect(after.some((v) => v.axles !== undefined || v.containerBalance !== undefined)).toBe(false);
      },
    ],
    [
      'a gap edit keeps the preset and the models',
      0,
      (v) => withGap(v, 5),
      (after) => expect(after[0]).toEqual({ ...modelled(1), gap: 5 }),
    ],
    [
      'a floor pressure limit is set and removed without touching the preset',
      1,
      (v) => withFloorPressure(withFloorPressure(v, 2500), null),
      (after) => expect(after[1]).toEqual(modelled(2)),
    ],
    [
      'the custom tile keeps sizes and axles, drops the balance profile of a catalogue body',
      3,
      withCustomBody,
      (after) => {
        expect(after[3]).toMatchObject({ preset: 'custom', name: CUSTOM_NAME, length: 1203, payload: 28600 });
        expect(after[3]!.axles).toEqual(axles());
        expect(after[3]!.containerBalance).toBeUndefined();
      },
    ],
  ];
  it.each(edits)('%s', (_name, target, change, check) => {
    const before = [modelled(1), modelled(2), modelled(3), modelled(4)];
    check(applyToTarget(before, target, change), before);
  });

  it('the custom tile keeps the balance profile of a body that was custom already', () => {
    const custom = withCustomBody({ ...withSize(preset('van'), 'length', 300), containerBalance: balance() });
    expect(custom.containerBalance).toEqual(balance());
  });
});

describe('reference status and details', () => {
  it('a 40dc with a changed payload is custom; a reference entry and a resized entry are told apart', () => {
    const changed = withSize(preset('40dc'), 'payload', 1000);
    expect(referenceStatus(changed, engine.findCatalogPreset(changed.preset))).toBe('custom');
    expect(referenceStatus(preset('40dc'), engine.findCatalogPreset('40dc'))).toBe('typical');
    expect(referenceStatus(preset('45hc'), engine.findCatalogPreset('45hc'))).toBe('reference');
    expect(referenceStatus({ ...preset('45hc'), height: 1 }, engine.findCatalogPreset('45hc'))).toBe('modified');
  });

  it.each([
    ['a default 40HC', () => [preset('40hc')], false],
    ['two equal 40HC', () => [preset('40hc'), preset('40hc')], false],
    ['a 40HC with a gap of 5 cm', () => [{ ...preset('40hc'), gap: 5 }], true],
    ['a 40HC with an axle model', () => [{ ...preset('40hc'), axles: axles() }], true],
    ['a resized 40HC', () => [{ ...preset('40hc'), height: 250 }], true],
    ['a catalogue body that is no quick preset', () => [preset('45hc')], true],
    ['vehicles that differ', () => [preset('40hc'), preset('20dc')], true],
  ] as const)('%s: details open %s', (_name, vehicles, open) => {
    expect(detailsStartOpen(vehicles(), catalog)).toBe(open);
  });
});

describe('balance profile choices', () => {
  it('a road preset offers custom limits only and defaults to them; a sea container starts on CTU', () => {
    expect(balanceChoices(engine, preset('truck'))).toEqual(['custom']);
    expect(defaultBalanceFor(engine, preset('truck')).profile).toBe('custom');
    expect(balanceChoices(engine, preset('40hc'))).toEqual(['ctu-2014', 'custom']);
    expect(defaultBalanceFor(engine, preset('40hc')).profile).toBe('ctu-2014');
    expect(balanceChoices(engine, withSize(preset('40hc'), 'height', 200))).toEqual(['custom']);
  });
});
