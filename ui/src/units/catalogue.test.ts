import { describe, expect, it } from 'vitest';
import { loadCatalog, translatorFor } from '../i18n';
import { measurementTextWith } from './measurement-text';
import { quantities, unitLabel } from './units';

// The unit words as the shipped catalogues spell them.
describe('unit words in the catalogues', () => {
  it('spells metric labels in Latin letters in English and in Han words in Chinese, except daN', async () => {
    await loadCatalog('zh-CN');
    const en = translatorFor('en');
    const zh = translatorFor('zh-CN');
    expect(quantities.map((q) => en(unitLabel(q, 'metric')))).toEqual(['cm', 'kg', 'cm²', 'm³', 'm²', 'kg/m²', 'daN']);
    expect(quantities.map((q) => zh(unitLabel(q, 'metric')))).toEqual(['厘米', '千克', '平方厘米', '立方米', '平方米', '千克/平方米', 'daN']);
    expect(translatorFor('ru')(unitLabel('length', 'metric'))).toBe('см');
  });

  it('turns the metric words of a real English sentence into imperial ones', () => {
    expect(measurementTextWith(translatorFor('en'), 'Зазор: от 0 до 50 см', undefined, 'imperial')).toBe('Gap: 0 to 50 in');
  });

  it('replaces the longest Han compound first', async () => {
    await loadCatalog('zh-CN');
    const zh = translatorFor('zh-CN');
    const sentence: typeof zh = (text, params) => (text === 's' ? '地板承重{p0}千克/平方米，面积{p1}平方米' : zh(text, params));
    expect(measurementTextWith(sentence, 's', { p0: 1, p1: 2 }, 'imperial')).toBe('地板承重1lb/ft²，面积2ft²');
  });
});
