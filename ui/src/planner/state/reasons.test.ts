import { describe, expect, it } from 'vitest';
import { box, project } from '../../engine/projects.fixture';
import type { CargoItem, Project } from '../../engine';
import { translatorFor } from '../../i18n';
import { changeReason, filledReason, REASONS } from './reasons';

const a = box('a', 2);
const b = box('b', 1);
const c = box('c', 3);
const d = box('d', 1);
const before = project([a, b, c]);

/** The same row written again with its members in reverse order. */
const rebuilt = (row: CargoItem): CargoItem => Object.fromEntries(Object.entries(row).reverse()) as unknown as CargoItem;

describe('changeReason', () => {
  it.each<[string, Partial<Project>, string]>([
    ['rows added: the first two names', { cargo: [a, b, c, d, box('e', 1), box('f', 1)] }, 'Добавлен груз: Box d, Box e'],
    ['a row added wins over a row removed', { cargo: [a, d] }, 'Добавлен груз: Box d'],
    ['rows removed', { cargo: [b] }, 'Удалён груз: Box a, Box c'],
    ['a row changed', { cargo: [a, { ...b, quantity: 5 }, c] }, 'Изменён груз: Box b'],
    ['a changed row wins over a new order', { cargo: [c, { ...b, weight: 1 }, a] }, 'Изменён груз: Box b'],
    ['the same rows in another order', { cargo: [c, a, b] }, REASONS.cargoOrder],
    ['an unchanged row rebuilt in another key order', { cargo: [rebuilt(a), b, c] }, REASONS.placementConditions],
    ['equipment changed', { equipment: { ...before.equipment, payload: 1 } }, REASONS.transport],
    ['vehicles added', { containers: [before.equipment] }, REASONS.transport],
    ['equipment rebuilt in another key order', { equipment: rebuilt(before.equipment as unknown as CargoItem) as never }, REASONS.placementConditions],
    ['other fields', { floorFirst: false, distribution: 'weight' }, REASONS.placementConditions],
  ])('%s', (_, patch, expected) => {
    expect(changeReason(before, { ...before, ...patch })).toBe(expected);
  });
});

describe('stored reasons', () => {
  const english = translatorFor('en');
  it.each([
    [filledReason(REASONS.cargoAdded, 'Box d, Box e'), 'Cargo added: Box d, Box e'],
    [filledReason(REASONS.versionRestored, 12), 'Version 12 restored'],
    [filledReason(REASONS.improvementAccepted, 'Fewer vehicles'), 'Improvement accepted: Fewer vehicles'],
    [filledReason(REASONS.sharedVersion, 3), 'Shared version 3 open'],
    [REASONS.unpinned, 'Securing removed.'],
    ['Ручное добавление груза', 'Manually added cargo'],
    ['Состояние до изменений', 'State before changes'],
  ])('%s renders as %s', (stored, shown) => {
    expect(english(stored)).toBe(shown);
  });

  it('stores the Russian text with the part written out', () => {
    expect(filledReason(REASONS.versionRestored, 12)).toBe('Восстановлена версия 12');
    expect(filledReason(REASONS.cargoRemoved, 'A $& B')).toBe('Удалён груз: A $& B');
  });
});
