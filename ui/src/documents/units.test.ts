import { describe, expect, it } from 'vitest';
import type { Locale } from '../engine';
import { project } from '../engine/projects.fixture';
import { loadCatalog, msg, translatorFor } from '../i18n';
import { reportUnits } from './units';

// Keys of this area that carry unit words.
const CARTONS = msg('Коробок: {p0} · размеры поддона: {p1} × {p2} × {p3} см');
const AREA = msg('Фактическая площадь опоры поддона на пол: {p0} см² (введена пользователем).');
const TOP_LOAD = msg('нагрузка сверху ≤ {p0} кг');

describe('reportUnits', () => {
  it.each<[string, Locale, 'metric' | 'imperial', string, Record<string, string>, string]>([
    ['metric English', 'en', 'metric', CARTONS, { p0: '6', p1: '120', p2: '80', p3: '54' }, 'Cartons: 6 · pallet dimensions: 120 × 80 × 54 cm'],
    ['imperial English', 'en', 'imperial', CARTONS, { p0: '6', p1: '47', p2: '31', p3: '21' }, 'Cartons: 6 · pallet dimensions: 47 × 31 × 21 in'],
    ['imperial area before length', 'en', 'imperial', AREA, { p0: '9' }, 'Actual pallet floor-contact area: 9 in² (entered by the user).'],
    ['imperial mass in German', 'de', 'imperial', TOP_LOAD, { p0: '5' }, 'Auflast ≤ 5 lb'],
    ['imperial Russian', 'ru', 'imperial', TOP_LOAD, { p0: '5' }, 'нагрузка сверху ≤ 5 lb'],
    ['imperial Chinese', 'zh-CN', 'imperial', CARTONS, { p0: '6', p1: '1', p2: '2', p3: '3' }, '纸箱：6 · 托盘尺寸：1 × 2 × 3in'],
    ['a parameter that looks like a unit stays', 'en', 'imperial', TOP_LOAD, { p0: 'kg' }, 'top load ≤ kg lb'],
    ['{p10} is filled apart from {p1}', 'ru', 'imperial', 'Ящик {p10} из {p1}: {p0} кг', { p0: '5', p1: '2', p10: '11' }, 'Ящик 11 из 2: 5 lb'],
  ])('%s', async (_, language, unitSystem, source, params, expected) => {
    await loadCatalog(language);
    const units = reportUnits(project([], { unitSystem }), language, translatorFor(language));
    expect(units.text(source, params)).toBe(expected);
  });

  it('formats numbers in the document language and system', async () => {
    await loadCatalog('de');
    const metric = reportUnits(project([]), 'de', translatorFor('de'));
    const imperial = reportUnits(project([], { unitSystem: 'imperial' }), 'de', translatorFor('de'));
    expect(metric.number(1234.5678, 'length', 3)).toBe('1.234,568');
    expect(metric.number(12, 'length', 2, 'twelve')).toBe('twelve');
    expect(imperial.number(254, 'length', 2, 'ignored')).toBe('100');
    expect(imperial.number(45.359237, 'mass', 1)).toBe('100');
    expect(imperial.unit('mass')).toBe('lb');
    expect(metric.unit('length')).toBe('cm');
  });

  it('replaces the secondary language’s unit words too', async () => {
    await loadCatalog('ru');
    const units = reportUnits(project([], { unitSystem: 'imperial' }), 'en', translatorFor('en'), translatorFor('ru'));
    expect(units.text(TOP_LOAD, { p0: '3' })).toBe('top load ≤ 3 lb');
  });
});
